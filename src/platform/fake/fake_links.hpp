// The two links to the terminal on the virtual loop: what the program writes is recorded with
// its time, and what the terminal sends is scripted by the test as events at given times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/client_socket.hpp"
#include "platform/core/serial_port.hpp"
#include "platform/fake/fake_loop.hpp"
#include "platform/links.hpp"

namespace vendilox::platform::fake {

// Bytes handed to a link, with the virtual time of the call.
struct TSentBytes {
    std::uint64_t At;
    std::string Bytes;
    bool operator==(const TSentBytes&) const = default;
};

// The serial port, with the rules every backend's port has. Its send queue drains at the line's
// speed (9600 baud, 10 bits a byte: 960 bytes a second), so a write that does not fit raises as
// the real component does.
class FakeSerialPort : public core::SerialPort {
  public:
    static constexpr std::uint64_t kBytesPerSecond = 960;

    explicit FakeSerialPort(FakeLoop& loop) : core::SerialPort(loop.Application()), loop_(loop) {
        SetPortName("");
    }

    void Open() override {
        ++OpenCalls;
        core::SerialPort::Open();
    }
    void Close() override {
        ++CloseCalls;
        core::SerialPort::Close();
    }
    bool IsOpen() const override { return open_; }
    void Write(const char* data, std::size_t length) override;

    // The test's side. A chunk (1 to 512 bytes, as the component delivers them) or a
    // line-status error arrives at the given time; nothing arrives while the port is closed.
    void InjectData(std::uint64_t at, std::string chunk);
    void InjectLineStatusError(std::uint64_t at);
    // The device goes away at the given time: an open port closes and reports the error.
    void InjectFailure(std::uint64_t at, std::string error);
    // Bytes waiting in the send queue now.
    std::size_t QueuedBytes() override;

    // When set, Open raises ELinkError with this message and the port stays closed.
    std::optional<std::string> OpenError;
    // When set, every Write raises ELinkError with this message (a port that fails at once).
    std::optional<std::string> WriteError;
    // When set, Close raises ELinkError with this message; the port is closed all the same.
    std::optional<std::string> CloseError;

    // Called with the bytes of every Write as it is handed in, before anything else: a test sees
    // the world as it is at the moment the program sends.
    std::function<void(std::string_view bytes)> OnWrite;

    std::vector<TSentBytes> Writes;  // every Write that was queued, zero-byte ones included
    int OpenCalls = 0;
    int CloseCalls = 0;
    int RefusedWrites = 0;

  private:
    void OpenSystemPort() override;
    void CloseSystemPort() override;
    void QueueBytes(const char* data, std::size_t length) override;

    FakeLoop& loop_;
    bool open_ = false;
    std::size_t queued_ = 0;
    std::uint64_t queuedAt_ = 0;
};

// The non-blocking client socket, with the rules every backend's socket has; the system under it
// is a script. What happens when it is activated is scripted in Outcome; the terminal's data,
// resets and closes are injected at given times and take effect only on a connection that is up
// by then.
class FakeClientSocket : public core::ClientSocket {
  public:
    struct TOutcome {
        // Never: the attempt does not complete, and fails at the connect bound.
        enum class TKind { Connect, Refuse, Never };
        TKind Kind = TKind::Connect;
        std::uint64_t AfterMs = 20;
        int ErrorCode = 10061;  // connection refused
    };
    struct TErrorReport {
        std::uint64_t At;
        TErrorEvent Event;
        int CodeIn;
        int CodeAfterHandler;
        bool operator==(const TErrorReport&) const = default;
    };

    // The error numbers of Winsock, which the program's tills see.
    explicit FakeClientSocket(FakeLoop& loop)
        : core::ClientSocket(loop.Application(), {10022, 10060, 10057}), loop_(loop) {}

    int SendBuf(const char* buffer, int count) override {
        if (OnSend)
            OnSend(std::string_view(buffer, count > 0 ? static_cast<std::size_t>(count) : 0));
        return core::ClientSocket::SendBuf(buffer, count);
    }

    // The test's side.
    // The bytes join those waiting to be read and a read event follows.
    void InjectRead(std::uint64_t at, std::string bytes);
    // The connection fails (a reset): it is down and the error event reports it.
    void InjectError(std::uint64_t at, TErrorEvent event = TErrorEvent::Receive,
                     int errorCode = 10054);
    // The terminal closes the connection in order: no event says so, and nothing more arrives;
    // what the program sends afterwards is still taken, as a real socket's system takes it.
    void InjectPeerClose(std::uint64_t at);
    // From the given time on the system fails every send as on a connection it has found broken:
    // nothing goes out, SendBuf returns -1, and the error event follows on the next turn.
    void FailSendsFrom(std::uint64_t at, int errorCode = 10054) {
        failSendsFrom_ = at;
        failSendCode_ = errorCode;
    }

    bool Connected() const { return State() == TState::Connected; }
    const std::string& Waiting() const { return pending_; }

    // Called with the bytes of every SendBuf as it is handed in, before anything else.
    std::function<void(std::string_view bytes)> OnSend;

    TOutcome Outcome;
    std::vector<TSentBytes> Sent;
    std::vector<TErrorReport> Errors;
    int Activations = 0;

  private:
    TStart OpenSystemSocket(const std::array<std::uint8_t, 4>& address,
                            std::uint16_t port) override;
    void CloseSystemSocket() override;
    TIo SystemSend(const char* data, std::size_t length) override;
    TIo SystemReceive(char* buffer, int count) override;
    int SystemReceiveLength() override { return static_cast<int>(pending_.size()); }
    void WatchWritable(bool) override {}
    void Later(std::function<void()> event) override { loop_.Post(loop_.Now(), std::move(event)); }
    std::uint64_t NowMs() override { return loop_.Now(); }
    void ArmBoundTimer(std::uint32_t ms) override { boundTimer_.Arm(ms); }
    void DisarmBoundTimer() override { boundTimer_.Disarm(); }
    void ErrorReported(TErrorEvent event, int codeIn, int codeAfterHandler) override {
        Errors.push_back({loop_.Now(), event, codeIn, codeAfterHandler});
    }

    FakeLoop& loop_;
    bool peerClosed_ = false;
    std::string pending_;
    FakeOneShot boundTimer_{loop_, [this] { BoundTimerCame(); }};
    std::optional<std::uint64_t> failSendsFrom_;
    int failSendCode_ = 0;
};

}  // namespace vendilox::platform::fake
