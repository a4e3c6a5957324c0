// A terminal on 127.0.0.1 for the socket tests: a listening socket and the one connection it
// accepts, both non-blocking so that the test can serve while the loop runs.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "listener_mode.hpp"

namespace vendilox::platform::test {

class Listener {
  public:
    using TMode = TListenerMode;

    explicit Listener(TMode mode = TMode::Listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (mode == TMode::Refusing)
            return;
        ::listen(fd_, mode == TMode::Silent ? 0 : 1);
        if (mode == TMode::Silent) {
            // Fills the queue: one connection that is never accepted.
            filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::usleep(50000);
        }
    }
    ~Listener() {
        if (peer_ >= 0)
            ::close(peer_);
        if (filler_ >= 0)
            ::close(filler_);
        ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return port_; }
    bool Accept() {
        if (peer_ < 0)
            peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Everything received so far; notes when the client has closed.
    std::string Received() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0)
                closed_ = true;
            break;
        }
        return received_;
    }
    // Whether the client has closed the connection (what it sent before is kept).
    bool Closed() {
        Received();
        return closed_;
    }
    // An orderly close by the terminal.
    void Close() {
        ::close(peer_);
        peer_ = -1;
    }
    // A reset by the terminal.
    void Reset() {
        linger hard{1, 0};  // closing then sends a reset instead of an orderly end
        ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }

  private:
    int fd_ = -1;
    int peer_ = -1;
    int filler_ = -1;
    int port_ = 0;
    bool closed_ = false;
    std::string received_;
};

}  // namespace vendilox::platform::test
