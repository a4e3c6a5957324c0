// The journal against real files: one line per event in the order of the run, frames that come
// back byte for byte from the records, no card number in the files, old days pruned, and a
// journal that cannot be written told once without stopping anything.
#include "control/Journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_loop.hpp"
#include "platform/fake/fake_ui.hpp"
#include "protocol/card_mask.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"
#include "temp_dir.hpp"
#include "worked_example.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vendilox {
namespace {

using nlohmann::json;
using platform::fake::FakeApplication;
using platform::fake::FakeClock;
using platform::fake::FakeLoop;
using platform::fake::FakeMessageBox;
using test::Frame;
using test::kPan;
using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

// Parses each line of the file as one JSON record, so a line that is not JSON throws from
// json::parse and fails the test.
std::vector<json> Records(const std::string& path) {
    std::vector<json> records;
    std::istringstream in(ReadBytes(path));
    for (std::string line; std::getline(in, line);)
        records.push_back(json::parse(line));
    return records;
}

// A frame of a record, as the program had it.
std::string Bytes(const json& text) {
    // Records hold frames as UTF-8 text; converting back to Windows-1250 gives bytes the tests
    // compare with what was sent or received.
    return Utf8ToCp1250(text.get<std::string>());
}

class JournalTest : public ::testing::Test {
  protected:
    JournalTest() {
        // JournalPath is a prefix that the day file's name is appended to, hence the trailing
        // slash.
        settings.JournalPath = dir.Path().string() + "/";
        settings.OutputPath = dir.File("vendilox.txt");
    }
    // The name carries the fake clock's date, 20180816.
    std::string TodaysFile() const { return dir.File("vendilox-journal-20180816.jsonl"); }

    TTempDir dir;
    FakeMessageBox boxes;
    FakeApplication app{boxes};
    FakeLoop loop{app};
    FakeClock clock{loop};  // 16 August 2018, 14:30:05.000 at virtual time 0
    TSettings settings;
    std::vector<std::string> failures;
    // Each failure line the journal reports is kept, so tests can count how often it spoke.
    TJournal journal{clock, [this](std::string_view line) { failures.emplace_back(line); }};
};

TEST_F(JournalTest, ApprovedRunGivesItsRecordsInOrderAndEveryFrameBack) {
    const std::string request = Frame({"T00", "B100"});
    const std::string response = Frame({"R000", "T00", "B100", "P" + kPan, "F12345678"});
    // The confirm frame is built from the response's bytes 1 to 30 and a fixed tail, giving
    // distinct bytes to find again in its sent record.
    const std::string confirm = STX + response.substr(1, 30) + "00A5A5" + ETX;
    // The chunks cut the card number twice, as a serial line may.
    const std::size_t p = response.find(kPan);
    // With p at the start of the number, the cuts fall 3 and 11 digits into it, so no chunk holds
    // the whole number.
    const std::vector<std::string> chunks = {response.substr(0, p + 3), response.substr(p + 3, 8),
                                             response.substr(p + 11)};
    TTransactionRequest checked{0, "00000000", "100", "        ", ""};
    TTransactionResult result;
    result.CardNumber = kPan;
    result.StatusText = std::string(StatusApproved());
    TResponseFrames frames;
    // Filled by hand rather than by a parse: the checksum is the four bytes at offset 33, the body
    // runs from offset 38 to the byte before the closing ETX.
    frames.ResponseCrc = response.substr(33, 4);
    frames.ResponseBody = response.substr(38, response.size() - 39);

    // The number passed to Open ends the run id, after the start time of the clock:
    // 20180816-143005.000-4242.
    journal.Open(settings, 4242);
    ASSERT_TRUE(journal.Active());
    journal.Start("0.1.0", {"0", "100", "00000000"}, &checked, settings);
    journal.Sent(request);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The chunks arrive at 100, 107 and 114 ms of virtual time, which their records must show.
        loop.AdvanceTo(100 + 7 * i);
        journal.Received(chunks[i]);
    }
    loop.AdvanceTo(1200);
    journal.Response(response, frames, true, true, result);
    journal.Sent(confirm);
    journal.Report(settings.OutputPath);
    journal.End(0, StatusApproved(), platform::TColor::Blue);

    const std::string file = ReadBytes(TodaysFile());
    // The whole file is searched as bytes, not only the fields read later.
    EXPECT_EQ(file.find(kPan), std::string::npos) << "a full card number in the journal";
    const auto records = Records(TodaysFile());
    std::vector<std::string> events;
    for (const json& r : records) {
        events.push_back(r.at("event"));
        EXPECT_EQ(r.at("run"), "20180816-143005.000-4242");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"start", "sent", "received", "received", "received",
                                                "response", "sent", "report", "end"}));
    EXPECT_EQ(records[0].at("request").at("Amount"), "100");
    EXPECT_EQ(records[1].at("ts"), "2018-08-16T14:30:05.000");
    // The milliseconds since the run's start, which the local time stamps may not give.
    EXPECT_EQ(records[0].at("ms"), 0);
    EXPECT_EQ(records[5].at("ms"), 1200);
    EXPECT_EQ(Bytes(records[1].at("frame")), request);
    // Each chunk with its own time, the card digits of the whole number masked.
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const json& r = records[2 + i];
        // Each value of 100 + 7i has three digits, so the stamps read .100, .107 and .114 after
        // 14:30:05.
        EXPECT_EQ(r.at("ts"), "2018-08-16T14:30:05." + std::to_string(100 + 7 * i));
        EXPECT_EQ(r.at("ms"), 100 + 7 * i);
        const std::string restored = Bytes(r.at("chunk"));
        EXPECT_EQ(restored.size(), chunks[i].size());
        joined += restored;
    }
    // Each chunk kept its length, and joined they equal the masked whole frame, so masking reaches
    // across chunk boundaries.
    EXPECT_EQ(joined, MaskCardNumbers(response));
    EXPECT_EQ(joined.find("411111******1111"), p);
    EXPECT_EQ(Bytes(records[5].at("frame")), MaskCardNumbers(response));
    EXPECT_EQ(records[5].at("crc").at("matches"), true);
    EXPECT_EQ(records[5].at("crc").at("computed"), response.substr(33, 4));
    EXPECT_EQ(records[5].at("result").at("CardNumber"), "411111******1111");
    // The status text is held in Windows-1250 and comes out of the record as UTF-8.
    EXPECT_EQ(records[5].at("result").at("StatusText"), "Transakce provedena");
    EXPECT_EQ(Bytes(records[6].at("frame")), confirm);
    EXPECT_EQ(records[7].at("written"), true);
    EXPECT_EQ(records[8].at("exit_code"), 0);
    EXPECT_EQ(records[8].at("colour"), "blue");
    EXPECT_TRUE(failures.empty());
}

TEST_F(JournalTest, EveryByteComesBackAndEveryRecordIsOnePrintableLine) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    journal.Open(settings, 1);
    journal.Received(all);
    journal.End(0, "", platform::TColor::Red);

    const std::string file = ReadBytes(TodaysFile());
    for (std::size_t i = 0; i < file.size(); ++i) {
        const auto b = static_cast<unsigned char>(file[i]);
        // Nothing unprintable may stand in the file: control bytes and DEL have to be escaped
        // inside the JSON text, and only record ends use a newline.
        EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "byte " << int(b) << " at " << i;
        // A 0xC2 lead byte followed by 0x80 to 0x9F would encode a C1 control character, so the
        // byte after 0xC2 must be above 0x9F.
        if (b == 0xC2 && i + 1 < file.size()) {
            EXPECT_GT(static_cast<unsigned char>(file[i + 1]), 0x9F) << "a C1 control at " << i;
        }
    }
    const auto records = Records(TodaysFile());
    // Open writes no record of its own, so only the received chunk and the end record are present.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Bytes(records[0].at("chunk")), all);
}

TEST_F(JournalTest, CardNumbersFromTheTillAndTheTerminalAreMaskedWhereverTheyStand) {
    // An invoice number that is a card number, and one that is not.
    TTransactionRequest checked{0, "00000000", "100", "        ", kPan};
    TTransactionResult result;
    result.CardNumber = kPan;
    // A card number behind a letter prefix must be masked as well.
    result.BatchNumber = "B" + kPan;
    journal.Open(settings, 1);
    journal.Start("0.1.0", {"0", "100", "00000000", kPan}, &checked, settings);
    // The parser takes a P field from the 39th byte of a frame whatever its 38th is.
    const std::string odd =
        STX + Frame({"T00"}).substr(1, 36) + "X" + "P" + kPan + FS + "R000" + ETX;
    // A zero byte cuts the number in two chunks.
    const std::string split = std::string("L4111111111\0", 12);
    journal.Received(odd + split);
    journal.Received("111111" + std::string(1, FS));
    journal.Response(odd, {}, true, true, result);
    journal.UnrecognisedResponse("S" + kPan);
    journal.End(0, "", platform::TColor::Blue);

    const std::string file = ReadBytes(TodaysFile());
    // No run of nine card digits may remain anywhere, in params, request, chunks, response or the
    // unrecognised response record.
    EXPECT_EQ(file.find("111111111"), std::string::npos) << file;
    const auto records = Records(TodaysFile());
    EXPECT_EQ(records[0].at("params")[3], "411111******1111");
    EXPECT_EQ(records[0].at("request").at("InvoiceNumber"), "411111******1111");
    // The digits around the zero byte are masked as one number: 411111 kept, the next six masked,
    // 1111 kept, the zero byte left in place.
    EXPECT_EQ(Bytes(records[1].at("chunk")) + Bytes(records[2].at("chunk")),
              MaskCardNumbers(odd) + std::string("L411111****\0", 12) + "**1111" + FS);
    // Record 3 is the response record, after start and the two received chunks.
    EXPECT_EQ(records[3].at("result").at("BatchNumber"), "B411111******1111");
}

TEST_F(JournalTest, CutLastLineOfAnEarlierRunStaysAlone) {
    WriteBytes(TodaysFile(), "{\"earlier\":true}\n{\"cut\":");
    journal.Open(settings, 1);
    // The earlier cut line ends mid-record, so the new record has to start on a line of its own
    // rather than join it.
    journal.End(0, "", platform::TColor::Blue);
    // And a file that ends with its line end gets none.
    TJournal second(clock, {});
    second.Open(settings, 2);
    second.End(0, "", platform::TColor::Blue);

    std::istringstream in(ReadBytes(TodaysFile()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The earlier record, the cut fragment and one end record of each run make the four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "{\"cut\":");
    EXPECT_EQ(json::parse(lines[2]).at("run"), "20180816-143005.000-1");
    EXPECT_EQ(json::parse(lines[3]).at("run"), "20180816-143005.000-2");
    EXPECT_TRUE(failures.empty());
}

#ifndef _WIN32
TEST_F(JournalTest, SymbolicLinkToAFileIsWrittenThrough) {
    WriteBytes(dir.File("elsewhere.jsonl"), "");
    // The day file is a link to another file, which the journal writes through without reporting a
    // failure.
    std::filesystem::create_symlink(dir.File("elsewhere.jsonl"), TodaysFile());
    journal.Open(settings, 1);
    journal.End(0, "", platform::TColor::Blue);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(Records(dir.File("elsewhere.jsonl")).size(), 1u);
}
#endif

TEST_F(JournalTest, RunsAppendToTheFileOfTheDayTheyStarted) {
    WriteBytes(TodaysFile(), "{\"earlier\":true}\n");
    journal.Open(settings, 1);
    journal.End(1, "", platform::TColor::Red);
    // The second run starts just before midnight and ends after it.
    clock.SetBase({2018, 8, 16, 23, 59, 59});
    TJournal second(clock, {});
    second.Open(settings, 2);
    loop.AdvanceTo(2000);
    second.End(0, "", platform::TColor::Blue);

    // Both runs wrote into the file of 16 August: the earlier record, the first run's end and the
    // second run's end.
    const auto records = Records(TodaysFile());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], json({{"earlier", true}}));
    EXPECT_EQ(records[2].at("run"), "20180816-235959.000-2");
    EXPECT_EQ(records[2].at("ts"), "2018-08-17T00:00:01.000");
}

struct TUnwritableCase {
    const char* Name;
    // Prepare changes the directory or the settings so that the day file cannot be opened for
    // writing.
    void (*Prepare)(const TTempDir& dir, TSettings& settings);
};

class JournalUnwritableTest : public JournalTest,
                              public ::testing::WithParamInterface<TUnwritableCase> {};

TEST_P(JournalUnwritableTest, IsToldOnceAndTheRunGoesOn) {
    GetParam().Prepare(dir, settings);
    journal.Open(settings, 1);
    // Once Open fails the journal is inactive, and the later calls write nothing and report
    // nothing more.
    EXPECT_FALSE(journal.Active());
    journal.Start("0.1.0", {}, nullptr, settings);
    journal.Received(Frame({"R000"}));
    journal.End(0, "", platform::TColor::Blue);
    ASSERT_EQ(failures.size(), 1u);
    // The message is a fixed text followed by the journal path and the day file's name.
    EXPECT_EQ(failures[0], std::string("Deník transakcí nelze otevřít: "_w1250) +
                               settings.JournalPath + "vendilox-journal-20180816.jsonl");
}

std::vector<TUnwritableCase> UnwritableCases() {
    std::vector<TUnwritableCase> cases = {
        {"MissingParentDirectory",
         [](const TTempDir& dir, TSettings& s) { s.JournalPath = dir.File("missing/deeper") + "/"; }},
        {"FileInPlaceOfTheDirectory",
         [](const TTempDir& dir, TSettings& s) {
             WriteBytes(dir.File("plain"), "");
             s.JournalPath = dir.File("plain") + "/";
         }},
        {"DirectoryInPlaceOfTheFile",
         [](const TTempDir& dir, TSettings& s) {
             // A directory with the day file's exact name stands where the file would be created.
             std::filesystem::create_directory(dir.File("vendilox-journal-20180816.jsonl"));
             s.JournalPath = dir.Path().string() + "/";
         }},
    };
#ifndef _WIN32
    // Opening a FIFO for writing would wait for a reader for good; a device is no journal.
    cases.push_back(
        {"FifoInPlaceOfTheFile", [](const TTempDir& dir, TSettings& s) {
             ASSERT_EQ(::mkfifo(dir.File("vendilox-journal-20180816.jsonl").c_str(), 0600), 0);
             s.JournalPath = dir.Path().string() + "/";
         }});
    cases.push_back({"DeviceInPlaceOfTheFile", [](const TTempDir& dir, TSettings& s) {
                         // A link to a device takes the day file's place, which the journal has to
                         // count as unwritable.
                         std::filesystem::create_symlink(
                             "/dev/null", dir.File("vendilox-journal-20180816.jsonl"));
                         s.JournalPath = dir.Path().string() + "/";
                     }});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalUnwritableTest, ::testing::ValuesIn(UnwritableCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(JournalTest, NoPathNoJournalAndNoMessage) {
    // An empty path turns the journal off: no file is made and no failure is reported.
    settings.JournalPath.clear();
    journal.Open(settings, 1);
    journal.End(0, "", platform::TColor::Blue);
    EXPECT_FALSE(journal.Active());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

struct TPruneCase {
    const char* Name;
    // Number of days kept, counting the current one; zero keeps everything.
    std::int32_t Days;
    std::vector<std::string> Kept;  // of the files below, today being 16 August 2018
};

class PruneJournalTest : public ::testing::TestWithParam<TPruneCase> {};

TEST_P(PruneJournalTest, DeletesOnlyJournalFilesOfDaysNoLongerKept) {
    TTempDir dir;
    const std::vector<std::string> journals = {
        "vendilox-journal-20180816.jsonl", "vendilox-journal-20180815.jsonl",
        "vendilox-journal-20180519.jsonl", "vendilox-journal-20180518.jsonl",
        "vendilox-journal-20170101.jsonl"};
    // Names that only resemble the journal's, and a directory with its name, stay always.
    const std::vector<std::string> others = {"vendilox-journal-20170101.jsonl.bak",
                                             "vendilox-journal-2017010.jsonl",
                                             "vendilox-journal-20170231.jsonl", "vendilox.txt"};
    for (const auto& name : journals)
        WriteBytes(dir.File(name), "{}\n");
    // Each of these differs from a journal name: an extra suffix, seven date digits, a date that
    // does not exist, or another name altogether.
    for (const auto& name : others)
        WriteBytes(dir.File(name), "");
    // A directory named like a journal file of a long-past day, which pruning must leave.
    std::filesystem::create_directory(dir.File("vendilox-journal-20160101.jsonl"));

    // The prefix ends with a slash, so the journal files inside dir are the ones considered,
    // against 16 August 2018 at 09:00.
    PruneJournal(dir.Path().string() + "/", {2018, 8, 16, 9, 0, 0}, GetParam().Days);

    std::vector<std::string> kept;
    for (const auto& name : journals) {
        if (std::filesystem::exists(dir.File(name)))
            kept.push_back(name);
    }
    EXPECT_EQ(kept, GetParam().Kept);
    for (const auto& name : others)
        EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("vendilox-journal-20160101.jsonl")));
}

// With one day only the 16th stays; with zero days nothing is deleted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneJournalTest,
    ::testing::Values(
        TPruneCase{"OneDayKeepsToday", 1, {"vendilox-journal-20180816.jsonl"}},
        // 90 days: 16 August and the 89 days before it, back to 19 May.
        TPruneCase{"NinetyDays",
                   90,
                   {"vendilox-journal-20180816.jsonl", "vendilox-journal-20180815.jsonl",
                    "vendilox-journal-20180519.jsonl"}},
        TPruneCase{"ZeroKeepsAll",
                   0,
                   {"vendilox-journal-20180816.jsonl", "vendilox-journal-20180815.jsonl",
                    "vendilox-journal-20180519.jsonl", "vendilox-journal-20180518.jsonl",
                    "vendilox-journal-20170101.jsonl"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PruneJournal, PathWithoutSeparatorPrunesBesideIt) {
    TTempDir dir;
    WriteBytes(dir.File("tillAvendilox-journal-20170101.jsonl"), "");
    WriteBytes(dir.File("vendilox-journal-20170101.jsonl"), "");
    // The prefix tillA has no separator, so pruning looks for names starting with tillA followed
    // by the journal name in the directory holding it, and leaves plain journal names alone.
    PruneJournal(dir.File("tillA"), {2018, 8, 16, 9, 0, 0}, 90);
    EXPECT_FALSE(std::filesystem::exists(dir.File("tillAvendilox-journal-20170101.jsonl")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("vendilox-journal-20170101.jsonl")));
}

}  // namespace
}  // namespace vendilox
