// One transaction of the window object, played on the fake platform in virtual time: what goes
// on the wire and when, what the window shows, what lands in the result file, the exit code and
// whether the program ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../control/file_faults.hpp"
#include "control/Unit1.hpp"
#include "flow_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "protocol/card_mask.hpp"
#include "protocol/cp1250.hpp"

namespace vendilox {
namespace {

using namespace flowtest;
using platform::TBoxIcon;
using platform::TBoxOwner;
using platform::TColor;
using platform::TControlId;
using platform::fake::FakeClientSocket;
using platform::fake::FakePlatform;
using platform::fake::FakeWindow;
using platform::fake::TSentBytes;
using platform::fake::TShownBox;

// A purchase of '100' without invoice number composed at 14:30:05 on 16 August 2018.
const std::string kRequest =
    STX + std::string("B001        18081614300500000009") + "9930" + FS + "T00" + FS + "B100" + ETX;
// The parameters of a purchase run as the window object takes them; with the fake clock's base
// time they make exactly kRequest, so the first frame on the wire can be compared byte for byte,
// as in the request's body "FS T00 FS B100", which is 9 bytes long and so carries the length
// "0009".
const std::vector<std::string> kPurchaseParams = {"0", "100", "00000000"};

// Each field is a tag letter and its value; ApprovedReport shows where each one lands, e.g.
// B000000012345 becomes "12345" in the summary line and "123,45 Kč" in the amount line, and JVISA
// becomes the card type "Visa".
const std::vector<std::string> kApprovedFields = {
    "R000", "T00", "B000000012345", "P4111111111111111", "F12345678", "JVISA", "L0000123"};

// Ends every line with CR LF, the last one too, so a report built here has a line end after its
// last line; an empty list gives an empty text.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// The report of the approved purchase. Built in a function: clang 14 crashes on converted
// texts inside a braced list that initializes a namespace-scope object.
std::string ApprovedReport() {
    // The terminal number 87654321 and the date and time 08/16/2018 14:30:05 come from THeader's
    // defaults, not from kApprovedFields; the batch 0000123 comes from the L field and the
    // authorization code from the F field.
    return Lines({
        "000|87654321|0000123|00|0|4111111111111111|12345678|08/16/2018|14:30:05|12345|1|",
        std::string(35, '-'),
        W("Stav po zpracování: Transakce provedena"_w1250),
        W("Číslo terminálu POS: 87654321"_w1250),
        W("Číslo dávky: 0000123"_w1250),
        W("Typ transakce: nákup na terminálu"_w1250),
        W("Typ karty: Visa"_w1250),
        W("Číslo karty: 4111111111111111"_w1250),
        W("Autorizační kód: 12345678"_w1250),
        W("Datum transakce: 08/16/2018"_w1250),
        W("Čas transakce: 14:30:05"_w1250),
        W("Částka transakce: 123,45 Kč"_w1250),
    });
}

// Every table row prints as its name when a case fails.
template <class Case>
requires requires(const Case& c) {
    // Limits the overload to types with a Name member, so gtest prints a failed case by its name
    // instead of dumping the bytes of its std::function members.
    c.Name;
}
// Found by argument-dependent lookup because every case struct lives in this same namespace.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

// Members are destroyed in reverse order, so form goes before p, whose parts it was built from,
// and dir is removed last, after the window object has let go of its result file.
class FlowTest : public ::testing::Test {
  protected:
    // The error boxes that ExpectErrorBox checks carry the application's title; the entry sets it
    // in a real run, so the fixture sets it before any form exists.
    FlowTest() { p.App.SetTitle("Vendilox"); }

    // Must be called before Start, because Start writes ini into the settings file, and Terminal
    // and Sent pick their fake by the same field.
    void UseTcp() { ini.ConnectionType = "TCP"; }
    bool Tcp() const { return ini.ConnectionType == "TCP"; }

    // Writes the settings and shows the window, which runs the start-up at time 0.
    void Start(std::vector<std::string> params = kPurchaseParams) {
        // The settings go beside the executable; when PathToTxt is unset, TIni writes the
        // executable's directory, trailing separator included, so the result file lands at
        // dir.ResultPath().
        WriteFile(dir.IniPath(), ini.Text(dir.Dir()));
        StartWithoutSettings(std::move(params), dir.ExePath());
    }
    void StartWithoutSettings(std::vector<std::string> params, const std::string& exePath) {
        // Assigning form destroys any earlier window object first; the platform's parts it is
        // built from are the same objects the test inspects afterwards.
        form = std::make_unique<TForm1>(p.CreateForm1(), std::move(params), exePath);
        p.Window.Show();
    }

    // The request leaves at once over the serial link, after the connect over TCP.
    std::uint64_t RequestAt() const { return Tcp() ? p.ClientSocket1.Outcome.AfterMs : 0; }

    // The terminal sends bytes at a time over the configured link.
    void Terminal(std::uint64_t at, std::string bytes) {
        // Bytes must go to the fake the run listens on; injecting them before Start works because
        // each fake plays them at its virtual time, though a socket drops reads that come before
        // it has connected.
        if (Tcp())
            p.ClientSocket1.InjectRead(at, std::move(bytes));
        else
            p.CommPort1.InjectData(at, std::move(bytes));
    }
    // Both fakes record each write with its virtual time, so an expected list states both what
    // went out and when.
    const std::vector<TSentBytes>& Sent() const {
        return Tcp() ? p.ClientSocket1.Sent : p.CommPort1.Writes;
    }
    // The result file's bytes, nullopt when there is none. While the window object holds the
    // file, it is read through the holder, as nobody else can on Windows.
    std::optional<std::string> Result() const {
        // Only a result file at the default place is read through the holder; with PathToTxt moved
        // elsewhere the path differs and the file is read from disk.
        if (form && form->OutputFile.IsOpen() && form->OutputFile.Path() == dir.ResultPath()) {
            std::string content;
            // A holder that cannot read its file back counts as no file, the same as a missing
            // one.
            if (!form->OutputFile.ReadBack(content))
                return std::nullopt;
            return content;
        }
        // nullopt means no file at all, while "" means a file the run created and left empty;
        // several tests tell these two apart.
        return ReadFile(dir.ResultPath());
    }
    // The window's log control; every expected log line is compared as the CP1250 bytes that the
    // control holds.
    const std::vector<std::string>& Log() const { return p.Memo1.Lines; }
    bool LogHas(const std::string& line) const {
        return std::find(Log().begin(), Log().end(), line) != Log().end();
    }
    // Checks only the last box, so boxes shown earlier in the run do not matter here.
    void ExpectErrorBox(const std::string& message) const {
        ASSERT_FALSE(p.Boxes.Shown.empty());
        EXPECT_EQ(p.Boxes.Shown.back(),
                  (TShownBox{"Vendilox", message, TBoxIcon::Error, TBoxOwner::Window}));
    }
    // The end of a run that failed: exit code 1 and the end of the program requested.
    void ExpectFailedRun() const {
        // A failed run both sets exit code 1 and asks the application to end; checking only one of
        // them would let a run that hangs on pass.
        EXPECT_EQ(p.App.ExitCode(), 1);
        EXPECT_TRUE(p.App.Terminated());
    }
    // The state of a run whose outcome keeps the window open: the close button is there, nothing
    // has closed and the exit code is still 0 until the user closes.
    void ExpectHeldOpen() const {
        EXPECT_TRUE(p.Window.HasSystemMenuIcon());
        EXPECT_FALSE(p.Window.Closed);
        EXPECT_FALSE(p.App.Terminated());
        EXPECT_EQ(p.App.ExitCode(), 0);
    }

    TTempDir dir;
    TIni ini;
    FakePlatform p;
    std::unique_ptr<TForm1> form;
};

// --- The whole purchase over each link --------------------------------------------------------

struct TLinkCase {
    // Used as the test's suffix through the name generator of each instantiation.
    const char* Name;
    bool Tcp;
};

class PurchaseTest : public FlowTest, public ::testing::WithParamInterface<TLinkCase> {};

// The whole timeline is measured from t0, when the request leaves: 0 over serial, the fake's
// connect delay over TCP.
TEST_P(PurchaseTest, ApprovedPurchaseIsConfirmedReportedAndClosesItself) {
    if (GetParam().Tcp)
        UseTcp();
    const std::uint64_t t0 = RequestAt();
    const std::string confirmation = ActivityConfirmation();
    const std::string response = TerminalFrame(kApprovedFields);
    Terminal(t0 + 300, confirmation);
    Terminal(t0 + 2000, response);
    Start();

    // The response comes at t0+2000, the answer after the one-second blocking wait at t0+3000, and
    // the window closes four seconds later at t0+7000; so t0+6999 is the last moment the window is
    // still open.
    p.Loop.AdvanceTo(t0 + 2000 + 1000 + 3999);
    // The answer waits a second after the response, and the window another four.
    ASSERT_EQ(Sent(), (std::vector<TSentBytes>{{t0, kRequest},
                                               {t0 + 3000, ExpectedConfirmation(response)}}));
    // One blocking wait of 1000 ms that starts at the response's arrival; this wait is what pushes
    // the confirmation to t0+3000.
    EXPECT_EQ(p.Clock.Waits, (std::vector<platform::fake::FakeClock::TWait>{{t0 + 2000, 1000}}));
    EXPECT_FALSE(p.Window.Closed);

    // The first 37 bytes are STX and the 36-character header (B001, terminal 8, time 12, flags 4,
    // length 4, checksum 4); skipping one more drops the body's leading FS, and the last byte
    // dropped is ETX.
    const std::string body = response.substr(38, response.size() - 39);
    // Only the serial link logs that its port was opened, so that line is put first only on the
    // serial run.
    std::vector<std::string> expected;
    if (!GetParam().Tcp)
        expected.push_back(W("Otevřen port pro komunikaci..."_w1250));
    const std::vector<std::string> rest = {
        "Retezec pro vypocet CRC: " + (FS + std::string("T00") + FS + "B100"),
        "CRC: 9930",
        W("Odeslaná data(ASCII): "_w1250) + kRequest,
        W("Odeslaná data(HEX): "_w1250) + HexDump(kRequest),
        W("Přijmutá data: "_w1250) + confirmation,
        W("Přijmutá data: "_w1250) + confirmation,
        "Activity confirmation",
        W("Přijmutá data: "_w1250) + response,
        "Prijmuta data pro vypocet CRC: " + (FS + body),
        "CRC vypocitane z dat: " + CrcText(Crc16(FS + body)),
        "CRC obsazene v hlavicce: " + CrcText(Crc16(FS + body)),
        W("Odeslaná data: "_w1250) + ExpectedConfirmation(response),
        W("Přijmutá data: "_w1250),
        "Konec transakce",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Log(), expected);

    // Every caption the panel took, in order: the purchase caption from start-up, then the
    // approved one.
    EXPECT_EQ(p.Panel2.History, (std::vector<std::string>{W("Nákup na terminálu"_w1250),
                                                          W("Transakce provedena"_w1250)}));
    EXPECT_EQ(p.Panel2.Color(), TColor::Blue);
    // Read while the window object still holds the file, so this goes through the holder.
    EXPECT_EQ(Result(), ApprovedReport());
    EXPECT_TRUE(p.Boxes.Shown.empty());

    // At t0+7000 the window closes; both links must be closed by then, the socket too on the
    // serial run where it was never used.
    p.Loop.AdvanceTo(t0 + 7000);
    EXPECT_TRUE(p.Window.Closed);
    EXPECT_TRUE(p.App.Terminated());
    EXPECT_EQ(p.App.ExitCode(), 0);
    EXPECT_FALSE(p.CommPort1.IsOpen());
    EXPECT_FALSE(p.ClientSocket1.Active());
}

// The same test runs once per link; only t0 and the open-port log line differ.
INSTANTIATE_TEST_SUITE_P(Links, PurchaseTest,
                         ::testing::Values(TLinkCase{"Serial", false}, TLinkCase{"Tcp", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Outcomes of an accepted response -------------------------------------------------------

struct TOutcomeCase {
    // Name of the row, printed by PrintTo and used as the test's suffix.
    const char* Name;
    std::vector<std::string> Params;
    std::vector<std::string> Fields;
    // The panel's caption at the end; the report's status line must show the same text.
    std::string Caption;
    TColor Color;
    // True when the run ends by itself at 6000, four seconds after the confirmation at 2000; false
    // when the close button has to be used.
    bool ClosesItself;
    // The start of the report's summary line, which begins with the response code as the report
    // writes it.
    std::string SummaryStart;
};

class OutcomeTest : public FlowTest, public ::testing::WithParamInterface<TOutcomeCase> {};

// The response comes at 1000, so the confirmation goes at 2000 after the blocking wait and the
// closing decision falls at 6000.
TEST_P(OutcomeTest, CaptionColourReportAndClosing) {
    const TOutcomeCase& c = GetParam();
    Terminal(1000, TerminalFrame(c.Fields));
    Start(c.Params);
    p.Loop.AdvanceTo(5999);
    EXPECT_EQ(p.Panel2.Caption(), c.Caption);
    EXPECT_EQ(p.Panel2.Color(), c.Color);
    // value_or("") makes a missing file fail the prefix check below instead of throwing.
    const std::string report = Result().value_or("");
    // rfind with position 0 only looks for a match at the start, so this is a prefix test.
    EXPECT_EQ(report.rfind(c.SummaryStart, 0), 0u) << report;
    EXPECT_NE(report.find(W("Stav po zpracování: "_w1250) + c.Caption + "\r\n"), std::string::npos);

    p.Loop.AdvanceTo(6000);
    if (c.ClosesItself) {
        EXPECT_TRUE(p.Window.Closed);
        EXPECT_TRUE(p.App.Terminated());
        EXPECT_EQ(p.App.ExitCode(), 0);
    } else {
        ExpectHeldOpen();
        // After the first close-timer tick the close request is granted, and the exit code stays
        // 0.
        p.Window.UserClose();  // the close button now works
        EXPECT_TRUE(p.Window.Closed);
        EXPECT_EQ(p.App.ExitCode(), 0);
    }
}

// A second transaction type with a non-zero third parameter; the responses below echo that type
// with T10.
const std::vector<std::string> kRefundParams = {"10", "100", "12345678"};

// Worked cases: code 001 is written as 000 in the summary; a code that is no number is written as
// it came ("0x6"); a missing R field leaves the summary's first column empty, so the line starts
// "|87654321|".
INSTANTIATE_TEST_SUITE_P(Responses, OutcomeTest,
                         ::testing::Values(TOutcomeCase{"Declined",
                                                        kPurchaseParams,
                                                        {"R061", "T00", "B100"},
                                                        W("Zrušeno zákazníkem"_w1250),
                                                        TColor::Red,
                                                        false,
                                                        "061|"},
                                           TOutcomeCase{"ApprovedRefundReadsAsCancelled",
                                                        kRefundParams,
                                                        {"R000", "T10", "B100"},
                                                        W("Transakce zrušena"_w1250),
                                                        TColor::Blue,
                                                        true,
                                                        "000|"},
                                           TOutcomeCase{"DeclinedRefundKeepsItsStatus",
                                                        kRefundParams,
                                                        {"R050", "T10", "B100"},
                                                        "Chyba",
                                                        TColor::Red,
                                                        false,
                                                        "050|"},
                                           TOutcomeCase{"Code001IsApproved",
                                                        kPurchaseParams,
                                                        {"R001", "T00", "B100"},
                                                        W("Transakce provedena"_w1250),
                                                        TColor::Blue,
                                                        true,
                                                        "000|"},
                                           TOutcomeCase{"CodeNotANumberIsNoApproval",
                                                        kPurchaseParams,
                                                        {"R0x6", "T00", "B100"},
                                                        W("Nezpracováno"_w1250),
                                                        TColor::Red,
                                                        false,
                                                        "0x6|"},
                                           TOutcomeCase{"NoCodeIsNoApproval",
                                                        kPurchaseParams,
                                                        {"T00", "B100"},
                                                        W("Nezpracováno"_w1250),
                                                        TColor::Red,
                                                        false,
                                                        "|87654321|"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FlowTest, TerminalBytesThatWouldBreakTheReportAreWrittenAsQuestionMarks) {
    // The card fields of a masked card hold a column separator and line ends; the log keeps them
    // as they came.
    const std::string response =
        TerminalFrame({"R000", "T00", "B100", "P*111|1111", "F12\r\n3456", "JVI|SA\r\n"});
    // Arrives at 1000, so the report exists well before 5999.
    Terminal(1000, response);
    Start();
    p.Loop.AdvanceTo(5999);
    EXPECT_TRUE(LogHas(W("Přijmutá data: "_w1250) + response));
    const std::string report = Result().value_or("");
    EXPECT_EQ(
        report.rfind("000|87654321||00||*111?1111|12??3456|08/16/2018|14:30:05|100|1|\r\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("Typ karty: VI|SA??\r\n"), std::string::npos) << report;
    // Counts LF bytes: an unreplaced line end in a field would add one.
    std::size_t lines = 0;
    for (std::size_t at = report.find('\n'); at != std::string::npos;
         at = report.find('\n', at + 1))
        ++lines;
    // Twelve is the line count of a normal report: summary, dashes and ten labelled lines.
    EXPECT_EQ(lines, 12u);
}

// --- Time-outs --------------------------------------------------------------------------------

TEST_F(FlowTest, NoAnswerShowsNotConnectedEveryFiveSecondsAndALateResponseStillCounts) {
    // The confirmation only comes at 12000, after two not-connected captions and after the close
    // button appeared.
    const std::string response = TerminalFrame(kApprovedFields);
    Terminal(12000, ActivityConfirmation());
    Terminal(12500, response);
    Start();
    const std::string notConnected = W("Terminál není připojen!"_w1250);

    // At 4999 the start-up caption still stands; the not-connected caption first shows at 5000.
    p.Loop.AdvanceTo(4999);
    EXPECT_EQ(p.Panel2.Caption(), W("Nákup na terminálu"_w1250));
    p.Loop.AdvanceTo(5000);
    EXPECT_EQ(p.Panel2.Caption(), notConnected);
    EXPECT_EQ(p.Panel2.Color(), TColor::Blue);
    EXPECT_FALSE(p.Window.HasSystemMenuIcon());
    p.Loop.AdvanceTo(10000);
    // Shown at 5000 and again at 10000.
    EXPECT_EQ(std::count(p.Panel2.History.begin(), p.Panel2.History.end(), notConnected), 2);
    ExpectHeldOpen();  // the close button came at 9000
    // The result file was created empty at start-up and nothing has been written to it.
    EXPECT_EQ(Result(), "");

    // The confirmation stops the not-connected timer; the response is handled as usual, but the
    // window no longer closes by itself.
    p.Loop.AdvanceTo(30000);
    EXPECT_EQ(std::count(p.Panel2.History.begin(), p.Panel2.History.end(), notConnected), 2);
    EXPECT_EQ(p.Panel2.Caption(), W("Transakce provedena"_w1250));
    // The response at 12500 plus the one-second wait gives 13500.
    EXPECT_EQ(Sent().back(), (TSentBytes{13500, ExpectedConfirmation(response)}));
    EXPECT_EQ(Result(), ApprovedReport());
    ExpectHeldOpen();
}

// With a 10-second time-out and the first confirmation at 1000, the time-out falls at 11000; the
// confirmations at 4000, 7000 and 10000 do not push it back.
TEST_F(FlowTest, NoResponseTimeOutCountsFromTheFirstConfirmation) {
    ini.Timeout = 10;
    for (std::uint64_t at : {1000, 4000, 7000, 10000})
        Terminal(at, ActivityConfirmation());
    Start();
    p.Loop.AdvanceTo(10999);
    EXPECT_EQ(p.Panel2.Caption(), W("Nákup na terminálu"_w1250));
    p.Loop.AdvanceTo(11000);
    EXPECT_EQ(p.Panel2.Caption(), W("Terminál neodpovídá!"_w1250));
    EXPECT_EQ(p.Panel2.Color(), TColor::Blue);
    // A time-out keeps the window open, as the close button at 15000 shows.
    EXPECT_TRUE(form->KeepOpen);
    p.Loop.AdvanceTo(15000);
    ExpectHeldOpen();
    EXPECT_EQ(Result(), "");
}

// With Timeout 0 the response timer runs but never ticks, in the same way a fake timer with
// interval 0 never ticks.
TEST_F(FlowTest, ZeroTimeOutWaitsForTheResponseWithoutLimit) {
    ini.Timeout = 0;
    Terminal(1000, ActivityConfirmation());
    Terminal(3600000, TerminalFrame(kApprovedFields));
    Start();
    p.Loop.AdvanceTo(3599999);
    // Running yet with no tick after almost an hour: the zero interval means no limit.
    EXPECT_TRUE(p.Timer2.Running());
    EXPECT_EQ(p.Timer2.Ticks, 0);
    EXPECT_EQ(p.Panel2.Caption(), W("Nákup na terminálu"_w1250));
    EXPECT_FALSE(p.Window.HasSystemMenuIcon());
    // The response comes at 3600000; plus one second of wait and four of close timer gives
    // 3605000.
    p.Loop.AdvanceTo(3600000 + 5000);
    EXPECT_EQ(Result(), ApprovedReport());
    EXPECT_TRUE(p.Window.Closed);
    EXPECT_EQ(p.App.ExitCode(), 0);
}

// --- Checksums ------------------------------------------------------------------------------

TEST_F(FlowTest, WrongChecksumIsRejectedAndTheRepeatedResponseAccepted) {
    // With checking on, a wrong checksum in the header is answered by a rejection instead of a
    // confirmation.
    ini.CrcCheck = true;
    const std::string bad = TerminalFrame(kApprovedFields, WithCrc("0000"));
    const std::string good = TerminalFrame(kApprovedFields);
    Terminal(1000, bad);
    Terminal(3000, good);
    Start();

    p.Loop.AdvanceTo(2999);
    // The rejection repeats the bad response's STX and 36-character header unchanged and carries
    // one field, R106.
    const std::string reject = bad.substr(0, 37) + FS + "R106" + ETX;
    // Sent at 2000: the rejection waits the same second after the response as a confirmation does.
    EXPECT_EQ(Sent().back(), (TSentBytes{2000, reject}));
    EXPECT_EQ(p.Panel2.Caption(), "Chyba CRC");
    EXPECT_EQ(p.Panel2.Color(), TColor::Red);
    // The log stops at the header's checksum line; a rejected response does not end the
    // transaction.
    EXPECT_EQ(Log().back(), "CRC obsazene v hlavicce: 0000");  // no "Konec transakce"
    EXPECT_EQ(Result(), "");

    p.Loop.AdvanceTo(7999);
    // The repeated good response came at 3000, so its confirmation goes at 4000 and the window
    // closes at 8000.
    EXPECT_EQ(Sent().back(), (TSentBytes{4000, ExpectedConfirmation(good)}));
    EXPECT_EQ(p.Panel2.Caption(), W("Transakce provedena"_w1250));
    EXPECT_EQ(p.Panel2.Color(), TColor::Blue);
    EXPECT_EQ(Result(), ApprovedReport());
    p.Loop.AdvanceTo(8000);
    EXPECT_TRUE(p.Window.Closed);
    EXPECT_EQ(p.App.ExitCode(), 0);
}

// Without any activity confirmation the rejected response still counts as an answer: no
// not-connected caption appears, and the 30-second time-out falls at 32000, 30 s after the
// rejection left at 2000.
TEST_F(FlowTest, RejectedResponseThatIsNeverRepeatedEndsInTheNoResponseTimeOut) {
    ini.CrcCheck = true;
    ini.Timeout = 30;
    Terminal(1000, TerminalFrame(kApprovedFields, WithCrc("0000")));
    Start();
    p.Loop.AdvanceTo(31999);
    EXPECT_EQ(p.Panel2.Caption(), "Chyba CRC");
    EXPECT_FALSE(p.Window.HasSystemMenuIcon());
    p.Loop.AdvanceTo(32000);
    EXPECT_EQ(p.Panel2.Caption(), W("Terminál neodpovídá!"_w1250));
    // The close button comes 4000 after the time-out, so the window is held open by 36000.
    p.Loop.AdvanceTo(36000);
    ExpectHeldOpen();
    EXPECT_EQ(Result(), "");
}

// CrcCheck stays false by default; the header's wrong checksum is still logged, but the frame is
// confirmed as good.
TEST_F(FlowTest, WrongChecksumIsAcceptedWhenCheckingIsOff) {
    const std::string bad = TerminalFrame(kApprovedFields, WithCrc("0000"));
    Terminal(1000, bad);
    Start();
    p.Loop.AdvanceTo(6000);
    EXPECT_TRUE(LogHas("CRC obsazene v hlavicce: 0000"));
    EXPECT_EQ(Sent().back(), (TSentBytes{2000, ExpectedConfirmation(bad)}));
    EXPECT_EQ(Result(), ApprovedReport());
    EXPECT_TRUE(p.Window.Closed);
}

// --- Messages that cannot be used -----------------------------------------------------------

TEST_F(FlowTest, UnknownMessageIsNotAnsweredAndHoldsTheWindowOpen) {
    // A header-only frame with a field after its end: the confirmation is taken, and the field,
    // with no frame around it, is handed over as a message without a frame.
    Terminal(1000, ActivityConfirmation() + FS + "R000");
    // The frame is taken as a confirmation of activity and the field after it as a separate
    // message of unknown type.
    Start();
    p.Loop.AdvanceTo(4999);
    EXPECT_EQ(p.Panel2.Caption(), W("Neznámý typ zprávy"_w1250));
    EXPECT_EQ(p.Panel2.Color(), TColor::Blue);
    // Only the request went out: an unknown message gets no answer.
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Log().back(), "Konec transakce");
    EXPECT_FALSE(p.Window.HasSystemMenuIcon());
    p.Loop.AdvanceTo(5000);
    // Four seconds after the message the close button comes instead of the end of the program.
    ExpectHeldOpen();
    EXPECT_EQ(Result(), "");
}

struct TParseErrorCase {
    const char* Name;
    bool Tcp;
    // The full frame the terminal sends; the parse fails before anything is confirmed.
    std::string Response;
    // The text of the escaping error with a full stop added, as the box shows it.
    std::string Shown;
};

class ParseErrorTest : public FlowTest, public ::testing::WithParamInterface<TParseErrorCase> {};

// A parse error ends the run through the error box and exit code 1, yet KeepOpen is set, and the
// log never reaches the transaction's end.
TEST_P(ParseErrorTest, EndsTheRunWithTheErrorAndAnswersNothing) {
    if (GetParam().Tcp)
        UseTcp();
    Terminal(1000, GetParam().Response);
    Start();
    p.Loop.AdvanceTo(60000);
    ExpectErrorBox(GetParam().Shown);
    ExpectFailedRun();
    EXPECT_TRUE(form->KeepOpen);
    EXPECT_EQ(Sent().size(), 1u);  // only the request
    EXPECT_FALSE(LogHas("Konec transakce"));
    EXPECT_EQ(Result(), "");
}

// An empty field between two others gives a range error; a letter in the header's flags gives an
// integer conversion error.
INSTANTIATE_TEST_SUITE_P(
    Responses, ParseErrorTest,
    ::testing::Values(TParseErrorCase{"EmptyFieldOverSerial", false,
                                      TerminalFrame({"R000", "", "T00"}), "Range check error."},
                      TParseErrorCase{"FlagLetterOverTcp", true,
                                      TerminalFrame({"R000"}, WithFlags("000X")),
                                      "'X' is not a valid integer value."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FlowTest, ReportThatCannotBeWrittenEndsTheRunWithTheError) {
    // /dev/full is a Linux device; the test is skipped where it does not exist.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "needs /dev/full";
    // The result file is a device on which every write fails for want of space.
    std::filesystem::create_directory(dir.Dir() + "full");
    std::filesystem::create_symlink("/dev/full", dir.Dir() + "full/vendilox.txt");
    ini.PathToTxt = dir.Dir() + "full/";
    Terminal(1000, TerminalFrame(kApprovedFields));
    Start();
    p.Loop.AdvanceTo(60000);
    // The box names the path as the settings gave it, with the symbolic link unresolved.
    ExpectErrorBox("Cannot write to file " + dir.Dir() + "full/vendilox.txt.");
    ExpectFailedRun();
    // The timer that ticks every four seconds after a response, three times in the debug run, must
    // not be left running once the run has failed.
    EXPECT_FALSE(p.Timer1.Running());
}

// A result file on a share takes the report into the client's cache; a failure to write it back
// must end the run as a failed write does, never as an approval with an empty file.
TEST_F(FlowTest, ReportThatCannotBeFlushedEndsTheRunWithTheErrorAndAnEmptyFile) {
    // Set before Start, so every flush of the result file in this run fails, the one after the
    // report included.
    TFileFaults faults;
    faults.FailFlushes(true);
    Terminal(1000, TerminalFrame(kApprovedFields));
    Start();
    p.Loop.AdvanceTo(60000);
    ExpectErrorBox("Cannot write to file " + dir.ResultPath() + ".");
    ExpectFailedRun();
    // The failed run leaves the result file empty, not holding a report that was never flushed.
    EXPECT_EQ(Result(), "");
}

TEST_F(FlowTest, ConfirmationThatCannotBeSentEndsTheRunWithTheError) {
    Terminal(1000, TerminalFrame(kApprovedFields));
    // Set at 500, after the request at 0 went out, so only the confirmation at 2000 meets the
    // error.
    p.Loop.Post(500, [&] { p.CommPort1.WriteError = "port gone"; });
    Start();
    p.Loop.AdvanceTo(60000);
    ExpectErrorBox("port gone.");
    ExpectFailedRun();
    EXPECT_EQ(Result(), "");
}

// --- Start-up failures ----------------------------------------------------------------------

struct TStartupErrorCase {
    const char* Name;
    // Runs before Start writes the settings, so it may change ini or the fake platform.
    std::function<void(const TTempDir&, TIni&, FakePlatform&)> Arrange;
    std::vector<std::string> Params;
    bool Tcp;
    // The program is started without the test writing any settings, so the program's own write of
    // the settings file is what fails.
    bool ExeInMissingDirectory;  // the settings file cannot be written there
    // Built from the directory because several messages contain the test's paths.
    std::function<std::string(const TTempDir&)> Shown;
    // True for the failures that come after the result file was created empty.
    bool ResultFileCreated;
};

class StartupErrorTest : public FlowTest,
                         public ::testing::WithParamInterface<TStartupErrorCase> {};

// Each row fails before anything is sent and leaves the run's error box, exit code 1 and KeepOpen.
TEST_P(StartupErrorTest, ShowsTheErrorAndEndsWithExitCodeOne) {
    const TStartupErrorCase& c = GetParam();
    if (c.Tcp)
        UseTcp();
    if (c.Arrange)
        c.Arrange(dir, ini, p);
    if (c.ExeInMissingDirectory)
        StartWithoutSettings(c.Params, dir.Dir() + "missing/vendilox_ecr");
    else
        Start(c.Params);
    p.Loop.AdvanceTo(60000);

    ExpectErrorBox(c.Shown(dir));
    ExpectFailedRun();
    EXPECT_TRUE(form->KeepOpen);
    // Even the failed serial write records nothing, because a write that fails is not recorded as
    // sent.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Result().has_value(), c.ResultFileCreated);
    if (c.ResultFileCreated) {
        EXPECT_EQ(Result(), "");
    }
    // The timer the start-up would have left running is stopped when the start-up fails.
    EXPECT_FALSE(p.Timer3.Running());
}

// Wraps a fixed text for rows whose message does not depend on the directory.
std::function<std::string(const TTempDir&)> Message(std::string text) {
    return [text](const TTempDir&) { return text; };
}

// "-500" is refused with the same text as "12a": a sign makes the amount no integer for the run's
// check.
INSTANTIATE_TEST_SUITE_P(
    Startup, StartupErrorTest,
    ::testing::Values(
        TStartupErrorCase{"SettingsFileCannotBeWritten", nullptr, kPurchaseParams, false, true,
                          [](const TTempDir& d) {
                              return "Unable to write to " + d.Dir() + "missing/vendilox_ecr.ini.";
                          },
                          false},
        TStartupErrorCase{"ResultFileCannotBeCreated",
                          [](const TTempDir& d, TIni& ini, FakePlatform&) {
                              ini.PathToTxt = d.Dir() + "missing/";
                          },
                          kPurchaseParams, false, false,
                          [](const TTempDir& d) {
                              return "Cannot create file " + d.Dir() + "missing/vendilox.txt.";
                          },
                          false},
        TStartupErrorCase{"TypeIsNotAnInteger",
                          nullptr,
                          {"abc", "100", "00000000"},
                          false,
                          false,
                          Message("'abc' is not a valid integer value."),
                          true},
        TStartupErrorCase{"AmountIsNotAnIntegerOverSerial",
                          nullptr,
                          {"0", "12a", "00000000"},
                          false,
                          false,
                          Message("'12a' is not a valid integer value."),
                          true},
        TStartupErrorCase{"AmountIsNotAnIntegerOverTcp",
                          nullptr,
                          {"0", "12a", "00000000"},
                          true,
                          false,
                          Message("'12a' is not a valid integer value."),
                          true},
        TStartupErrorCase{"SignedAmountIsNoAmount",
                          nullptr,
                          {"0", "-500", "00000000"},
                          true,
                          false,
                          Message("'-500' is not a valid integer value."),
                          true},
        TStartupErrorCase{
            "SerialWriteFails",
            [](const TTempDir&, TIni&, FakePlatform& p) { p.CommPort1.WriteError = "queue full"; },
            kPurchaseParams, false, false, Message("queue full."), true}),
    [](const auto& info) { return std::string(info.param.Name); });

// One byte over 1 MiB; the run ends while the window is being shown, before any link is opened and
// before the result file is created, so the test needs no loop time and Result is nullopt.
TEST_F(FlowTest, SettingsFileFarTooLargeEndsTheRunAtOnce) {
    WriteFile(dir.IniPath(), std::string(1024 * 1024 + 1, ';'));
    StartWithoutSettings(kPurchaseParams, dir.ExePath());
    ExpectErrorBox("Unable to write to " + dir.IniPath() + ".");
    ExpectFailedRun();
    EXPECT_EQ(p.CommPort1.OpenCalls, 0);
    EXPECT_EQ(Result(), std::nullopt);
}

// Two parameters instead of three: the check shows a task-modal information box, which is why
// ExpectErrorBox, which expects a window-owned error box, is not used here.
TEST_F(FlowTest, FailedParameterCheckStartsNoLink) {
    Start({"0", "100"});
    p.Loop.AdvanceTo(60000);
    ASSERT_EQ(p.Boxes.Shown.size(), 1u);
    EXPECT_EQ(p.Boxes.Shown[0],
              (TShownBox{W("Chybné údaje"_w1250), W("Špatný počet parametrů!"_w1250),
                         TBoxIcon::Information, TBoxOwner::TaskModal}));
    ExpectFailedRun();
    EXPECT_EQ(p.CommPort1.OpenCalls, 0);
    // Result is "" rather than nullopt, so the file exists even though the check failed.
    EXPECT_EQ(Result(), "");  // created empty before the parameters were read
}

struct TZeroAmountCase {
    const char* Name;
    bool Tcp;
};

class ZeroAmountTest : public FlowTest, public ::testing::WithParamInterface<TZeroAmountCase> {};

// An amount of "000" passes the integer check but is refused only after the link was opened or
// activated once; nothing is sent and both links end closed.
TEST_P(ZeroAmountTest, RefusedAfterTheLinkIsUpAndNothingIsSent) {
    if (GetParam().Tcp)
        UseTcp();
    Start({"0", "000", "00000000"});
    p.Loop.AdvanceTo(60000);
    ASSERT_EQ(p.Boxes.Shown.size(), 1u);
    EXPECT_EQ(p.Boxes.Shown[0],
              (TShownBox{W("Špatné údaje"_w1250), W("Částka nemůže být 0 Kč!"_w1250),
                         TBoxIcon::Information, TBoxOwner::TaskModal}));
    if (GetParam().Tcp) {
        EXPECT_EQ(p.ClientSocket1.Activations, 1);
    } else {
        EXPECT_EQ(p.CommPort1.OpenCalls, 1);
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(p.Window.Closed);
    ExpectFailedRun();
    EXPECT_FALSE(p.CommPort1.IsOpen());
    EXPECT_FALSE(p.ClientSocket1.Active());
    EXPECT_FALSE(p.Timer3.Running());
}

INSTANTIATE_TEST_SUITE_P(Links, ZeroAmountTest,
                         ::testing::Values(TZeroAmountCase{"Serial", false},
                                           TZeroAmountCase{"Tcp", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- The window -------------------------------------------------------------------------------

TEST_F(FlowTest, DebugModeShowsTheLogAndReportAndNeverClosesItself) {
    // Debug mode is read from the settings at start-up, so the layout is in place as soon as Start
    // returns.
    ini.Debug = true;
    Terminal(1000, TerminalFrame(kApprovedFields));
    Start();
    EXPECT_EQ(p.Window.WindowHeight, 365);
    // The whole control table of the fake window, compared against the layout that debug mode
    // sets; both buttons end up hidden.
    const std::map<TControlId, FakeWindow::TControl> expected = {
        {TControlId::Panel2, {true, 6, 20, 445, 37}},
        {TControlId::Label2, {true, 6, 90, 21, 13}},
        {TControlId::Memo1, {true, 6, 108, 445, 103}},
        {TControlId::Label1, {true, 6, 216, 35, 13}},
        {TControlId::Memo3, {true, 6, 234, 445, 101}},
        {TControlId::Button1, {false, 243, 60, 94, 25}},
        {TControlId::Button2, {false, 345, 60, 109, 25}},
    };
    EXPECT_EQ(p.Window.Controls, expected);
    // Called directly on the window object: in debug mode the close query is granted before any
    // timer tick.
    EXPECT_TRUE(form->FormCloseQuery());  // closing is allowed from the start

    // The close timer ticks at 6000, 10000 and 14000; none of these ticks closes the window in
    // debug mode.
    p.Loop.AdvanceTo(2000 + 3 * 4000);
    EXPECT_EQ(p.Timer1.Ticks, 3);
    EXPECT_EQ(Result(), ApprovedReport());
    ExpectHeldOpen();
    p.Window.UserClose();
    EXPECT_TRUE(p.Window.Closed);
    EXPECT_EQ(p.App.ExitCode(), 0);
}

TEST_F(FlowTest, CloseRequestsAreRefusedUntilTheFirstCloseTimerTick) {
    // A declined response keeps the window open, so any close here could only come from a granted
    // close request.
    Terminal(1000, TerminalFrame({"R061", "T00", "B100"}));  // declined: the window stays
    p.Loop.Post(500, [&] { p.Window.Close(); });
    p.Loop.Post(5999, [&] { p.Window.Close(); });
    Start();
    p.Loop.AdvanceTo(6000);
    // Both requests, at 500 and at 5999, came before the tick at 6000 and were refused.
    EXPECT_EQ(p.Window.CloseRequests, 2);
    EXPECT_EQ(p.Window.ClosesGranted, 0);
    // A fresh fake window holds the design layout; outside debug mode the run leaves the controls
    // as they were.
    EXPECT_EQ(p.Window.Controls, FakeWindow(p.App).Controls);  // the design layout
    ExpectHeldOpen();
    p.Window.UserClose();
    EXPECT_TRUE(p.Window.Closed);
}

// The start-up runs on the first show only; the second show comes from the rebuild at the first
// close-timer tick.
TEST_F(FlowTest, ShowEventsAfterTheStartUpRunNothing) {
    Terminal(1000, TerminalFrame({"R061", "T00", "B100"}));
    Start();
    p.Loop.AdvanceTo(6000);  // the first tick rebuilds the window, which is shown once more
    ASSERT_EQ(p.Window.ShowEvents, 2);
    // The flag that skips the rebuild's show is cleared again once that show has passed.
    EXPECT_FALSE(form->SkipNextShow);
    const std::size_t logLines = Log().size();
    const std::optional<std::string> report = Result();
    ASSERT_TRUE(report && !report->empty());

    // A third show must not run the start-up again: no second port opening, no new send or log
    // line, and the report in the result file stays as it was.
    p.Window.Show();  // the platform shows the window yet again (restored, say)
    p.Loop.AdvanceTo(20000);
    EXPECT_EQ(p.CommPort1.OpenCalls, 1);
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Log().size(), logLines);
    EXPECT_EQ(Result(), report);  // not truncated by a second start-up
}

// --- The links ------------------------------------------------------------------------------

TEST_F(FlowTest, SerialPortThatCannotBeOpenedEndsTheRun) {
    // The open fails at start-up; the caption, the single log line and the box all name the
    // failure, and the box uses the port name from the settings.
    p.CommPort1.OpenError = "no such port";
    Start();
    p.Loop.AdvanceTo(60000);
    EXPECT_EQ(p.Panel2.Caption(), W("Nelze otevřít port..."_w1250));
    EXPECT_EQ(Log(), (std::vector<std::string>{W("Nelze otevřít port..."_w1250)}));
    ASSERT_EQ(p.Boxes.Shown.size(), 1u);
    EXPECT_EQ(p.Boxes.Shown[0], (TShownBox{"Chyba",
                                           W("Nelze otevřít port "_w1250) + "\"COM3\"" +
                                               W(" pro komunikaci s terminálem!"_w1250),
                                           TBoxIcon::Error, TBoxOwner::Window}));
    ExpectFailedRun();
    EXPECT_TRUE(p.CommPort1.Writes.empty());
    EXPECT_FALSE(p.Timer3.Running());
}

TEST_F(FlowTest, SerialChunksPassWholeAndLineStatusErrorsOnlyLog) {
    // Built with an explicit length so the zero byte stays inside the string.
    const std::string stray("ab\0cd", 5);
    Terminal(100, stray);
    p.CommPort1.InjectLineStatusError(200);
    Terminal(1000, TerminalFrame(kApprovedFields));
    Start();
    p.Loop.AdvanceTo(6000);
    // The serial link passes a chunk whole, the zero byte included, unlike the TCP read, which
    // stops at the first zero.
    EXPECT_TRUE(LogHas(W("Přijmutá data: "_w1250) + stray));
    // A line status error is only logged; the run still ends normally at 6000.
    EXPECT_TRUE(LogHas("Line status error"));
    EXPECT_TRUE(p.Window.Closed);
    EXPECT_EQ(p.App.ExitCode(), 0);
}

TEST_F(FlowTest, PortThatFailsToCloseStillLetsTheSocketCloseAndIsShown) {
    // The port's close fails when the window closes at 6000.
    p.CommPort1.CloseError = "port stuck";
    Terminal(1000, TerminalFrame(kApprovedFields));
    Start();
    // A socket left active beside the port (it never connects, so nothing more is sent).
    p.ClientSocket1.Outcome.Kind = FakeClientSocket::TOutcome::TKind::Never;
    p.ClientSocket1.SetActive(true);
    p.Loop.AdvanceTo(6000);
    EXPECT_TRUE(p.Window.Closed);
    EXPECT_FALSE(p.CommPort1.IsOpen());
    EXPECT_FALSE(p.ClientSocket1.Active());
    ExpectErrorBox("port stuck.");
    EXPECT_TRUE(p.App.Terminated());
    // The close failure is shown in a box but does not change the exit code, which follows the
    // transaction's outcome.
    EXPECT_EQ(p.App.ExitCode(), 0);  // the transaction itself went through
    EXPECT_EQ(Result(), ApprovedReport());
}

struct TTcpFailureCase {
    const char* Name;
    std::function<void(FakeClientSocket&)> Arrange;
    // How many frames the fake recorded as sent before the failure.
    std::size_t SentBeforeFailure;
};

class TcpFailureTest : public FlowTest, public ::testing::WithParamInterface<TTcpFailureCase> {};

// Every TCP failure ends the same way: one caption, the same text as the last log line and in the
// box, and exit code 1.
TEST_P(TcpFailureTest, ReportedInCaptionLogAndBoxWithExitCodeOne) {
    UseTcp();
    GetParam().Arrange(p.ClientSocket1);
    Start();
    p.Loop.AdvanceTo(60000);
    const std::string text =
        W("Nelze navázat spojení s terminálem. (Host:127.0.0.1, Port:2050)"_w1250);
    EXPECT_EQ(p.Panel2.Caption(), W("Nelze navázat spojení"_w1250));
    EXPECT_EQ(Log().back(), text);
    ASSERT_EQ(p.Boxes.Shown.size(), 1u);
    EXPECT_EQ(p.Boxes.Shown[0], (TShownBox{"Chyba", text, TBoxIcon::Error, TBoxOwner::Window}));
    ExpectFailedRun();
    EXPECT_EQ(Sent().size(), GetParam().SentBeforeFailure);
    ASSERT_EQ(p.ClientSocket1.Errors.size(), 1u);
    // The run's error handler leaves the socket's error code as it came.
    EXPECT_EQ(p.ClientSocket1.Errors[0].CodeAfterHandler, p.ClientSocket1.Errors[0].CodeIn);
}

// A reset at 500 comes after the request at 0; the confirmation in the last row was due at 2000
// but sends fail from 1500, so only the request is recorded.
INSTANTIATE_TEST_SUITE_P(
    Failures, TcpFailureTest,
    ::testing::Values(TTcpFailureCase{"Refused",
                                      [](FakeClientSocket& s) {
                                          s.Outcome.Kind =
                                              FakeClientSocket::TOutcome::TKind::Refuse;
                                      },
                                      0},
                      TTcpFailureCase{"ConnectNeverCompletes",
                                      [](FakeClientSocket& s) {
                                          s.Outcome.Kind = FakeClientSocket::TOutcome::TKind::Never;
                                      },
                                      0},
                      TTcpFailureCase{"ResetAfterTheRequest",
                                      [](FakeClientSocket& s) { s.InjectError(500); }, 1},
                      // The terminal never got its confirmation: the run failed, whatever the
                      // response said.
                      TTcpFailureCase{"ConfirmationCannotBeSent",
                                      [](FakeClientSocket& s) {
                                          s.InjectRead(1000, TerminalFrame(kApprovedFields));
                                          s.FailSendsFrom(1500);
                                      },
                                      1}),
    [](const auto& info) { return std::string(info.param.Name); });

// In the fake's own test an attempt started at 1000 was reported at 22000, so the bound is 21000
// ms; at one millisecond before it nothing has been shown.
TEST_F(FlowTest, ConnectionAttemptThatNeverCompletesEndsTheRunAfterItsBound) {
    UseTcp();
    p.ClientSocket1.Outcome.Kind = FakeClientSocket::TOutcome::TKind::Never;
    Start();
    p.Loop.AdvanceTo(platform::IClientSocket::kConnectTimeoutMs - 1);
    EXPECT_TRUE(p.Boxes.Shown.empty());
    EXPECT_FALSE(p.App.Terminated());
    p.Loop.AdvanceTo(platform::IClientSocket::kConnectTimeoutMs);
    ASSERT_EQ(p.Boxes.Shown.size(), 1u);
    EXPECT_EQ(p.Panel2.Caption(), W("Nelze navázat spojení"_w1250));
    ExpectFailedRun();
    EXPECT_TRUE(Sent().empty());
}

struct TSettledCase {
    const char* Name;
    // The fields of the response, confirmed at 2000 before the link error at 3000.
    std::vector<std::string> Fields;
    bool ClosesItself;
};

class SettledOutcomeTest : public FlowTest, public ::testing::WithParamInterface<TSettledCase> {};

TEST_P(SettledOutcomeTest, LinkErrorAfterTheConfirmationIsOnlyLogged) {
    // The terminal resets the connection in the close wait, after the confirmation went out and
    // the report was written: the outcome stands, and the caller learns it from the exit code.
    UseTcp();
    const std::string response = TerminalFrame(GetParam().Fields);
    Terminal(1000, response);
    // At 3000, after the confirmation at 2000 and before the close decision at 6000.
    p.ClientSocket1.InjectError(3000);
    Start();
    p.Loop.AdvanceTo(3000);
    ASSERT_EQ(Sent().back(), (TSentBytes{2000, ExpectedConfirmation(response)}));
    ASSERT_EQ(p.ClientSocket1.Errors.size(), 1u);
    EXPECT_EQ(Log().back(),
              W("Nelze navázat spojení s terminálem. (Host:127.0.0.1, Port:2050)"_w1250));
    EXPECT_TRUE(p.Boxes.Shown.empty());
    // The caption keeps the transaction's outcome instead of the connection-failure caption.
    EXPECT_NE(p.Panel2.Caption(), W("Nelze navázat spojení"_w1250));
    EXPECT_FALSE(p.App.Terminated());

    p.Loop.AdvanceTo(6000);
    EXPECT_EQ(p.App.ExitCode(), 0);
    if (GetParam().ClosesItself) {
        EXPECT_TRUE(p.Window.Closed);
        EXPECT_EQ(Result(), ApprovedReport());
    } else {
        ExpectHeldOpen();
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SettledOutcomeTest,
                         ::testing::Values(TSettledCase{"Approved", kApprovedFields, true},
                                           TSettledCase{
                                               "Declined", {"R061", "T00", "B100"}, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TTcpChunkCase {
    const char* Name;
    std::string Waiting;
    // The first line logged after the request; the log shows exactly these bytes.
    std::optional<std::string> Passed;  // nullopt: too big, nothing read
};

class TcpChunkTest : public FlowTest, public ::testing::WithParamInterface<TTcpChunkCase> {};

// A read takes at most 4096 bytes and stops at the first zero byte; a larger amount waiting is
// left unread and logged as too big.
TEST_P(TcpChunkTest, ReadEventTakesAtMost4096BytesUpToTheFirstZero) {
    UseTcp();
    Terminal(100, GetParam().Waiting);
    Start();
    p.Loop.AdvanceTo(200);
    ASSERT_GE(Log().size(), 5u);
    // Over TCP no port-open line comes first, so the request's four lines come first in the log
    // and the read is the fifth.
    const std::string& line = Log()[4];  // after the four lines of the request
    if (GetParam().Passed) {
        EXPECT_EQ(line, W("Přijmutá data: "_w1250) + *GetParam().Passed);
        EXPECT_EQ(p.ClientSocket1.Waiting(), "");
    } else {
        EXPECT_EQ(line, "TCP data jsou prilis velka!");
        EXPECT_EQ(p.ClientSocket1.Waiting(), GetParam().Waiting);
        EXPECT_EQ(Log().size(), 5u);
    }
}

// 4096 bytes are taken whole; 4097 are left waiting and give one log line; with "ab\0cd" only "ab"
// is logged and nothing is left waiting.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TcpChunkTest,
    ::testing::Values(TTcpChunkCase{"Exactly4096", std::string(4096, 'A'), std::string(4096, 'A')},
                      TTcpChunkCase{"Over4096", std::string(4097, 'A'), std::nullopt},
                      TTcpChunkCase{"ZeroByteEndsTheText", std::string("ab\0cd", 5), "ab"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- The journal ---------------------------------------------------------------------------

class JournalFlowTest : public FlowTest {
  protected:
    // The journal goes into the test's directory, named after the fake clock's date.
    JournalFlowTest() { ini.JournalPath = dir.Dir(); }
    std::string JournalFile() const { return dir.Dir() + "vendilox-journal-20180816.jsonl"; }
    // One JSON object per line; a line that is not JSON throws from parse and fails the test.
    static std::vector<nlohmann::json> Records(const std::string& text) {
        std::vector<nlohmann::json> records;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }
    // The journal holds text as UTF-8; converting back to CP1250 gives the bytes that went over
    // the wire.
    static std::string Bytes(const nlohmann::json& text) {
        return Utf8ToCp1250(text.get<std::string>());
    }
};

// --- A port that goes away ---------------------------------------------------------------------

struct TPortFailureCase {
    const char* Name;
    std::uint64_t FailsAt;
    // When true, the response is injected at 500 so that it is answered at 1500, before the
    // failure.
    bool Answered;  // the approval came and was confirmed before the port went away
};

class PortFailureTest : public JournalFlowTest,
                        public ::testing::WithParamInterface<TPortFailureCase> {};

// A USB adapter pulled out mid-run: one log line and a journal record name the error, and the run
// ends as its timers (or its settled outcome) say; nothing comes from the closed port any more.
TEST_P(PortFailureTest, IsLoggedAndJournalledAndTheOutcomeStays) {
    // The response injected after the failure must never be read, since the port is closed by
    // then.
    const TPortFailureCase& c = GetParam();
    const std::string response = TerminalFrame(kApprovedFields);
    if (c.Answered)
        Terminal(500, response);
    p.CommPort1.InjectFailure(c.FailsAt, "The device does not recognize the command.");
    Terminal(c.FailsAt + 100, response);
    Start();
    // Late enough for the not-connected caption at 5000 and the close button 4000 later.
    p.Loop.AdvanceTo(9100);

    const std::string line =
        W("Port pro komunikaci selhal: The device does not recognize the command."_w1250);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), line), 1);
    EXPECT_FALSE(p.CommPort1.IsOpen());
    EXPECT_TRUE(p.Boxes.Shown.empty());
    if (c.Answered) {
        // The request at 0 and the confirmation at 1500; nothing is written after the failure at
        // 2000.
        EXPECT_EQ(Sent(),
                  (std::vector<TSentBytes>{{0, kRequest}, {1500, ExpectedConfirmation(response)}}));
        EXPECT_EQ(p.Panel2.Caption(), W("Transakce provedena"_w1250));
        EXPECT_TRUE(p.Window.Closed);
        EXPECT_EQ(Result(), ApprovedReport());
    } else {
        EXPECT_EQ(Sent(), (std::vector<TSentBytes>{{0, kRequest}}));
        EXPECT_EQ(p.Panel2.Caption(), W("Terminál není připojen!"_w1250));
        ExpectHeldOpen();
        EXPECT_EQ(Result(), "");
    }
    EXPECT_EQ(p.App.ExitCode(), 0);

    // Called before the journal is read back; the port failure must appear in it exactly once.
    form->EndJournal();
    std::vector<nlohmann::json> failures;
    for (const auto& record : Records(ReadFile(JournalFile()).value_or("")))
        if (record.at("event") == "port_failure")
            failures.push_back(record);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].at("port"), "COM3");
    EXPECT_EQ(failures[0].at("error"), "The device does not recognize the command.");
}

INSTANTIATE_TEST_SUITE_P(Moments, PortFailureTest,
                         ::testing::Values(TPortFailureCase{"BeforeAnyAnswer", 1000, false},
                                           TPortFailureCase{"AfterTheConfirmation", 2000, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

class JournalRunTest : public JournalFlowTest, public ::testing::WithParamInterface<TLinkCase> {};

// Both links must leave the same sequence of records; only the request's time t0 differs.
TEST_P(JournalRunTest, ApprovedRunInOrderEveryFrameBackAndNoCardNumber) {
    if (GetParam().Tcp)
        UseTcp();
    const std::uint64_t t0 = RequestAt();
    const std::string confirmation = ActivityConfirmation();
    const std::string response = TerminalFrame(kApprovedFields);
    // The response comes in three chunks, the card number cut by both borders.
    const std::size_t pan = response.find("4111111111111111");
    // A cut after "4111" and another nine digits later splits the card number into "4111",
    // "111111111" and "111".
    const std::vector<std::string> parts = {response.substr(0, pan + 4),
                                            response.substr(pan + 4, 9), response.substr(pan + 13)};
    Terminal(t0 + 300, confirmation);
    for (std::size_t i = 0; i < parts.size(); ++i)
        Terminal(t0 + 2000 + 10 * i, parts[i]);
    Start();
    p.Loop.AdvanceTo(t0 + 7100);
    ASSERT_TRUE(p.App.Terminated());
    form->EndJournal();

    const std::string file = ReadFile(JournalFile()).value_or("");
    // Neither the whole number nor a run of ten of its digits may be in the file, across the chunk
    // borders too.
    EXPECT_EQ(file.find("4111111111111111"), std::string::npos);
    EXPECT_EQ(file.find("1111111111"), std::string::npos);
    const auto records = Records(file);
    std::vector<std::string> events;
    for (const auto& r : records)
        events.push_back(r.at("event"));
    // The confirmation and the three parts give four received records, between the request's sent
    // record and the response record.
    ASSERT_EQ(events, (std::vector<std::string>{"start", "sent", "received", "received", "received",
                                                "received", "response", "sent", "report", "end"}));
    EXPECT_EQ(records[0].at("request").at("Amount"), "100");
    EXPECT_EQ(records[0].at("link").at("type"), GetParam().Tcp ? "tcp" : "serial");
    // The frames sent, byte for byte and in order.
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Bytes(records[1].at("frame")), Sent()[0].Bytes);
    EXPECT_EQ(Bytes(records[7].at("frame")), Sent()[1].Bytes);
    // The chunks as they came, each at its time, the card number's middle masked.
    std::string received;
    for (std::size_t i = 2; i < 6; ++i)
        received += Bytes(records[i].at("chunk"));
    // Masked across the chunk borders: the chunks joined equal the masking of everything received.
    EXPECT_EQ(received, MaskCardNumbers(confirmation + response));
    // The middle chunk holds the number's digits 5 to 13; digits 5 and 6 are among the first six
    // kept, 7 to 12 are masked, and 13 is the first of the last four kept, so "11******1".
    EXPECT_EQ(Bytes(records[4].at("chunk")), "11******1");
    const std::uint64_t at = t0 + 2010;
    // Over serial t0 is 0, so the second part arrives at 2010 ms, which gives 14:30:07.010; the
    // "0" is added because 10 has fewer than three digits.
    EXPECT_EQ(records[4].at("ts"), "2018-08-16T14:30:0" + std::to_string(5 + at / 1000) + "." +
                                       std::string(at % 1000 < 100 ? "0" : "") +
                                       std::to_string(at % 1000));
    const auto& r = records[6];
    EXPECT_EQ(Bytes(r.at("frame")), MaskCardNumbers(response));
    EXPECT_EQ(r.at("crc").at("matches"), true);
    EXPECT_EQ(r.at("accepted"), true);
    // The parsed result keeps the first six and the last four digits of the card number.
    EXPECT_EQ(r.at("result").at("CardNumber"), "411111******1111");
    EXPECT_EQ(r.at("result").at("AuthorizationCode"), "12345678");
    EXPECT_EQ(records[8].at("written"), true);
    EXPECT_EQ(records[9].at("exit_code"), 0);
    EXPECT_EQ(records[9].at("status"), "Transakce provedena");
    EXPECT_EQ(records[9].at("colour"), "blue");
}

INSTANTIATE_TEST_SUITE_P(Links, JournalRunTest,
                         ::testing::Values(TLinkCase{"Serial", false}, TLinkCase{"Tcp", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TWriteAheadCase {
    const char* Name;
    bool WrongCrc;
};

class JournalWriteAheadTest : public JournalFlowTest,
                              public ::testing::WithParamInterface<TWriteAheadCase> {};

// What a program stopped at the moment it hands its answer to the link leaves behind.
TEST_P(JournalWriteAheadTest, ResponseIsInTheFileBeforeTheAnswerGoesOut) {
    // With checking on, a wrong checksum makes the answer a rejection, so both kinds of answer can
    // be checked.
    ini.CrcCheck = true;
    const std::string response =
        TerminalFrame(kApprovedFields, GetParam().WrongCrc ? WithCrc("0000") : THeader{});
    std::optional<std::string> atAnswer;
    // Reads the journal at the first write that is not the request, before the fake records that
    // write.
    p.CommPort1.OnWrite = [&](std::string_view bytes) {
        if (bytes != kRequest && !atAnswer)
            atAnswer = ReadFile(JournalFile());
    };
    Terminal(500, response);
    Start();
    // The response comes at 500 and the answer goes at 1500 after the one-second wait.
    p.Loop.AdvanceTo(1600);

    ASSERT_EQ(Sent().size(), 2u);
    ASSERT_TRUE(atAnswer.has_value());
    const auto records = Records(*atAnswer);
    ASSERT_FALSE(records.empty());
    const auto& last = records.back();
    EXPECT_EQ(last.at("event"), "response");
    EXPECT_EQ(last.at("crc").at("matches"), !GetParam().WrongCrc);
    EXPECT_EQ(last.at("accepted"), !GetParam().WrongCrc);
    EXPECT_EQ(Bytes(last.at("frame")), MaskCardNumbers(response));
}

INSTANTIATE_TEST_SUITE_P(Answers, JournalWriteAheadTest,
                         ::testing::Values(TWriteAheadCase{"Confirmation", false},
                                           TWriteAheadCase{"ChecksumError", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TFloodCase {
    const char* Name;
    bool Journal;
    char Tag;  // of the field that the digits follow
};

class JournalFloodTest : public JournalFlowTest,
                         public ::testing::WithParamInterface<TFloodCase> {};

// After an activity confirmation the terminal sends one field of 4 MB of digits in 4000-byte
// chunks, then its approval. The journal's masking keeps no more than a few bytes back and looks
// at each byte once, so reading keeps up and the approval counts as without a journal; each
// chunk's record is in the file by the time the next one arrives.
TEST_P(JournalFloodTest, SameOutcomeWithTheJournalOnAndOff) {
    // 4000-byte chunks stay under the 4096-byte read limit, so no chunk is refused as too big.
    constexpr std::size_t kChunk = 4000;
    constexpr std::size_t kChunks = 1000;
    if (!GetParam().Journal)
        ini.JournalPath = "";  // a Path key without a value turns it off
    UseTcp();
    const std::uint64_t t0 = RequestAt();
    const std::string response = TerminalFrame(kApprovedFields);
    std::string digits;
    for (std::size_t i = 0; i < kChunk; ++i)
        digits.push_back(static_cast<char>('0' + (i * 7 + 3) % 10));
    Terminal(t0 + 300, ActivityConfirmation());
    // Opens a field under the row's tag letter, which all the digits follow.
    Terminal(t0 + 400, std::string(1, FS) + GetParam().Tag);
    for (std::size_t i = 0; i < kChunks; ++i)
        Terminal(t0 + 500 + i, digits);
    Terminal(t0 + 2000, response);
    Start();

    // At t0+1000 chunks 0 to 500 have arrived; at least all but the last one or two of them must
    // already be recorded.
    p.Loop.AdvanceTo(t0 + 500 + kChunks / 2);
    if (GetParam().Journal) {
        const auto records = Records(ReadFile(JournalFile()).value_or(""));
        const auto chunks = std::count_if(records.begin(), records.end(), [](const auto& r) {
            return r.at("event") == "received";
        });
        // The confirmation, the field's start and all digit chunks but the last one or two.
        EXPECT_GE(chunks, static_cast<std::ptrdiff_t>(2 + kChunks / 2 - 1));
    }
    p.Loop.AdvanceTo(t0 + 7100);

    // The field without a frame around it was a message not known, which holds the window open.
    EXPECT_EQ(p.App.ExitCode(), 0);
    EXPECT_EQ(Result(), ApprovedReport());
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1].Bytes, ExpectedConfirmation(response));
    EXPECT_EQ(p.Panel2.Caption(), W(StatusApproved()));
    // No chunk was too large, so every byte was read as it came.
    EXPECT_FALSE(LogHas("TCP data jsou prilis velka!"));
    if (GetParam().Journal) {
        form->EndJournal();
        const auto records = Records(ReadFile(JournalFile()).value_or(""));
        std::string received;
        for (const auto& r : records) {
            if (r.at("event") == "received")
                received += Bytes(r.at("chunk"));
        }
        std::string all = ActivityConfirmation() + FS + GetParam().Tag;
        for (std::size_t i = 0; i < kChunks; ++i)
            all += digits;
        // EXPECT_TRUE keeps a failure from printing both strings, each over four million bytes.
        EXPECT_TRUE(received == MaskCardNumbers(all + response)) << "the chunks, masked";
        EXPECT_EQ(records.back().at("status"), "Transakce provedena");
    }
}

INSTANTIATE_TEST_SUITE_P(Traffic, JournalFloodTest,
                         ::testing::Values(TFloodCase{"JournalOff", false, 'P'},
                                           TFloodCase{"JournalOn", true, 'P'},
                                           TFloodCase{"JournalOnOtherField", true, 'X'}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRequestAheadCase {
    const char* Name;
    bool Tcp;
    // The link refuses the request; its sent record must still be in the file before that.
    bool SendFails;
};

class JournalRequestAheadTest : public JournalFlowTest,
                                public ::testing::WithParamInterface<TRequestAheadCase> {};

// The request's record is in the file when the link takes the request, so a journal without it
// means nothing went out; a send that then fails is a record of its own.
TEST_P(JournalRequestAheadTest, RequestIsInTheFileBeforeTheLinkHasIt) {
    const TRequestAheadCase& c = GetParam();
    std::optional<std::string> atRequest;
    // Records the journal only at the first send, which is the request's.
    auto look = [&](std::string_view) {
        if (!atRequest)
            atRequest = ReadFile(JournalFile());
    };
    if (c.Tcp) {
        UseTcp();
        p.ClientSocket1.OnSend = look;
        // From time 0, so the request itself fails.
        if (c.SendFails)
            p.ClientSocket1.FailSendsFrom(0);
    } else {
        p.CommPort1.OnWrite = look;
        if (c.SendFails)
            p.CommPort1.WriteError = "port gone";
    }
    Start();
    p.Loop.AdvanceTo(RequestAt() + 100);
    form->EndJournal();

    ASSERT_TRUE(atRequest.has_value());
    const auto before = Records(*atRequest);
    // The start record and the request's record, nothing after.
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[1].at("event"), "sent");
    EXPECT_EQ(Bytes(before[1].at("frame")), kRequest);
    // When the link takes the request the record cannot yet know whether the send fails, so it
    // carries no error.
    EXPECT_FALSE(before[1].contains("error"));

    const auto records = Records(ReadFile(JournalFile()).value_or(""));
    ASSERT_GE(records.size(), 3u);
    // A failed send adds a record of its own right after; otherwise the journal's end follows.
    EXPECT_EQ(records[2].at("event"), c.SendFails ? "send_failed" : "end");
}

INSTANTIATE_TEST_SUITE_P(Links, JournalRequestAheadTest,
                         ::testing::Values(TRequestAheadCase{"Serial", false, false},
                                           TRequestAheadCase{"SerialWriteFails", false, true},
                                           TRequestAheadCase{"Tcp", true, false},
                                           TRequestAheadCase{"TcpSendFails", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TJournalPlaceCase {
    const char* Name;
    // The value of the Path key, '%' standing for the test's directory; unset: no Path key.
    std::optional<std::string> Path;
    // The journal cannot be opened there; the log says so once, and nothing else changes.
    bool Fails;
    const char* File;  // the journal the run leaves, within the test's directory; null: none
};

class JournalPlaceTest : public FlowTest,
                         public ::testing::WithParamInterface<TJournalPlaceCase> {};

// The caller's contract is the result file and the exit code: a journal, written or not, changes
// neither, nor anything on the wire.
TEST_P(JournalPlaceTest, RunIsTheSameWithOrWithoutAJournal) {
    const TJournalPlaceCase& c = GetParam();
    // A plain file that the last row names as a journal folder.
    WriteFile(dir.Dir() + "plain", "");
    if (c.Path) {
        std::string path = *c.Path;
        // Only a leading '%' is replaced; the empty path of the row that turns the journal off
        // stays empty.
        if (!path.empty() && path[0] == '%')
            path.replace(0, 1, dir.Dir());
        ini.JournalPath = path;
    }
    const std::string response = TerminalFrame(kApprovedFields);
    Terminal(500, response);
    Start();
    // The response at 500, its confirmation at 1500 and the close at 5500 all fall before 5600.
    p.Loop.AdvanceTo(5600);

    EXPECT_TRUE(p.Window.Closed);
    EXPECT_EQ(p.App.ExitCode(), 0);
    EXPECT_EQ(Result(), ApprovedReport());
    EXPECT_EQ(Sent(),
              (std::vector<TSentBytes>{{0, kRequest}, {1500, ExpectedConfirmation(response)}}));
    // The path as the settings give it, followed by the journal's file name.
    const std::string told = W("Deník transakcí nelze otevřít: "_w1250) +
                             ini.JournalPath.value_or("") + "vendilox-journal-20180816.jsonl";
    EXPECT_EQ(std::count(Log().begin(), Log().end(), told), c.Fails ? 1 : 0);
    // Twelve lines for a serial run with no activity confirmation, and one more when the journal
    // cannot be opened.
    EXPECT_EQ(Log().size(), 12u + (c.Fails ? 1 : 0));
    form->EndJournal();
    // Ending a journal that never opened does not report it again.
    EXPECT_EQ(std::count(Log().begin(), Log().end(), told), c.Fails ? 1 : 0);

    // Compared in the system's own spelling of paths: Windows writes its separators either way.
    std::vector<std::string> journals;
    // Searches the whole test directory, so a journal left in any subfolder is found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Dir())) {
        if (entry.path().filename().string().rfind("vendilox-journal-", 0) == 0)
            journals.push_back(entry.path().lexically_normal().string());
    }
    std::vector<std::string> expected;
    if (c.File)
        expected.push_back(std::filesystem::path(dir.Dir() + c.File).lexically_normal().string());
    EXPECT_EQ(journals, expected);
}

// By default the journal goes into a "journal" folder beside the program; a missing last folder is
// made, but a missing parent or a file in a folder's place makes the journal fail without changing
// the run.
INSTANTIATE_TEST_SUITE_P(
    Places, JournalPlaceTest,
    ::testing::Values(TJournalPlaceCase{"BesideTheProgram", std::nullopt, false,
                                        "journal/vendilox-journal-20180816.jsonl"},
                      TJournalPlaceCase{"TurnedOff", "", false, nullptr},
                      TJournalPlaceCase{"Moved", "%", false, "vendilox-journal-20180816.jsonl"},
                      TJournalPlaceCase{"MissingFolderIsMade", "%missing/", false,
                                        "missing/vendilox-journal-20180816.jsonl"},
                      TJournalPlaceCase{"MissingParent", "%missing/deeper/", true, nullptr},
                      TJournalPlaceCase{"FileInPlaceOfTheDirectory", "%plain/", true, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vendilox
