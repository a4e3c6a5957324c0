// The TCP client socket on the virtual loop: what the program sends is recorded with its time,
// and what the terminal does is scripted by the test as events at given times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/client_socket.hpp"
#include "platform/fake/fake_loop.hpp"
#include "platform/fake/sent_bytes.hpp"
#include "platform/links.hpp"

namespace vendilox::platform::fake {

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
