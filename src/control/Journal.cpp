/*
 * Keeps a per-day JSON-lines journal of one run, one record per event. Open must come first: it
 * prunes old day files, makes the folder if it is missing, opens the day's file for append and
 * repairs a cut last line. Each event method builds a record and first writes out any received
 * chunks still waiting. Write then adds run, time and event, appends one line and, for some
 * events, flushes to the device. Received bytes pass through a card-masking stream and wait there
 * until their masking is final. Any write failure closes the file and reports once, and every
 * later call then does nothing.
 */
#include "control/Journal.hpp"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"

namespace vendilox {

namespace files = platform::files;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "vendilox-journal-";
constexpr std::string_view kSuffix = ".jsonl";

// A negative value becomes 0, and zeros are padded on the left up to width. Longer text is never
// cut: Digits(7, 3) gives "007", and Digits(12345, 4) gives "12345".
std::string Digits(int value, int width) {
    std::string text = std::to_string(value < 0 ? 0 : value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

std::string DayText(const TDateTime& t) {
    return Digits(t.Year, 4) + Digits(t.Month, 2) + Digits(t.Day, 2);
}

// Local time to the millisecond, "YYYY-MM-DDTHH:MM:SS.mmm".
std::string TimeStamp(const TDateTime& t) {
    return Digits(t.Year, 4) + "-" + Digits(t.Month, 2) + "-" + Digits(t.Day, 2) + "T" +
           Digits(t.Hour, 2) + ":" + Digits(t.Minute, 2) + ":" + Digits(t.Second, 2) + "." +
           Digits(t.Millisecond, 3);
}

// Does no validity check. PruneJournal subtracts whole days from the sys_days this returns.
std::chrono::sys_days DayNumber(int year, int month, int day) {
    using namespace std::chrono;
    return sys_days(std::chrono::year{year} / static_cast<unsigned>(month) /
                    static_cast<unsigned>(day));
}

// The day of a journal file's name, when it is exactly the journal's name with a real date.
bool DayOfName(std::string_view name, std::string_view prefix, std::chrono::sys_days& day) {
    // Only prefix, exactly eight characters and the suffix are accepted, so a name with seven or
    // nine digits in the middle fails here.
    if (name.size() != prefix.size() + 8 + kSuffix.size() ||
        name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return false;
    }
    const std::string_view digits = name.substr(prefix.size(), 8);
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    // The eight digits split as year = number / 10000, month = number / 100 % 100 and day = number
    // % 100. ok() then rejects month 13 or day 31 in a 30-day month.
    const int number = std::stoi(std::string(digits));
    const std::chrono::year_month_day ymd{
        std::chrono::year{number / 10000},
        std::chrono::month{static_cast<unsigned>(number / 100 % 100)},
        std::chrono::day{static_cast<unsigned>(number % 100)}};
    if (!ymd.ok())
        return false;
    day = std::chrono::sys_days(ymd);
    return true;
}

// A text of the program (Windows-1250) for a record: UTF-8, which maps every byte to a
// character of its own, so the bytes come back exactly. JSON escapes the control bytes itself.
std::string Text(std::string_view cp1250) {
    return Cp1250ToUtf8(cp1250);
}

// A text that came from the terminal or the command line, with any card number in it masked.
std::string Outside(std::string_view cp1250) {
    return Text(MaskCardNumbers(cp1250));
}

// One line of the file: the record without a line end or any other byte that does not print
// inside it. JSON escapes the bytes below 0x20; DEL and the C1 controls (bytes that Windows-1250
// leaves undefined) would pass through raw, so they get the same escape.
std::string Line(const json& record) {
    const std::string dumped = record.dump();
    std::string line;
    line.reserve(dumped.size() + 1);
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto b = static_cast<unsigned char>(dumped[i]);
        // 0x100 is outside any byte's range, so it marks "copy this byte as it is".
        unsigned code = 0x100;
        if (b == 0x7F) {
            code = b;
        } else if (b == 0xC2 && i + 1 < dumped.size() &&
                   static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(dumped[i + 1]) <= 0x9F) {
            // Advancing i consumes the continuation byte, so it is not copied again on the next
            // pass.
            code = static_cast<unsigned char>(dumped[++i]);
        }
        if (code == 0x100) {
            line.push_back(dumped[i]);
            continue;
        }
        line += "\\u00";
        line.push_back(kHex[code >> 4]);
        line.push_back(kHex[code & 0xF]);
    }
    line.push_back('\n');
    return line;
}

json ResultRecord(const TTransactionResult& r) {
    return json{{"ResponseCode", Outside(r.ResponseCode)},
                {"StatusText", Outside(r.StatusText)},
                {"TerminalNumber", Outside(r.TerminalNumber)},
                {"BatchNumber", Outside(r.BatchNumber)},
                {"TypeCode", Outside(r.TypeCode)},
                {"TypeName", Outside(r.TypeName)},
                {"CardTypeCode", Outside(r.CardTypeCode)},
                {"CardName", Outside(r.CardName)},
                {"CardNumber", Text(MaskCardNumber(r.CardNumber))},
                {"AuthorizationCode", Outside(r.AuthorizationCode)},
                {"TransactionDate", Outside(r.TransactionDate)},
                {"TransactionTime", Outside(r.TransactionTime)},
                {"AmountDigits", Outside(r.AmountDigits)},
                {"AmountText", Outside(r.AmountText)},
                {"HeaderFlag", Outside(r.HeaderFlag)}};
}

}  // namespace

std::string JournalFileName(const TDateTime& day) {
    return std::string(kPrefix) + DayText(day) + std::string(kSuffix);
}

std::string JournalRunId(const TDateTime& start, std::uint64_t processId) {
    return DayText(start) + "-" + Digits(start.Hour, 2) + Digits(start.Minute, 2) +
           Digits(start.Second, 2) + "." + Digits(start.Millisecond, 3) + "-" +
           std::to_string(processId);
}

bool ListJournalFiles(std::string_view directory, std::vector<TJournalDayFile>& found) {
    found.clear();
    const std::string start = std::string(directory) + std::string(kPrefix);
    // The split is made on directory plus prefix, so any file-name part after the Path setting's
    // last separator joins the name prefix. For example, "logs/x" lists "logs/" and matches names
    // starting "xvendilox-journal-". With no separator the listing is "." and the paths are bare
    // names.
    const std::size_t cut = start.find_last_of("/\\");
    const std::string place = cut == std::string::npos ? "." : start.substr(0, cut + 1);
    const std::string prefix = cut == std::string::npos ? start : start.substr(cut + 1);
    const std::string base = cut == std::string::npos ? "" : place;

    std::vector<std::string> names;
    if (!files::ListDirectory(place, names))
        return false;
    for (const std::string& name : names) {
        std::chrono::sys_days day;
        if (DayOfName(name, prefix, day))
            found.push_back({base + name, day});
    }
    return true;
}

void PruneJournal(std::string_view directory, const TDateTime& today, std::int32_t days) {
    if (days <= 0)
        return;
    std::vector<TJournalDayFile> found;
    if (!ListJournalFiles(directory, found))
        return;
    // Files dated before today minus (days - 1) are removed. With days = 3, today, yesterday and
    // the day before stay. Only regular files go, and RemoveFile's result is not checked.
    const auto oldestKept =
        DayNumber(today.Year, today.Month, today.Day) - std::chrono::days{days - 1};
    for (const TJournalDayFile& file : found) {
        if (file.Day < oldestKept &&
            files::Inspect(file.Path).Kind == files::TPathKind::RegularFile)
            files::RemoveFile(file.Path);
    }
}

TJournal::TJournal(platform::IClock& clock, TFailureReport onFailure)
    : clock_(clock), onFailure_(std::move(onFailure)) {}

void TJournal::Open(const TSettings& settings, std::uint64_t processId) {
    // Does nothing without a journal path, after a failure, or when a file is already open, so a
    // second call keeps the first run id and start time.
    if (settings.JournalPath.empty() || failed_ || file_.IsOpen())
        return;
    const TDateTime now = clock_.LocalNow();
    // Every record's "ms" is measured from this monotonic base, not from the wall clock.
    startMs_ = clock_.MonotonicMs();
    runId_ = JournalRunId(now, processId);
    // The journal's folder is made when it is missing (not the folders above it), so that the
    // journal beside the executable needs no step at installation.
    const std::size_t cut = settings.JournalPath.find_last_of("/\\");
    // cut > 0 skips a path whose only separator is the first character.
    if (cut != std::string::npos && cut > 0) {
        const std::string folder = settings.JournalPath.substr(0, cut);
        if (files::Inspect(folder).Kind == files::TPathKind::Missing)
            files::MakeDirectory(folder);
    }
    // Pruning runs before the day's file is opened. Since days >= 1 always keeps today, the file
    // about to be opened is never removed.
    PruneJournal(settings.JournalPath, now, settings.JournalDays);
    // A run stays in the file of the day it started, so one file holds all of it.
    path_ = settings.JournalPath + JournalFileName(now);
    // After this failure the file stays closed, so every later Write and Received returns at once.
    if (file_.OpenForAppend(path_) != files::TFile::TOpenStatus::Opened) {
        Fail("otevřít"_w1250);
        return;
    }
    // A file cut in the middle of a record (a power loss) keeps that half alone on its line, so
    // that the records of this run are whole lines.
    char last = '\n';
    // When ReadLastByte fails (an empty file, say), last keeps '\n' and no line end is added.
    if (file_.ReadLastByte(last) && last != '\n' && !file_.Write("\n"))
        Fail("zapsat"_w1250);
}

TJournal::TWhen TJournal::Now() {
    return {TimeStamp(clock_.LocalNow()), clock_.MonotonicMs() - startMs_};
}

void TJournal::Fail(std::string_view what) {
    // Closes on every call, but failed_ lets onFailure_ hear only the first failure.
    file_.Close();
    if (failed_)
        return;
    failed_ = true;
    if (onFailure_) {
        std::string line("Deník transakcí nelze "_w1250);
        line += what;
        line += ": ";
        line += path_;
        onFailure_(line);
    }
}

// Does nothing when the file is closed. A given when lets a received chunk keep its arrival time
// instead of the time it is written. The keys run, ts, ms and event overwrite any key of the same
// name already in record.
void TJournal::Write(const char* event, json& record, bool toDevice, const TWhen* when) {
    if (!file_.IsOpen())
        return;
    const TWhen now = when != nullptr ? *when : Now();
    record["run"] = runId_;
    record["ts"] = now.At;
    record["ms"] = now.Ms;
    record["event"] = event;
    if (!file_.Write(Line(record))) {
        Fail("zapsat"_w1250);
        return;
    }
    // Only records marked toDevice are flushed here; the others stay buffered until a later flush
    // or the close.
    if (toDevice && !file_.Flush())
        Fail("zapsat"_w1250);
}

void TJournal::WriteReceived(bool force) {
    // settled is the count of masked bytes that can no longer change; force takes every pending
    // byte. Chunks go out whole and in arrival order. With chunks of 5 and 4 bytes and settled 7,
    // the first is written, 2 bytes remain, and the second waits.
    std::size_t settled = force ? received_.Pending() : received_.Settled();
    std::size_t written = 0;
    for (const TChunk& chunk : chunks_) {
        if (chunk.Length > settled)
            break;
        json record{{"chunk", Text(received_.Take(chunk.Length))}};
        Write("received", record, false, &chunk.When);
        settled -= chunk.Length;
        ++written;
    }
    // Written chunks are erased only after the loop, because the loop is iterating over chunks_.
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(written));
}

void TJournal::Start(std::string_view version, const std::vector<std::string>& params,
                     const TTransactionRequest* request, const TSettings& settings) {
    json given = json::array();
    for (const std::string& param : params)
        given.push_back(Outside(param));
    json checked = nullptr;
    if (request != nullptr) {
        checked = json{{"TransactionType", request->TransactionType},
                       {"Amount", Outside(request->Amount)},
                       {"AuthCode", Outside(request->AuthCode)},
                       {"TerminalId", Outside(request->TerminalId)},
                       {"InvoiceNumber", Outside(request->InvoiceNumber)}};
    }
    // LinkType 1 is recorded as tcp with host and port; any other value is recorded as serial with
    // the port name.
    json link =
        settings.LinkType == 1
            ? json{{"type", "tcp"}, {"host", Text(settings.TcpAddress)}, {"port", settings.TcpPort}}
            : json{{"type", "serial"}, {"port", Text(settings.SerialPortName)}};
    json record{{"version", std::string(version)},
                {"params", given},
                {"request", checked},
                {"link", link},
                {"settings",
                 {{"timeout_ms", settings.TimeoutMs},
                  {"crc_check", settings.CrcCheck},
                  {"debug", settings.DebugMode},
                  {"result_file", Text(settings.OutputPath)},
                  {"journal_days", settings.JournalDays}}}};
    // Forcing out the waiting chunks before each event's own record keeps the file in the order
    // things happened.
    WriteReceived(true);
    Write("start", record, false);
}

void TJournal::Sent(std::string_view frame, std::string_view error) {
    json record{{"frame", Outside(frame)}};
    if (!error.empty())
        record["error"] = Outside(error);
    WriteReceived(true);
    Write("sent", record, false);
}

void TJournal::Sending(std::string_view frame) {
    // Unlike Sent, this record has no error key and is flushed before returning.
    json record{{"frame", Text(MaskCardNumbers(frame))}};
    WriteReceived(true);
    Write("sent", record, true);
}

void TJournal::SendFailed(std::string_view error) {
    json record{{"error", Text(error)}};
    WriteReceived(true);
    Write("send_failed", record, true);
}

void TJournal::Settle() {
    // Skips the flush when the journal is closed or has already failed.
    if (file_.IsOpen() && !file_.Flush())
        Fail("zapsat"_w1250);
}

void TJournal::Received(std::string_view chunk) {
    if (!file_.IsOpen())
        return;
    // Returns before queuing anything when there is no open journal, so chunks_ does not grow
    // during a run without one.
    chunks_.push_back({Now(), chunk.size()});
    received_.Append(chunk);
    WriteReceived(false);
}

void TJournal::Response(std::string_view message, const TResponseFrames& frames, bool crcMatches,
                        bool accepted, const TTransactionResult& result) {
    // The CRC is computed over FS followed by the response body. It is stored beside the header's
    // CRC together with the caller's verdict.
    json record{{"frame", Outside(message)},
                {"crc",
                 {{"header", Text(frames.ResponseCrc)},
                  {"computed", CrcText(Crc16(std::string(1, FS) + frames.ResponseBody))},
                  {"matches", crcMatches}}},
                {"accepted", accepted},
                {"result", ResultRecord(result)}};
    WriteReceived(true);
    Write("response", record, true);
}

void TJournal::UnrecognisedResponse(std::string_view message) {
    json record{{"frame", Outside(message)}, {"recognised", false}};
    WriteReceived(true);
    Write("response", record, true);
}

void TJournal::ResponseError(std::string_view message, std::string_view error) {
    json record{{"frame", Outside(message)}, {"error", Outside(error)}};
    WriteReceived(true);
    Write("response", record, true);
}

void TJournal::PortFailure(std::string_view port, std::string_view error) {
    json record{{"port", Text(port)}, {"error", Outside(error)}};
    WriteReceived(true);
    Write("port_failure", record, false);
}

void TJournal::Report(std::string_view path, std::string_view error) {
    json record{{"file", Text(path)}, {"written", error.empty()}};
    if (!error.empty())
        record["error"] = Outside(error);
    WriteReceived(true);
    Write("report", record, false);
}

void TJournal::End(int exitCode, std::string_view caption, platform::TColor colour) {
    json record{{"exit_code", exitCode},
                {"status", Text(caption)},
                {"colour", colour == platform::TColor::Blue ? "blue" : "red"}};
    WriteReceived(true);
    Write("end", record, true);
    // The file is closed after the flushed end record, so any event after End writes nothing.
    file_.Close();
}

}  // namespace vendilox
