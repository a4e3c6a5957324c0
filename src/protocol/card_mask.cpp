/*
 * Masks the digits of card numbers in a single string or across a stream of chunks. Each pending
 * byte carries an eight-bit mark: the low four bits belong to the view of every byte, and the high
 * four to the view that drops each chunk from its first zero byte. Scan sets a rule's decided bit
 * once that rule knows the byte's fate, and its hides bit when the rule masks it. Advance counts
 * the bytes decided by both rules in both views, and Take stars digits from the front.
 */
#include "protocol/card_mask.hpp"

#include <algorithm>

#include "protocol/frame.hpp"

namespace vendilox {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EndsNumber(char c) {
    return c == FS || c == ETX || c == STX;
}

// A byte that does not cut a run of digits when it stands alone between two of them.
bool Separates(char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == ' ' || c == '-' || ((b < 0x20 || b == 0x7F) && !EndsNumber(c));
}

// Whether the character at 1-based position `at` of a card number of `length` characters must
// be masked when it is a digit.
bool Hidden(std::size_t at, std::size_t length) {
    // For a 16-character number, positions 1 to 6 and 13 to 16 stay and 7 to 12 are hidden. A
    // 25-character number hides 7 to 15 and every digit from the 20th on.
    if (at > kCardNumberLength)
        return true;
    if (at < 7)
        return false;
    const std::size_t held = std::min(length, kCardNumberLength);
    return held >= 4 && at <= held - 4;
}

// Walks from the last digit, doubling every second one and subtracting 9 from a doubled value
// above 9. For "18", the 8 counts 8 and the 1 counts 2, so the sum of 10 passes.
bool PassesLuhn(const char* digits, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned d = static_cast<unsigned>(digits[count - 1 - i] - '0');
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return sum % 10 == 0;
}

// A P field's message starts: its tag is the 39th byte of a message.
constexpr unsigned kTagDistance = kBodyFramePos;

// The number's characters whose fate waits for the four after them.
constexpr std::size_t kFirstHidden = 7;
constexpr std::size_t kLastWaiting = kCardNumberLength - 4;
constexpr std::size_t kMinRun = 13;

}  // namespace

std::string MaskCardNumber(std::string_view number) {
    std::string out(number);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsDigit(out[i]) && Hidden(i + 1, out.size()))
            out[i] = '*';
    }
    return out;
}

std::string MaskCardNumbers(std::string_view bytes) {
    TCardMaskStream stream;
    stream.Append(bytes);
    stream.Finish();
    return stream.Take(stream.Pending());
}

void TCardMaskStream::Append(std::string_view bytes) {
    pending_.append(bytes);
    marks_.append(bytes.size(), '\0');
    // Only this chunk's first zero byte counts. From it on, the parser view never scans the bytes
    // and marks them decided and not hidden for both its rules.
    const std::size_t zero = bytes.find('\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint64_t at = next_++;
        Scan(bytes_, bytes[i], at);
        if (i < zero)
            Scan(parser_, bytes[i], at);
        else
            Mark(parser_, at, kFieldDecided | kRunDecided);
    }
    Advance();
}

void TCardMaskStream::Finish() {
    for (TView* view : {&bytes_, &parser_}) {
        CloseField(*view);
        EndRun(*view);
    }
    Advance();
}

void TCardMaskStream::Mark(const TView& view, std::uint64_t at, std::uint8_t bits) {
    // A byte already taken was written as it stood then.
    if (at < base_)
        return;
    char& mark = marks_[static_cast<std::size_t>(at - base_)];
    mark = static_cast<char>(static_cast<std::uint8_t>(mark) | (bits << view.Shift));
}

namespace {

constexpr std::uint8_t kAllDecided = 0x55;  // both rules of both views
constexpr std::uint8_t kAnyHides = 0xAA;

}  // namespace

void TCardMaskStream::Advance() {
    // Stops at the first byte some rule in some view has yet to decide, even when later bytes are
    // decided, so only a prefix is ever settled.
    while (settled_ < marks_.size() &&
           (static_cast<std::uint8_t>(marks_[settled_]) & kAllDecided) == kAllDecided) {
        ++settled_;
    }
}

void TCardMaskStream::CloseField(TView& view) {
    if (!view.InField)
        return;
    view.InField = false;
    // The characters still waiting are among the last four: they stay.
    const std::uint64_t length = view.FieldLength;
    // A 16-character field marks positions 13 to 15 visible here. Positions 7 to 12 were hidden
    // when their fourth follower arrived, and position 16 was decided on arrival.
    const std::uint64_t from =
        length > 3 ? std::max<std::uint64_t>(kFirstHidden, length - 3) : kFirstHidden;
    const std::uint64_t to = std::min<std::uint64_t>(kLastWaiting, length);
    for (std::uint64_t p = from; p <= to; ++p)
        Mark(view, view.FieldAt[p - 1], kFieldDecided);
}

void TCardMaskStream::EndRun(TView& view) {
    if (!view.RunOn)
        return;
    view.RunOn = false;
    const std::size_t n = view.RunDigits;
    const std::size_t held = std::min(n, kCardNumberLength);
    // A run that starts with 0, has fewer than 13 or more than 19 digits, or fails Luhn hides
    // nothing. A valid 16-digit run hides positions 7 to 12.
    const bool card =
        !view.RunZero && n >= kMinRun && n <= kCardNumberLength && PassesLuhn(view.Digits, n);
    for (std::size_t k = kFirstHidden; k <= held; ++k) {
        const bool hides = card && k + 4 <= n;
        Mark(view, view.At[k - 1], hides ? kRunDecided | kRunHides : kRunDecided);
    }
}

void TCardMaskStream::Scan(TView& v, char c, std::uint64_t i) {
    const bool first = v.Seen++ == 0;
    const bool digit = IsDigit(c);

    // P fields.
    const bool start = first || c == STX || v.AfterEtx;
    // Bit k is set when a message may begin k bytes back. A 'P' is therefore a body tag
    // kTagDistance bytes after any start, whatever bytes lie between.
    v.Starts = (v.Starts << 1) | (start ? 1u : 0u);
    const bool tagAtBody = c == 'P' && ((v.Starts >> kTagDistance) & 1u) != 0;
    bool fieldDecided = false;
    if (v.InField) {
        if (EndsNumber(c) || tagAtBody) {
            CloseField(v);
        } else {
            const std::uint64_t p = ++v.FieldLength;
            if (p <= kCardNumberLength)
                v.FieldAt[p - 1] = i;
            fieldDecided = true;
            if (digit && p >= kFirstHidden && p <= kLastWaiting)
                fieldDecided = false;  // waits for the four after it
            // Digits past the 19th hide at once; otherwise this call adds no bit. From p of 11 to
            // 19, the character four back (position 7 to 15) is marked hidden.
            Mark(v, i, digit && p > kCardNumberLength ? kFieldDecided | kFieldHides : 0);
            // Four more characters: the one four back is in the middle of the number.
            if (p >= kFirstHidden + 4 && p - 4 <= kLastWaiting)
                Mark(v, v.FieldAt[p - 5], kFieldDecided | kFieldHides);
        }
    }
    if (!v.InField) {
        fieldDecided = true;
        if ((v.AfterFs && c == 'P') || tagAtBody) {
            v.InField = true;
            v.FieldLength = 0;
        }
    }
    if (fieldDecided)
        Mark(v, i, kFieldDecided);
    v.AfterFs = c == FS;
    v.AfterEtx = c == ETX;

    // Runs of digits.
    if (c == STX) {
        EndRun(v);
        // The run rule skips header::kLength bytes after STX. An FS or ETX among them ends the
        // skip and is handled as an ordinary byte.
        v.HeaderLeft = header::kLength;
        v.LastDigit = v.Separated = false;
        Mark(v, i, kRunDecided);
        return;
    }
    if (v.HeaderLeft > 0) {
        if (c != FS && c != ETX) {
            --v.HeaderLeft;
            Mark(v, i, kRunDecided);
            return;
        }
        v.HeaderLeft = 0;
    }
    if (digit) {
        if (!v.RunOn || !(v.LastDigit || v.Separated)) {
            EndRun(v);
            v.RunOn = true;
            v.RunDigits = 0;
            v.RunZero = c == '0';
        }
        const std::size_t k = ++v.RunDigits;
        if (k <= kCardNumberLength) {
            v.Digits[k - 1] = c;
            v.At[k - 1] = i;
        }
        // These digits are decided at once: the first six always stay, a run starting with 0 is
        // never a card, and digits beyond the 20th cannot belong to one. The others wait for
        // EndRun.
        if (k < kFirstHidden || v.RunZero || k > kCardNumberLength + 1)
            Mark(v, i, kRunDecided);
        if (k == kCardNumberLength + 1) {
            // Longer than any card number: none of it is one.
            for (std::size_t n = kFirstHidden; n <= kCardNumberLength; ++n)
                Mark(v, v.At[n - 1], kRunDecided);
            Mark(v, i, kRunDecided);
        }
        v.LastDigit = true;
        v.Separated = false;
        return;
    }
    Mark(v, i, kRunDecided);
    // A separator keeps the run open only right after a digit. A second separator or any other
    // byte ends the run.
    if (v.RunOn && v.LastDigit && Separates(c)) {
        v.LastDigit = false;
        v.Separated = true;
        return;
    }
    EndRun(v);
    v.LastDigit = v.Separated = false;
}

std::string TCardMaskStream::Take(std::size_t count) {
    count = std::min(count, pending_.size());
    std::string taken = pending_.substr(0, count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto mark = static_cast<std::uint8_t>(marks_[i]);
        // A digit not yet decided by all four bits is starred too. Marks that arrive later for
        // taken bytes are ignored by Mark.
        if (IsDigit(taken[i]) && ((mark & kAllDecided) != kAllDecided || (mark & kAnyHides) != 0))
            taken[i] = '*';
    }
    pending_.erase(0, count);
    marks_.erase(0, count);
    base_ += count;
    // When count exceeds settled_, the count drops to zero and Advance recounts from the new
    // front.
    settled_ -= std::min(settled_, count);
    Advance();
    return taken;
}

}  // namespace vendilox
