// A pseudo-terminal pair for the serial tests: the test holds the master side, a port opens the
// slave device as a terminal's serial line.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace vendilox::platform::test {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slave_ = ::ptsname(master_);
        }
    }
    ~PseudoTerminal() { CloseMaster(); }
    const std::string& SlavePath() const { return slave_; }
    // As the line of the contract suite: the port's name, and the device going away.
    const std::string& PortName() const { return slave_; }
    void Gone() { CloseMaster(); }
    // The line as a terminal's serial line is: no echo, no line editing, every byte as it comes;
    // set once on the other side, whose settings outlive its closing.
    bool MakeRaw() const {
        const int other = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
        if (other < 0)
            return false;
        termios settings{};
        const bool raw = ::tcgetattr(other, &settings) == 0 &&
                         (::cfmakeraw(&settings), ::tcsetattr(other, TCSANOW, &settings) == 0);
        ::close(other);
        return raw;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the port wrote so far.
    std::string Received() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string slave_;
    std::string received_;
};

}  // namespace vendilox::platform::test
