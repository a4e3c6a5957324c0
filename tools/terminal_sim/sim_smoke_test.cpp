// Drives the built simulator the way the program does: a request framed by hand, the terminal's
// frames checked byte for byte, and the program's answers sent back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/frame.hpp"

// Tests the built terminal simulator end to end by running it as a child process and playing the
// program's side of the link by hand. The Simulator class starts the process and reads its
// standard output line by line. Each transaction ends in a line of key=value words, which Fields
// splits into a map. Peer holds the program's socket or pseudo-terminal and reads the terminal's
// frames up to each ETX. The helpers build request, confirmation and rejection frames, and they
// check response headers field by field at fixed offsets.
extern char** environ;

namespace vendilox {
namespace {

// VENDILOX_TERMINAL_SIM is the simulator; VENDILOX_SIM_RUNNER, when not empty, the program that
// runs it: Wine, for the Windows simulator, which then gets the TCP and command-line cases (a
// start under Wine takes longer, and the bound of every wait with it).
constexpr bool kUnderRunner = sizeof VENDILOX_SIM_RUNNER > 1;

using Clock = std::chrono::steady_clock;
// The bound on each read, wait and close check in this file; under the runner it is three times
// longer.
constexpr auto kWait = std::chrono::seconds(kUnderRunner ? 15 : 5);

// Clamps to zero once the deadline has passed, so a poll given this value returns at once instead
// of getting a negative timeout, which would make poll wait with no bound.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The simulator as a child process with its standard output and error on pipes.
class Simulator {
  public:
    // If either pipe fails, the constructor returns with no process and both descriptors at -1, so
    // reads fail at once and Wait reports -1. Under the runner, the runner becomes argv[0] and the
    // simulator's path its first argument. posix_spawn does not search PATH, so both must be paths
    // that can be used as given. The argv pointers point into args, which lives until the spawn
    // returns.
    explicit Simulator(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        args.insert(args.begin(), VENDILOX_TERMINAL_SIM);
        if (kUnderRunner)
            args.insert(args.begin(), VENDILOX_SIM_RUNNER);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write ends so that a read sees end of file once the child exits;
        // Stderr depends on this to stop.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    // Kills and reaps a child still running, so that no test leaves a process behind; after a
    // successful Wait, pid_ is -1 and this step is skipped.
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The next line of standard output, without its line end; empty after five seconds.
    std::string ReadLine() {
        const auto deadline = Clock::now() + kWait;
        for (;;) {
            // Output arriving in pieces stays in stdout_ until a full line is there, and bytes
            // after the newline are kept for the next call. An empty result is returned on
            // timeout, end of file or read error alike, so an empty output line cannot be told
            // apart from these.
            const std::size_t nl = stdout_.find('\n');
            if (nl != std::string::npos) {
                std::string line = stdout_.substr(0, nl);
                stdout_.erase(0, nl + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, MsLeft(deadline)) <= 0)
                return {};
            char buffer[512];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            stdout_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits for the process to end by itself; its exit code, or -1 when it did not end in time.
    int Wait() {
        const auto deadline = Clock::now() + kWait;
        // Polls the child with WNOHANG every 10 ms, using poll with no descriptors as a sleep. A
        // child ended by a signal also yields -1, like one that never ended.
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            poll(nullptr, 0, 10);
        }
        return -1;
    }

    // Blocking reads until end of file, which comes only after the child and every other holder of
    // the write end have closed it; the tests call this after Wait has seen the process end.
    std::string Stderr() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stdout_;
};

// Splits on whitespace and keeps words that contain '=', with the key up to the first '='. For
// example, "request=ok reason=" gives request→ok and reason→"", and a later duplicate key
// overwrites the earlier value. Tests read keys with operator[], so a missing key reads as "".
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos)
            fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

// A request frame as the program composes it, with a body of tagged fields.
std::string Request(const std::string& body, const std::string& datetime = "180816143005") {
    // Header layout, 36 bytes after STX: "B001" (4), eight spaces (12), the twelve-digit date and
    // time (24), "0000" (28), the body length text (32), then the checksum text of the body (36).
    return std::string(1, STX) + "B001" + std::string(8, ' ') + datetime + "0000" +
           LengthText(body.size()) + CrcText(Crc16(body)) + body + std::string(1, ETX);
}

// Puts an FS before each field. For example, {"T00", "B12345"} gives FS T00 FS B12345, which the
// simulator reports as "%1CT00%1CB12345". An empty string gives two FS in a row.
std::string Body(std::initializer_list<const char*> fields) {
    std::string body;
    for (const char* f : fields)
        body.append(1, FS).append(f);
    return body;
}

// One side of the program's link: a connected socket or an open pseudo-terminal.
class Peer {
  public:
    explicit Peer(int fd) : fd_(fd) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { Close(); }

    // Returns -1 when the connection fails, so ListeningPort's check comes first. TCP_NODELAY
    // sends small writes without delay, so the pieces of a request in the first test leave as
    // separate writes.
    static int Connect(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

    void Send(const std::string& bytes) {
        // A gtest ASSERT inside a void helper returns only from Send; the failure is recorded, but
        // the test goes on.
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // The next frame, STX to ETX; empty when none came within five seconds.
    std::string ReadFrame() {
        const auto deadline = Clock::now() + kWait;
        for (;;) {
            // A frame runs from the start of the buffer to the first ETX, so any stray bytes
            // before STX become part of it. Bytes after that ETX stay in pending_, as when an
            // activity confirmation and a response arrive in one read.
            const std::size_t etx = pending_.find(ETX);
            if (etx != std::string::npos) {
                std::string frame = pending_.substr(0, etx + 1);
                pending_.erase(0, etx + 1);
                return frame;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, MsLeft(deadline)) <= 0)
                return {};
            char buffer[512];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Whether the simulator sent nothing before it closed the connection.
    bool ClosedWithoutData() {
        char byte;
        pollfd p{fd_, POLLIN, 0};
        // True only if nothing is left buffered, input becomes readable within the wait, and the
        // first read returns 0, meaning end of file. A byte that arrives, a timeout or a read
        // error each give false.
        return pending_.empty() && poll(&p, 1, MsLeft(Clock::now() + kWait)) == 1 &&
               read(fd_, &byte, 1) == 0;
    }

    // A half-close: the simulator sees the end of input while the test can still read whatever it
    // sends back.
    void ShutdownWrite() { shutdown(fd_, SHUT_WR); }

    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    std::string pending_;
};

int ListeningPort(Simulator& sim) {
    const std::string line = sim.ReadLine();
    const std::string prefix = "listening 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0)
        return -1;
    return std::stoi(line.substr(prefix.size()));
}

std::string Header(const std::string& frame) {
    // Skips the STX and returns the header bytes that follow it.
    return frame.substr(1, header::kLength);
}

// The terminal's activity confirmation: a header without a body, for an empty body.
void ExpectActivityConfirmation(const std::string& frame) {
    ASSERT_EQ(frame.size(), kHeaderOnlyFrameLength);
    EXPECT_EQ(frame.find(FS), std::string::npos);
    const std::string h = Header(frame);
    // The first 12 bytes are fixed, the next 12 must be digits only (the terminal's date and
    // time), and the last 12 are fixed as well, since there is no body.
    EXPECT_EQ(h.substr(0, 12), "B00187654321");
    EXPECT_EQ(h.substr(12, 12).find_first_not_of("0123456789"), std::string::npos) << h;
    EXPECT_EQ(h.substr(24), "000100000000");
}

// A final response: fixed header fields, the current time, and the given body; the checksum
// text matches the body unless the response is meant to be refused.
void ExpectResponse(const std::string& frame, const std::string& body, bool crc_matches) {
    ASSERT_GT(frame.size(), kHeaderOnlyFrameLength);
    const std::string h = Header(frame);
    EXPECT_EQ(h.substr(0, 12), "B00187654321");
    EXPECT_EQ(h.substr(12, 12).find_first_not_of("0123456789"), std::string::npos) << h;
    EXPECT_EQ(h.substr(24, 4), "0001");
    // The length and checksum texts are taken from the expected body through the same LengthText
    // and CrcText used to build requests. The body slice is taken between the header and the final
    // ETX.
    EXPECT_EQ(h.substr(28, 4), LengthText(body.size()));
    EXPECT_EQ(h.substr(32, 4) == CrcText(Crc16(body)), crc_matches) << h;
    EXPECT_EQ(frame.substr(kBodyFramePos - 1, frame.size() - kBodyFramePos), body);
    EXPECT_EQ(frame.back(), ETX);
}

std::string Confirmation(const std::string& response) {
    // Copies the first 30 header bytes, which include the first two length characters, then writes
    // "00" as the rest of the length field and "A5A5" in place of the checksum. For a response
    // whose length text starts "01", the length field becomes "0100".
    return std::string(1, STX) + Header(response).substr(0, 30) + "00A5A5" + std::string(1, ETX);
}

std::string Rejection(const std::string& response) {
    // Sends back the response's full header with a single FS-tagged field and no new checksum.
    return std::string(1, STX) + Header(response) + std::string(1, FS) + "R106" +
           std::string(1, ETX);
}

// The body the simulator is expected to send for an approved purchase, with the type and amount
// from the request copied into it.
const std::string kApprovedPurchase =
    Body({"R000", "T00", "B12345", "P411111******1111", "F12345678", "JVISA", "L0000123"});

TEST(TerminalSimTcp, ApprovesAPurchaseSentInPiecesAndChecksTheConfirmation) {
    Simulator sim({"--listen", "127.0.0.1:0", "--count", "1", "--confirm-interval", "10",
                   "--response-delay", "10"});
    const int port = ListeningPort(sim);
    ASSERT_GT(port, 0);
    Peer program(Peer::Connect(port));
    const std::string request = Request(Body({"T00", "B12345"}));
    // The request is cut at bytes 7 and 37, once inside the header and once near its end, so the
    // simulator must put the frame back together across reads.
    program.Send(request.substr(0, 7));
    program.Send(request.substr(7, 30));
    program.Send(request.substr(37));

    // The activity confirmation must arrive before the final response.
    ExpectActivityConfirmation(program.ReadFrame());
    const std::string response = program.ReadFrame();
    ExpectResponse(response, kApprovedPurchase, true);
    program.Send(Confirmation(response));

    auto f = Fields(sim.ReadLine());
    EXPECT_EQ(f["request"], "ok");
    EXPECT_EQ(f["type"], "00");
    EXPECT_EQ(f["amount"], "12345");
    EXPECT_EQ(f["confirmations"], "1");
    EXPECT_EQ(f["answer"], "approve");
    EXPECT_EQ(f["code"], "000");
    EXPECT_EQ(f["reply"], "confirm");
    EXPECT_EQ(f["end"], "reply");
    const std::string body = Body({"T00", "B12345"});
    // The simulator reports the header it received with spaces written as %20.
    EXPECT_EQ(f["req_header"], "B001%20%20%20%20%20%20%20%201808161430050000" +
                                   LengthText(body.size()) + CrcText(Crc16(body)));
    EXPECT_EQ(f["req_body"], "%1CT00%1CB12345");

    // The simulator ends once the program has closed its side.
    program.Close();
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(TerminalSimTcp, RepeatsTheResponseWithTheRightChecksumAfterARejection) {
    // With crc-error-once the first response carries a wrong checksum text; after the rejection,
    // the same body must come again with the right one.
    Simulator sim({"--listen", "127.0.0.1:0", "--count", "1", "--scenario", "crc-error-once",
                   "--confirmations", "0", "--response-delay", "10"});
    const int port = ListeningPort(sim);
    ASSERT_GT(port, 0);
    Peer program(Peer::Connect(port));
    program.Send(Request(Body({"T00", "B12345"})));

    const std::string bad = program.ReadFrame();
    ExpectResponse(bad, kApprovedPurchase, false);
    program.Send(Rejection(bad));
    const std::string good = program.ReadFrame();
    ExpectResponse(good, kApprovedPurchase, true);
    program.Send(Confirmation(good));

    auto f = Fields(sim.ReadLine());
    EXPECT_EQ(f["answer"], "bad-crc+approve");
    EXPECT_EQ(f["first_reply"], "reject");
    EXPECT_EQ(f["reply"], "confirm");
    EXPECT_EQ(f["confirmations"], "0");
}

// A response body of 256 bytes or more has a length text that does not begin with "00"; only
// then does a confirmation that copies 28 header bytes instead of 30 differ from the right one.
TEST(TerminalSimTcp, JudgesTheConfirmationByTheFirstThirtyHeaderBytes) {
    // 300 digits in the batch push the response body past 255 bytes, which the assert on header
    // bytes 28–29 below checks.
    const std::string batch(300, '7');
    struct Case {
        const char* name;
        bool thirty;
        const char* reply;
    } cases[] = {{"30 header bytes", true, "confirm"}, {"28 header bytes", false, "unexpected"}};
    // A single simulator with no --count serves both cases, one connection each.
    Simulator sim({"--listen", "127.0.0.1:0", "--confirmations", "0", "--response-delay", "0",
                   "--batch", batch});
    const int port = ListeningPort(sim);
    ASSERT_GT(port, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer program(Peer::Connect(port));
        program.Send(Request(Body({"T10", "B500", "FABCDEFGH"})));
        const std::string response = program.ReadFrame();
        const std::string body = Body({"R000", "T10", "B500", "P411111******1111", "F12345678",
                                       "JVISA", ("L" + batch).c_str()});
        ExpectResponse(response, body, true);
        ASSERT_EQ(Header(response).substr(28, 2), "01");
        program.Send(c.thirty ? Confirmation(response)
                              : std::string(1, STX) + Header(response).substr(0, 28) + "0000A5A5" +
                                    std::string(1, ETX));
        auto f = Fields(sim.ReadLine());
        EXPECT_EQ(f["auth"], "ABCDEFGH");
        EXPECT_EQ(f["reply"], c.reply);
        program.Close();
    }
}

// Requests the terminal must not act on; one simulator serves them one connection after another.
TEST(TerminalSimTcp, ReportsBadRequestsAndLeavesThemUnanswered) {
    const std::string body = Body({"T00", "B100"});
    std::string wrong_crc = Request(body);
    // Frame index 36 is the last checksum character, because of the STX before the header;
    // flipping it between '0' and '1' always changes it.
    wrong_crc[36] = wrong_crc[36] == '0' ? '1' : '0';
    std::string wrong_length = Request(body);
    // Frame index 32 is the last character of the length text.
    wrong_length[32] = 'A';
    struct Case {
        const char* name;
        std::string frame;
        const char* request;
        const char* reason;
    } cases[] = {
        {"checksum", wrong_crc, "bad-crc", ""},
        {"length", wrong_length, "bad-length", ""},
        {"no STX", Request(body).substr(1), "bad-frame", "no-stx"},
        {"hour 24", Request(body, "180816243005"), "bad-frame", "datetime"},
        {"empty field", Request(Body({"T00", "", "B100"})), "bad-frame", "field"},
    };
    // With no --count, one simulator takes each case on a new connection.
    Simulator sim({"--listen", "127.0.0.1:0", "--confirm-interval", "0", "--response-delay", "0"});
    const int port = ListeningPort(sim);
    ASSERT_GT(port, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer program(Peer::Connect(port));
        program.Send(c.frame);
        // The program gives up and closes its side; the simulator has sent nothing by then.
        program.ShutdownWrite();
        // The report line comes only after the half-close, so the check for an empty, closed
        // connection follows it.
        auto f = Fields(sim.ReadLine());
        EXPECT_TRUE(program.ClosedWithoutData());
        EXPECT_EQ(f["request"], c.request);
        EXPECT_EQ(f["reason"], c.reason);
        EXPECT_EQ(f["answer"], "none");
        EXPECT_EQ(f["end"], "closed");
    }
}

TEST(TerminalSimTcp, DisconnectScenarioClosesRightAfterTheRequest) {
    Simulator sim({"--listen", "127.0.0.1:0", "--count", "1", "--scenario", "disconnect"});
    const int port = ListeningPort(sim);
    ASSERT_GT(port, 0);
    Peer program(Peer::Connect(port));
    // The simulator must close without writing anything, and with --count 1 it then exits with
    // code 0.
    program.Send(Request(Body({"T04", "B100"})));
    EXPECT_TRUE(program.ClosedWithoutData());
    auto f = Fields(sim.ReadLine());
    EXPECT_EQ(f["answer"], "disconnect");
    EXPECT_EQ(sim.Wait(), 0);
}

// The program opens the port for a run and closes it at its end; the next run opens it again.
TEST(TerminalSimPty, ServesOneTransactionPerOpeningOfThePort) {
    Simulator sim({"--pty", "--count", "2", "--confirmations", "0", "--response-delay", "0"});
    const std::string line = sim.ReadLine();
    // The first line names the pseudo-terminal; the path starts after "pty ".
    ASSERT_EQ(line.rfind("pty /dev/", 0), 0u) << line;
    const std::string path = line.substr(4);
    for (const char* amount : {"100", "200"}) {
        SCOPED_TRACE(amount);
        // Each pass opens the device again, and Peer's destructor closes it at the end of the
        // pass, which is what ends that run for the simulator.
        Peer program(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        program.Send(Request(Body({"T00", (std::string("B") + amount).c_str()})));
        const std::string response = program.ReadFrame();
        ASSERT_FALSE(response.empty());
        program.Send(Confirmation(response));
        auto f = Fields(sim.ReadLine());
        EXPECT_EQ(f["link"], "serial");
        EXPECT_EQ(f["amount"], amount);
        EXPECT_EQ(f["reply"], "confirm");
    }
    // After two transactions, the count of 2 is used up and the simulator exits with 0.
    EXPECT_EQ(sim.Wait(), 0);
}

// The line holds an earlier run's approval before the program opens it; the transaction that
// follows is answered as usual.
TEST(TerminalSimPty, StaleApprovalWaitsOnTheLineBeforeTheProgramOpensIt) {
    Simulator sim({"--pty", "--stale-approval", "--count", "1", "--confirmations", "0",
                   "--response-delay", "0"});
    const std::string line = sim.ReadLine();
    ASSERT_EQ(line.rfind("pty /dev/", 0), 0u) << line;
    Peer program(open(line.substr(4).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The stale frame is already waiting when the port is opened, so it is read before any request
    // is sent.
    const std::string stale = program.ReadFrame();
    EXPECT_NE(stale.find(std::string(1, FS) + "R000"), std::string::npos) << stale;
    EXPECT_NE(stale.find(std::string(1, FS) + "B54321"), std::string::npos) << stale;
    // The stale frame carries a fixed value in the date and time field instead of the current
    // time.
    EXPECT_EQ(Header(stale).substr(12, 12), "010101120000");
    program.Send(Request(Body({"T00", "B100"})));
    const std::string response = program.ReadFrame();
    EXPECT_NE(response.find(std::string(1, FS) + "B100"), std::string::npos) << response;
    program.Send(Confirmation(response));
    auto f = Fields(sim.ReadLine());
    EXPECT_EQ(f["amount"], "100");
    EXPECT_EQ(f["reply"], "confirm");
    program.Close();
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(TerminalSimCommandLine, RefusesBadOptionsWithExitCodeTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* names;  // what the message must mention
    } cases[] = {
        {{"--scenario", "refund-everything"}, "refund-everything"},
        {{"--scenario", "decline:1234"}, "1234"},
        {{"--count", "0"}, "--count"},
        {{"--confirm-interval", "-5"}, "--confirm-interval"},
        {{"--listen", "localhost:80"}, "localhost"},
        {{"--listen", "127.0.0.1"}, "--listen"},
        {{"--listen", "127.1:0"}, "127.1"},
        {{"--listen", "127.0.0.256:0"}, "127.0.0.256"},
        {{"--listen", "127.0.0.01:0"}, "127.0.0.01"},
        {{"--listen", "127.0.0.1.:0"}, "127.0.0.1."},
        {{"--terminal-id", "1234"}, "--terminal-id"},
        {{"--pty", "--listen", "127.0.0.1:0"}, "exclude"},
        {{"--serial", "/dev/ttyS0", "--port", "/dev/ttyS1"}, "exclude"},
        {{"--port", ""}, "--port"},
        {{"--pty", "--scenario", "disconnect"}, "TCP"},
        {{"--pty", "--scenario", "reset"}, "TCP"},
        {{"--stale-approval"}, "serial line"},
        {{"--scenario", "vanish"}, "--pty"},
        {{"--scenario", "code:1234"}, "1234"},
        {{"--scenario", "code"}, "code"},
        {{"--no-such-option"}, "--no-such-option"},
        {{"--count"}, "--count"},
    };
    // The list is copied into a vector so the runner-only case can be added to it.
    std::vector<Case> rows(std::begin(cases), std::end(cases));
    // Windows has no pseudo-terminals: the option is refused, not ignored.
    if (kUnderRunner)
        rows.push_back({{"--pty"}, "pseudo-terminals"});
    for (const Case& c : rows) {
        SCOPED_TRACE(c.args.front());
        // Each case starts its own simulator, which must exit with code 2 on its own. Its error
        // output is read only after Wait, so that read reaches end of file.
        Simulator sim(c.args);
        EXPECT_EQ(sim.Wait(), 2);
        EXPECT_NE(sim.Stderr().find(c.names), std::string::npos);
    }
}

}  // namespace
}  // namespace vendilox
