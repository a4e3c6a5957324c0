// "vendilox_ecr --last": what became of the last run on this machine, answered from the
// transaction journal in the form the caller already reads, the result file and the exit code,
// for a till that lost the program's answer (a crash, a power loss, a link that dropped after
// the customer paid). It talks to no terminal and shows nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/window.hpp"
#include "protocol/response.hpp"

namespace vendilox {

// How sure the answer about a run is.
enum class TLastRunClass {
    Known,    // an answered approval, or a decline: the reports are what the run wrote
    InDoubt,  // the request went out and no answered approval is on record
    NotSent,  // the request never reached the link: nothing was charged
};

// The exit codes of --last: 0 known, 2 in doubt, 3 nothing sent, 1 no answer at all.
inline constexpr int kLastKnown = 0, kLastNoAnswer = 1, kLastInDoubt = 2, kLastNotSent = 3;

struct TLastRun {
    std::string RunId;
    std::string StartedAt;   // the start record's time stamp
    nlohmann::json Params;   // the parameters as given, as recorded
    nlohmann::json Request;  // as checked, or null
    TLastRunClass Class = TLastRunClass::InDoubt;
    // From the end record, when the run got to write it.
    std::optional<int> ExitCode;
    std::string Caption;  // Windows-1250
    platform::TColor Colour = platform::TColor::Red;
    // Known: the records of the final responses the run accepted, in order, with the status text
    // they were reported with; their reports are what the run wrote into its result file.
    std::vector<TTransactionResult> Reports;
    // The last final response on record that could be taken apart (the last accepted one when
    // there is one), with its reported status text.
    std::optional<TTransactionResult> Response;
};

// The records of a journal file's text: one JSON object per line. A line that is cut (the last
// one of a file after a power loss) or holds no record with a run and an event is skipped.
std::vector<nlohmann::json> JournalRecords(std::string_view text);

// The last run in the records of one file: the latest start record and the records of its run
// after it. Nothing when the records hold no start.
std::optional<TLastRun> LastRunOf(const std::vector<nlohmann::json>& records);

int ExitCodeOf(TLastRunClass c);

// The answer's line for standard output (UTF-8 JSON, no line end).
std::string LastRunAnswer(const TLastRun& run);

// The caller's side of --last: its standard output and, in unattended mode, the status lines.
class ILastRunOutput {
  public:
    virtual ~ILastRunOutput() = default;
    // One line of standard output, UTF-8, without its line end.
    virtual void Answer(std::string_view utf8Line) = 0;
    // A status caption as a run shows it (Windows-1250); written only in unattended mode.
    virtual void Status(platform::TColor colour, std::string_view caption) = 0;
};

// True for the parameters of the query: exactly the one parameter "--last".
bool IsLastRunQuery(const std::vector<std::string>& params);

// The query: takes the single-instance guard (refused while a run goes on), reads the settings
// as a run does, truncates the result file, finds the last run in the journal and writes its
// reports; returns the exit code.
int AnswerLastRun(platform::ISingleInstanceGuard& guard, std::string_view exePath,
                  ILastRunOutput& output);

}  // namespace vendilox
