// Card numbers kept out of anything the program stores: of a card number only the first six and
// the last four digits may be read, every other digit is written as '*'.
// Pure functions and state over byte strings; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vendilox {

// The card number as the response parser holds it: the first 19 characters of a P field.
inline constexpr std::size_t kCardNumberLength = 19;

// A card number (the characters after a P field's tag) with the digits that must not be stored
// written as '*': those from the 7th character up to the 5th-last of the first 19, and every
// digit after the 19th. Since the parser reads only the first 19 characters, the number it
// holds, masked with this same function, never shows a digit that the masked field hides.
// Everything that is not a digit stays as it is.
std::string MaskCardNumber(std::string_view number);

// Bytes from the terminal or the command line with every card number in them masked. Two rules,
// and a digit either of them hides is written '*':
//  - A P field as the parser reads it is masked as MaskCardNumber masks it: the bytes after the
//    tag 'P' up to the next FS, ETX or STX, or up to the end of the bytes. A 'P' is that tag
//    after FS, and also as the 39th byte of a message, whatever its 38th byte is, since the
//    parser takes the body from there: 38 bytes after an STX, 39 bytes after an ETX (the next
//    message starts right after it) or at the 39th byte of the bytes.
//  - Any other card number: a run of 13 to 19 digits that passes the Luhn check and does not
//    start with 0 (no card number does, and zero-padded amounts and codes must stay) keeps its
//    first six and last four digits. A run is not cut by one blank, '-' or control byte other
//    than STX, ETX and FS between two of its digits, as a number is often written "4111 1111
//    ..." and a stray zero byte must not hide one; anything else ends it. The 36 header bytes
//    after an STX (up to an FS, ETX or STX among them) are no run: their fields, the
//    terminal's number, date and time, flags, length and checksum, stand side by side without
//    separators and are no card number.
// Every other byte stays as it is. The bytes are masked as one chunk of a TCardMaskStream.
std::string MaskCardNumbers(std::string_view bytes);

// The same masking over a stream of chunks whose borders may cut a card number anywhere. A
// byte's fate is known at most four bytes of a P field or the rest of a run of at most 19 digits
// later, so however the stream goes on, no more than those few bytes wait undecided, and each
// byte is looked at once. Both rules look at the bytes twice: as they came, and as the TCP link
// hands them to the program, where a chunk ends at its first zero byte (the rest of it is never
// read, and what comes before and after it joins): a number the program reads across such a
// gap is masked as it reads it.
class TCardMaskStream {
  public:
    // Adds received bytes at the end of the stream.
    void Append(std::string_view bytes);
    // Ends the stream: what is open ends with the bytes so far.
    void Finish();
    // How many of the bytes not yet taken are final: those before the first one whose masking
    // still depends on bytes to come.
    std::size_t Settled() const { return settled_; }
    // Bytes not yet taken.
    std::size_t Pending() const { return pending_.size(); }
    // Removes the first count bytes (at most Pending()) and returns them masked. A digit whose
    // fate is not known yet is written '*', since it may belong to the middle of a number.
    std::string Take(std::size_t count);

  private:
    // The scan of the bytes as one reader sees them: the state of both rules, and the stream
    // index of every character whose fate is still open.
    struct TView {
        std::uint8_t Shift = 0;  // of this view's bits in a byte's mark
        std::uint64_t Seen = 0;  // bytes this view has scanned
        // P fields.
        bool AfterFs = false;
        bool AfterEtx = false;
        std::uint64_t Starts = 0;  // bit k: a message may start k bytes before the current one
        bool InField = false;
        std::uint64_t FieldLength = 0;
        std::uint64_t FieldAt[kCardNumberLength] = {};  // stream index of each position
        // Runs of digits.
        std::size_t HeaderLeft = 0;
        bool RunOn = false;
        bool LastDigit = false;
        bool Separated = false;  // one separator followed the run's last digit
        bool RunZero = false;
        std::size_t RunDigits = 0;
        char Digits[kCardNumberLength] = {};
        std::uint64_t At[kCardNumberLength] = {};
    };

    // Per pending byte and view: which rule has decided it, and which hides it.
    enum : std::uint8_t { kFieldDecided = 1, kFieldHides = 2, kRunDecided = 4, kRunHides = 8 };
    static constexpr std::uint8_t kParserShift = 4;

    void Scan(TView& view, char c, std::uint64_t at);
    void Mark(const TView& view, std::uint64_t at, std::uint8_t bits);
    void CloseField(TView& view);
    void EndRun(TView& view);
    void Advance();

    std::string pending_;
    std::string marks_;
    std::uint64_t base_ = 0;  // stream index of the first pending byte
    std::uint64_t next_ = 0;  // stream index of the next byte to come
    std::size_t settled_ = 0;
    // Every byte as it came, and the bytes as the TCP link hands them to the program: a chunk
    // there ends at its first zero byte, so what follows it is not read, and the bytes around it
    // join as if it had not been there.
    TView bytes_{0};
    TView parser_{kParserShift};
};

}  // namespace vendilox
