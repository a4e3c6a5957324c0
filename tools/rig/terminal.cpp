/*
 * The terminal's side of a run. Frames come from the sim functions. StartSimulator runs the
 * simulator through Process and takes its address from its first output line. The scripted TCP and
 * pseudo-terminal terminals let a test read and write raw bytes itself through ReadFrom and
 * WriteAll. NullModem joins two pseudo-terminals with a relay thread, so bytes written to one
 * device come out of the other.
 */
#include "terminal.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "frames.hpp"
#include "link.hpp"
#include "network.hpp"

namespace vendilox::rig {

namespace {

// Turns the current errno into a std::system_error with what as its message.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads from fd until n bytes or an ETX came, the deadline passed or the other side ended.
std::string ReadFrom(int fd, Clock::time_point deadline, bool untilEtx, std::size_t n) {
    // Stop conditions are checked before each read, so bytes already holding an ETX return at
    // once. With untilEtx false and n zero, reading goes on until the deadline or the end. Whole
    // reads are appended, so the result may run past the ETX or past n bytes.
    std::string bytes;
    for (;;) {
        if (untilEtx && bytes.find(ETX) != std::string::npos)
            return bytes;
        if (!untilEtx && n > 0 && bytes.size() >= n)
            return bytes;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return bytes;
        pollfd p{fd, POLLIN, 0};
        // A timeout or poll error loops back, and the deadline check then ends the read.
        if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means the other side closed; any other error also ends the read with what came so
        // far.
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Resumes after partial writes. On EAGAIN it waits up to a second for room and tries again, with
// no overall limit. A zero write or any other error gives false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string ResponseFrame(std::string_view datetime, std::string_view code,
                          std::string_view typeCode, std::string_view amount, bool corruptCrc,
                          std::string_view card) {
    // Only the card, type and amount are set, and type and amount are marked present; everything
    // else keeps its defaults.
    sim::TerminalData terminal;
    terminal.card = std::string(card);
    sim::RequestCheck request;
    request.type = std::string(typeCode);
    request.amount = std::string(amount);
    request.has_type = request.has_amount = true;
    return sim::FinalResponse(terminal, request, code, datetime, corruptCrc);
}

std::string ActivityConfirmation(std::string_view datetime) {
    return sim::ActivityConfirmation(sim::TerminalData{}, datetime);
}

std::string ConfirmationOf(std::string_view response) {
    // Copies the 30 bytes after the response's first byte and wraps them between STX and ETX with
    // a fixed tail; a shorter response gives fewer bytes.
    return std::string(1, STX) + std::string(response.substr(1, 30)) + "00A5A5" + ETX;
}

std::string LocalStamp() {
    return sim::HeaderNow();
}

std::vector<std::string> SimulatorCommandLine(const std::filesystem::path& exe, SimulatorLink link,
                                              const std::vector<std::string>& options) {
    std::vector<std::string> argv = {exe.string(), "--count", "1"};
    if (link == SimulatorLink::Tcp) {
        argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    } else if (link == SimulatorLink::Pty) {
        argv.emplace_back("--pty");
    }
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

Simulator StartSimulator(const std::filesystem::path& exe, SimulatorLink link,
                         const std::vector<std::string>& options, const std::filesystem::path& cwd,
                         std::chrono::seconds bound) {
    // A Target holding only the program is not under Wine, so this starts the simulator directly.
    return StartSimulator(Target{exe}, link, options, cwd, bound);
}

Simulator StartSimulator(const Target& simulator, SimulatorLink link,
                         const std::vector<std::string>& options, const std::filesystem::path& cwd,
                         std::chrono::seconds bound) {
    std::vector<std::string> argv = SimulatorCommandLine(simulator.program, link, options);
    // The executable is removed here because CommandLine puts it back, after wine under Wine.
    argv.erase(argv.begin());
    // The Linux simulator needs nothing of the program's environment; under Wine it needs the
    // prefix.
    Simulator sim{
        std::make_unique<Process>(
            simulator.CommandLine(simulator.program, argv),
            simulator.UnderWine() ? simulator.Environment() : std::vector<std::string>{}, cwd),
        {}};
    Process& p = *sim.process;
    // Waits for the first output line, or the simulator's end, within bound.
    Pump({&p}, Clock::now() + bound, [&] { return !p.Out().empty() || simulator.Ended(p); });
    const std::string prefix = link == SimulatorLink::Tcp   ? "listening 127.0.0.1:"
                               : link == SimulatorLink::Pty ? "pty "
                                                            : "serial ";
    if (!p.Out().empty() && p.Out()[0].text.rfind(prefix, 0) == 0)
        sim.address = p.Out()[0].text.substr(prefix.size());
    return sim;
}

void StopSimulator(const Target& simulator, const Process& p) {
    p.Signal(simulator.UnderWine() ? SIGINT : SIGTERM);
}

ScriptedTcpTerminal::ScriptedTcpTerminal() {
    listener_ = BindLoopback(4, port_);
}

ScriptedTcpTerminal::~ScriptedTcpTerminal() {
    Close();
    ::close(listener_);
}

bool ScriptedTcpTerminal::Accept(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd p{listener_, POLLIN, 0};
    // A deadline already passed becomes a zero timeout, so a pending connection is still taken.
    if (::poll(&p, 1, std::max<int>(0, static_cast<int>(left.count()))) <= 0)
        return false;
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
}

std::string ScriptedTcpTerminal::Read(Clock::time_point deadline, bool untilEtx, std::size_t n) {
    // Before Accept succeeds, or after Close, Read gives an empty string and Write gives false.
    return peer_ < 0 ? std::string() : ReadFrom(peer_, deadline, untilEtx, n);
}

bool ScriptedTcpTerminal::Write(std::string_view bytes) {
    return peer_ >= 0 && WriteAll(peer_, bytes);
}

void ScriptedTcpTerminal::Close(bool reset) {
    if (peer_ < 0)
        return;
    if (reset) {
        // Lingering on with zero time makes close reset the connection instead of ending it in
        // order, and unsent data is dropped.
        linger off{1, 0};
        ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    ::close(peer_);
    peer_ = -1;
}

ScriptedPtyTerminal::ScriptedPtyTerminal() {
    // grantpt and unlockpt must succeed before the slave device named in slave_ can be opened;
    // O_NOCTTY keeps the master from becoming the test's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        Fail("pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        Fail("ptsname");
    slave_ = name;
    // The line discipline must pass every byte unchanged in both directions.
    termios raw{};
    // Raw mode set through the master applies to the line discipline both ends share.
    if (::tcgetattr(master_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
    }
}

ScriptedPtyTerminal::~ScriptedPtyTerminal() {
    Close();
}

std::string ScriptedPtyTerminal::Read(Clock::time_point deadline, bool untilEtx, std::size_t n) {
    return master_ < 0 ? std::string() : ReadFrom(master_, deadline, untilEtx, n);
}

bool ScriptedPtyTerminal::Write(std::string_view bytes) {
    return master_ >= 0 && WriteAll(master_, bytes);
}

void ScriptedPtyTerminal::Close() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

NullModem::NullModem() {
    for (int i = 0; i < 2; ++i) {
        char name[128];
        termios raw{};
        cfmakeraw(&raw);
        // If either openpty fails, ready_ stays false and no relay thread starts.
        if (::openpty(&master_[i], &slave_[i], name, &raw, nullptr) != 0)
            return;
        device_[i] = name;
    }
    ready_ = true;
    relay_ = std::thread([this] { Relay(); });
}

NullModem::~NullModem() {
    // The relay sees stop_ within its 100 ms poll timeout; descriptors are closed only after the
    // join, so the thread never reads a closed one.
    stop_ = true;
    if (relay_.joinable())
        relay_.join();
    for (int fd : {master_[0], master_[1], slave_[0], slave_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Each master's bytes go to the other master. Because this object keeps both slave ends open, a
// master does not report a hang-up when the program closes its device.
void NullModem::Relay() {
    while (!stop_) {
        pollfd fds[2] = {{master_[0], POLLIN, 0}, {master_[1], POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(master_[i], buffer, sizeof buffer);
            // A failed or empty read is dropped, and the loop polls again.
            if (n > 0)
                WriteAll(master_[1 - i], std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
}

}  // namespace vendilox::rig
