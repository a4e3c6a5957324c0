#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include "platform/unattended.hpp"

namespace vendilox::platform {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the program in the
// middle of a transaction, the terminal left unconfirmed. While this object lives, SIGPIPE is
// held back for the calling thread; one that a write raised meanwhile is then taken off again,
// so the write only fails with EPIPE.
class TBrokenPipeGuard {
  public:
    TBrokenPipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // One already waiting is not this write's to take away.
        pendingBefore_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    ~TBrokenPipeGuard() {
        if (!held_)
            return;
        const int error = errno;
        if (broken_ && !pendingBefore_) {
            const timespec none{};
            while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = error;
    }
    TBrokenPipeGuard(const TBrokenPipeGuard&) = delete;
    TBrokenPipeGuard& operator=(const TBrokenPipeGuard&) = delete;

    void Broken() { broken_ = true; }

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool pendingBefore_ = false;
    bool held_ = false;
    bool broken_ = false;
};

}  // namespace

bool WriteStandardError(std::string_view bytes) {
    TBrokenPipeGuard guard;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE)
                guard.Broken();
            // Standard error is gone; there is nobody left to tell, and the run goes on.
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::thread StartWriterThread(std::function<void()> run) {
    // Signals are the program's thread's to handle; the writer inherits a mask that holds back
    // every one of them (SIGPIPE of a reader that went away included).
    sigset_t all, previous;
    sigfillset(&all);
    const bool masked = ::pthread_sigmask(SIG_SETMASK, &all, &previous) == 0;
    struct TRestore {
        bool masked;
        sigset_t previous;
        ~TRestore() {
            if (masked)
                ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
    } restore{masked, previous};
    return std::thread(std::move(run));
}

}  // namespace vendilox::platform
