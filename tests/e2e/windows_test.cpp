// End-to-end runs that only the Windows program under Wine shows: its journal and --last beside
// the program, a run ended by taskkill /F, and a program folder that Windows-1250 cannot name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace vendilox::e2e {
namespace {

const Report kApprovedPurchase = ApprovedPurchase();

// --- vendilox_ecr --last --------------------------------------------------------------------

class LastUnderWine : public EndToEnd {
  protected:
    struct TAnswer {
        std::optional<int> exitCode;
        std::string resultFile;
        std::vector<std::string> out;
    };

    TAnswer AskLast() {
        const std::unique_ptr<Process> last = Start(Run(), {"--last"});
        EXPECT_TRUE(Pump({last.get()}, Clock::now() + kStartBound, [&] { return Ended(*last); }))
            << "--last did not end";
        TAnswer answer{last->ExitCode(), ReadFile(Run() / "vendilox.txt"), {}};
        for (const Line& line : last->Out())
            answer.out.push_back(line.text);
        return answer;
    }
};

// An approved run leaves its journal beside the program; --last answers from cuts of it as the
// Linux program does, with the run's own result file where the outcome is known.
TEST_F(LastUnderWine, AnswersFromCutsOfTheJournal) {
    const std::string port = StartSimulator(Link::Tcp, {});
    ASSERT_FALSE(port.empty());
    Install(Run(), {.tcpPort = std::stoi(port)});
    program_ = Start(Run());
    const auto outcome = WaitForStatus("blue Transakce provedena");
    ASSERT_TRUE(outcome);
    Finish(Ending::ClosesItself, *outcome);
    const std::string written = ReadFile(Run() / "vendilox.txt");
    ASSERT_FALSE(written.empty());
    const fs::path journal = JournalFile();
    ASSERT_FALSE(journal.empty()) << "no journal beside the program";
    const std::string whole = ReadFile(journal);

    const TAnswer after = AskLast();
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.resultFile, written);
    ASSERT_EQ(after.out.size(), 1u) << "one line on standard output";
    EXPECT_NE(after.out[0].find(R"("classification":"known")"), std::string::npos) << after.out[0];

    // Cut after the record that ends with the text (the first such record), or the whole.
    auto cutAfter = [&](const std::string& text) {
        const std::size_t at = whole.find(text);
        return whole.substr(0, whole.find('\n', at) + 1);
    };
    const struct {
        const char* name;
        std::string journal;
        int row;
    } cuts[] = {
        {"start only", cutAfter(R"("event":"start")"), 3},
        {"request sent", cutAfter(R"("event":"sent")"), 2},
        {"response, no answer", cutAfter(R"("event":"response")"), 2},
        {"answer sent, half of the report record",
         cutAfter(R"("event":"report")").substr(0, cutAfter(R"("event":"report")").size() - 20), 0},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        WriteFile(journal, cut.journal);
        WriteFile(Run() / "vendilox.txt", "an earlier run's report\r\n");
        const TAnswer answer = AskLast();
        EXPECT_EQ(answer.exitCode, cut.row);
        EXPECT_EQ(answer.resultFile, cut.row == 0 ? written : "");
    }
}

// taskkill /F ends the program at once, as a crash does, while the terminal is silent after the
// request: the request is on record and nothing answered, so the answer is in doubt.
TEST_F(LastUnderWine, TaskkillForcedWhileTheTerminalIsSilentIsInDoubt) {
    const std::string port = StartSimulator(Link::Tcp, {"--scenario", "silent"});
    ASSERT_FALSE(port.empty());
    Install(Run(), {.tcpPort = std::stoi(port)});
    program_ = Start(Run());
    ASSERT_TRUE(WaitForJournal(R"("event":"sent")"));
    Program().RequestClose(*program_, true);
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kStartBound,
                     [&] { return Ended(*program_); }));
    EXPECT_EQ(ReadFile(JournalFile()).find(R"("event":"end")"), std::string::npos);

    const TAnswer answer = AskLast();
    EXPECT_EQ(answer.exitCode, 2);
    EXPECT_EQ(answer.resultFile, "");
    ASSERT_EQ(answer.out.size(), 1u);
    EXPECT_NE(answer.out[0].find(R"("classification":"in_doubt")"), std::string::npos)
        << answer.out[0];
}

// A program folder named in letters that Windows-1250 lacks: the program finds its settings and
// writes its result by the folder's short name.
TEST_F(EndToEnd, FolderThatTheCodePageCannotNameIsUsedByItsShortName) {
    const std::string port = StartSimulator(Link::Tcp, {});
    ASSERT_FALSE(port.empty());
    const fs::path folder = Run() / "Касса";
    fs::create_directory(folder);
    InstallProgram(Program(), folder);
    // No PathToTxt: the result file goes beside the program.
    WriteFile(
        folder / "vendilox_ecr.ini",
        "[Settings]\r\nConnectionType=TCP\r\nTimeout=120\r\n[TCP]\r\nHost=127.0.0.1\r\nPort=" +
            port + "\r\n");
    program_ = Start(folder);
    const auto outcome = WaitForStatus("blue Transakce provedena");
    ASSERT_TRUE(outcome) << "no approval";
    Finish(Ending::ClosesItself, *outcome);
    EXPECT_EQ(program_->ExitCode(), 0);
    EXPECT_TRUE(Lines(*program_, "box").empty());
    CheckResultFile(folder, kApprovedPurchase, SimulatorOutcome());
}

}  // namespace
}  // namespace vendilox::e2e
