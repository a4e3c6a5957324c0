/*
 * Tests the command-line checks that fill a TTransactionRequest, and the splitting of a Windows
 * command line into parameters. A fixture connects ReadCommandLine to a fake message box,
 * application and status caption, so each test can see which boxes were shown, the exit code, end
 * requests and titles. Refused cases expect one task-modal information box with a Windows-1250
 * message, exit code 1 and one end request. Accepted cases expect the filled fields, an
 * eight-space terminal id and one title. Several cases break more than one rule, and so fix the
 * order in which the checks run.
 */
#include "control/CommandLine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/command_line.hpp"
#include "platform/fake/fake_ui.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/text.hpp"

namespace vendilox {
namespace {

using platform::ParamsFromArgv;
using platform::SplitWindowsCommandLine;
using platform::TBoxIcon;
using platform::TBoxOwner;
using Params = std::vector<std::string>;

// Google Test builds a new fixture for each test, so every test starts with no box shown, exit
// code 0, nothing terminated and no title.
class CommandLineFixture {
  protected:
    bool Read(const Params& params) {
        return ReadCommandLine(params, request, boxes, app, caption);
    }

    platform::fake::FakeMessageBox boxes;
    // Members are built in declaration order, so boxes exists before app is given it.
    platform::fake::FakeApplication app{boxes};
    platform::fake::FakeStatusCaption caption;
    TTransactionRequest request;
};

// --- Refused command lines -------------------------------------------------------------------

struct TRefusedCase {
    // Becomes the test's name through the lambda at the end of the instantiation.
    const char* Name;
    Params Args;
    // The expected box text, compared byte for byte.
    std::string_view Message;
};

class CommandLineRefusedTest : public CommandLineFixture,
                               public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(CommandLineRefusedTest, ShowsOneBoxThenEndsWithExitCode1) {
    const TRefusedCase& c = GetParam();
    // The exit code and the end request come only after the user has closed the box.
    int exitCodeWhileOpen = -1;
    bool terminatedWhileOpen = true;
    // Runs while the box is shown, capturing the application's state before the user could close
    // it.
    boxes.OnShow = [&](const platform::fake::TShownBox&) {
        exitCodeWhileOpen = app.ExitCode();
        terminatedWhileOpen = app.Terminated();
    };

    EXPECT_FALSE(Read(c.Args));

    // ASSERT stops the test here, so Shown[0] below is read only when it exists.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0],
              (platform::fake::TShownBox{std::string("Chybné údaje"_w1250), std::string(c.Message),
                                         TBoxIcon::Information, TBoxOwner::TaskModal}));
    // Still 0 and not terminated while the box was open: the end follows the box.
    EXPECT_EQ(exitCodeWhileOpen, 0);
    EXPECT_FALSE(terminatedWhileOpen);
    EXPECT_EQ(app.ExitCode(), 1);
    // Exactly one end request, not one per failed rule.
    EXPECT_EQ(app.TerminateCalls, 1);
    EXPECT_TRUE(caption.History.empty()) << "no title after a failed check";
}

// Converted at compile time, so the expectations are the same Windows-1250 bytes the program
// shows.
const std::string_view kCount = "Špatný počet parametrů!"_w1250;
const std::string_view kType = "Špatný typ transakce.Povolené hodnoty jsou 0,4,10,60."_w1250;
const std::string_view kAmount = "Maximální délka částky je 18 znaků!"_w1250;
const std::string_view kAuth = "Délka autorizačního kódu musí být 8 znaků!"_w1250;
const std::string_view kInvoice = "Číslo faktury musí být dlouhé max. 16 znaků!"_w1250;

const std::string_view kControl = "Parametry obsahují nepovolené znaky!"_w1250;

// Lengths at the limits and one past them: 18 for the amount, 16 for the invoice.
const std::string k18(18, '1'), k19(19, '1'), k16(16, 'F'), k17(17, 'F');

// Several cases break two rules at once to fix the check order: type, then amount length, then
// authorisation code length, then invoice length, and only then control bytes. The authorisation
// code is length-checked even for closing. Control bytes are refused in every parameter, including
// a fourth or fifth that is otherwise ignored. Each SUB stands for one character, so nine of them
// fail the length check first.
INSTANTIATE_TEST_SUITE_P(
    Checks, CommandLineRefusedTest,
    ::testing::Values(
        TRefusedCase{"NoParameters", {}, kCount}, TRefusedCase{"OneParameter", {"0"}, kCount},
        TRefusedCase{"TwoParameters", {"0", "100"}, kCount},
        TRefusedCase{"TypeFive", {"5", "100", "12345678"}, kType},
        TRefusedCase{"NegativeType", {"-4", "100", "12345678"}, kType},
        TRefusedCase{"WrongTypeBeforeLongAmount", {"5", k19, "1", k17}, kType},
        TRefusedCase{"Amount19", {"0", k19, "12345678"}, kAmount},
        TRefusedCase{"LongAmountBeforeShortAuthCode", {"0", k19, "1", k17}, kAmount},
        TRefusedCase{"AuthCode7", {"0", "100", "1234567"}, kAuth},
        TRefusedCase{"AuthCode9ForClosing", {"60", "100", "123456789"}, kAuth},
        TRefusedCase{"ShortAuthCodeBeforeLongInvoice", {"0", "100", "1", k17}, kAuth},
        TRefusedCase{"Invoice17", {"0", "100", "12345678", k17}, kInvoice},
        // Bytes that would add a field to the request or end its frame early.
        TRefusedCase{"InvoiceWithFieldSeparator",
                     {"0", "100", "12345678",
                      "X\x1C"
                      "B1"},
                     kControl},
        TRefusedCase{"RefundCodeWithFieldSeparator",
                     {"10", "100",
                      "12\x1C"
                      "B9999"},
                     kControl},
        TRefusedCase{"AmountWithEtx", {"0", "1\x03", "12345678"}, kControl},
        TRefusedCase{"AmountWithTab", {"0", "1\t0", "12345678"}, kControl},
        TRefusedCase{"AuthCodeWithDel", {"0", "100", "1234567\x7F"}, kControl},
        TRefusedCase{"InvoiceWithLineFeed", {"0", "100", "12345678", "A\nB"}, kControl},
        TRefusedCase{
            "LongInvoiceBeforeControlByte", {"0", "100", "12345678", k17 + "\x1C"}, kInvoice},
        // In the type, and in the parameters after a fourth that are otherwise ignored.
        TRefusedCase{"TypeWithFieldSeparator", {"0\x1C", "100", "12345678"}, kControl},
        TRefusedCase{
            "UnreadFourthWithFieldSeparator", {"0", "1", "12345678", "X\x1C", "x"}, kControl},
        TRefusedCase{"UnreadFifthWithEtx", {"0", "1", "12345678", "INV", "\x03"}, kControl},
        // Characters that Windows-1250 cannot hold came as SUB, one for each character.
        TRefusedCase{
            "CodeThatTheCodePageCannotHold", {"10", "100", std::string(8, '\x1A')}, kControl},
        TRefusedCase{
            "InvoiceThatTheCodePageCannotHold", {"0", "100", "12345678", "a\x1A"}, kControl},
        TRefusedCase{
            "NineForeignCharactersAreALongCode", {"10", "100", std::string(9, '\x1A')}, kAuth}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Accepted command lines ------------------------------------------------------------------

struct TAcceptedCase {
    const char* Name;
    Params Args;
    // The type number StrToInt is expected to yield from the first parameter.
    std::int32_t Type;
    std::string Amount;
    std::string AuthCode;
    std::string Invoice;
    // The one status caption the accepted command line is expected to set.
    std::string_view Title;
};

class CommandLineAcceptedTest : public CommandLineFixture,
                                public ::testing::TestWithParam<TAcceptedCase> {};

TEST_P(CommandLineAcceptedTest, FillsTheRequestAndShowsTheTitle) {
    const TAcceptedCase& c = GetParam();
    EXPECT_TRUE(Read(c.Args));

    EXPECT_EQ(request.TransactionType, c.Type);
    EXPECT_EQ(request.Amount, c.Amount);
    EXPECT_EQ(request.AuthCode, c.AuthCode);
    EXPECT_EQ(request.InvoiceNumber, c.Invoice);
    // The terminal id is always eight spaces, whatever the parameters.
    EXPECT_EQ(request.TerminalId, "        ");
    // Exactly one title, the one for the type.
    EXPECT_EQ(caption.History, std::vector<std::string>{std::string(c.Title)});
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_FALSE(app.Terminated());
}

const std::string_view kPurchase = "Nákup na terminálu"_w1250;

// A fifth parameter makes the fourth neither stored nor length-checked. The amount is copied as
// given even when it is not a number ("abc"), since judging it is left to the request builder. The
// type follows StrToInt's rules, so a leading blank or a plus sign is accepted.
INSTANTIATE_TEST_SUITE_P(
    Checks, CommandLineAcceptedTest,
    ::testing::Values(
        TAcceptedCase{"PurchaseWithoutInvoice",
                      {"0", "12345", "12345678"},
                      0,
                      "12345",
                      "12345678",
                      "",
                      kPurchase},
        TAcceptedCase{"Invoice16", {"0", "1", "12345678", k16}, 0, "1", "12345678", k16, kPurchase},
        TAcceptedCase{"FiveParametersIgnoreTheInvoice",
                      {"0", "1", "12345678", "INV1", "x"},
                      0,
                      "1",
                      "12345678",
                      "",
                      kPurchase},
        TAcceptedCase{"FiveParametersDoNotCheckTheFourth",
                      {"0", "1", "12345678", k17, "x"},
                      0,
                      "1",
                      "12345678",
                      "",
                      kPurchase},
        TAcceptedCase{
            "Amount18", {"4", k18, "12345678"}, 4, k18, "12345678", "", "Storno platby"_w1250},
        TAcceptedCase{
            "AmountIsNotJudgedHere", {"0", "abc", "12345678"}, 0, "abc", "12345678", "", kPurchase},
        TAcceptedCase{"Refund",
                      {"10", "250", "ABCDEFGH"},
                      10,
                      "250",
                      "ABCDEFGH",
                      "",
                      "Návrat transakce"_w1250},
        TAcceptedCase{"Closing",
                      {"60", "0", "00000000"},
                      60,
                      "0",
                      "00000000",
                      "",
                      "Uzávěrka terminálu"_w1250},
        TAcceptedCase{"TypeWithLeadingBlank",
                      {" 60", "0", "00000000"},
                      60,
                      "0",
                      "00000000",
                      "",
                      "Uzávěrka terminálu"_w1250},
        TAcceptedCase{"TypeWithPlusSign",
                      {"+4", "1", "12345678"},
                      4,
                      "1",
                      "12345678",
                      "",
                      "Storno platby"_w1250}),
    [](const auto& info) { return std::string(info.param.Name); });

class CommandLineTypeTest : public CommandLineFixture, public ::testing::Test {};

TEST_F(CommandLineTypeTest, TypeThatIsNoIntegerRaisesConversionError) {
    // A trailing blank and an empty text both fail StrToInt, unlike the leading blank accepted
    // above.
    for (const std::string type : {"abc", "60 ", ""}) {
        SCOPED_TRACE("type '" + type + "'");
        try {
            // Read must throw. Reaching the next line means it returned instead.
            Read({type, "100", "12345678"});
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            // Checks the exact message, since callers already know its wording.
            EXPECT_EQ(std::string(e.what()), "'" + type + "' is not a valid integer value");
        }
    }
    // The error is the caller's to report; nothing was shown and no end was requested here.
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_FALSE(app.Terminated());
    EXPECT_TRUE(caption.History.empty());
}

// --- Splitting the command line --------------------------------------------------------------

struct TSplitCase {
    // The raw command line, program name included.
    const char* Name;
    std::string CommandLine;
    Params Expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheParameters) {
    // The split keeps the program name as the first element, unlike ParamsFromArgv.
    EXPECT_EQ(SplitWindowsCommandLine(GetParam().CommandLine), GetParam().Expected);
}

// Empty quoted arguments vanish rather than shifting later parameters. Quotes toggle anywhere
// inside a word, an unclosed quote runs to the end, backslashes stay as typed, and a NUL byte ends
// the command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        TSplitCase{"Plain", "prog.exe 0 100 12345678", {"prog.exe", "0", "100", "12345678"}},
        TSplitCase{"QuotedProgramName",
                   "\"C:\\Program Files\\POS\\vendilox_ecr.exe\" 10 250",
                   {"C:\\Program Files\\POS\\vendilox_ecr.exe", "10", "250"}},
        TSplitCase{"EmptyQuotedSkipped", "p 0 \"\" 12345678", {"p", "0", "12345678"}},
        TSplitCase{"EmptyQuotedFourthIsAbsent", "p 0 1 12345678 \"\"", {"p", "0", "1", "12345678"}},
        TSplitCase{"EmptyQuotesBeforeText", "p \"\"x", {"p", "x"}},
        TSplitCase{"TabsAndRepeatedBlanks", "  p\t\t0 \t 1  ", {"p", "0", "1"}},
        TSplitCase{"ControlCodesStayInTheParameter",
                   "p\x01"
                   "a\x0B"
                   "b\x1F"
                   "c\x7F"
                   "d",
                   {"p\x01"
                    "a\x0B"
                    "b\x1F"
                    "c\x7F"
                    "d"}},
        TSplitCase{"FieldSeparatorDoesNotShiftTheParameters",
                   "p 0 12345 ABCDEFGH X\x1C"
                   "B1",
                   {"p", "0", "12345", "ABCDEFGH",
                    "X\x1C"
                    "B1"}},
        TSplitCase{"HighBytesBelongToTheParameter", "p \xE8\xEDslo", {"p", "\xE8\xEDslo"}},
        TSplitCase{"QuotedBlankKept", "p \" 60\"", {"p", " 60"}},
        TSplitCase{"QuotesInsideAWord", "p ab\"c d\"e", {"p", "abc de"}},
        TSplitCase{"AdjoiningQuotedStretches", "p \"a\"\"b\"", {"p", "ab"}},
        TSplitCase{"UnclosedQuoteRunsToTheEnd", "p \"a b", {"p", "a b"}},
        TSplitCase{"LoneQuoteAtTheEnd", "p a \"", {"p", "a"}}, TSplitCase{"Empty", "", {}},
        TSplitCase{"NulEndsTheCommandLine", std::string("p a\0b c", 7), {"p", "a"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SplitCommandLine, OnlyBlankAndTabSeparate) {
    // Codes 1 to 32: only blank (32) and tab (9) split. Every other control code stays inside the
    // single parameter.
    for (int code = 1; code <= 32; ++code) {
        SCOPED_TRACE(code);
        std::string commandLine = "p";
        commandLine += static_cast<char>(code);
        commandLine += "x";
        const Params expected =
            code == ' ' || code == '\t' ? Params{"p", "x"} : Params{commandLine};
        EXPECT_EQ(SplitWindowsCommandLine(commandLine), expected);
    }
}

TEST(ParamsFromArgv, DropsTheProgramNameAndEmptyArguments) {
    // A null entry ends the list as in a real argv. The count of 6 covers the entries before it.
    const char* argv[] = {"vendilox_ecr", "0", "", "100", "12345678", "", nullptr};
    // The program name and both empty strings are dropped.
    EXPECT_EQ(ParamsFromArgv(6, argv), (Params{"0", "100", "12345678"}));
    // A count of 1 holds only the program name, so no parameters remain.
    EXPECT_TRUE(ParamsFromArgv(1, argv).empty());
}

}  // namespace
}  // namespace vendilox
