// One card operation per run, the same cases for the Linux program and for the Windows program
// under Wine: over TCP or the serial port, with every way the terminal may answer, every
// transaction type, and the failures that end a run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace vendilox::e2e {
namespace {

struct Case {
    const char* name;
    On on = On::Both;
    Link link = Link::Tcp;
    std::vector<std::string> scenario{};  // the simulator's options besides its link
    std::vector<std::string> params = kPurchase;
    int timeoutS = 120;
    bool crcCheck = false;

    // The status captions in order ("status: " left off; a caption set again in a row counts
    // once); the last one is the outcome.
    std::vector<std::string> statuses{};
    // The message boxes in order ("box: " left off); "{port}" stands for the TCP port.
    std::vector<std::string> boxes{};
    Ending ending = Ending::ClosesItself;
    int exitCode = 0;
    Contact contact = Contact::Request;
    std::string body = kPurchaseBody;               // the request body the terminal must get
    std::map<std::string, std::string> terminal{};  // fields of the simulator's transaction line
    std::vector<std::string> logs{};  // log lines the run must have written; "{port}" as above
    // Beginnings of log lines the run must have written once each (the system's text follows).
    std::vector<std::string> logOnceStarting{};
    std::optional<Report> report{};  // none: the result file stays empty
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Transaction : public EndToEnd, public testing::WithParamInterface<Case> {};

TEST_P(Transaction, Runs) {
    const Case& c = GetParam();
    Settings settings{.tcp = c.link == Link::Tcp || c.link == Link::TcpNoListener,
                      .timeoutS = c.timeoutS,
                      .crcCheck = c.crcCheck};
    switch (c.link) {
        case Link::Tcp: {
            const std::string port = StartSimulator(c.link, c.scenario);
            ASSERT_FALSE(port.empty());
            settings.tcpPort = std::stoi(port);
            break;
        }
        case Link::Serial:
            settings.serialPort = StartSimulator(c.link, c.scenario);
            ASSERT_FALSE(settings.serialPort.empty());
            break;
        case Link::TcpNoListener:
            settings.tcpPort = UnusedLoopbackPort();
            break;
        case Link::MissingSerialPort:
            settings.serialPort = "/dev/does-not-exist";
            break;
    }
    Install(Run(), settings);

    const std::string startedAt = LocalStamp();
    program_ = Start(Run(), c.params);

    Clock::time_point outcome = Clock::now();
    if (c.ending != Ending::EndsAtOnce) {
        ASSERT_FALSE(c.statuses.empty());
        const auto at = WaitForStatus(c.statuses.back());
        ASSERT_TRUE(at) << "no outcome \"" << c.statuses.back() << "\"";
        outcome = *at;
    }
    Finish(c.ending, outcome);
    ASSERT_TRUE(Ended(*program_));

    EXPECT_EQ(program_->ExitCode(), c.exitCode);
    ExpectNoSanitizerReport(*program_);
    EXPECT_EQ(Lines(*program_, "status", true), c.statuses);
    auto withPort = [&](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            if (const auto at = line.find("{port}"); at != std::string::npos)
                line.replace(at, 6, std::to_string(settings.tcpPort));
        }
        return lines;
    };
    EXPECT_EQ(Lines(*program_, "box"), withPort(c.boxes));
    const std::vector<std::string> logged = Lines(*program_, "log");
    for (const std::string& line : withPort(c.logs)) {
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end())
            << "not logged: " << line;
    }
    for (const std::string& start : c.logOnceStarting) {
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const std::string& line) { return line.rfind(start, 0) == 0; }),
                  1)
            << "not logged once: " << start << "...";
    }

    std::map<std::string, std::string> seen;
    if (sim_) {
        seen = SimulatorOutcome(c.contact);
        if (c.contact == Contact::Request && !seen.empty())
            CheckRequest(seen, c.body, startedAt);
        if (c.contact == Contact::ConnectionOnly && !seen.empty()) {
            EXPECT_EQ(seen.at("request"), "none") << "something was sent";
        }
        if (!seen.empty())
            CheckTerminalSaw(seen, c.terminal);
    }
    CheckResultFile(Run(), c.report, seen);
}

// A final response whose header checksum is wrong, fed to the program as the simulator's
// "garbage": the terminal never repeats it.
const std::string kBadCrcHeader =
    "B001" + std::string(kTerminalId) + "180816143005" + "0001" + "0009" + "0000";
const std::string kBadCrcResponse =
    std::string(1, STX) + kBadCrcHeader + FS + "R000" + FS + "T00" + ETX;
const std::string kRejectOfBadCrc = std::string(1, STX) + kBadCrcHeader + FS + "R106" + ETX;

// A final response with an empty field, which cannot be taken apart.
const std::string kEmptyFieldResponse = std::string(1, STX) + "B001" + std::string(kTerminalId) +
                                        "180816143005" + "0001" + "000A" + "0000" + FS + "R000" +
                                        FS + FS + "T00" + ETX;

const Report kApprovedPurchase = ApprovedPurchase();

Report Void() {
    Report r = kApprovedPurchase;
    r.typeCode = "04";
    r.typeName = "storno platby";
    return r;
}

// A closing carries no card and no amount: the amount is the one the caller passed.
Report Closing() {
    return Report{"000", "Transakce provedena", "60", "uzávěrka terminálu", "", "", "", "", "100",
                  "1,00"};
}

const std::string kForbidden = "Chybné údaje: Parametry obsahují nepovolené znaky!";

const Case kCases[] = {
    // Every way the terminal may answer, over TCP.
    {.name = "TcpApprove",
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal =
         {{"link", "tcp"}, {"answer", "approve"}, {"confirmations", "1"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    // The last confirmation and the response in one read: both are taken, in order.
    {.name = "TcpConfirmationAndResponseInOneChunk",
     .scenario = {"--scenario", "together"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"answer", "approve"}, {"confirmations", "1"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    // A response code that is no number is no approval, however it reads.
    {.name = "TcpCodeNotANumber",
     .scenario = {"--scenario", "code:0x6"},
     .statuses = {kBuying, "red Nezpracováno"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "code"}, {"code", "0x6"}, {"reply", "confirm"}},
     .report = DeclinedPurchase("0x6", "Nezpracováno")},
    // A reset in the close wait, after the confirmation: logged, and the approval stands. Wine
    // hands the Windows program the reset as an orderly close, which it has no line for.
    {.name = "TcpResetAfterTheConfirmation",
     .on = On::LinuxOnly,
     .scenario = {"--scenario", "reset"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"answer", "approve"}, {"reply", "confirm"}, {"end", "reset"}},
     .logs = {"Nelze navázat spojení s terminálem. (Host:127.0.0.1, Port:{port})"},
     .report = kApprovedPurchase},
    {.name = "TcpDeclineDefaultCode",
     .scenario = {"--scenario", "decline"},
     .statuses = {kBuying, "red Zrušeno zákazníkem"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "decline"}, {"code", "061"}, {"reply", "confirm"}},
     .report = DeclinedPurchase("061", "Zrušeno zákazníkem")},
    {.name = "TcpDeclineLongestStatus",
     .scenario = {"--scenario", "decline:53"},
     .statuses = {kBuying, "red Server připojen-chybný požadavek"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "decline"}, {"code", "053"}, {"reply", "confirm"}},
     .report = DeclinedPurchase("053", "Server připojen-chybný požadavek")},
    {.name = "TcpCrcErrorOnceRejectedThenAccepted",
     .scenario = {"--scenario", "crc-error-once"},
     .crcCheck = true,
     .statuses = {kBuying, "red Chyba CRC", "blue Transakce provedena"},
     .terminal = {{"answer", "bad-crc+approve"}, {"first_reply", "reject"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    {.name = "TcpWrongCrcAcceptedWithoutCheck",
     .scenario = {"--scenario", "crc-error-once"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"answer", "bad-crc"}, {"first_reply", "confirm"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    {.name = "TcpCrcErrorNeverRepeated",
     .scenario = {"--scenario", "garbage:" + Hex(kBadCrcResponse)},
     .timeoutS = 2,
     .crcCheck = true,
     .statuses = {kBuying, "red Chyba CRC", "red Terminál neodpovídá!"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "garbage"},
                  {"reply", "unexpected"},
                  {"reply_bytes", kRejectOfBadCrc}}},
    {.name = "TcpSilent",
     .scenario = {"--scenario", "silent"},
     .statuses = {kBuying, "blue Terminál není připojen!"},
     .ending = Ending::HeldOpen,
     .terminal =
         {{"confirmations", "0"}, {"answer", "none"}, {"reply", "none"}, {"end", "closed"}}},
    {.name = "TcpConfirmOnly",
     .scenario = {"--scenario", "confirm-only", "--confirm-interval", "500"},
     .timeoutS = 2,
     .statuses = {kBuying, "blue Terminál neodpovídá!"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "none"}, {"reply", "none"}, {"end", "closed"}}},
    {.name = "TcpSlow",
     .scenario = {"--scenario", "slow"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"answer", "approve"}, {"confirmations", "3"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    {.name = "TcpChunked",
     .scenario = {"--scenario", "chunked"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = kConfirmed,
     .report = kApprovedPurchase},
    {.name = "TcpGarbage",
     .scenario = {"--scenario", "garbage"},
     .statuses = {kBuying, "blue Neznámý typ zprávy"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "garbage"}, {"reply", "none"}, {"end", "closed"}}},
    {.name = "TcpDisconnect",
     .scenario = {"--scenario", "disconnect"},
     .statuses = {kBuying, "blue Terminál není připojen!"},
     .ending = Ending::HeldOpen,
     .terminal = {{"answer", "disconnect"}, {"end", "disconnect"}}},

    // Every transaction type, approved over TCP.
    {.name = "TypePurchaseWithInvoice",
     .params = {"0", "12345", "AB12CD34", "INV-2024/0042"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .body = kPurchaseBody + FS + "SINV-2024/0042",
     .terminal = kConfirmed,
     .report = kApprovedPurchase},
    // A parameter comes in the system's UTF-8 and is measured and sent in Windows-1250: this
    // invoice number has 16 characters but 17 bytes in UTF-8.
    {.name = "TypePurchaseWithCzechInvoice",
     .params = {"0", "12345", "AB12CD34", "Faktura č.123456"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .body = kPurchaseBody + FS + "SFaktura \xE8.123456",
     .terminal = kConfirmed,
     .report = kApprovedPurchase},
    {.name = "TypeVoid",
     .params = {"4", "12345", "AB12CD34"},
     .statuses = {"blue Storno platby", "blue Transakce provedena"},
     .body = std::string(1, FS) + "T04" + FS + "B12345",
     .terminal = kConfirmed,
     .report = Void()},
    {.name = "TypeRefundShownAsCancelled",
     .params = {"10", "250", "AB12CD34"},
     .statuses = {"blue Návrat transakce", "blue Transakce zrušena"},
     .body = std::string(1, FS) + "T10" + FS + "B250" + FS + "FAB12CD34",
     .terminal = kConfirmed,
     .report = ApprovedRefund()},
    {.name = "TypeTerminalClosing",
     .params = {"60", "100", "AB12CD34"},
     .statuses = {"blue Uzávěrka terminálu", "blue Transakce provedena"},
     .body =
         std::string(1, FS) + "T60" + FS + "L0010010000+0000000000000000000000+000000000000000000",
     .terminal = kConfirmed,
     .report = Closing()},

    // The serial link: a pseudo-terminal, under Wine behind a COM port.
    {.name = "PtyApprove",
     .link = Link::Serial,
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"link", "serial"}, {"answer", "approve"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    // An approval for another amount left on the line before the program opened the port (an
    // earlier run's answer that came after that run had closed it): only the response that
    // follows this run's request is answered and reported.
    {.name = "PtyStaleApprovalOnTheLineIsDropped",
     .link = Link::Serial,
     .scenario = {"--stale-approval"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"link", "serial"}, {"answer", "approve"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    // The port goes away after the request, as a USB adapter pulled out: the failure is logged
    // and the timers end the run as for a silent terminal.
    {.name = "PtyVanishesAfterTheRequest",
     .link = Link::Serial,
     .scenario = {"--scenario", "vanish"},
     .statuses = {kBuying, "blue Terminál není připojen!"},
     .ending = Ending::HeldOpen,
     .terminal = {{"link", "serial"}, {"answer", "vanish"}, {"end", "vanished"}},
     .logOnceStarting = {"Port pro komunikaci selhal: "}},
    {.name = "PtyDecline",
     .link = Link::Serial,
     .scenario = {"--scenario", "decline"},
     .statuses = {kBuying, "red Zrušeno zákazníkem"},
     .ending = Ending::HeldOpen,
     .terminal = {{"link", "serial"}, {"answer", "decline"}, {"reply", "confirm"}},
     .report = DeclinedPurchase("061", "Zrušeno zákazníkem")},
    {.name = "PtyChunked",
     .link = Link::Serial,
     .scenario = {"--scenario", "chunked"},
     .statuses = {kBuying, "blue Transakce provedena"},
     .terminal = {{"link", "serial"}, {"answer", "approve"}, {"reply", "confirm"}},
     .report = kApprovedPurchase},
    {.name = "PtySilent",
     .link = Link::Serial,
     .scenario = {"--scenario", "silent"},
     .statuses = {kBuying, "blue Terminál není připojen!"},
     .ending = Ending::HeldOpen,
     .terminal = {{"link", "serial"}, {"answer", "none"}, {"reply", "none"}, {"end", "closed"}}},

    // Failures: each shows its message, ends the run with exit code 1 and leaves the result
    // file empty; nothing reaches the terminal.
    {.name = "TwoParameters",
     .params = {"0", "12345"},
     .boxes = {"Chybné údaje: Špatný počet parametrů!"},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::Nothing},
    // A control character anywhere in the parameters never shifts the parameters after it.
    {.name = "InvoiceWithAControlCharacter",
     .params = {"0", "12345", "ABCDEFGH",
                "X\x1C"
                "B1"},
     .boxes = {kForbidden},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::Nothing},
    {.name = "RefundCodeWithAControlCharacter",
     .params = {"10", "12345",
                "12\x1C"
                "B9999"},
     .boxes = {kForbidden},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::Nothing},
    // Characters that Windows-1250 cannot hold, and bytes that are not UTF-8, are never sent as
    // other characters: eight Cyrillic letters (sixteen bytes) and eight bytes of half letters.
    {.name = "RefundCodeThatTheCodePageCannotHold",
     .params = {"10", "12345", "ЖЖЖЖЖЖЖЖ"},
     .boxes = {kForbidden},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::Nothing},
    // A Windows command line is made of characters, never of such bytes.
    {.name = "RefundCodeThatIsNotUtf8",
     .on = On::LinuxOnly,
     .params = {"10", "12345", "\xD0\xD0\xD0\xD0\xD0\xD0\xD0\xD0"},
     .boxes = {kForbidden},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::Nothing},
    {.name = "TypeNotANumber",
     .params = {"abc", "12345", "AB12CD34"},
     .boxes = {"Vendilox: 'abc' is not a valid integer value."},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::Nothing},
    {.name = "ZeroAmount",
     .params = {"0", "0", "AB12CD34"},
     .statuses = {kBuying},
     .boxes = {"Špatné údaje: Částka nemůže být 0 Kč!"},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::ConnectionOnly,
     .terminal = {{"end", "closed"}}},
    {.name = "AmountNotANumber",
     .params = {"0", "12a", "AB12CD34"},
     .statuses = {kBuying},
     .boxes = {"Vendilox: '12a' is not a valid integer value."},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .contact = Contact::ConnectionOnly,
     .terminal = {{"end", "closed"}}},
    // A response that cannot be taken apart ends the run instead of leaving it without an end.
    {.name = "TcpResponseThatCannotBeParsed",
     .scenario = {"--scenario", "garbage:" + Hex(kEmptyFieldResponse)},
     .statuses = {kBuying},
     .boxes = {"Vendilox: Range check error."},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1,
     .terminal = {{"answer", "garbage"}, {"reply", "none"}, {"end", "closed"}}},
    // A device path: the Windows program names its ports COMn.
    {.name = "SerialPortMissing",
     .on = On::LinuxOnly,
     .link = Link::MissingSerialPort,
     .statuses = {kBuying, "blue Nelze otevřít port..."},
     .boxes = {"Chyba: Nelze otevřít port \"/dev/does-not-exist\" pro komunikaci s terminálem!"},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1},
    {.name = "TcpRefused",
     .link = Link::TcpNoListener,
     .statuses = {kBuying, "blue Nelze navázat spojení"},
     .boxes = {"Chyba: Nelze navázat spojení s terminálem. (Host:127.0.0.1, Port:{port})"},
     .ending = Ending::EndsAtOnce,
     .exitCode = 1},
};

INSTANTIATE_TEST_SUITE_P(, Transaction, testing::ValuesIn(RowsHere(kCases)),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A second start while a run is going on is refused with a warning and exit code 1 and touches
// nothing; the first run goes on to its normal end.
TEST_F(EndToEnd, SecondInstanceIsRefusedWhileTheFirstRuns) {
    // The response comes 3 s after the request, which keeps the first run busy meanwhile.
    const std::string port = StartSimulator(
        Link::Tcp,
        {"--confirmations", "1", "--confirm-interval", "200", "--response-delay", "3000"});
    ASSERT_FALSE(port.empty());
    Install(Run(), {.tcpPort = std::stoi(port)});
    const std::string startedAt = LocalStamp();
    program_ = Start(Run());

    // Once the request is out, the first run holds the guard.
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kStartBound, [&] {
        const auto log = Lines(*program_, "log");
        return !log.empty() && log.back().rfind("Odeslaná data(HEX): ", 0) == 0;
    }));

    const fs::path second = dir_.Path() / "second";
    fs::create_directory(second);
    InstallProgram(Program(), second);
    const std::unique_ptr<Process> other = Start(second);
    ASSERT_TRUE(Pump({other.get(), program_.get(), sim_.get()}, Clock::now() + kStartBound,
                     [&] { return Ended(*other); }));
    ASSERT_FALSE(Ended(*program_)) << "the first run ended before the second was refused";
    EXPECT_EQ(other->ExitCode(), 1);
    ExpectNoSanitizerReport(*other);
    EXPECT_EQ(Lines(*other, "box"),
              std::vector<std::string>{"vendilox_ecr: vendilox_ecr už jednou běží."});
    EXPECT_TRUE(Lines(*other, "status").empty());
    EXPECT_FALSE(fs::exists(second / "vendilox_ecr.ini"));
    EXPECT_FALSE(fs::exists(second / "vendilox.txt"));
    EXPECT_FALSE(fs::exists(second / "journal"));

    const auto outcome = WaitForStatus("blue Transakce provedena");
    ASSERT_TRUE(outcome);
    Finish(Ending::ClosesItself, *outcome);
    EXPECT_EQ(program_->ExitCode(), 0);
    ExpectNoSanitizerReport(*program_);
    const auto seen = SimulatorOutcome();
    ASSERT_FALSE(seen.empty());
    CheckRequest(seen, kPurchaseBody, startedAt);
    CheckTerminalSaw(seen, kConfirmed);
    CheckResultFile(Run(), kApprovedPurchase, seen);
}

// A caller that reads the program's standard error only after the program has ended (the usual
// way of .NET): the pipe (made as small as a Windows one, 4 KiB) fills long before the approval,
// and the run still confirms its approval and ends on time.
//
// On Linux, some 400 KB of activity confirmations in small pieces on the serial link, whose
// every chunk the program's thread handles. Under Wine a few hundred over TCP, 20 ms apart: more
// at once than one read of the TCP link takes (4 KiB) leaves the data unread until the
// no-response timer ends the run, which a slow Wine under load brings about by itself.
TEST_F(EndToEnd, StandardErrorReadOnlyAfterTheEndDoesNotHoldTheRun) {
    const Link link = kUnderWine ? Link::Tcp : Link::Serial;
    const std::string confirmations = kUnderWine ? "300" : "10000";
    const std::string address = StartSimulator(
        link, {"--confirmations", confirmations, "--confirm-interval", kUnderWine ? "20" : "1"});
    ASSERT_FALSE(address.empty());
    Install(Run(), link == Link::Tcp ? Settings{.tcpPort = std::stoi(address)}
                                     : Settings{.tcp = false, .serialPort = address});
    program_ = Start(Run());
    program_->HoldErr();
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kOutcomeBound + kCloseBound, [&] {
        return program_->ExitCode().has_value();
    })) << "the run waits for its standard error";

    EXPECT_EQ(program_->ExitCode(), 0);
    const auto seen = SimulatorOutcome();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("confirmations"), confirmations);
    CheckTerminalSaw(seen, kConfirmed);
    CheckResultFile(Run(), kApprovedPurchase, seen);
}

}  // namespace
}  // namespace vendilox::e2e
