/*
 * Moves the simulator's bytes over a TCP connection or a serial line, which is either a
 * pseudo-terminal it makes or a device it opens. stop::Install must run first. Its signal handler
 * sets a flag and writes to a pipe whose read end the links' waits poll, so SIGTERM or SIGINT ends
 * a blocked Accept or Wait with a stop. Both links keep their descriptors non-blocking, append one
 * arriving chunk per Wait to the caller's inbox, and write through WriteAll.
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

namespace vendilox::sim {

namespace {

volatile std::sig_atomic_t g_stop = 0;
// A self-pipe: the handler's byte makes any poll that includes the read end return. The bytes are
// never read here, so a stop stays visible to every later poll.
int g_wake[2] = {-1, -1};

void OnStopSignal(int) {
    g_stop = 1;
    const char byte = 1;
    // Nothing can be done about a failed write inside a signal handler; the flag still holds.
    [[maybe_unused]] const ssize_t n = write(g_wake[1], &byte, 1);
}

// Milliseconds for poll until the deadline, rounded up so that a wait never spins; -1 for none.
int PollTimeout(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max())
        return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so 1.2 ms left waits 2 ms instead of 1 or 0. Capped at 60 s so the count fits in
    // int; the callers' loops poll again when the cap ran out before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

std::string Failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Writes all bytes to a non-blocking descriptor; a peer that takes nothing for two seconds
// counts as gone.
bool WriteAll(int fd, std::string_view bytes, bool socket) {
    // One budget covers the whole text, not each chunk.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a send to a closed socket from raising SIGPIPE.
        const ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (Clock::now() >= deadline)
                return false;
            // The poll's result is not needed: the loop retries the write and checks the deadline
            // again.
            poll(&p, 1, PollTimeout(deadline));
            continue;
        }
        // A zero-byte write or any other error counts as a peer that is gone.
        return false;
    }
    return true;
}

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
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Asks for at least one byte per read and sets no inter-byte timer, so a blocking read on the
    // line waits for data rather than returning empty.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

namespace stop {

bool Install() {
    if (pipe(g_wake) != 0)
        return false;
    for (int fd : g_wake) {
        // Non-blocking, so that the handler's write fails rather than blocks when the pipe is
        // full.
        if (!SetNonBlocking(fd))
            return false;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A write to a socket or pipe whose reader is gone then fails with an error instead of ending
    // the process.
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

// ---------------------------------------------------------------------------------------------
// TCP

TcpLink::~TcpLink() {
    Disconnect();
    if (listen_fd_ >= 0)
        close(listen_fd_);
}

std::string TcpLink::Listen(const std::string& address, std::uint16_t port) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0)
        return Failure("socket");
    const int on = 1;
    // Lets a restarted simulator bind a port whose old connections are still in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // With port 0 the system picks one; getsockname below reads back the port actually bound into
    // port_.
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return "'" + address + "' is not an IPv4 address";
    // On any failure the open listener stays in listen_fd_ and the destructor closes it; an empty
    // return means success.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Failure("cannot listen on " + address + ":" + std::to_string(port));
    }
    if (listen(listen_fd_, 8) != 0)
        return Failure("listen");
    socklen_t len = sizeof addr;
    if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Failure("getsockname");
    port_ = ntohs(addr.sin_port);
    return {};
}

bool TcpLink::Accept() {
    // A previous connection is closed first, so only one is ever held.
    Disconnect();
    for (;;) {
        if (stop::Requested())
            return false;
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop::WakeFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (stop::Requested())
            return false;
        if (!(fds[0].revents & POLLIN))
            continue;
        // The listener is non-blocking, so a connection that vanished between poll and accept4
        // gives an error instead of a blocked accept.
        conn_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn_fd_ < 0)
            continue;  // the caller went away before it was taken; wait for the next
        // Each write goes out at once, so that the chunked scenario really arrives in pieces.
        const int on = 1;
        setsockopt(conn_fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }
}

// Returns at the first chunk that arrives. With watch_next the listener is polled too, so a second
// connection attempt while one is open ends the wait as NextPeer. Data is checked first, so it
// wins when both come in the same poll.
Event TcpLink::Wait(Clock::time_point deadline, std::string& inbox, bool watch_next) {
    for (;;) {
        if (stop::Requested())
            return Event::Stopped;
        if (conn_fd_ < 0)
            return Event::PeerClosed;
        pollfd fds[3] = {
            {conn_fd_, POLLIN, 0}, {stop::WakeFd(), POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        const int r = poll(fds, watch_next ? 3 : 2, PollTimeout(deadline));
        if (r < 0 && errno != EINTR)
            return Event::PeerClosed;
        if (stop::Requested())
            return Event::Stopped;
        // Any revents, POLLHUP or POLLERR included, leads to recv, and its 0 or error then closes
        // the connection.
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = recv(conn_fd_, buffer, sizeof buffer, 0);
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
        if (watch_next && (fds[2].revents & POLLIN))
            return Event::NextPeer;
        // r == 0 before the deadline happens when PollTimeout's 60 s cap ran out; the loop then
        // waits again.
        if (r == 0 && Clock::now() >= deadline)
            return Event::Timeout;
    }
}

bool TcpLink::Send(std::string_view bytes) {
    return conn_fd_ >= 0 && WriteAll(conn_fd_, bytes, true);
}

void TcpLink::Disconnect() {
    if (conn_fd_ >= 0)
        close(conn_fd_);
    conn_fd_ = -1;
}

void TcpLink::Reset() {
    if (conn_fd_ >= 0) {
        // Closing with a zero linger time sends a reset instead of the orderly close.
        const linger abort{1, 0};
        // Set just before the close in Disconnect, which is the close that sends the reset.
        setsockopt(conn_fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    Disconnect();
}

// ---------------------------------------------------------------------------------------------
// Serial line

SerialLink::~SerialLink() {
    if (fd_ >= 0)
        close(fd_);
}

std::string SerialLink::OpenPty() {
    // fd_ is the master side; the program opens the slave, whose name ptsname_r gives.
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0)
        return Failure("posix_openpt");
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0)
        return Failure("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(fd_, name, sizeof name) != 0)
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
    if (!SetNonBlocking(fd_))
        return Failure("fcntl");
    pty_ = true;
    present_ = false;  // until the program opens the port
    return {};
}

std::string SerialLink::OpenDevice(const std::string& path) {
    path_ = path;
    // Opened non-blocking and without becoming the controlling terminal; tcflush below discards
    // bytes left from before, in both directions.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return Failure("cannot open " + path);
    if (!MakeRaw(fd_))
        return Failure(path + " is not a usable serial line");
    tcflush(fd_, TCIOFLUSH);
    pty_ = false;
    present_ = true;
    return {};
}

bool SerialLink::PeerHungUp() const {
    pollfd p{fd_, POLLIN, 0};
    // A zero-timeout poll: a hang-up with no data pending means no one holds the other side open.
    // While bytes are still buffered, POLLIN is also set, so they are read first.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
}

// watch_next has no meaning for a serial line, so this Wait never returns NextPeer.
Event SerialLink::Wait(Clock::time_point deadline, std::string& inbox, bool /*watch_next*/) {
    for (;;) {
        if (stop::Requested())
            return Event::Stopped;
        if (!present_) {
            // A line nobody has open reports a hang-up at every poll; look again every 20 ms until
            // the program opens it.
            if (!PeerHungUp()) {
                present_ = true;
                continue;
            }
            pollfd wake{stop::WakeFd(), POLLIN, 0};
            const int timeout = PollTimeout(deadline);
            // Looks at most every 20 ms: a deadline 5 ms away waits 5 ms, and no deadline waits
            // 20.
            poll(&wake, 1, timeout < 0 ? 20 : std::min(timeout, 20));
            if (Clock::now() >= deadline)
                return Event::Timeout;
            continue;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop::WakeFd(), POLLIN, 0}};
        const int r = poll(fds, 2, PollTimeout(deadline));
        // A poll that fails other than by EINTR ends the wait as Stopped, where TcpLink's Wait
        // reports PeerClosed.
        if (r < 0 && errno != EINTR)
            return Event::Stopped;
        if (stop::Requested())
            return Event::Stopped;
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                inbox.append(buffer, static_cast<std::size_t>(n));
                return Event::Data;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            present_ = false;  // EIO: the other side was closed
            return Event::PeerClosed;
        }
        // A hang-up or error without readable data means the program closed its side.
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            present_ = false;
            return Event::PeerClosed;
        }
        if (r == 0 && Clock::now() >= deadline)
            return Event::Timeout;
    }
}

// Closing the master makes the program's side see the line gone; with fd_ at -1, Send and Leave
// fail from then on.
void SerialLink::Vanish() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    present_ = false;
}

// Writes whether or not the program has the line open, unlike Send, which refuses once the other
// side hung up.
bool SerialLink::Leave(std::string_view bytes) {
    return fd_ >= 0 && WriteAll(fd_, bytes, false);
}

bool SerialLink::Send(std::string_view bytes) {
    if (!present_ || PeerHungUp()) {
        present_ = false;
        return false;
    }
    return WriteAll(fd_, bytes, false);
}

}  // namespace vendilox::sim
