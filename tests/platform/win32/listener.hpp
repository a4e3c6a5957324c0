// A terminal on 127.0.0.1 for the socket tests: a listening socket and the one connection it
// accepts, non-blocking, so that the test serves while the loop runs.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

#include "../listener_mode.hpp"

namespace vendilox::platform::win32::test {

class Listener {
  public:
    using TMode = ::vendilox::platform::test::TListenerMode;

    explicit Listener(TMode mode = TMode::Listening) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ::ioctlsocket(socket_, FIONBIO, &nonBlocking);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int size = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ::ntohs(address.sin_port);
        if (mode == TMode::Refusing)
            return;
        ::listen(socket_, mode == TMode::Silent ? 0 : 1);
        if (mode == TMode::Silent) {
            // Fills the queue: one connection that is never accepted.
            filler_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            ::ioctlsocket(filler_, FIONBIO, &nonBlocking);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::Sleep(100);
        }
    }
    ~Listener() {
        for (SOCKET socket : {peer_, filler_, socket_}) {
            if (socket != INVALID_SOCKET)
                ::closesocket(socket);
        }
        ::WSACleanup();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return port_; }
    bool Accept() {
        if (peer_ == INVALID_SOCKET)
            peer_ = ::accept(socket_, nullptr, nullptr);
        return peer_ != INVALID_SOCKET;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }
    // Everything received so far; notes when the client has closed.
    std::string Received() {
        char buffer[65536];
        for (;;) {
            const int n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n == 0)
                closed_ = true;
            if (n <= 0)
                return received_;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Whether the client has closed the connection (what it sent before is kept).
    bool Closed() {
        Received();
        return closed_;
    }
    // An orderly close by the terminal.
    void Close() {
        ::shutdown(peer_, SD_BOTH);
        ::closesocket(peer_);
        peer_ = INVALID_SOCKET;
    }
    // A reset by the terminal.
    void Reset() {
        linger hard{1, 0};  // closing then sends a reset instead of an orderly end
        ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                     sizeof hard);
        ::closesocket(peer_);
        peer_ = INVALID_SOCKET;
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
    SOCKET filler_ = INVALID_SOCKET;
    int port_ = 0;
    bool closed_ = false;
    std::string received_;
};

}  // namespace vendilox::platform::win32::test
