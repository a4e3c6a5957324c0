#include "control/LastRun.hpp"

#include <algorithm>
#include <exception>

#include "control/Entry.hpp"
#include "control/Journal.hpp"
#include "control/Report.hpp"
#include "control/Settings.hpp"
#include "platform/files.hpp"
#include "protocol/cp1250.hpp"

namespace vendilox {

namespace files = platform::files;
using nlohmann::json;

namespace {

// A day's file of a busy till holds a few megabytes; one far larger is not read into memory.
constexpr std::size_t kMaxJournalFileBytes = 256u * 1024 * 1024;

// A text of a record, back in Windows-1250; empty when the record has no such text.
std::string Text(const json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return {};
    return Utf8ToCp1250(it->get<std::string>());
}

std::string Event(const json& record) {
    return record.at("event").get<std::string>();
}

TTransactionResult ResultOf(const json& r) {
    TTransactionResult result;
    result.ResponseCode = Text(r, "ResponseCode");
    result.StatusText = Text(r, "StatusText");
    result.TerminalNumber = Text(r, "TerminalNumber");
    result.BatchNumber = Text(r, "BatchNumber");
    result.TypeCode = Text(r, "TypeCode");
    result.TypeName = Text(r, "TypeName");
    result.CardTypeCode = Text(r, "CardTypeCode");
    result.CardName = Text(r, "CardName");
    result.CardNumber = Text(r, "CardNumber");
    result.AuthorizationCode = Text(r, "AuthorizationCode");
    result.TransactionDate = Text(r, "TransactionDate");
    result.TransactionTime = Text(r, "TransactionTime");
    result.AmountDigits = Text(r, "AmountDigits");
    result.AmountText = Text(r, "AmountText");
    result.HeaderFlag = Text(r, "HeaderFlag");
    return result;
}

// A response code of one to three digits, the only kind the terminal's outcome is read from. A
// code that is no number (a damaged approval can give one) says nothing sure.
bool NumericCode(const TTransactionResult& recorded) {
    const std::string& code = recorded.ResponseCode;
    return !code.empty() && code.size() <= 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decline: no money moved, whatever became of the answer to it.
bool IsDecline(const TTransactionResult& recorded) {
    return NumericCode(recorded) && recorded.StatusText != StatusApproved();
}

bool IsApproval(const TTransactionResult& recorded) {
    return NumericCode(recorded) && recorded.StatusText == StatusApproved();
}

// The records of one run, start first, judged by what is there.
TLastRun Judge(const std::vector<const json*>& records) {
    const json& start = *records.front();
    TLastRun run;
    run.RunId = start.at("run").get<std::string>();
    run.StartedAt = start.value("ts", "");
    run.Params = start.value("params", json::array());
    run.Request = start.value("request", json());

    struct TAccepted {
        TTransactionResult Recorded;
        bool Answered = false;
    };
    bool requestSent = false;
    bool requestRefused = false;
    std::vector<TAccepted> accepted;
    bool awaitingAnswer = false;  // the last accepted response has no answer on record yet
    std::optional<TTransactionResult> lastParsed;

    for (const json* record : records) {
        const json& r = *record;
        const std::string event = Event(r);
        if (event == "sent") {
            const bool failed = r.contains("error");
            if (!requestSent) {
                // The request: written before it goes to the link. A record that says the link
                // refused it is a journal written before the request went ahead of the link.
                requestSent = true;
                requestRefused = failed;
            } else if (awaitingAnswer && !failed) {
                accepted.back().Answered = true;
                awaitingAnswer = false;
            }
        } else if (event == "send_failed") {
            if (requestSent && accepted.empty() && !lastParsed)
                requestRefused = true;
        } else if (event == "response") {
            const auto result = r.find("result");
            if (result == r.end() || !result->is_object())
                continue;  // not taken apart: no outcome in it
            lastParsed = ResultOf(*result);
            awaitingAnswer = false;
            if (r.value("accepted", false)) {
                accepted.push_back({*lastParsed, false});
                awaitingAnswer = true;
            }
        } else if (event == "end") {
            if (const auto code = r.find("exit_code");
                code != r.end() && code->is_number_integer()) {
                run.ExitCode = code->get<int>();
            }
            run.Caption = Text(r, "status");
            run.Colour =
                r.value("colour", "") == "blue" ? platform::TColor::Blue : platform::TColor::Red;
        }
    }

    if (!requestSent || requestRefused) {
        run.Class = TLastRunClass::NotSent;
    } else if (!accepted.empty() &&
               (IsDecline(accepted.back().Recorded) ||
                (IsApproval(accepted.back().Recorded) && accepted.back().Answered))) {
        run.Class = TLastRunClass::Known;
    } else {
        run.Class = TLastRunClass::InDoubt;
    }

    if (!accepted.empty())
        lastParsed = accepted.back().Recorded;
    if (lastParsed) {
        run.Response = *lastParsed;
        run.Response->StatusText = ReportedStatusText(*lastParsed);
    }
    if (run.Class == TLastRunClass::Known) {
        for (TAccepted& a : accepted) {
            a.Recorded.StatusText = ReportedStatusText(a.Recorded);
            run.Reports.push_back(a.Recorded);
        }
    }
    return run;
}

// The journal's files in the place the Path setting names, the newest day first.
bool JournalFiles(const std::string& journalPath, std::vector<std::string>& paths) {
    std::vector<TJournalDayFile> found;
    if (!ListJournalFiles(journalPath, found))
        return false;
    std::sort(found.begin(), found.end(),
              [](const TJournalDayFile& a, const TJournalDayFile& b) { return a.Day > b.Day; });
    for (const TJournalDayFile& file : found)
        paths.push_back(file.Path);
    return true;
}

std::string ErrorLine(std::string_view cp1250Reason) {
    return json{{"error", Cp1250ToUtf8(cp1250Reason)}}.dump();
}

int Answer(std::string_view exePath, ILastRunOutput& output) {
    auto noAnswer = [&output](std::string_view reason) {
        output.Answer(ErrorLine(reason));
        return kLastNoAnswer;
    };
    TSettings settings;
    TOutputFile resultFile;
    try {
        settings = LoadSettings(exePath);
        resultFile.Create(settings.OutputPath);
    } catch (const std::exception& e) {
        return noAnswer(e.what());
    }
    if (settings.JournalPath.empty())
        return noAnswer("the journal is turned off");

    std::vector<std::string> paths;
    if (!JournalFiles(settings.JournalPath, paths))
        return noAnswer("no journal at " + settings.JournalPath);
    std::optional<TLastRun> run;
    for (const std::string& path : paths) {
        std::string text;
        const files::TReadStatus status = files::ReadWholeFile(path, kMaxJournalFileBytes, text);
        if (status == files::TReadStatus::NotFound)
            continue;  // pruned meanwhile
        if (status != files::TReadStatus::Ok)
            return noAnswer("the journal cannot be read: " + path);
        run = LastRunOf(JournalRecords(text));
        if (run)
            break;
    }
    if (!run)
        return noAnswer("no run in the journal at " + settings.JournalPath);

    try {
        // One write per report, as the run wrote them.
        for (const TTransactionResult& report : run->Reports)
            resultFile.Write(ReportText(report));
    } catch (const std::exception& e) {
        return noAnswer(e.what());
    }

    if (run->ExitCode) {
        output.Status(run->Colour, run->Caption);
    } else if (run->Class == TLastRunClass::Known && run->Response) {
        // The run was cut off in its close wait: the caption it was showing.
        output.Status(run->Response->StatusText == StatusApproved() ||
                              run->Response->StatusText == StatusRefundApproved()
                          ? platform::TColor::Blue
                          : platform::TColor::Red,
                      run->Response->StatusText);
    }
    output.Answer(LastRunAnswer(*run));
    return ExitCodeOf(run->Class);
}

}  // namespace

std::vector<json> JournalRecords(std::string_view text) {
    std::vector<json> records;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A last line without its line end was cut while it was written.
        if (end == std::string_view::npos)
            break;
        json record = json::parse(text.substr(0, end), nullptr, false);
        text.remove_prefix(end + 1);
        if (record.is_object() && record.contains("run") && record["run"].is_string() &&
            record.contains("event") && record["event"].is_string()) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

std::optional<TLastRun> LastRunOf(const std::vector<json>& records) {
    std::optional<std::size_t> start;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (Event(records[i]) == "start")
            start = i;
    }
    if (!start)
        return std::nullopt;
    const json& id = records[*start].at("run");
    std::vector<const json*> run;
    for (std::size_t i = *start; i < records.size(); ++i) {
        if (records[i].at("run") == id)
            run.push_back(&records[i]);
    }
    return Judge(run);
}

int ExitCodeOf(TLastRunClass c) {
    switch (c) {
        case TLastRunClass::Known:
            return kLastKnown;
        case TLastRunClass::InDoubt:
            return kLastInDoubt;
        case TLastRunClass::NotSent:
            return kLastNotSent;
    }
    return kLastInDoubt;
}

std::string LastRunAnswer(const TLastRun& run) {
    static constexpr const char* kNames[] = {"known", "in_doubt", "not_sent"};
    json answer{{"run", run.RunId},
                {"started", run.StartedAt},
                {"params", run.Params},
                {"request", run.Request},
                {"classification", kNames[static_cast<int>(run.Class)]},
                {"exit_code", run.ExitCode ? json(*run.ExitCode) : json()},
                {"status", run.ExitCode ? json(Cp1250ToUtf8(run.Caption)) : json()},
                {"response", json()}};
    if (run.Response) {
        answer["response"] = {
            {"status_text", Cp1250ToUtf8(run.Response->StatusText)},
            {"authorization_code", Cp1250ToUtf8(run.Response->AuthorizationCode)}};
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool IsLastRunQuery(const std::vector<std::string>& params) {
    return params.size() == 1 && params[0] == "--last";
}

int AnswerLastRun(platform::ISingleInstanceGuard& guard, std::string_view exePath,
                  ILastRunOutput& output) {
    if (guard.Create(kInstanceName) == platform::ISingleInstanceGuard::TState::AlreadyExists) {
        // A run is going on: its journal is not finished, and its result file is its own.
        guard.Release();
        output.Answer(ErrorLine("another instance is running"));
        return kLastNoAnswer;
    }
    const int code = Answer(exePath, output);
    guard.Release();
    return code;
}

}  // namespace vendilox
