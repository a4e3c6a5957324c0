/*
 * The POSIX side of the simulator's links, built on poll and non-blocking descriptors. A stop
 * signal sets a flag and writes to a self-pipe whose read end every wait polls beside its socket
 * or line, so a stop ends any wait at once; Install must run first so the pipe exists. The TCP
 * link keeps a listener and at most one connection, which Accept replaces. The serial link tracks
 * whether the other side has the line open by polling for hang-ups: Send writes only while it is
 * open, while Leave writes regardless.
 */
#include "link.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vendilox::sim {

namespace {

// Set only by the signal handler and read by stop::Requested; volatile sig_atomic_t is the type a
// handler may write.
volatile std::sig_atomic_t g_stop = 0;
// Read end [0], write end [1]. Nothing ever reads the pipe, so after one stop it stays readable
// and every later poll returns at once.
int g_wake[2] = {-1, -1};

// Does only async-signal-safe work: set the flag, then wake any poll through the pipe.
void OnStopSignal(int) {
    g_stop = 1;
    const char byte = 1;
    // Nothing can be done about a failed write inside a signal handler; the flag still holds.
    [[maybe_unused]] const ssize_t n = write(g_wake[1], &byte, 1);
}

// Milliseconds for poll until the deadline, rounded up so that a wait never spins; -1 for none.
int PollTimeout(Clock::time_point deadline) {
    // A deadline of time_point::max() means wait without end.
    if (deadline == Clock::time_point::max())
        return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounding up: 2.3 ms left gives 3, not 2, so poll never returns early into a busy loop. The
    // 60 s cap keeps the value within int; callers loop and check the deadline again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Writes all bytes to a non-blocking descriptor; a peer that takes nothing for two seconds
// counts as gone.
bool WriteAll(int fd, std::string_view bytes, bool socket) {
    // One deadline covers the whole write, not each partial write.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE even before Install ignores
        // it.
        const ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The result of poll is not checked: the loop retries the write and checks the deadline
        // again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (Clock::now() >= deadline)
                return false;
            poll(&p, 1, PollTimeout(deadline));
            continue;
        }
        // A zero-byte write or any other error counts as the peer being gone.
        return false;
    }
    return true;
}

// Also marks the descriptor close-on-exec, so started programs do not inherit it.
bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Raw bytes at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control: the line the
// program opens.
bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // cfmakeraw turns off echo, line editing and CR/LF translation. VMIN 1 with VTIME 0 lets a
    // blocking read return as soon as one byte arrives.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

namespace stop {

// Declared here for this file only; the header does not expose it.
int WakeFd();

// The pipe is made before the handlers so that a signal's write always has a target.
bool Install() {
    if (pipe(g_wake) != 0)
        return false;
    for (int fd : g_wake) {
        if (!SetNonBlocking(fd))
            return false;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool Requested() {
    return g_stop != 0;
}

int WakeFd() {
    return g_wake[0];
}

}  // namespace stop

// POSIX arguments are already bytes, and they are passed through unchanged.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// Standard streams on POSIX never translate LF, so nothing needs changing.
void RawOutput() {}

bool HasPseudoTerminals() {
    return true;
}

std::string HeaderNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // 12 digits plus the terminating NUL fit in 16.
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d%H%M%S", &local);
    return text;
}

// ---------------------------------------------------------------------------------------------
// TCP

struct TcpLink::State {
    // -1 means no descriptor is open.
    int listen_fd = -1;
    int conn_fd = -1;
};

TcpLink::TcpLink() : state_(std::make_unique<State>()) {}

TcpLink::~TcpLink() {
    Disconnect();
    if (state_->listen_fd >= 0)
        close(state_->listen_fd);
}

std::string TcpLink::Listen(const std::string& address, std::uint16_t port) {
    // Non-blocking, so an accept after poll cannot hang if the caller left in between.
    state_->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state_->listen_fd < 0)
        return Failure("socket");
    const int on = 1;
    // Lets the simulator bind a port again while older connections on it linger in TIME_WAIT.
    setsockopt(state_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return "'" + address + "' is not an IPv4 address";
    if (bind(state_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Failure("cannot listen on " + address + ":" + std::to_string(port));
    }
    if (listen(state_->listen_fd, 8) != 0)
        return Failure("listen");
    socklen_t len = sizeof addr;
    // Reads back the bound port, so a request for port 0 makes Port() report the port the system
    // chose.
    if (getsockname(state_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Failure("getsockname");
    port_ = ntohs(addr.sin_port);
    return {};
}

bool TcpLink::Accept() {
    // Only one connection at a time: any current one is closed first.
    Disconnect();
    for (;;) {
        if (stop::Requested())
            return false;
        pollfd fds[2] = {{state_->listen_fd, POLLIN, 0}, {stop::WakeFd(), POLLIN, 0}};
        // An EINTR from a stop signal falls through to the Requested check below.
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (stop::Requested())
            return false;
        if (!(fds[0].revents & POLLIN))
            continue;
        state_->conn_fd =
            accept4(state_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (state_->conn_fd < 0)
            continue;  // the caller went away before it was taken; wait for the next
        // Each write goes out at once, so that the chunked scenario really arrives in pieces.
        const int on = 1;
        setsockopt(state_->conn_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }
}

Event TcpLink::Wait(Clock::time_point deadline, std::string& inbox, bool watch_next) {
    for (;;) {
        if (stop::Requested())
            return Event::Stopped;
        if (state_->conn_fd < 0)
            return Event::PeerClosed;
        pollfd fds[3] = {{state_->conn_fd, POLLIN, 0},
                         {stop::WakeFd(), POLLIN, 0},
                         {state_->listen_fd, POLLIN, 0}};
        // The listener, the third entry, is polled only when watch_next is set.
        const int r = poll(fds, watch_next ? 3 : 2, PollTimeout(deadline));
        // A failed poll is reported as the peer closing.
        if (r < 0 && errno != EINTR)
            return Event::PeerClosed;
        if (stop::Requested())
            return Event::Stopped;
        // Any event, including POLLHUP or POLLERR, goes to recv, which reports a close as 0 or as
        // an error.
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = recv(state_->conn_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                inbox.append(buffer, static_cast<std::size_t>(n));
                return Event::Data;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                Disconnect();
                return Event::PeerClosed;
            }
            continue;
        }
        // The pending connection is left in the listener's queue; Accept takes it later.
        if (watch_next && (fds[2].revents & POLLIN))
            return Event::NextPeer;
        // With the 60 s cap, poll can time out before the deadline; the loop then waits again.
        if (r == 0 && Clock::now() >= deadline)
            return Event::Timeout;
    }
}

bool TcpLink::Send(std::string_view bytes) {
    return state_->conn_fd >= 0 && WriteAll(state_->conn_fd, bytes, true);
}

// Safe to call repeatedly: the descriptor is marked -1 after closing.
void TcpLink::Disconnect() {
    if (state_->conn_fd >= 0)
        close(state_->conn_fd);
    state_->conn_fd = -1;
}

void TcpLink::Reset() {
    if (state_->conn_fd >= 0) {
        // Closing with a zero linger time sends a reset instead of the orderly close.
        const linger abort{1, 0};
        setsockopt(state_->conn_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    Disconnect();
}

// ---------------------------------------------------------------------------------------------
// Serial line

struct SerialLink::State {
    int fd = -1;
    bool present = false;  // whether the other side is open

    // POLLHUP without POLLIN means the other side is closed and holds no unread data; pending
    // bytes count as not hung up, so they are read first.
    bool PeerHungUp() const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
    }
};

SerialLink::SerialLink() : state_(std::make_unique<State>()) {}

SerialLink::~SerialLink() {
    if (state_->fd >= 0)
        close(state_->fd);
}

std::string SerialLink::OpenPty() {
    // O_NOCTTY keeps the master from becoming the simulator's controlling terminal.
    state_->fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (state_->fd < 0)
        return Failure("posix_openpt");
    if (grantpt(state_->fd) != 0 || unlockpt(state_->fd) != 0)
        return Failure("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(state_->fd, name, sizeof name) != 0)
        return Failure("ptsname");
    path_ = name;
    // The line settings belong to the other side and outlive its closing, so they are made once
    // here: no echo, no line editing, no translation of CR or LF, every byte as it comes.
    const int other = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (other < 0)
        return Failure("open " + path_);
    const bool raw = MakeRaw(other);
    close(other);
    if (!raw)
        return Failure("raw mode for " + path_);
    if (!SetNonBlocking(state_->fd))
        return Failure("fcntl");
    pty_ = true;
    state_->present = false;  // until the program opens the port
    return {};
}

std::string SerialLink::OpenDevice(const std::string& path) {
    path_ = path;
    // O_NONBLOCK makes open and every later read return at once instead of blocking.
    state_->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (state_->fd < 0)
        return Failure("cannot open " + path);
    if (!MakeRaw(state_->fd))
        return Failure(path + " is not a usable serial line");
    // Discards whatever the device had queued before the simulator opened it.
    tcflush(state_->fd, TCIOFLUSH);
    pty_ = false;
    // A device counts as open on the other side from the start; only a hang-up clears that.
    state_->present = true;
    return {};
}

Event SerialLink::Wait(Clock::time_point deadline, std::string& inbox, bool /*watch_next*/) {
    for (;;) {
        if (stop::Requested())
            return Event::Stopped;
        if (!state_->present) {
            // A line nobody has open reports a hang-up at every poll; look again every 20 ms until
            // the program opens it.
            if (!state_->PeerHungUp()) {
                // The hang-up has stopped, so the program has opened the line.
                state_->present = true;
                continue;
            }
            pollfd wake{stop::WakeFd(), POLLIN, 0};
            const int timeout = PollTimeout(deadline);
            // With 7 ms left it sleeps 7 ms; with no deadline, 20 ms. The wake pipe still ends the
            // sleep early.
            poll(&wake, 1, timeout < 0 ? 20 : std::min(timeout, 20));
            // Never true when the deadline is time_point::max(), so the watch continues.
            if (Clock::now() >= deadline)
                return Event::Timeout;
            continue;
        }
        pollfd fds[2] = {{state_->fd, POLLIN, 0}, {stop::WakeFd(), POLLIN, 0}};
        const int r = poll(fds, 2, PollTimeout(deadline));
        // Unlike TCP, a failed poll here ends the wait as Stopped.
        if (r < 0 && errno != EINTR)
            return Event::Stopped;
        if (stop::Requested())
            return Event::Stopped;
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = read(state_->fd, buffer, sizeof buffer);
            if (n > 0) {
                inbox.append(buffer, static_cast<std::size_t>(n));
                return Event::Data;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Reached on a read of 0 bytes or on an error other than EAGAIN or EINTR.
            state_->present = false;  // EIO: the other side was closed
            return Event::PeerClosed;
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            state_->present = false;
            return Event::PeerClosed;
        }
        if (r == 0 && Clock::now() >= deadline)
            return Event::Timeout;
    }
}

// After this, Send and Leave both return false because present is false and fd is -1.
void SerialLink::Vanish() {
    if (state_->fd >= 0)
        close(state_->fd);
    state_->fd = -1;
    state_->present = false;
}

bool SerialLink::Leave(std::string_view bytes) {
    // No presence check: the bytes are queued for whoever opens the line next.
    return state_->fd >= 0 && WriteAll(state_->fd, bytes, false);
}

bool SerialLink::Send(std::string_view bytes) {
    // Checked before each send, so nothing is left in the line for a later program.
    if (!state_->present || state_->PeerHungUp()) {
        state_->present = false;
        return false;
    }
    return WriteAll(state_->fd, bytes, false);
}

}  // namespace vendilox::sim
