// End-to-end, on the Linux program and on the Windows program under Wine: the journal a real run
// leaves beside the program, and what "vendilox_ecr --last" makes of it. A journal is append-only,
// so a power loss leaves it cut after one of its records: every such cut of a real run's journal
// must give the answer its records justify, and where the outcome is known, the very result file
// the run wrote. A run killed at the moments a signal can hit (SIGKILL; taskkill /F under Wine)
// leaves such a journal too.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace vendilox::e2e {
namespace {

// A run that closes itself, or one held open that its close requests end.
constexpr auto kRunEndBound = 15s;

// What --last answered.
struct TAnswer {
    std::optional<int> exitCode;
    std::string resultFile;
    nlohmann::json line;  // its standard output's one line; null when there was none
    std::vector<std::string> statuses;
};

class LastRun : public EndToEnd {
  protected:
    // The simulator on a loopback port for one transaction; returns the port.
    int StartSimulator(const std::vector<std::string>& scenario) {
        const std::string port = EndToEnd::StartSimulator(Link::Tcp, scenario);
        return port.empty() ? 0 : std::stoi(port);
    }

    // The program and its settings, which name no journal: it is on by default.
    void Install(int tcpPort) { EndToEnd::Install(Run(), {.tcpPort = tcpPort}); }

    std::unique_ptr<Process> Start(const std::vector<std::string>& params) const {
        return EndToEnd::Start(Run(), params);
    }

    // Waits until the program has written a line of the kind that starts with text; of the kind
    // "journal", until its journal holds text.
    bool WaitFor(std::string_view kind, const std::string& text, std::chrono::seconds bound) {
        if (kind == "journal")
            return WaitForJournal(text, bound);
        return Pump({program_.get(), sim_.get()}, Clock::now() + bound,
                    [&] {
                        for (const std::string& line : Lines(*program_, kind)) {
                            if (line.rfind(text, 0) == 0)
                                return true;
                        }
                        return Ended(*program_);
                    }) &&
               !Ended(*program_);
    }

    // Ends the program at once, as a crash does.
    void Kill() {
        Program().RequestClose(*program_, true);
        ASSERT_TRUE(
            Pump({program_.get()}, Clock::now() + kStartBound, [&] { return Ended(*program_); }));
        if (!kUnderWine) {
            EXPECT_EQ(program_->ExitCode(), -SIGKILL);
        }
    }

    // Waits for a run that closes itself, or ends one that holds its window open with the
    // system's close command, repeated until the close timer allows it. A run that closes itself
    // gets none: one landing while it ends would end it by the signal instead.
    void Finish(bool closesItself) {
        const Clock::time_point bound = Clock::now() + kRunEndBound;
        while (!Ended(*program_) && Clock::now() < bound) {
            if (!closesItself)
                Program().RequestClose(*program_);
            Pump({program_.get(), sim_.get()}, std::min(bound, Clock::now() + 1s),
                 [&] { return Ended(*program_); });
        }
        ASSERT_TRUE(Ended(*program_)) << "the run did not end";
    }

    TAnswer AskLast() {
        const std::unique_ptr<Process> last = Start({"--last"});
        TAnswer answer;
        EXPECT_TRUE(Pump({last.get()}, Clock::now() + kStartBound, [&] { return Ended(*last); }))
            << "--last did not end";
        answer.exitCode = last->ExitCode();
        answer.resultFile = ReadFile(Run() / "vendilox.txt");
        EXPECT_LE(last->Out().size(), 1u);
        if (!last->Out().empty())
            answer.line = nlohmann::json::parse(last->Out()[0].text, nullptr, false);
        answer.statuses = Lines(*last, "status");
        for (const Line& line : last->Err()) {
            EXPECT_EQ(line.text.rfind("status: ", 0), 0u)
                << "more than status lines: " << line.text;
        }
        return answer;
    }

    fs::path JournalFile() const {
        const fs::path file = EndToEnd::JournalFile();
        EXPECT_FALSE(file.empty()) << "one day's file beside the program";
        return file;
    }

    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(text.substr(from, end + 1 - from));
        return lines;
    }
};

// Which records a cut journal holds.
struct TEvents {
    bool start = false;
    bool request = false;
    bool response = false;
    bool answer = false;  // a frame sent after the response
};

TEvents EventsOf(const std::vector<std::string>& lines) {
    TEvents e;
    for (const std::string& line : lines) {
        const auto record = nlohmann::json::parse(line);
        const std::string event = record.at("event");
        if (event == "start") {
            e.start = true;
        } else if (event == "sent") {
            (e.response ? e.answer : e.request) = true;
        } else if (event == "response") {
            e.response = true;
        }
    }
    return e;
}

struct TRunCase {
    const char* name;
    std::vector<std::string> scenario;
    std::vector<std::string> params;
    bool decline;  // a decline is known without its answer
    const char* status;
};

class LastRunCuts : public LastRun, public testing::WithParamInterface<TRunCase> {};

// A whole run, then its journal cut after every one of its records, with and without half of
// the next record after the cut: each cut gives the row its records justify.
TEST_P(LastRunCuts, EveryCutOfTheJournalGivesItsRow) {
    const TRunCase& c = GetParam();
    const int port = StartSimulator(c.scenario);
    ASSERT_NE(port, 0);
    Install(port);
    program_ = Start(c.params);
    ASSERT_TRUE(
        WaitFor("status", std::string(c.decline ? "red " : "blue ") + c.status, kOutcomeBound));
    Finish(!c.decline);
    const std::string written = ReadFile(Run() / "vendilox.txt");
    ASSERT_FALSE(written.empty());
    const fs::path journal = JournalFile();
    const std::string whole = ReadFile(journal);

    // The run that ended by itself.
    const TAnswer after = AskLast();
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.resultFile, written);
    ASSERT_TRUE(after.line.is_object());
    EXPECT_EQ(after.line.at("classification"), "known");
    EXPECT_EQ(after.line.at("exit_code"), program_->ExitCode());
    EXPECT_EQ(after.line.at("status"), c.status);
    EXPECT_EQ(after.line.at("params"), nlohmann::json(c.params));
    EXPECT_EQ(after.line.at("response").at("status_text"), c.status);
    EXPECT_EQ(after.line.at("response").at("authorization_code"), c.decline ? "" : kCardAuth);
    EXPECT_EQ(after.statuses,
              std::vector<std::string>{std::string(c.decline ? "red " : "blue ") + c.status});

    const std::vector<std::string> lines = SplitLines(whole);
    ASSERT_GE(lines.size(), 6u);
    for (std::size_t kept = 0; kept <= lines.size(); ++kept) {
        const std::vector<std::string> prefix(lines.begin(),
                                              lines.begin() + static_cast<std::ptrdiff_t>(kept));
        const TEvents e = EventsOf(prefix);
        const int row = !e.start ? 1 : !e.request ? 3 : (c.decline ? e.response : e.answer) ? 0 : 2;
        std::string text;
        for (const std::string& line : prefix)
            text += line;
        for (const bool halfOfTheNext : {false, true}) {
            if (halfOfTheNext && kept == lines.size())
                continue;
            SCOPED_TRACE(testing::Message()
                         << kept << " records" << (halfOfTheNext ? " and a half" : ""));
            WriteFile(journal,
                      halfOfTheNext ? text + lines[kept].substr(0, lines[kept].size() / 2) : text);
            WriteFile(Run() / "vendilox.txt", "an earlier run's report\r\n");
            const TAnswer answer = AskLast();
            EXPECT_EQ(answer.exitCode, row);
            EXPECT_EQ(answer.resultFile, row == 0 ? written : "");
            ASSERT_TRUE(answer.line.is_object());
            if (row == 1) {
                EXPECT_TRUE(answer.line.contains("error"));
                continue;
            }
            EXPECT_EQ(answer.line.at("classification"), row == 0   ? "known"
                                                        : row == 2 ? "in_doubt"
                                                                   : "not_sent");
        }
    }
}

const TRunCase kRunCases[] = {
    {"Approved", {}, {"0", "12345", "AB12CD34"}, false, "Transakce provedena"},
    {"Declined", {"--scenario", "decline"}, {"0", "12345", "AB12CD34"}, true, "Zrušeno zákazníkem"},
    {"Refund", {}, {"10", "250", "AB12CD34"}, false, "Transakce zrušena"},
};

INSTANTIATE_TEST_SUITE_P(, LastRunCuts, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<TRunCase>& info) {
                             return info.param.name;
                         });

// A run killed where a signal can find it leaves a journal that gives the same rows.
struct TKillCase {
    const char* name;
    std::vector<std::string> scenario;
    bool unansweredPort;  // the connection is never made
    const char* kind;     // the program's line that marks the moment
    const char* text;
    int row;
};

class LastRunKilled : public LastRun, public testing::WithParamInterface<TKillCase> {};

TEST_P(LastRunKilled, GivesTheRowOfWhatItLeft) {
    const TKillCase& c = GetParam();
    std::optional<UnansweredLoopbackPort> unanswered;
    int port = 0;
    if (c.unansweredPort) {
        unanswered.emplace();
        port = unanswered->Port();
    } else {
        port = StartSimulator(c.scenario);
        ASSERT_NE(port, 0);
    }
    Install(port);
    program_ = Start({"0", "12345", "AB12CD34"});
    ASSERT_TRUE(WaitFor(c.kind, c.text, kOutcomeBound)) << "the moment never came";
    Kill();
    const std::string written = ReadFile(Run() / "vendilox.txt");

    const TAnswer answer = AskLast();
    EXPECT_EQ(answer.exitCode, c.row);
    EXPECT_EQ(answer.resultFile, written);
    EXPECT_EQ(written.empty(), c.row != 0);
    ASSERT_TRUE(answer.line.is_object());
    EXPECT_TRUE(answer.line.at("exit_code").is_null()) << "a killed run has no end";
    if (c.row == 0) {
        EXPECT_EQ(answer.statuses, std::vector<std::string>{"blue Transakce provedena"});
    }
}

const TKillCase kKillCases[] = {
    // The response is in (its chunk is journalled as it arrives); the program holds its answer
    // back for a second.
    {"InThePauseBeforeTheAnswer", {}, false, "journal", R"(\u001cR000)", 2},
    // The answer went out and the report is written; the close timer runs.
    {"InTheCloseWait", {}, false, "journal", R"("event":"report")", 0},
    // The request went out to a terminal that says nothing.
    {"WaitingForASilentTerminal",
     {"--scenario", "silent"},
     false,
     "journal",
     R"("event":"sent")",
     2},
    // The connection is being made: nothing has gone out.
    {"WhileConnecting", {}, true, "journal", R"("event":"start")", 3},
};

INSTANTIATE_TEST_SUITE_P(, LastRunKilled, testing::ValuesIn(kKillCases),
                         [](const testing::TestParamInfo<TKillCase>& info) {
                             return info.param.name;
                         });

// While a run goes on, the query is refused as a second instance is, and touches nothing.
TEST_F(LastRun, RefusedWhileARunGoesOn) {
    const int port = StartSimulator({"--response-delay", "3000"});
    ASSERT_NE(port, 0);
    Install(port);
    program_ = Start({"0", "12345", "AB12CD34"});
    ASSERT_TRUE(WaitFor("log", "Odeslaná data(HEX)", kStartBound));
    const std::string journalBefore = ReadFile(JournalFile());

    const TAnswer answer = AskLast();
    EXPECT_EQ(answer.exitCode, 1);
    EXPECT_EQ(answer.resultFile, "") << "the run's result file, as the run left it";
    ASSERT_TRUE(answer.line.is_object());
    EXPECT_TRUE(answer.line.contains("error"));
    EXPECT_TRUE(answer.statuses.empty());
    EXPECT_EQ(ReadFile(JournalFile()).substr(0, journalBefore.size()), journalBefore);
    ASSERT_FALSE(Ended(*program_));

    ASSERT_TRUE(WaitFor("status", "blue Transakce provedena", kOutcomeBound));
    Finish(true);
    EXPECT_EQ(program_->ExitCode(), 0);
    EXPECT_FALSE(ReadFile(Run() / "vendilox.txt").empty());
}

}  // namespace
}  // namespace vendilox::e2e
