#include "timed_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "protocol/frame.hpp"
#include "run_error.hpp"

extern char** environ;

namespace vendilox::bench {
namespace {

// The environment of every run: the driver's own, with what the rig sets for the target in
// place of the driver's values of those names (the Linux program drawing off-screen, both
// reporting on standard error instead of waiting in message boxes, Wine's prefix and quiet).
std::vector<std::string> RunEnvironment(const rig::Target& target) {
    std::vector<std::string> env;
    const std::vector<std::string> set = target.Environment();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::size_t equals = text.find('=');
        const bool replaced = equals != std::string_view::npos &&
                              std::any_of(set.begin(), set.end(), [&](const std::string& mine) {
                                  return mine.starts_with(text.substr(0, equals + 1));
                              });
        if (!replaced)
            env.emplace_back(text);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

enum class Ready { Fd, Exited };

// Waits until fd is readable or the child has ended, whichever comes first.
Ready WaitReadable(int fd, const Child& child, Nanos deadline, std::string_view what) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {child.PidFd(), POLLIN, 0}};
        const Nanos left = deadline - Now();
        if (left <= 0)
            throw RunError("timed out waiting for " + std::string(what));
        const int timeout = static_cast<int>(std::min<Nanos>(left / kMs + 1, 60'000));
        const int ready = ::poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            throw RunError(SystemError("poll"));
        if (ready <= 0)
            continue;
        if (fds[0].revents != 0)
            return Ready::Fd;
        if (fds[1].revents != 0)
            return Ready::Exited;
    }
}

// The moment the segment of what recvmsg just read arrived, taken from the kernel's stamp and
// turned from the real-time clock into CLOCK_MONOTONIC; nullopt without a stamp.
std::optional<Nanos> ArrivalOf(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec real{};
        const Nanos mono = Now();
        ::clock_gettime(CLOCK_REALTIME, &real);
        const Nanos realNow = static_cast<Nanos>(real.tv_sec) * kSecond + real.tv_nsec;
        const Nanos arrived = static_cast<Nanos>(stamp.tv_sec) * kSecond + stamp.tv_nsec;
        return mono - (realNow - arrived);
    }
    return std::nullopt;
}

// Reads what has arrived into `into`, waiting for it first. When `into` is empty, only its first
// byte is read, and firstByteAt is when it arrived: the kernel's stamp of the segment that held
// it, so that the figure does not include the time the driver took to wake up. That time can be
// a millisecond when the program, still busy after sending, holds the CPU the driver was woken
// on.
void ReadMore(int fd, const Child& child, Nanos deadline, std::string& into, Nanos& firstByteAt,
              std::string_view what, const std::string& err) {
    for (;;) {
        if (WaitReadable(fd, child, deadline, what) == Ready::Exited)
            throw RunError("the program ended before " + std::string(what) + Tail(err));
        const Nanos seen = Now();
        char buffer[512];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec io{buffer, into.empty() ? 1 : sizeof buffer};  // the first byte alone: its stamp
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            throw RunError("the connection ended before " + std::string(what) + Tail(err));
        if (into.empty())
            firstByteAt = ArrivalOf(message).value_or(seen);
        into.append(buffer, static_cast<std::size_t>(got));
        return;
    }
}

}  // namespace

Child Spawn(const rig::Target& target, const std::filesystem::path& exe,
            const std::vector<std::string>& args, const std::string& dir, Nanos& forkedAt) {
    std::vector<std::string> argvText = target.CommandLine(exe, args);
    std::vector<std::string> envText = RunEnvironment(target);
    std::vector<char*> argv = Pointers(argvText);
    std::vector<char*> envp = Pointers(envText);
    const std::string errPath = dir + "/stderr.txt";
    Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    Fd errFile(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (devNull.Get() < 0 || errFile.Get() < 0)
        throw RunError(SystemError("opening the run's output files"));
    const pid_t parent = ::getpid();

    forkedAt = Now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw RunError(SystemError("fork"));
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec. A program whose driver is gone
        // would wait for its terminal forever, so it goes with the driver.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(devNull.Get(), STDIN_FILENO);
        ::dup2(devNull.Get(), STDOUT_FILENO);
        ::dup2(errFile.Get(), STDERR_FILENO);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.Get() < 0) {
        const std::string failure = SystemError("pidfd_open");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw RunError(failure);
    }
    return Child(pid, std::move(pidfd));
}

Nanos WaitExit(const Child& child, Nanos deadline, std::string_view what) {
    for (;;) {
        pollfd fd{child.PidFd(), POLLIN, 0};
        const Nanos left = deadline - Now();
        if (left <= 0)
            throw RunError("timed out waiting for " + std::string(what));
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<Nanos>(left / kMs + 1, 60'000)));
        if (ready > 0)
            return Now();
        if (ready < 0 && errno != EINTR)
            throw RunError(SystemError("poll"));
    }
}

std::string Tail(const std::string& err) {
    std::string text = rig::ReadFile(err);
    if (text.size() > 600)
        text = "..." + text.substr(text.size() - 600);
    return text.empty() ? "" : "; its output:\n" + text;
}

Listener Listen() {
    Listener listener;
    listener.fd = Fd(rig::BindLoopback(1, listener.port));
    // The kernel stamps every segment with its arrival; the accepted connection inherits this.
    const int on = 1;
    if (::setsockopt(listener.fd.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        throw RunError(SystemError("SO_TIMESTAMPNS"));
    return listener;
}

Fd Accept(const Listener& listener, const Child& child, Nanos deadline, const std::string& err) {
    if (WaitReadable(listener.fd.Get(), child, deadline, "the program to connect") ==
        Ready::Exited) {
        throw RunError("the program ended without connecting" + Tail(err));
    }
    Fd connection(::accept4(listener.fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.Get() < 0)
        throw RunError(SystemError("accept"));
    return connection;
}

std::string ReadFrame(int fd, const Child& child, Nanos deadline, Nanos& firstByteAt,
                      std::string_view what, const std::string& err) {
    std::string frame;
    while (frame.empty() || frame.back() != ETX) {
        ReadMore(fd, child, deadline, frame, firstByteAt, what, err);
        if (frame.size() > 4096)
            throw RunError("no end of frame in " + std::string(what));
    }
    return frame;
}

std::string ReadBytes(int fd, const Child& child, Nanos deadline, Nanos& firstByteAt,
                      std::size_t count, std::string_view what, const std::string& err) {
    std::string bytes;
    while (bytes.size() < count)
        ReadMore(fd, child, deadline, bytes, firstByteAt, what, err);
    return bytes;
}

void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw RunError(SystemError("send"));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace vendilox::bench
