/*
 * Checks how a transaction result becomes a twelve-line report. CreateOutputFile clears the
 * on-screen memo and creates an empty output file. Each WriteReport then replaces the memo's lines
 * with the latest report and appends the same CRLF-ended lines to the file. Output is compared
 * byte for byte with a stored worked example. Further cases cover empty fields, control and
 * separator bytes in terminal data, a path already held, a missing directory, and failed writes or
 * flushes, after which the file must hold exactly the reports written before the failure.
 */
#include "control/Report.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif
#include <filesystem>
#include <string>

#include "file_faults.hpp"
#include "platform/fake/fake_ui.hpp"
#include "protocol/cp1250.hpp"
#include "temp_dir.hpp"
#include "worked_example.hpp"

namespace vendilox {
namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WorkedExample;
using test::WriteBytes;

std::string WorkedExampleFixture() {
    // VENDILOX_CONTROL_FIXTURES is a macro naming the fixture directory; the file holds the
    // expected report bytes, CRLF line ends included.
    return ReadBytes(std::filesystem::path(VENDILOX_CONTROL_FIXTURES) /
                     "report_worked_example.txt");
}

class ReportTest : public ::testing::Test {
  protected:
    TTempDir dir;
    // Built from dir, so it relies on dir being declared above it: members are initialised in
    // declaration order.
    const std::string path = dir.File("vendilox.txt");
    platform::fake::FakeReportMemo memo3;
    // Stays open across all reports of a test, which is why Written reads through it instead of
    // reopening the path.
    TOutputFile file;

    // The file's bytes; while the file is held, read through its holder, as nobody else can on
    // Windows.
    std::string Written() const {
        if (!file.IsOpen())
            return ReadBytes(path);
        std::string content;
        EXPECT_TRUE(file.ReadBack(content)) << "cannot read " << path << " back";
        return content;
    }
};

TEST_F(ReportTest, WorkedExampleGivesTheFixtureByteForByte) {
    // The earlier line lets the test see that creating the file also clears the memo.
    memo3.AppendLine("a line of an earlier run");
    CreateOutputFile(memo3, path, file);
    EXPECT_TRUE(memo3.Lines.empty());
    EXPECT_EQ(Written(), "") << "created empty";

    WriteReport(WorkedExample(), memo3, file);
    const std::string expected = WorkedExampleFixture();
    // Twelve lines: the pipe-separated record, a rule of dashes and ten labelled fields.
    EXPECT_EQ(memo3.Lines.size(), 12u);
    EXPECT_EQ(memo3.Text(), expected);
    EXPECT_EQ(Written(), expected);
}

TEST_F(ReportTest, SecondReportFollowsTheFirstWhileTheMemoShowsTheLatest) {
    CreateOutputFile(memo3, path, file);
    WriteReport(WorkedExample(), memo3, file);

    // An approved refund reports its own status while the response code stays "000".
    TTransactionResult refund = WorkedExample();
    refund.StatusText = "Transakce zrušena"_w1250;
    refund.TypeCode = "10";
    refund.TypeName = "návrat transakce"_w1250;
    // A second report on the same open file is appended, not written over the first.
    WriteReport(refund, memo3, file);

    // The memo keeps only the latest report, so index 0 is the refund's record with 10 in its
    // fourth column.
    ASSERT_EQ(memo3.Lines.size(), 12u);
    EXPECT_EQ(memo3.Lines[0],
              "000|87654321|0000123|10|0|4111111111111111|12345678|08/16/2018|14:30:05|12345|1|");
    EXPECT_EQ(memo3.Lines[2], "Stav po zpracování: Transakce zrušena"_w1250);
    EXPECT_EQ(memo3.Lines[5], "Typ transakce: návrat transakce"_w1250);

    const std::string bytes = Written();
    EXPECT_EQ(bytes, WorkedExampleFixture() + memo3.Text());
    // Counts CRLF pairs, stepping past each pair found: 12 per report, so two reports give 24.
    std::size_t lines = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 24u);
}

TEST_F(ReportTest, EmptyFieldsGiveEmptyColumnsAndBareLabels) {
    // A masked card number with neither an authorization code nor a card name.
    TTransactionResult masked = WorkedExample();
    masked.CardNumber = "******1234";
    masked.AuthorizationCode.clear();
    masked.CardTypeCode.clear();
    masked.CardName.clear();
    CreateOutputFile(memo3, path, file);
    WriteReport(masked, memo3, file);
    ASSERT_EQ(memo3.Lines.size(), 12u);
    // Cleared fields leave their columns empty but keep every separator, so the column count stays
    // fixed.
    EXPECT_EQ(memo3.Lines[0], "000|87654321|0000123|00||******1234||08/16/2018|14:30:05|12345|1|");
    EXPECT_EQ(memo3.Lines[6], "Typ karty: ");
    EXPECT_EQ(memo3.Lines[8], "Autorizační kód: "_w1250);

    // A default-built result empties every column, leaving eleven separators; the amount line
    // keeps its label and currency, hence the double blank.
    WriteReport(TTransactionResult{}, memo3, file);
    ASSERT_EQ(memo3.Lines.size(), 12u);
    EXPECT_EQ(memo3.Lines[0], "|||||||||||");
    EXPECT_EQ(memo3.Lines[11], "Částka transakce:  Kč"_w1250);
}

TEST_F(ReportTest, TerminalBytesNeverAddLinesOrColumns) {
    TTransactionResult r = WorkedExample();
    r.CardNumber = "4111|1111";
    r.AuthorizationCode = std::string("12\r\n34\x7F", 7);
    r.CardName = "VI|SA\n";
    r.BatchNumber = std::string(
        "1\0"
        "2\x1F",
        4);
    r.AmountText = "1\r,00";
    CreateOutputFile(memo3, path, file);
    WriteReport(r, memo3, file);

    std::string expected;
    // A '|' becomes '?' only in the pipe-separated record, where it would add a column; the
    // labelled lines keep it, as the card number and card name show.
    for (std::string_view line :
         {std::string_view("000|87654321|1?2?|00|0|4111?1111|12??34?|08/16/2018|14:30:05|12345|1|"),
          std::string_view("-----------------------------------"),
          "Stav po zpracování: Transakce provedena"_w1250, "Číslo terminálu POS: 87654321"_w1250,
          "Číslo dávky: 1?2?"_w1250, "Typ transakce: nákup na terminálu"_w1250,
          std::string_view("Typ karty: VI|SA?"), "Číslo karty: 4111|1111"_w1250,
          "Autorizační kód: 12??34?"_w1250, std::string_view("Datum transakce: 08/16/2018"),
          "Čas transakce: 14:30:05"_w1250, "Částka transakce: 1?,00 Kč"_w1250}) {
        expected.append(line).append("\r\n");
    }
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(memo3.Lines.size(), 12u);
}

TEST_F(ReportTest, CreateTruncatesTheFileOfAnEarlierRun) {
    // The earlier run's full report must be gone on creation, leaving a zero-length file that
    // stays open.
    WriteBytes(path, WorkedExampleFixture());
    CreateOutputFile(memo3, path, file);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_TRUE(file.IsOpen());
}

TEST_F(ReportTest, MissingDirectoryRaisesCreationErrorWithTheConfiguredPath) {
    // The path as configured, in Windows-1250: the message shows it so.
    const std::string missing = dir.File("pokladn\xED") + "/vendilox.txt";
    try {
        CreateOutputFile(memo3, missing, file);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        // The message repeats the configured path byte for byte, with no conversion of its
        // Windows-1250 byte.
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + missing);
    }
    EXPECT_FALSE(file.IsOpen());
    // A failed creation leaves no directory and no file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(ReportTest, FileHeldByAnotherRunIsRefusedAndKeepsItsReport) {
    CreateOutputFile(memo3, path, file);
    WriteReport(WorkedExample(), memo3, file);

    // While the fixture's file holds the path, a second holder must be refused.
    TOutputFile second;
    try {
        second.Create(path);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    EXPECT_FALSE(second.IsOpen());
    // The refused attempt must fail before it truncates anything.
    EXPECT_EQ(Written(), WorkedExampleFixture()) << "the holder's report was cut";
}

TEST_F(ReportTest, FileIsFreeOnceItsHolderIsGone) {
    {
        // first releases its hold when it leaves this scope, so the fixture's file can then take
        // the path.
        TOutputFile first;
        first.Create(path);
    }
    EXPECT_NO_THROW(file.Create(path));
}

TEST_F(ReportTest, FailingWriteRaisesWriteErrorNamingTheFile) {
    // Where the device is absent, the case is skipped rather than failed.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // Every write to /dev/full fails for want of space.
    CreateOutputFile(memo3, "/dev/full", file);
    // Creating the device succeeds; the failure surfaces only when the report is written.
    try {
        WriteReport(WorkedExample(), memo3, file);
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write to file /dev/full");
    }
}

TEST_F(ReportTest, ReportWhoseFlushFailsRaisesWriteErrorAndLeavesTheEarlierReports) {
    const std::string first = WorkedExampleFixture();
    CreateOutputFile(memo3, path, file);
    // Made before the first report, so its flush count covers exactly that one report.
    TFileFaults faults;
    WriteReport(WorkedExample(), memo3, file);
    EXPECT_EQ(faults.Flushes(), 1) << "the report was not flushed to the device";

    faults.FailFlushes(true);
    // A failing flush must also undo the report's own bytes, leaving only the first report.
    EXPECT_THROW(WriteReport(WorkedExample(), memo3, file), EWriteError);
    EXPECT_EQ(Written(), first);
}

// Windows has no limit of the file size a process may write.
#ifndef _WIN32
// Lowers the largest file size this process may write, and puts it back.
class TFileSizeLimit {
  public:
    // SIGXFSZ is ignored before the limit drops, so a write past the limit fails with an error
    // instead of ending the test process.
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered; the hard limit stays, which lets the destructor raise it
        // back.
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool Ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
    // False when setrlimit refused, in which case the test stops before relying on the limit.
    bool ok_ = false;
};

TEST_F(ReportTest, PartlyWrittenReportIsCutBackToTheEarlierReports) {
    const std::string first = WorkedExampleFixture();
    CreateOutputFile(memo3, path, file);
    WriteReport(WorkedExample(), memo3, file);

    // Room for the first report and a part of the second: the write is cut short.
    TFileSizeLimit limit(first.size() + 100);
    ASSERT_TRUE(limit.Ok());
    EXPECT_THROW(WriteReport(WorkedExample(), memo3, file), EWriteError);
    // The partly written second report is cut back, so the file equals the fixture and not the
    // fixture plus up to 100 bytes.
    EXPECT_EQ(Written(), first);
}
#endif

}  // namespace
}  // namespace vendilox
