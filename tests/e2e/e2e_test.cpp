// End-to-end runs of the Linux program that Wine cannot show or that need the Linux program's
// own ways: a connection attempt never answered, a caller that stops reading standard error,
// and the journal (played back by the simulator, held up by a FIFO, flooded).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"

namespace vendilox::e2e {
namespace {

const Report kApprovedPurchase = ApprovedPurchase();

// A terminal address where the connection attempt is never answered: the attempt fails 21 s
// after it began, like a refused connection, and the run ends with exit code 1.
TEST_F(EndToEnd, ConnectionThatIsNeverAnsweredFailsAfterItsBound) {
    const UnansweredLoopbackPort unanswered;
    Install(Run(), {.tcpPort = unanswered.Port()});
    const Clock::time_point started = Clock::now();
    program_ = Start(Run());
    ASSERT_TRUE(Pump({program_.get()}, started + 21s + kStartBound, [&] {
        return program_->Finished();
    })) << "the attempt was not given up";

    EXPECT_EQ(program_->ExitCode(), 1);
    ExpectNoSanitizerReport(*program_);
    EXPECT_EQ(Lines(*program_, "status", true),
              (std::vector<std::string>{kBuying, "blue Nelze navázat spojení"}));
    EXPECT_EQ(
        Lines(*program_, "box"),
        std::vector<std::string>{"Chyba: Nelze navázat spojení s terminálem. (Host:127.0.0.1, "
                                 "Port:" +
                                 std::to_string(unanswered.Port()) + ")"});
    for (const Line& line : program_->Err()) {
        if (line.text.rfind("box: ", 0) == 0) {
            EXPECT_GE(line.at - started, 21s) << "given up before the bound";
        }
    }
    EXPECT_EQ(ReadFile(Run() / "vendilox.txt"), "");
}

// The caller stops reading the program's standard error in the middle of the run: the run goes
// on to its approval, confirms it to the terminal and ends as always.
TEST_F(EndToEnd, StandardErrorWithoutReaderDoesNotEndTheRun) {
    const std::string port = StartSimulator(Link::Tcp, {});
    ASSERT_FALSE(port.empty());
    Install(Run(), {.tcpPort = std::stoi(port)});
    program_ = Start(Run());
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kStartBound,
                     [&] { return !Lines(*program_, "status").empty() || program_->Finished(); }));
    program_->CloseErr();
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kOutcomeBound + kCloseBound,
                     [&] { return program_->Finished(); }));

    EXPECT_EQ(program_->ExitCode(), 0) << "a negative code is the signal that ended it";
    const auto seen = SimulatorOutcome();
    ASSERT_FALSE(seen.empty());
    CheckTerminalSaw(seen, kConfirmed);
    CheckResultFile(Run(), kApprovedPurchase, seen);
}

// The records of one run in a journal file.
std::vector<nlohmann::json> JournalRun(const fs::path& file, const std::string& run) {
    std::vector<nlohmann::json> records;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        if (run.empty() || record.at("run") == run)
            records.push_back(std::move(record));
    }
    return records;
}

std::string JournalBytes(const nlohmann::json& text) {
    return Utf8ToCp1250(text.get<std::string>());
}

// What a run's records say: its events in order, the chunks received as one stream, the frames
// sent, and the checksum verdicts of its responses.
struct TJournalledRun {
    std::vector<std::string> events;
    std::string received;
    std::vector<std::string> sent;
    std::vector<bool> verdicts;
};

TJournalledRun Summarise(const std::vector<nlohmann::json>& records) {
    TJournalledRun run;
    for (const auto& r : records) {
        const std::string event = r.at("event");
        // Chunk borders depend on the machine's timing; the events list them once per row.
        if (event != "received" || run.events.empty() || run.events.back() != "received")
            run.events.push_back(event);
        if (event == "received")
            run.received += JournalBytes(r.at("chunk"));
        if (event == "sent")
            run.sent.push_back(JournalBytes(r.at("frame")));
        if (event == "response")
            run.verdicts.push_back(r.at("crc").at("matches"));
    }
    return run;
}

// A purchase whose response comes in pieces, first with a wrong checksum, and whose card number
// is whole: journalled, then played back by the simulator from the journal. The journal holds
// no card number, and the program, given the same bytes again, judges and answers the same.
TEST_F(EndToEnd, JournalledRunReplaysWithTheSameBytesAndAnswers) {
    const std::string pan = "4111111111111111";
    const fs::path journalDir = Run() / "journal";
    fs::create_directory(journalDir);
    auto run = [&](const std::vector<std::string>& simOptions) {
        const std::string port = StartSimulator(Link::Tcp, simOptions);
        ASSERT_FALSE(port.empty());
        Install(
            Run(),
            {.tcpPort = std::stoi(port), .crcCheck = true, .journal = journalDir.string() + "/"});
        program_ = Start(Run());
        const auto outcome = WaitForStatus("blue Transakce provedena", kOutcomeBound);
        ASSERT_TRUE(outcome) << "no approval";
        Finish(Ending::ClosesItself, *outcome);
        EXPECT_EQ(program_->ExitCode(), 0);
        ExpectNoSanitizerReport(*program_);
        EXPECT_TRUE(
            Pump({sim_.get()}, Clock::now() + kStartBound, [&] { return sim_->Finished(); }));
        EXPECT_EQ(sim_->ExitCode(), 0);
    };

    // The run at the till.
    run({"--scenario", "crc-error-once", "--chunk-size", "9", "--chunk-delay", "20", "--card",
         pan});
    ASSERT_EQ(sim_->Out().size(), 2u);
    const auto seen = ParseFields(sim_->Out()[1].text);
    EXPECT_EQ(seen.at("first_reply"), "reject");
    EXPECT_EQ(seen.at("reply"), "confirm");

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(journalDir))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const fs::path journal = files[0];
    EXPECT_EQ(journal.filename().string().rfind("vendilox-journal-20", 0), 0u);
    EXPECT_EQ(ReadFile(journal).find(pan), std::string::npos) << "a card number in the journal";
    const std::string firstRun = JournalRun(journal, "").at(0).at("run");
    const TJournalledRun till = Summarise(JournalRun(journal, firstRun));
    EXPECT_EQ(till.events,
              (std::vector<std::string>{"start", "sent", "received", "response", "sent", "received",
                                        "response", "sent", "report", "end"}));
    EXPECT_EQ(till.verdicts, (std::vector<bool>{false, true}));
    ASSERT_EQ(till.sent.size(), 3u);
    EXPECT_EQ(till.sent[2], seen.at("reply_bytes"));
    EXPECT_NE(till.received.find("411111******1111"), std::string::npos);

    // The same run on the desk, from the journal.
    run({"--replay", journal.string()});
    std::vector<std::map<std::string, std::string>> frames;
    for (const Line& line : sim_->Out()) {
        if (line.text.rfind("replay ", 0) == 0)
            frames.push_back(ParseFields(line.text.substr(7)));
    }
    ASSERT_EQ(frames.size(), 4u) << "three frames of the program and the closing line";
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(frames[i].at("same"), "yes") << "frame " << i + 1;
    EXPECT_EQ(frames[3].at("run"), firstRun);
    EXPECT_EQ(frames[3].at("same"), "yes");

    const auto all = JournalRun(journal, "");
    const std::string secondRun = all.back().at("run");
    ASSERT_NE(secondRun, firstRun);
    const TJournalledRun desk = Summarise(JournalRun(journal, secondRun));
    EXPECT_EQ(desk.events, till.events);
    EXPECT_EQ(desk.verdicts, till.verdicts);
    // The bytes the program got are those of the till, but for the checksum of the repeated
    // response, which covers the masked number now.
    std::string expected = till.received;
    const std::size_t second = expected.rfind(STX);
    const std::size_t end = expected.find(ETX, second);
    ASSERT_NE(end, std::string::npos);
    expected.replace(second + 33, 4,
                     CrcText(Crc16(expected.substr(second + 37, end - second - 37))));
    EXPECT_EQ(desk.received, expected);
    ASSERT_EQ(desk.sent.size(), 3u);
    EXPECT_EQ(desk.sent[1], till.sent[1]);
    EXPECT_EQ(desk.sent[2], till.sent[2]);
}

// The journal's file name of the local day `offset` days from today.
std::string JournalName(int offset) {
    const std::time_t at = std::time(nullptr) + offset * 86400;
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return std::string("vendilox-journal-") + text + ".jsonl";
}

// A frame of the terminal with the given header and body, ETX added.
std::string Frame(const std::string& header, const std::string& body) {
    return std::string(1, STX) + header + body + ETX;
}

class JournalEndToEnd : public EndToEnd {
  protected:
    JournalEndToEnd() { fs::create_directory(JournalDir()); }
    fs::path JournalDir() const { return Run() / "journal"; }
    // The program with a journal of the run's own, or with the journal left at its default.
    void InstallWithJournal(int port, bool journal) {
        Install(Run(),
                {.tcpPort = port,
                 .journal = journal ? std::optional(JournalDir().string() + "/") : std::nullopt});
    }
    // A run with a journal of its own that the terminal, played by the simulator with its
    // options, approves; it closes by itself.
    void ApprovedRun(const std::vector<std::string>& simOptions) {
        const std::string port = StartSimulator(Link::Tcp, simOptions);
        ASSERT_FALSE(port.empty());
        InstallWithJournal(std::stoi(port), true);
        program_ = Start(Run());
        const auto outcome = WaitForStatus("blue Transakce provedena", kOutcomeBound);
        ASSERT_TRUE(outcome) << "no approval";
        Finish(Ending::ClosesItself, *outcome);
        EXPECT_EQ(program_->ExitCode(), 0);
    }
    std::string Journal() const {
        std::string all;
        for (const auto& entry : fs::directory_iterator(JournalDir())) {
            if (entry.is_regular_file())
                all += ReadFile(entry.path());
        }
        return all;
    }
};

// The day's journal file is a FIFO that nobody reads: opening it must not wait for a reader.
// The run is approved as without a journal and says once in its log that the journal could not
// be opened.
TEST_F(JournalEndToEnd, FifoInPlaceOfTheJournalDoesNotHoldTheRunBack) {
    for (int offset : {-1, 0, 1})
        ASSERT_EQ(::mkfifo((JournalDir() / JournalName(offset)).c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(ApprovedRun({}));
    const auto seen = SimulatorOutcome();
    ASSERT_FALSE(seen.empty());
    CheckTerminalSaw(seen, kConfirmed);
    CheckResultFile(Run(), kApprovedPurchase, seen);
    const auto log = Lines(*program_, "log");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.rfind("Deník transakcí nelze otevřít: ", 0) == 0;
                            }),
              1);
}

// A response whose 38th byte is not FS: the program takes the body from the 39th byte all the
// same, reads the card number and approves. The journal holds none of it in full; the result
// file holds it as the terminal sent it.
TEST_F(JournalEndToEnd, CardNumberOfAResponseWithoutFsBeforeItsBodyIsMasked) {
    const std::string pan = "4111111111111111";
    const std::string odd = Frame("B00187654321261211165832000100000000" + std::string("X"),
                                  "P" + pan + FS + "R000" + FS + "T00" + FS + "B12345");
    ASSERT_NO_FATAL_FAILURE(ApprovedRun({"--scenario", "garbage:" + Hex(odd)}));

    EXPECT_NE(ReadFile(Run() / "vendilox.txt").find(pan), std::string::npos);
    const std::string journal = Journal();
    EXPECT_EQ(journal.find(pan), std::string::npos) << "a card number in the journal";
    EXPECT_NE(journal.find("P411111******1111"), std::string::npos);
}

struct TFloodCase {
    const char* name;
    bool journal;
};

class JournalFloodEndToEnd : public JournalEndToEnd,
                             public ::testing::WithParamInterface<TFloodCase> {};

// After an activity confirmation the terminal sends FS P and 4 MB of digits in 4000-byte chunks,
// then its approval, played by the simulator from a journal written for it. The approval counts
// with the journal on as with it off: the program keeps reading.
TEST_P(JournalFloodEndToEnd, ApprovalCountsWithTheJournalOnAndOff) {
    constexpr int kChunks = 1000;
    const std::string response = Frame("B001876543212612111658320001003B0000",
                                       std::string(1, FS) + "R000" + FS + "T00" + FS + "B12345" +
                                           FS + "P411111******1111" + FS + "F12345678");
    std::string digits;
    for (int i = 0; i < 4000; ++i)
        digits.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
    auto record = [](const std::string& event, long long ms, const char* key,
                     const std::string& bytes) {
        nlohmann::json r{{"run", "flood"},
                         {"event", event},
                         {"ts", "2026-12-11T16:58:32.000"},
                         {"ms", ms},
                         {key, Cp1250ToUtf8(bytes)}};
        return r.dump() + "\n";
    };
    std::string plan =
        record("sent", 0, "frame", Frame("B001", kPurchaseBody)) +
        record("received", 300, "chunk", Frame("B00187654321261211165832000000000000", "")) +
        record("received", 400, "chunk", std::string(1, FS) + "P");
    for (int i = 0; i < kChunks; ++i)
        plan += record("received", 500 + 10 * i, "chunk", digits);
    plan += record("received", 1000 + 10 * kChunks, "chunk", response);
    const fs::path file = dir_.Path() / "flood.jsonl";
    WriteFile(file, plan);

    const std::string port = StartSimulator(Link::Tcp, {"--replay", file.string()});
    ASSERT_FALSE(port.empty());
    InstallWithJournal(std::stoi(port), GetParam().journal);
    program_ = Start(Run());
    const auto outcome = WaitForStatus("blue Transakce provedena", kOutcomeBound);
    ASSERT_TRUE(outcome) << "no approval";
    // The field without a frame around it was a message not known, whose close timer has let
    // the window be closed by now: the close command ends the run.
    ASSERT_TRUE(CloseHeldOpen(Program(), *program_, Clock::now(), kClosedWithin, {sim_.get()}));
    EXPECT_EQ(program_->ExitCode(), 0);
    const auto log = Lines(*program_, "log");
    EXPECT_EQ(std::count(log.begin(), log.end(), "TCP data jsou prilis velka!"), 0);
    EXPECT_EQ(ReadFile(Run() / "vendilox.txt").rfind("000|87654321|", 0), 0u);
    if (GetParam().journal) {
        const std::string journal = Journal();
        EXPECT_NE(journal.find("\"status\":\"Transakce provedena\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalFloodEndToEnd,
                         ::testing::Values(TFloodCase{"Off", false}, TFloodCase{"On", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vendilox::e2e
