/*
 * Decodes the rig's text formats and builds the result file a run must write. Simulator lines are
 * split by ParseFields, whose values DecodeValue decodes. The program's standard error is filtered
 * by its "kind: " prefix in Lines, which LastStatus builds on, and SanitizerReport scans the same
 * lines. The Report builders start from ApprovedPurchase and change a few fields, and
 * ExpectedReport renders a Report into the exact bytes to compare against.
 */
#include "output.hpp"

#include <sstream>

#include "protocol/cp1250.hpp"
#include "protocol/text.hpp"

namespace vendilox::rig {

namespace {

// The byte of the two hexadecimal digits at text[at], or -1.
int HexByte(std::string_view text, std::size_t at) {
    // Needs two characters from at onward: for "%4" at the end of a value, at is 1 and the size is
    // 2, so this returns -1 and the '%' is copied as it is.
    if (at + 1 >= text.size())
        return -1;
    const int high = HexDigitValue(text[at]), low = HexDigitValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

// "%41" becomes one byte 0x41; "%G1" is copied unchanged because G is not a hex digit. The i += 2
// and the loop's ++i together skip the three characters.
std::string DecodeValue(std::string_view value) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const int byte = value[i] == '%' ? HexByte(value, i + 1) : -1;
        if (byte >= 0) {
            bytes.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            bytes.push_back(value[i]);
        }
    }
    return bytes;
}

// Tokens split at whitespace; a token without '=' is skipped, a repeated key keeps its last value,
// and only the first '=' splits, e.g. "request=ok reply=confirm" gives request→ok and
// reply→confirm.
std::map<std::string, std::string> ParseFields(std::string_view line) {
    std::map<std::string, std::string> fields;
    std::istringstream in{std::string(line)};
    for (std::string pair; in >> pair;) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos)
            continue;
        fields[pair.substr(0, eq)] = DecodeValue(std::string_view(pair).substr(eq + 1));
    }
    return fields;
}

std::string Unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A doubled backslash is consumed first, so "\\x41" gives a backslash followed by the text
        // "x41", not the byte 0x41.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
            continue;
        }
        const int byte = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x'
                             ? HexByte(text, i + 2)
                             : -1;
        if (byte >= 0) {
            bytes.push_back(static_cast<char>(byte));
            // Together with the loop's ++i, this skips the four characters of "\xHH"; a malformed
            // escape is copied character by character.
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// Writes the high nibble first: byte 0x0A becomes "0A".
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::vector<std::string> Lines(const Process& p, std::string_view kind, bool collapseRepeats) {
    std::vector<std::string> lines;
    const std::string prefix = std::string(kind) + ": ";
    for (const Line& line : p.Err()) {
        // rfind at position 0 tests for a prefix: with kind "status", "status: blue X" yields
        // "blue X", and "statuses" does not match.
        if (line.text.rfind(prefix, 0) != 0)
            continue;
        std::string text = line.text.substr(prefix.size());
        // Collapsing compares only with the last kept line, so A, A, B, A gives A, B, A.
        if (!collapseRepeats || lines.empty() || lines.back() != text)
            lines.push_back(std::move(text));
    }
    return lines;
}

std::string LastStatus(const Process& p) {
    const auto lines = Lines(p, "status");
    return lines.empty() ? std::string() : lines.back();
}

// Collects every standard error line containing "Sanitizer" or "runtime error:", each ending in a
// newline.
std::string SanitizerReport(const Process& p) {
    std::string report;
    for (const Line& line : p.Err()) {
        if (line.text.find("Sanitizer") != std::string::npos ||
            line.text.find("runtime error:") != std::string::npos)
            report += line.text + "\n";
    }
    return report;
}

Report ApprovedPurchase() {
    // The values follow Report's member order: code, status, typeCode, typeName, cardTypeCode,
    // cardNumber, cardName, auth, amountDigits, amountText.
    return Report{"000",   "Transakce provedena",
                  "00",    "nákup na terminálu",
                  "0",     std::string(kCard),
                  "Visa",  std::string(kCardAuth),
                  "12345", "123,45"};
}

Report DeclinedPurchase(std::string code, std::string status) {
    Report r = ApprovedPurchase();
    r.code = std::move(code);
    r.status = std::move(status);
    // Clearing auth leaves an empty auth column in the summary (two pipes in a row) and an empty
    // "Autorizační kód: " line.
    r.auth.clear();
    return r;
}

Report ApprovedRefund() {
    Report r = ApprovedPurchase();
    r.status = "Transakce zrušena";
    r.typeCode = "10";
    r.typeName = "návrat transakce";
    r.amountDigits = "250";
    r.amountText = "2,50";
    return r;
}

std::string ExpectedReport(const Report& r, std::string_view datetime) {
    const std::string yy(datetime.substr(0, 2)), mm(datetime.substr(2, 2)),
        dd(datetime.substr(4, 2));
    // From "yymmddhhnnss" the date is written "mm/dd/20yy" and the time "hh:nn:ss"; datetime must
    // hold at least 12 characters.
    const std::string date = mm + "/" + dd + "/20" + yy;
    const std::string time = std::string(datetime.substr(6, 2)) + ":" +
                             std::string(datetime.substr(8, 2)) + ":" +
                             std::string(datetime.substr(10, 2));
    std::string summary;
    // Eleven columns, each followed by '|', so the summary line ends with a pipe; the last column
    // is always "1".
    for (std::string_view column :
         {std::string_view(r.code), kTerminalId, kBatch, std::string_view(r.typeCode),
          std::string_view(r.cardTypeCode), std::string_view(r.cardNumber),
          std::string_view(r.auth), std::string_view(date), std::string_view(time),
          std::string_view(r.amountDigits), std::string_view("1")}) {
        summary.append(column).push_back('|');
    }
    // The summary, a line of 35 dashes and ten labelled lines make the twelve lines.
    const std::vector<std::string> lines = {
        summary,
        std::string(35, '-'),
        "Stav po zpracování: " + r.status,
        "Číslo terminálu POS: " + std::string(kTerminalId),
        "Číslo dávky: " + std::string(kBatch),
        "Typ transakce: " + r.typeName,
        "Typ karty: " + r.cardName,
        "Číslo karty: " + r.cardNumber,
        "Autorizační kód: " + r.auth,
        "Datum transakce: " + date,
        "Čas transakce: " + time,
        "Částka transakce: " + r.amountText + " Kč",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    // The labels here are UTF-8 literals; the whole text is converted once at the end, so the
    // comparison is with Windows-1250 bytes, CR LF included.
    return Utf8ToCp1250(text);
}

}  // namespace vendilox::rig
