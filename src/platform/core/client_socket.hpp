// The client socket's rules, once for both backends: its states, the address check, the connect
// bound, the unsent bytes, what sending without a connection does, and that a failure found
// inside one of the program's own calls is reported on a later turn of the loop. The rules make
// no system call; a backend gives the socket calls, a way to run something on a later turn of
// its loop and a one-shot timer, and tells the rules what its loop saw.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/links.hpp"

namespace vendilox::platform::core {

// A numeric IPv4 address in dotted decimal, four numbers from 0 to 255 without leading zeros,
// as the system's inet_pton reads one; nothing else (a name, a zero byte, blanks) is one.
std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text);

class ClientSocket : public IClientSocket {
  public:
    // The system's error numbers that the rules report themselves.
    struct TCodes {
        int Invalid;       // an address or port that cannot be used
        int TimedOut;      // the connect bound
        int NotConnected;  // a send without a connection
    };

    ClientSocket(IApplication& app, TCodes codes);
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // How long a connection attempt may take before it fails (kConnectTimeoutMs unless a test
    // sets a shorter bound); applies from the next attempt.
    void SetConnectBound(std::uint32_t ms) { connectBoundMs_ = ms; }
    std::uint32_t ConnectBound() const { return connectBoundMs_; }

    void SetAddress(std::string_view address) override { address_ = address; }
    std::string Address() const override { return address_; }
    void SetPort(std::int32_t port) override { port_ = port; }
    std::int32_t Port() const override { return port_; }
    void SetActive(bool active) override;
    bool Active() const override { return active_; }
    void SetOnConnect(std::function<void()> handler) override { onConnect_ = std::move(handler); }
    void SetOnRead(std::function<void()> handler) override { onRead_ = std::move(handler); }
    void SetOnError(std::function<void(TErrorEvent event, int& errorCode)> handler) override {
        onError_ = std::move(handler);
    }
    int ReceiveLength() override;
    int ReceiveBuf(char* buffer, int count) override;
    int SendBuf(const char* buffer, int count) override;

  protected:
    enum class TState { Closed, Connecting, Connected };

    // What a socket call did: Count bytes (>= 0), or it would block (Count < 0, Error 0), or
    // it failed with the system's error number.
    struct TIo {
        int Count = 0;
        int Error = 0;
    };
    // How a connection attempt started.
    struct TStart {
        enum class TKind { Connected, InProgress, Failed };
        TKind Kind = TKind::InProgress;
        TErrorEvent Event = TErrorEvent::Connect;  // of a failed start
        int Error = 0;
    };

    // The system's socket. OpenSystemSocket makes one and starts connecting it; it raises
    // ELinkError when no socket can be made at all. CloseSystemSocket is harmless without one.
    virtual TStart OpenSystemSocket(const std::array<std::uint8_t, 4>& address,
                                    std::uint16_t port) = 0;
    virtual void CloseSystemSocket() = 0;
    virtual TIo SystemSend(const char* data, std::size_t length) = 0;
    virtual TIo SystemReceive(char* buffer, int count) = 0;
    virtual int SystemReceiveLength() = 0;
    // Whether the backend's loop is to tell (Writable) when the socket takes more bytes.
    virtual void WatchWritable(bool watch) = 0;
    // The connection is up: the backend starts watching for data.
    virtual void StartReading() {}
    // Runs event on a later turn of the loop, never from inside the calling code.
    virtual void Later(std::function<void()> event) = 0;
    // The loop's monotonic clock in milliseconds, and a one-shot timer on it that the backend
    // answers with BoundTimerCame (it may come early).
    virtual std::uint64_t NowMs() = 0;
    virtual void ArmBoundTimer(std::uint32_t ms) = 0;
    virtual void DisarmBoundTimer() = 0;

    // What the backend's loop saw.
    void ConnectCompleted(int error);  // 0: connected
    void Writable();
    void BoundTimerCame();
    // Closes the connection and raises the error event now, from an event of the loop.
    void Fail(TErrorEvent event, int code);
    // Runs the read handler; false when the handler closed the connection.
    bool RunReadHandler();

    // After the error event's handler has returned, with the code it was given and the code
    // as the handler left it.
    virtual void ErrorReported(TErrorEvent /*event*/, int /*codeIn*/, int /*codeAfterHandler*/) {}

    TState State() const { return state_; }
    std::uint64_t Generation() const { return generation_; }

  private:
    void Connect();
    void Connected();
    void CloseSocket();
    void Flush();
    void FailLater(TErrorEvent event, int code);
    void ReportError(TErrorEvent event, int code);

    IApplication& app_;
    TCodes codes_;
    std::uint32_t connectBoundMs_ = kConnectTimeoutMs;
    std::string address_;
    std::int32_t port_ = 0;
    std::function<void()> onConnect_;
    std::function<void()> onRead_;
    std::function<void(TErrorEvent, int&)> onError_;

    TState state_ = TState::Closed;
    bool active_ = false;
    std::uint64_t connectDeadline_ = 0;
    std::string unsent_;
    // Changes whenever a connection starts or ends, so that a queued event of an old
    // connection is dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace vendilox::platform::core
