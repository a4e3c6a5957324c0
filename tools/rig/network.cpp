#include "network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace vendilox::rig {

namespace {

// Reads errno when called, so a caller that runs other system calls first must restore errno, as
// BindLoopback does after close.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The text must go out in a single write; a short write counts as failure, as does a failed open.
bool WriteProc(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

}  // namespace

// The zero-initialised address has port 0, so bind lets the system pick the port, and getsockname
// then fills in the port it chose.
int BindLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A negative backlog skips listen, leaving a bound socket that refuses connections; the ||
    // chain stops at the first call that fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // close may change errno, so errno is saved and restored so that Fail reports the bind,
        // listen or getsockname error.
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail("listen on 127.0.0.1:0");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Nothing listens on the socket and it is closed straight away, so a connect to the returned port
// is refused unless something else binds it meanwhile.
int UnusedLoopbackPort() {
    int port = 0;
    ::close(BindLoopback(-1, port));
    return port;
}

UnansweredLoopbackPort::UnansweredLoopbackPort() {
    // A backlog of 0 lets one connection wait in the queue; with it there, the queue is full.
    listener_ = BindLoopback(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Two non-blocking connects: EINPROGRESS is the normal answer for a non-blocking socket whose
    // handshake has not finished yet.
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            Fail("socket");
        // Every filler stays open for the object's life, because closing one would give up its
        // place in the queue.
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            Fail("connect to 127.0.0.1:" + std::to_string(port_));
        }
        if (i == 0) {
            // The first one completes and fills the queue; the next ones stay unanswered.
            pollfd writable{fd, POLLOUT, 0};
            // Writability means the first connection has completed; this waits up to 5000 ms. The
            // second connect is started only after that, so it finds the queue full.
            if (::poll(&writable, 1, 5000) != 1)
                Fail("the queue of 127.0.0.1:" + std::to_string(port_) + " did not fill");
        }
    }
}

UnansweredLoopbackPort::~UnansweredLoopbackPort() {
    for (int fd : fillers_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

// A datagram socket serves only as a handle for the interface ioctls; the flags are read first so
// that setting IFF_UP and IFF_RUNNING keeps the rest.
bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // The name gets at most IFNAMSIZ-1 bytes, so the value-initialised last byte stays a
    // terminator.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// Tries a plain network namespace first, which works only with the privilege for it.
bool EnterNewNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) == 0)
        return LoopbackUp();
    // The ids are read before the user namespace exists, because inside it they are unmapped until
    // uid_map and gid_map are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // setgroups must be denied before an unprivileged process may write gid_map; each map "0 id 1"
    // makes root inside the namespace stand for this one user.
    return WriteProc("/proc/self/setgroups", "deny") &&
           WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") && LoopbackUp();
}

// The thread's current namespace is opened before unshare so that Leave can return to it. If the
// loopback does not come up, mine_ stays -1 and Valid() is false.
NetworkNamespace::NetworkNamespace() {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0)
        return;
    // Without a user namespace: the thread must be able to return to the original one.
    if (::unshare(CLONE_NEWNET) != 0)
        return;
    if (LoopbackUp())
        mine_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    Leave();
}

NetworkNamespace::~NetworkNamespace() {
    for (int fd : {original_, mine_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Throws when the namespace was never made, so a caller should check Valid() first.
void NetworkNamespace::Enter() const {
    if (mine_ < 0 || ::setns(mine_, CLONE_NEWNET) != 0)
        Fail("entering the run's network namespace");
}

void NetworkNamespace::Leave() const {
    if (original_ < 0 || ::setns(original_, CLONE_NEWNET) != 0)
        Fail("leaving the run's network namespace");
}

}  // namespace vendilox::rig
