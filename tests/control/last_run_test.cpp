// The --last query: how sure the answer about a run is, judged from journals made by hand (cut
// lines and missing records among them); the reports made again from the journal's response
// records against the reports a run writes; and the query itself against real files.
#include "control/LastRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/Entry.hpp"
#include "control/Journal.hpp"
#include "control/Report.hpp"
#include "platform/fake/fake_loop.hpp"
#include "platform/fake/fake_ui.hpp"
#include "platform/fake/fake_window.hpp"
#include "protocol/card_mask.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"
#include "temp_dir.hpp"
#include "worked_example.hpp"

namespace vendilox {
namespace {

using nlohmann::json;
using test::Frame;
using test::kPan;
using test::ReadBytes;
using test::TTempDir;
using test::WorkedExample;
using test::WriteBytes;

// --- Judging a run by its records ----------------------------------------------------------

json Record(const char* event, json fields = json::object(), const char* run = "A") {
    // Fields given by the caller are kept and run, ts and event are set over them, with one time
    // stamp on every record.
    fields["run"] = run;
    fields["ts"] = "2018-08-16T14:30:05.000";
    fields["event"] = event;
    return fields;
}

// A start record whose request is an empty object; the run defaults to A, the id the class tests
// expect.
json Start(const char* run = "A") {
    return Record("start", {{"params", {"0", "12345", "AB12CD34"}}, {"request", json::object()}},
                  run);
}

// A failed send is a sent record carrying an error field, which the classification has to count as
// not sent.
json Sent(bool failed = false) {
    json r{{"frame", "\u0002B001\u0003"}};
    if (failed)
        r["error"] = "the socket did not take the frame";
    return Record("sent", r);
}

// accepted sets both the record's accepted flag and the crc matches flag; the authorization code
// is filled only when the status text is the approval text.
json Response(const std::string& code, const std::string& status, bool accepted = true,
              const std::string& typeName = "nákup na terminálu", const char* run = "A") {
    return Record("response",
                  {{"frame", "..."},
                   {"crc", {{"header", "1234"}, {"computed", "1234"}, {"matches", accepted}}},
                   {"accepted", accepted},
                   {"result",
                    {{"ResponseCode", code},
                     {"StatusText", status},
                     {"TerminalNumber", "87654321"},
                     {"BatchNumber", "0000123"},
                     {"TypeCode", "00"},
                     {"TypeName", typeName},
                     {"CardTypeCode", "0"},
                     {"CardName", "Visa"},
                     {"CardNumber", "411111******1111"},
                     {"AuthorizationCode", status == "Transakce provedena" ? "12345678" : ""},
                     {"TransactionDate", "08/16/2018"},
                     {"TransactionTime", "14:30:05"},
                     {"AmountDigits", "12345"},
                     {"AmountText", "123,45"},
                     {"HeaderFlag", "1"}}}},
                  run);
}

// An end record with the exit code, the caption shown and its colour name.
json End(int code, const std::string& caption, const char* colour = "red") {
    return Record("end", {{"exit_code", code}, {"status", caption}, {"colour", colour}});
}

const json kApproval = Response("000", "Transakce provedena");
const json kDecline = Response("05", "Nezpracováno");
// A sent record after a response stands as the answer to that response.
const json kConfirm = Sent();
const json kReport = Record("report", {{"file", "/pos/vendilox.txt"}, {"written", true}});

struct TClassCase {
    const char* Name;
    std::vector<std::string> Lines;  // the journal file's lines, each ended by '\n' but a cut one
    TLastRunClass Class;
    // Expected count of reports rebuilt for the run; every row below that is not Known expects
    // zero.
    std::size_t Reports = 0;
    const char* ResponseStatus = nullptr;  // the response's reported status text, if any
};

// One record as a whole journal line; text without the closing newline, such as kCut, is a line
// whose writing stopped partway.
std::string L(const json& record) {
    return record.dump() + "\n";
}

class LastRunClassTest : public ::testing::TestWithParam<TClassCase> {};

TEST_P(LastRunClassTest, GivesItsRow) {
    const TClassCase& c = GetParam();
    std::string text;
    for (const std::string& line : c.Lines)
        text += line;
    // JournalRecords takes the text apart into records, passing over lines that are not whole JSON
    // records, and LastRunOf picks the run of the latest start.
    const std::optional<TLastRun> run = LastRunOf(JournalRecords(text));
    ASSERT_TRUE(run.has_value());
    // The latest start decides the run and records of other runs are ignored: a later start of A
    // with nothing after it is NotSent even though run B answered an approval.
    EXPECT_EQ(run->RunId, "A");
    EXPECT_EQ(run->Class, c.Class);
    EXPECT_EQ(run->Reports.size(), c.Reports);
    if (c.ResponseStatus) {
        ASSERT_TRUE(run->Response.has_value());
        // The rebuilt status text is held in Windows-1250, so it is converted before comparing
        // with the UTF-8 literal.
        EXPECT_EQ(Cp1250ToUtf8(run->Response->StatusText), c.ResponseStatus);
    } else {
        EXPECT_FALSE(run->Response.has_value());
    }
}

using C = TLastRunClass;
// A record cut in mid-word with no newline; as the last line it is no record at all.
const std::string kCut = R"({"run":"A","ts":"2018-08-16T14:30:06.000","event":"sen)";

// NotSent: no sent record went through, counting a cut record, a send_failed after it or an error
// on the sent record. InDoubt: the request went out but the outcome is open, as with an approval
// no later successful sent record answers, a rejected checksum not followed by a good response, a
// code that is not all digits, or a response not taken apart. Known: an answered approval, a
// decline even unanswered, or a repeat after a rejected checksum. A refund's approval is reported
// as Transakce zrušena.
INSTANTIATE_TEST_SUITE_P(
    Rows, LastRunClassTest,
    ::testing::Values(
        // Nothing reached the terminal.
        TClassCase{"StartOnly", {L(Start())}, C::NotSent},
        TClassCase{"ParametersRefused",
                   {L(Record("start", {{"params", {"x"}}, {"request", nullptr}})), L(End(1, ""))},
                   C::NotSent},
        TClassCase{"RequestRecordCut", {L(Start()), kCut}, C::NotSent},
        TClassCase{"LinkRefusedTheRequest",
                   {L(Start()), L(Sent()), L(Record("send_failed", {{"error", "port gone"}})),
                    L(End(1, ""))},
                   C::NotSent},
        TClassCase{"RequestRefusedInAnOlderJournal", {L(Start()), L(Sent(true))}, C::NotSent},
        // The request went out; no answered approval.
        TClassCase{"CutAfterTheRequest", {L(Start()), L(Sent())}, C::InDoubt},
        TClassCase{"CutInTheNextRecord", {L(Start()), L(Sent()), kCut}, C::InDoubt},
        TClassCase{"NoResponse",
                   {L(Start()), L(Sent()), L(Record("received", {{"chunk", "\u0005"}})),
                    L(End(1, "Terminál neodpovídá!"))},
                   C::InDoubt},
        TClassCase{"ApprovalNotAnswered",
                   {L(Start()), L(Sent()), L(kApproval)},
                   C::InDoubt,
                   0,
                   "Transakce provedena"},
        TClassCase{"ApprovalWhoseAnswerFailed",
                   {L(Start()), L(Sent()), L(kApproval), L(Sent(true))},
                   C::InDoubt,
                   0,
                   "Transakce provedena"},
        TClassCase{"ChecksumRejectedNeverRepeated",
                   {L(Start()), L(Sent()), L(Response("000", "Transakce provedena", false)),
                    L(Sent()), L(End(1, "Terminál neodpovídá!"))},
                   C::InDoubt,
                   0,
                   "Transakce provedena"},
        TClassCase{"CodeThatIsNoNumberEvenAnswered",
                   {L(Start()), L(Sent()), L(Response("0O0", "Nezpracováno")), L(kConfirm),
                    L(kReport), L(End(0, "Nezpracováno"))},
                   C::InDoubt,
                   0,
                   "Nezpracováno"},
        TClassCase{"ResponseNotTakenApart",
                   {L(Start()), L(Sent()),
                    L(Record("response", {{"frame", "x"}, {"error", "Range check error"}})),
                    L(End(1, ""))},
                   C::InDoubt},
        TClassCase{
            "UnrecognisedResponse",
            {L(Start()), L(Sent()), L(Record("response", {{"frame", "x"}, {"recognised", false}}))},
            C::InDoubt},
        // The outcome is known.
        TClassCase{"ApprovalAnswered",
                   {L(Start()), L(Sent()), L(kApproval), L(kConfirm), L(kReport),
                    L(End(0, "Transakce provedena", "blue"))},
                   C::Known,
                   1,
                   "Transakce provedena"},
        TClassCase{"ApprovalAnsweredThenCut",
                   {L(Start()), L(Sent()), L(kApproval), L(kConfirm), kCut},
                   C::Known,
                   1,
                   "Transakce provedena"},
        TClassCase{"DeclineNotAnswered",
                   {L(Start()), L(Sent()), L(kDecline)},
                   C::Known,
                   1,
                   "Nezpracováno"},
        TClassCase{
            "RefundAnswered",
            {L(Start()), L(Sent()),
             L(Response("000", "Transakce provedena", true, "návrat transakce")), L(kConfirm)},
            C::Known,
            1,
            "Transakce zrušena"},
        TClassCase{"ChecksumRejectedThenRepeated",
                   {L(Start()), L(Sent()), L(Response("000", "Transakce provedena", false)),
                    L(Sent()), L(kApproval), L(kConfirm)},
                   C::Known,
                   1,
                   "Transakce provedena"},
        TClassCase{"TwoAcceptedResponses",
                   {L(Start()), L(Sent()), L(kDecline), L(kConfirm), L(kApproval), L(kConfirm)},
                   C::Known,
                   2,
                   "Transakce provedena"},
        TClassCase{"LinesThatAreNoRecordsSkipped",
                   {"garbage\n", L(Start()), "{\"event\":\"sent\"}\n", "[1,2]\n", L(Sent()), "\n",
                    L(kApproval), "{not json\n", L(kConfirm)},
                   C::Known,
                   1,
                   "Transakce provedena"},
        // The latest start counts, and only its run's records.
        TClassCase{"LaterRunCounts",
                   {L(Start("B")), L(Record("sent", {{"frame", "x"}}, "B")),
                    L(Response("000", "Transakce provedena", true, "nákup na terminálu", "B")),
                    L(Record("sent", {{"frame", "x"}}, "B")), L(Start("A"))},
                   C::NotSent},
        TClassCase{"OtherRunsRecordsIgnored",
                   {L(Start()), L(Sent()), L(kApproval), L(Record("sent", {{"frame", "x"}}, "B"))},
                   C::InDoubt,
                   0,
                   "Transakce provedena"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LastRunOf, NoStartNoRun) {
    // A file that is empty, or holds only sent and end records and a cut line, names no run.
    EXPECT_FALSE(LastRunOf(JournalRecords("")).has_value());
    EXPECT_FALSE(LastRunOf(JournalRecords(L(Sent()) + L(End(0, "")) + kCut)).has_value());
    // A start record cut in the middle is no start.
    const std::string start = L(Start());
    EXPECT_FALSE(LastRunOf(JournalRecords(start.substr(0, start.size() - 1))).has_value());
}

TEST(LastRunAnswer, OneJsonLineWithTheRunAndWhatIsKnown) {
    const auto run = LastRunOf(JournalRecords(L(Start()) + L(Sent()) + L(kApproval) + L(kConfirm) +
                                              L(End(0, "Transakce provedena", "blue"))));
    ASSERT_TRUE(run);
    const std::string line = LastRunAnswer(*run);
    // The answer is one JSON line with the start record's parameters and request, the end record's
    // exit code and status, and of the response only its status text and authorization code.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(
        json::parse(line),
        json({{"run", "A"},
              {"started", "2018-08-16T14:30:05.000"},
              {"params", {"0", "12345", "AB12CD34"}},
              {"request", json::object()},
              {"classification", "known"},
              {"exit_code", 0},
              {"status", "Transakce provedena"},
              {"response",
               {{"status_text", "Transakce provedena"}, {"authorization_code", "12345678"}}}}));

    const auto cut = LastRunOf(JournalRecords(L(Start()) + L(Sent())));
    ASSERT_TRUE(cut);
    // With only start and sent the run is in doubt, and the end and response fields are present as
    // null rather than left out.
    const json answer = json::parse(LastRunAnswer(*cut));
    EXPECT_EQ(answer.at("classification"), "in_doubt");
    EXPECT_TRUE(answer.at("exit_code").is_null());
    EXPECT_TRUE(answer.at("status").is_null());
    EXPECT_TRUE(answer.at("response").is_null());
}

// --- The report made again -----------------------------------------------------------------

const std::string kMaskedPan = "411111******1111";

// Replaces every occurrence of from, searching again from each replaced place; used to mask the
// card number in the report a run writes.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to);
    return text;
}

struct TRebuildCase {
    const char* Name;
    std::vector<std::string> Fields;  // of the terminal's response
    // The worked example's record instead of a parse, with its report fixture.
    bool WorkedExample = false;
};

// The fake clock puts the run on 16 August 2018, which names the journal file the test reads.
class LastRunRebuildTest : public ::testing::TestWithParam<TRebuildCase> {
  protected:
    TTempDir dir;
    platform::fake::FakeMessageBox boxes;
    platform::fake::FakeApplication app{boxes};
    platform::fake::FakeLoop loop{app};
    platform::fake::FakeClock clock{loop};
};

// The journal of a run that accepted the response, and the report that run wrote: made again
// from the response record, it is the same bytes. The journal never holds a whole card number,
// so a number the terminal sent whole comes back masked; every other byte is the run's.
TEST_P(LastRunRebuildTest, ReportIsTheRunsReport) {
    const TRebuildCase& c = GetParam();
    const std::string frame = Frame(c.Fields);
    TTransactionResult result;
    TResponseFrames frames;
    if (c.WorkedExample) {
        // The worked example's result is taken as built, and its report is also checked byte for
        // byte against the fixture file.
        result = WorkedExample();
    } else {
        // Any other case must parse, which also fills frames with the confirm frame to send.
        ASSERT_TRUE(ParseResponse(frame, "12345", result, frames));
    }
    TSettings settings;
    settings.JournalPath = dir.Path().string() + "/";
    TJournal journal(clock, {});
    journal.Open(settings, 7);
    journal.Start("0.1.0", {"0", "12345", "AB12CD34"}, nullptr, settings);
    // Start, request, accepted response and a sent record after it: the record order of a run
    // whose outcome is known.
    journal.Sending(Frame({"T00", "B12345"}));
    journal.Response(frame, frames, true, true, result);
    // Some responses give no confirm frame, and any sent record after the response answers it, so
    // a short text is sent in that case.
    journal.Sent(frames.ConfirmFrame.empty() ? "confirm" : frames.ConfirmFrame);

    // What the run writes: the status adjusted, then the report.
    TTransactionResult reported = result;
    // ReportedStatusText may change the status, as for a refund, before ReportText makes the text
    // the run writes.
    reported.StatusText = ReportedStatusText(result);
    std::string written = ReportText(reported);
    if (c.WorkedExample) {
        ASSERT_EQ(written, ReadBytes(std::filesystem::path(VENDILOX_CONTROL_FIXTURES) /
                                     "report_worked_example.txt"));
    }
    // The journal keeps only the masked card number, so the expected report masks the whole number
    // wherever the run wrote it.
    written = Replaced(written, kPan, kMaskedPan);

    const auto run =
        LastRunOf(JournalRecords(ReadBytes(dir.File("vendilox-journal-20180816.jsonl"))));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Class, TLastRunClass::Known);
    ASSERT_EQ(run->Reports.size(), 1u);
    // The report made from the journal's response record must equal the run's masked report byte
    // for byte.
    EXPECT_EQ(ReportText(run->Reports[0]), written);
}

// An approval with a masked number, one with a whole number, a refund, a decline, a response with
// no amount or card, and fields holding a bar, a tab and bytes above 0x7E that the report writer
// replaces; the journal has to keep those bytes so the rebuilt report replaces them the same way.
INSTANTIATE_TEST_SUITE_P(
    Vectors, LastRunRebuildTest,
    ::testing::Values(
        TRebuildCase{"WorkedExample", {"R000", "T00", "B12345"}, true},
        TRebuildCase{"ApprovedMaskedCardNumber",
                     {"R000", "T00", "B12345", "P" + kMaskedPan, "F12345678", "JVisa"}},
        TRebuildCase{"ApprovedWholeCardNumber", {"R000", "T00", "B12345", "P" + kPan, "F12345678"}},
        TRebuildCase{"ApprovedRefund",
                     {"R000", "T10", "B12345", "P" + kMaskedPan, "F12345678", "JVisa"}},
        TRebuildCase{"Declined", {"R062", "T00", "B12345", "P" + kMaskedPan, "JVisa"}},
        TRebuildCase{"NoAmountNoCard", {"R1", "T04"}},
        TRebuildCase{"BytesTheReportReplaces",
                     {"R000", "T00", "B00000005", "JVi|sa\x7F\x81\x9A", "Fab\tcd"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- The query against real files ----------------------------------------------------------

struct TCollected final : ILastRunOutput {
    std::vector<std::string> Answers;
    std::vector<std::string> Statuses;
    void Answer(std::string_view line) override { Answers.emplace_back(line); }
    void Status(platform::TColor colour, std::string_view caption) override {
        Statuses.push_back((colour == platform::TColor::Blue ? "blue " : "red ") +
                           std::string(caption));
    }
};

class AnswerLastRunTest : public ::testing::Test {
  public:
    // The executable's path, from which the query finds the settings file named after it with .ini
    // and the journal folder in the same directory.
    std::string Exe() const { return dir.File("vendilox_ecr"); }
    std::string ResultFile() const { return dir.File("vendilox.txt"); }
    // Writes one day file into the journal folder, creating the folder first.
    void Journal(const std::string& day, const std::string& text) {
        std::filesystem::create_directories(dir.File("journal"));
        WriteBytes(dir.File("journal/vendilox-journal-" + day + ".jsonl"), text);
    }
    // Runs the query with the fixture's own guard and returns its exit code.
    int Ask() { return AnswerLastRun(guard, Exe(), out); }

    TTempDir dir;
    platform::fake::FakeNamedMutexes mutexes;
    platform::fake::FakeSingleInstanceGuard guard{mutexes};
    TCollected out;
};

TEST_F(AnswerLastRunTest, KnownRunGivesItsReportsNewestDayFirst) {
    // The result file starts with an older report, which the query must replace.
    WriteBytes(ResultFile(), "an older run's report\r\n");
    Journal("20180815", L(Start("old")) + L(Sent()));
    Journal("20180816", L(Start()) + L(Sent()) + L(kDecline) + L(kConfirm) + L(kApproval) +
                            L(kConfirm) + L(End(0, "Transakce provedena", "blue")) + kCut);
    Journal("20180817", "{\"run\":\"C\",\"ev");  // the newest day holds no whole start

    // The newest day file is read first; 20180817 holds no whole start, so the answer comes from
    // 20180816, whose cut last line is passed over.
    EXPECT_EQ(Ask(), kLastKnown);
    // The expected reports are made from minimal journals holding each response alone, the decline
    // first as in the day file.
    TTransactionResult decline = *LastRunOf(JournalRecords(L(Start()) + L(kDecline)))->Response;
    TTransactionResult approval = *LastRunOf(JournalRecords(L(Start()) + L(kApproval)))->Response;
    // Both accepted responses give a report, written in journal order into the result file.
    EXPECT_EQ(ReadBytes(ResultFile()), ReportText(decline) + ReportText(approval));
    // The one status shown is the end record's caption in blue.
    EXPECT_EQ(out.Statuses, std::vector<std::string>{"blue Transakce provedena"});
    ASSERT_EQ(out.Answers.size(), 1u);
    EXPECT_EQ(json::parse(out.Answers[0]).at("run"), "A");
    // The query's guard is let go once it has answered.
    EXPECT_FALSE(guard.Holds());
    // The settings file is written as a run writes it, without a journal key.
    EXPECT_EQ(ReadBytes(dir.File("vendilox_ecr.ini")).find("Journal"), std::string::npos);
}

TEST_F(AnswerLastRunTest, InDoubtAndNotSentLeaveTheResultFileEmpty) {
    WriteBytes(ResultFile(), "an older run's report\r\n");
    Journal("20180816", L(Start()) + L(Sent()) + L(kApproval));
    // An approval with no answer leaves the run in doubt: the result file is emptied and nothing
    // is shown.
    EXPECT_EQ(Ask(), kLastInDoubt);
    EXPECT_EQ(ReadBytes(ResultFile()), "");
    EXPECT_TRUE(out.Statuses.empty());

    // The day file rewritten to a run that ended without sending gives NotSent, and the end
    // record's empty caption is shown in red.
    Journal("20180816", L(Start()) + L(End(1, "")));
    WriteBytes(ResultFile(), "x");
    EXPECT_EQ(Ask(), kLastNotSent);
    EXPECT_EQ(ReadBytes(ResultFile()), "");
    EXPECT_EQ(out.Statuses, std::vector<std::string>{"red "});
}

struct TNoAnswerCase {
    const char* Name;
    // Prepare sets up the folder or the settings for a case where no run can be named.
    void (*Prepare)(AnswerLastRunTest& t);
};

class AnswerLastRunNoAnswerTest : public AnswerLastRunTest,
                                  public ::testing::WithParamInterface<TNoAnswerCase> {};

TEST_P(AnswerLastRunNoAnswerTest, ExitCodeOneAndAnEmptyResultFile) {
    WriteBytes(ResultFile(), "an older run's report\r\n");
    GetParam().Prepare(*this);
    EXPECT_EQ(Ask(), kLastNoAnswer);
    EXPECT_EQ(ReadBytes(ResultFile()), "");
    ASSERT_EQ(out.Answers.size(), 1u);
    // The single answer line carries an error field instead of a run.
    EXPECT_TRUE(json::parse(out.Answers[0]).contains("error"));
    EXPECT_TRUE(out.Statuses.empty());
}

// No journal folder, an empty one, days with no whole start, a settings file whose empty journal
// path turns the journal off, and a newest day file that is a directory; that last case gives no
// answer even though the older day holds a start.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLastRunNoAnswerTest,
    ::testing::Values(TNoAnswerCase{"NoJournalFolder", [](AnswerLastRunTest&) {}},
                      TNoAnswerCase{"EmptyJournalFolder",
                                    [](AnswerLastRunTest& t) {
                                        std::filesystem::create_directory(t.dir.File("journal"));
                                    }},
                      TNoAnswerCase{"NoStartInAnyDay",
                                    [](AnswerLastRunTest& t) {
                                        t.Journal("20180815", L(Sent()));
                                        t.Journal("20180816", "garbage\n" + kCut);
                                    }},
                      TNoAnswerCase{"JournalTurnedOff",
                                    [](AnswerLastRunTest& t) {
                                        t.Journal("20180816", L(Start()));
                                        WriteBytes(t.dir.File("vendilox_ecr.ini"),
                                                   "[Journal]\r\nPath=\r\n");
                                    }},
                      TNoAnswerCase{"DayFileThatCannotBeRead",
                                    [](AnswerLastRunTest& t) {
                                        t.Journal("20180815", L(Start()));
                                        std::filesystem::create_directory(
                                            t.dir.File("journal/vendilox-journal-20180816.jsonl"));
                                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AnswerLastRunTest, RefusedWhileARunHoldsTheGuardTouchingNothing) {
    // A second guard on the shared fake mutexes takes the instance name first, as a run in
    // progress would.
    platform::fake::FakeSingleInstanceGuard running(mutexes);
    ASSERT_EQ(running.Create(kInstanceName), platform::ISingleInstanceGuard::TState::Owned);
    WriteBytes(ResultFile(), "the running run's file");
    EXPECT_EQ(Ask(), kLastNoAnswer);
    // Refused, the query leaves the result file as it was and does not even write the settings
    // file.
    EXPECT_EQ(ReadBytes(ResultFile()), "the running run's file");
    EXPECT_FALSE(std::filesystem::exists(dir.File("vendilox_ecr.ini")));
    // The running guard still holds the name afterwards.
    EXPECT_TRUE(running.Holds());
}

TEST(IsLastRunQuery, ExactlyTheOneParameter) {
    // Only the single parameter --last, spelt exactly so, asks the query; extra parameters,
    // another letter case or a single dash do not.
    EXPECT_TRUE(IsLastRunQuery({"--last"}));
    EXPECT_FALSE(IsLastRunQuery({}));
    EXPECT_FALSE(IsLastRunQuery({"--last", "x"}));
    EXPECT_FALSE(IsLastRunQuery({"--LAST"}));
    EXPECT_FALSE(IsLastRunQuery({"-last"}));
    EXPECT_FALSE(IsLastRunQuery({"0", "12345", "--last"}));
}

}  // namespace
}  // namespace vendilox
