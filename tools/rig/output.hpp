// Reading what a run leaves: the program's unattended lines on standard error, the simulator's
// key=value lines, and the result file a run must write, byte for byte.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"

namespace vendilox::rig {

// The simulator's values: %XX stands for the byte XX.
std::string DecodeValue(std::string_view value);
// A line of blank-separated key=value pairs, values decoded.
std::map<std::string, std::string> ParseFields(std::string_view line);
// The program's unattended output: \xHH stands for the byte HH and \\ for a backslash; the rest
// is taken as it is (UTF-8).
std::string Unescape(std::string_view text);
// Upper-case hexadecimal digits of the bytes, as the simulator's "garbage:HEX" takes them.
std::string Hex(std::string_view bytes);

// The program's unattended lines of one kind ("status", "box", "log"), without the kind; with
// collapseRepeats, a line written again in a row counts once.
std::vector<std::string> Lines(const Process& p, std::string_view kind,
                               bool collapseRepeats = false);
// The last status caption, colour first ("blue Transakce provedena"); empty when none.
std::string LastStatus(const Process& p);
// Lines of a sanitizer's report, which exit code 1 would hide; empty when there are none.
std::string SanitizerReport(const Process& p);

// The terminal's fixed response content, as the simulator and the scripted terminals send it.
inline constexpr std::string_view kTerminalId = "87654321", kBatch = "0000123",
                                  kCard = "411111******1111", kCardAuth = "12345678";

// The result record as the report shows it; the date and time come from the response header.
struct Report {
    std::string code, status, typeCode, typeName, cardTypeCode, cardNumber, cardName, auth,
        amountDigits, amountText;
};

// A purchase of 123,45 approved, declined with the code and status given (a decline carries no
// authorization code), and a refund of 2,50 approved, which the report shows as cancelled.
Report ApprovedPurchase();
Report DeclinedPurchase(std::string code, std::string status);
Report ApprovedRefund();

// The twelve lines the caller reads, Windows-1250, CR LF after each; datetime is the response
// header's "yymmddhhnnss". The flag digit of the terminal's headers is odd.
std::string ExpectedReport(const Report& r, std::string_view datetime);

}  // namespace vendilox::rig
