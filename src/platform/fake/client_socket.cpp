/*
 * Scripted system calls under core::ClientSocket, driven by FakeLoop time. Each activation is
 * counted and clears an earlier peer close. Unless the outcome is Never, it posts its completion
 * AfterMs later, and that completion runs only if Generation() still matches. Sends are recorded
 * with their time, and reads drain pending_.
 */
#include "platform/fake/client_socket.hpp"

#include <algorithm>
#include <stdexcept>

namespace vendilox::platform::fake {

FakeClientSocket::TStart FakeClientSocket::OpenSystemSocket(const std::array<std::uint8_t, 4>&,
                                                            std::uint16_t) {
    ++Activations;
    peerClosed_ = false;
    // Copied here and captured by value in the posted completion, so changing Outcome afterwards
    // affects only later activations.
    const TOutcome outcome = Outcome;
    if (outcome.Kind == TOutcome::TKind::Never)
        return {TStart::TKind::InProgress};
    const std::uint64_t generation = Generation();
    loop_.Post(loop_.Now() + outcome.AfterMs, [this, generation, outcome] {
        if (generation == Generation())
            ConnectCompleted(outcome.Kind == TOutcome::TKind::Connect ? 0 : outcome.ErrorCode);
    });
    return {TStart::TKind::InProgress};
}

void FakeClientSocket::CloseSystemSocket() {
    pending_.clear();
}

FakeClientSocket::TIo FakeClientSocket::SystemSend(const char* data, std::size_t length) {
    // From the set time on, every send returns -1 with its code, and nothing is recorded in Sent.
    if (failSendsFrom_ && loop_.Now() >= *failSendsFrom_)
        return {-1, failSendCode_};
    Sent.push_back({loop_.Now(), std::string(data, length)});
    return {static_cast<int>(length), 0};
}

FakeClientSocket::TIo FakeClientSocket::SystemReceive(char* buffer, int count) {
    // At most count bytes leave pending_: with 10 waiting and count 4, four are copied and six
    // stay for the next read.
    const std::size_t n = std::min(pending_.size(), static_cast<std::size_t>(count));
    std::copy_n(pending_.data(), n, buffer);
    pending_.erase(0, n);
    return {static_cast<int>(n), 0};
}

void FakeClientSocket::InjectRead(std::uint64_t at, std::string bytes) {
    loop_.Post(at, [this, bytes = std::move(bytes)] {
        // Checked when the event runs, not when it is scripted: bytes arriving on a connection
        // that is down or closed by the peer are dropped.
        if (!Connected() || peerClosed_)
            return;
        pending_ += bytes;
        RunReadHandler();
    });
}

void FakeClientSocket::InjectError(std::uint64_t at, TErrorEvent event, int errorCode) {
    loop_.Post(at, [this, event, errorCode] {
        if (Connected())
            Fail(event, errorCode);
    });
}

void FakeClientSocket::InjectPeerClose(std::uint64_t at) {
    loop_.Post(at, [this] {
        if (Connected())
            peerClosed_ = true;
    });
}

}  // namespace vendilox::platform::fake
