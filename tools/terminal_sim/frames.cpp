/*
 * Checks the program's request frames and builds the terminal's own frames, using
 * protocol/frame.hpp's Crc16, LengthText and CrcText so that both sides compute those texts alike.
 * CheckRequest walks a frame in a fixed order: STX and ETX, then the header's fields, then the
 * body's tagged fields. It stops at the first fault with a reason word, and only a well-formed
 * frame gets its length and checksum compared. FinalResponse echoes a checked request's type and
 * amount. ClassifyReply rebuilds the two frames allowed after a response and compares them byte
 * for byte.
 */
#include "frames.hpp"

#include "protocol/frame.hpp"

namespace vendilox::sim {

namespace {

// Expected at the front of every request, and written at the front of every terminal frame.
constexpr std::string_view kIdentifier = "B001";
// The flag field of the terminal's frames; its last digit is odd, as the terminal sends it.
constexpr std::string_view kTerminalFlags = "0001";
// The flag field every request carries.
constexpr std::string_view kRequestFlags = "0000";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsUpperHex(std::string_view text) {
    for (char c : text) {
        if (!IsDigit(c) && !(c >= 'A' && c <= 'F'))
            return false;
    }
    return true;
}

// Has no digit check of its own; IsDateTime calls it only after all twelve characters proved to be
// digits.
int TwoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Twelve digits that form a date and time: yymmddhhnnss.
bool IsDateTime(std::string_view text) {
    // Each field is checked against its own range only, and the year takes any two digits:
    // "250231120000" passes with day 31 in February, while "251300000000" fails on month 13.
    if (text.size() != 12)
        return false;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
    }
    const int month = TwoDigits(text, 2), day = TwoDigits(text, 4);
    const int hour = TwoDigits(text, 6), minute = TwoDigits(text, 8), second = TwoDigits(text, 10);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
           second <= 59;
}

// The header field at a 1-based header position.
std::string_view Field(std::string_view header, std::size_t pos, std::size_t width) {
    // Positions are 1-based, as in the header layout, so Field(h, 1, 4) is the header's first four
    // bytes.
    return header.substr(pos - 1, width);
}

// Keeps whatever the check had gathered so far, such as the header, alongside the reason.
RequestCheck Bad(RequestCheck check, const char* reason) {
    check.status = RequestStatus::BadFrame;
    check.reason = reason;
    return check;
}

// Takes the body's fields apart; false when a field is empty, which no request has.
bool ReadFields(std::string_view body, RequestCheck& check) {
    // The body starts with FS at index 0. The loop runs while start <= size, so a trailing FS
    // leaves start == size and an empty last field, which fails: "<FS>T01<FS>" is refused, while
    // "<FS>T01<FS>B100" gives type 01 and amount 100.
    std::size_t start = 1;  // after the opening FS
    while (start <= body.size()) {
        std::size_t end = body.find(FS, start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view field = body.substr(start, end - start);
        if (field.empty())
            return false;
        // The tag's byte is dropped; a field that is a tag alone gives an empty value and is still
        // accepted.
        const std::string value(field.substr(1));
        switch (field[0]) {
            case 'T':
                check.type = value;
                check.has_type = true;
                break;
            case 'B':
                check.amount = value;
                check.has_amount = true;
                break;
            case 'S':
                check.invoice = value;
                break;
            case 'F':
                check.auth = value;
                break;
            case 'L':
                check.closing = value;
                break;
            // Any other tag, including R, P and J, which only responses carry, fails the whole
            // body.
            default:
                return false;
        }
        start = end + 1;
    }
    return true;
}

std::string Header(const TerminalData& terminal, std::string_view datetime, std::string_view body,
                   bool corrupt_crc) {
    // The checksum covers the body only; the activity confirmation's empty body still gets one.
    std::uint16_t crc = Crc16(body);
    // Any non-zero mask changes the text; this one changes all four digits.
    if (corrupt_crc)
        crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
    std::string header;
    // Relies on terminal_id being 8 bytes and datetime 12, as TerminalData's comment requires, for
    // the header to reach its fixed length.
    header.append(kIdentifier).append(terminal.terminal_id).append(datetime);
    header.append(kTerminalFlags).append(LengthText(body.size())).append(CrcText(crc));
    return header;
}

void AddField(std::string& body, char tag, std::string_view value) {
    body.push_back(FS);
    body.push_back(tag);
    body.append(value);
}

}  // namespace

const char* RequestStatusName(RequestStatus status) {
    switch (status) {
        case RequestStatus::Ok:
            return "ok";
        case RequestStatus::BadFrame:
            return "bad-frame";
        case RequestStatus::BadLength:
            return "bad-length";
        case RequestStatus::BadCrc:
            return "bad-crc";
    }
    return "bad-frame";
}

RequestCheck CheckRequest(std::string_view frame) {
    RequestCheck check;
    if (frame.empty() || frame.front() != STX)
        return Bad(check, "no-stx");
    if (frame.back() != ETX)
        return Bad(check, "no-etx");
    // Copied before the length test, so a "short" result still carries the header bytes the frame
    // had; substr clamps to what is there.
    check.header = std::string(frame.substr(1, header::kLength));
    if (frame.size() < kHeaderOnlyFrameLength)
        return Bad(check, "short");
    for (char c : check.header) {
        const auto b = static_cast<unsigned char>(c);
        // Only printable ASCII is allowed, so STX, ETX or FS inside the header fail here.
        if (b < 0x20 || b > 0x7E)
            return Bad(check, "header-bytes");
    }
    const std::string_view h = check.header;
    if (Field(h, header::kIdentifierPos, header::kIdentifierWidth) != kIdentifier) {
        return Bad(check, "identifier");
    }
    if (!IsDateTime(Field(h, header::kDateTimePos, header::kDateTimeWidth))) {
        return Bad(check, "datetime");
    }
    // Requests carry 0000, so a frame with the terminal's own flags is not taken for a request.
    if (Field(h, header::kFlagsPos, header::kFlagsWidth) != kRequestFlags)
        return Bad(check, "flags");
    const std::string_view length_text = Field(h, header::kBodyLengthPos, header::kBodyLengthWidth);
    const std::string_view crc_text = Field(h, header::kBodyCrcPos, header::kBodyCrcWidth);
    if (!IsUpperHex(length_text))
        return Bad(check, "length-text");
    if (!IsUpperHex(crc_text))
        return Bad(check, "crc-text");
    // A header-only frame has no body; otherwise the byte right after the header must be the
    // opening FS.
    if (frame.size() == kHeaderOnlyFrameLength || frame[kBodyFramePos - 1] != FS) {
        return Bad(check, "no-body");
    }
    // Starts at index kBodyFramePos - 1 and takes size - kBodyFramePos bytes, so it ends just
    // before the final ETX.
    check.body = std::string(frame.substr(kBodyFramePos - 1, frame.size() - kBodyFramePos));
    if (!ReadFields(check.body, check))
        return Bad(check, "field");
    if (!check.has_type)
        return Bad(check, "no-type");
    // Length is compared before the checksum, so a frame wrong in both reports BadLength; in every
    // status the header and fields stay filled for the caller.
    if (LengthText(check.body.size()) != length_text) {
        check.status = RequestStatus::BadLength;
    } else if (CrcText(Crc16(check.body)) != crc_text) {
        check.status = RequestStatus::BadCrc;
    } else {
        check.status = RequestStatus::Ok;
    }
    return check;
}

std::string ActivityConfirmation(const TerminalData& terminal, std::string_view datetime) {
    std::string frame(1, STX);
    frame.append(Header(terminal, datetime, "", false));
    frame.push_back(ETX);
    return frame;
}

std::string FinalResponse(const TerminalData& terminal, const RequestCheck& request,
                          std::string_view code, std::string_view datetime, bool corrupt_crc) {
    // Fields go in the order R, T, B, P, F, J, L. An approved sale with an amount has all seven,
    // and a decline drops F. A closing (type 60) keeps R, T, B when the request had it, and L.
    const bool approved = code == "000";
    const bool closing = request.type == "60";
    std::string body;
    AddField(body, 'R', code);
    AddField(body, 'T', request.type);
    if (request.has_amount)
        AddField(body, 'B', request.amount);
    if (!closing)
        AddField(body, 'P', terminal.card);
    if (!closing && approved)
        AddField(body, 'F', terminal.auth_code);
    if (!closing)
        AddField(body, 'J', terminal.card_name);
    AddField(body, 'L', terminal.batch);

    std::string frame(1, STX);
    frame.append(Header(terminal, datetime, body, corrupt_crc));
    frame.append(body);
    frame.push_back(ETX);
    return frame;
}

const char* ReplyName(Reply reply) {
    switch (reply) {
        case Reply::Confirm:
            return "confirm";
        case Reply::Reject:
            return "reject";
        case Reply::Unexpected:
            return "unexpected";
        case Reply::Partial:
            return "partial";
        case Reply::None:
            return "none";
    }
    return "none";
}

Reply ClassifyReply(std::string_view response, std::string_view reply_frame) {
    // Assumes the response starts with STX, as the frames built above do.
    const std::string_view header = response.substr(1, header::kLength);
    std::string confirm(1, STX);
    confirm.append(header.substr(0, 30)).append("00A5A5").push_back(ETX);
    std::string reject(1, STX);
    reject.append(header).append(1, FS).append("R106").push_back(ETX);
    if (reply_frame == confirm)
        return Reply::Confirm;
    if (reply_frame == reject)
        return Reply::Reject;
    // Only Confirm, Reject or Unexpected come from here.
    return Reply::Unexpected;
}

std::string EncodeValue(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // For example, "A B%" becomes "A%20B%25", since the blank and the percent sign are both
        // escaped.
        if (b >= 0x21 && b <= 0x7E && c != '%') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

}  // namespace vendilox::sim
