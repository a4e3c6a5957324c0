// A file descriptor that is closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace vendilox::bench {

// Owns one descriptor, and a move leaves -1 in the source, so only one object closes it; declaring
// the move constructor implicitly deletes copying.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this guard a self-move would close the descriptor in Reset and then keep the
        // closed number.
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace vendilox::bench
