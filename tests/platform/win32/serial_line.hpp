// The terminal's end of a serial line for the Win32 serial port's tests under Wine. A Windows
// program cannot make a pseudo-terminal, so tests/windows/serial-line serves one from Linux: it
// maps a COM port of the prefix to it and joins it to a connection on 127.0.0.1, whose address
// and port name it gives in the environment. Each line is a connection of its own; closing it
// takes the device behind the port away.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace vendilox::platform::win32::test {

class SerialLine {
  public:
    // Null when the program runs without a line served (outside serial-line) or it cannot be had.
    static std::unique_ptr<SerialLine> Connect() {
        const char* address = std::getenv("VENDILOX_SERIAL_LINE");
        const char* port = std::getenv("VENDILOX_SERIAL_PORT");
        if (address == nullptr || port == nullptr)
            return nullptr;
        auto line = std::unique_ptr<SerialLine>(new SerialLine(port));
        return line->Open(address) ? std::move(line) : nullptr;
    }
    ~SerialLine() {
        Gone();
        ::WSACleanup();
    }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    const std::string& PortName() const { return portName_; }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }
    // What the port wrote so far.
    std::string Received() {
        char buffer[4096];
        for (int n; socket_ != INVALID_SOCKET &&
                    (n = ::recv(socket_, buffer, static_cast<int>(sizeof buffer), 0)) > 0;) {
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    void Gone() {
        if (socket_ != INVALID_SOCKET)
            ::closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

  private:
    explicit SerialLine(std::string portName) : portName_(std::move(portName)) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    // Connects, and waits for the byte that says the port's name now leads to this line.
    bool Open(const std::string& address) {
        const std::size_t colon = address.rfind(':');
        if (colon == std::string::npos)
            return false;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = ::htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
        if (::inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1)
            return false;
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == INVALID_SOCKET ||
            ::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
            return false;
        const DWORD readyWithinMs = 5000;
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO,
                     reinterpret_cast<const char*>(&readyWithinMs), sizeof readyWithinMs);
        char ready = 0;
        if (::recv(socket_, &ready, 1, 0) != 1 || ready != '\x01')
            return false;
        u_long nonBlocking = 1;
        return ::ioctlsocket(socket_, FIONBIO, &nonBlocking) == 0;
    }

    std::string portName_;
    SOCKET socket_ = INVALID_SOCKET;
    std::string received_;
};

}  // namespace vendilox::platform::win32::test
