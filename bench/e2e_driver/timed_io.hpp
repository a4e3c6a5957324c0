// The timed spawn and receive path that every figure rests on. A process counts as started at
// the moment right before its fork; a frame counts as sent when its send returns, and as arrived
// at the moment the kernel stamped its first segment, so that the driver's own wake-up is not in
// any figure.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "fd.hpp"
#include "rig.hpp"

namespace vendilox::bench {

// A started program, or a floor.
class Child {
  public:
    Child() = default;
    Child(pid_t pid, Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}
    Child& operator=(Child&&) = delete;
    // A child that is still there when its run ends, for whatever reason, is killed and reaped.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int PidFd() const { return pidfd_.Get(); }
    pid_t Pid() const { return pid_; }

    // Reaps the child, which must have ended (its pidfd was readable) or been killed.
    std::pair<int, rusage> Reap() {
        int status = 0;
        rusage usage{};
        while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return {status, usage};
    }

    void Kill() {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
    }

  private:
    pid_t pid_ = -1;
    Fd pidfd_;
};

// Starts exe, the target's copy in dir, with dir as its working directory and its standard error
// in dir/stderr.txt; forkedAt is the moment right before the fork, the start of every figure that
// counts from the process start. Under Wine, wine starts it in the target's prefix.
Child Spawn(const rig::Target& target, const std::filesystem::path& exe,
            const std::vector<std::string>& args, const std::string& dir, Nanos& forkedAt);

// Waits for the child to end; the moment it is seen ending.
Nanos WaitExit(const Child& child, Nanos deadline, std::string_view what);

// The last lines of what the program wrote to standard error (the file err), to say why a run
// failed.
std::string Tail(const std::string& err);

struct Listener {
    Fd fd;
    int port = 0;
};

// A listener on a free port of 127.0.0.1, which the settings file names; nothing connects before
// the program is started, after this returns.
Listener Listen();

// The child's connection to the listener; err is the child's standard error, for the failure.
Fd Accept(const Listener& listener, const Child& child, Nanos deadline, const std::string& err);

// Reads one frame (up to its ETX); firstByteAt is when its first byte arrived.
std::string ReadFrame(int fd, const Child& child, Nanos deadline, Nanos& firstByteAt,
                      std::string_view what, const std::string& err);

// Reads at least count bytes; firstByteAt is when the first one arrived.
std::string ReadBytes(int fd, const Child& child, Nanos deadline, Nanos& firstByteAt,
                      std::size_t count, std::string_view what, const std::string& err);

void SendAll(int fd, std::string_view bytes);

}  // namespace vendilox::bench
