/*
 * Carries out the socket rules on top of the backend's calls. SetActive starts an attempt: Connect
 * checks the address and port, opens the system socket, and then either queues the connect event
 * for a later turn or arms the bound timer. The backend's loop reports back through
 * ConnectCompleted, Writable and BoundTimerCame. Each failure closes the socket before it is
 * reported. A failure found inside one of the program's own calls is reported on a later turn, and
 * that report is dropped if a newer connection has started meanwhile.
 */
#include "platform/core/client_socket.hpp"

#include "platform/platform.hpp"

namespace vendilox::platform::core {

std::optional<std::array<std::uint8_t, 4>> ParseIpv4(std::string_view text) {
    std::array<std::uint8_t, 4> address{};
    std::size_t part = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = at;
        unsigned value = 0;
        // At most three digits are read per number. For "1234" the number is 123, and the check
        // for '.' then refuses the '4'.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        // The checks refuse "256" (over 255), an empty number such as the one in "1..2", and "01"
        // (a leading zero).
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        address[part] = static_cast<std::uint8_t>(value);
        if (++part == 4)
            break;
        if (at >= text.size() || text[at] != '.')
            return std::nullopt;
        ++at;
    }
    if (at != text.size())
        return std::nullopt;
    return address;
}

ClientSocket::ClientSocket(IApplication& app, TCodes codes) : app_(app), codes_(codes) {}

void ClientSocket::SetActive(bool active) {
    if (active == active_)
        return;
    if (!active) {
        CloseSocket();
        return;
    }
    active_ = true;
    // The new generation makes queued events of any earlier attempt stale.
    ++generation_;
    Connect();
}

void ClientSocket::Connect() {
    const auto address = ParseIpv4(address_);
    if (!address) {
        FailLater(TErrorEvent::Lookup, codes_.Invalid);
        return;
    }
    if (port_ < 0 || port_ > 65535) {
        FailLater(TErrorEvent::Connect, codes_.Invalid);
        return;
    }
    TStart start;
    try {
        start = OpenSystemSocket(*address, static_cast<std::uint16_t>(port_));
    } catch (...) {
        // A socket that could not be made leaves the link inactive before the error goes up to the
        // caller.
        CloseSystemSocket();
        active_ = false;
        throw;
    }
    switch (start.Kind) {
        case TStart::TKind::Failed:
            FailLater(start.Event, start.Error);
            return;
        case TStart::TKind::Connected: {
            // Connected at once (possible on the loopback); the event still comes from the loop.
            state_ = TState::Connecting;
            const std::uint64_t generation = generation_;
            Later([this, generation] {
                // The loop may run this after the program has closed or restarted the link; only
                // the same attempt, still connecting, turns into a connect event.
                if (generation == generation_ && state_ == TState::Connecting)
                    Connected();
            });
            return;
        }
        case TStart::TKind::InProgress:
            state_ = TState::Connecting;
            // The system would retry an unanswered attempt for minutes; the link gives up at its
            // bound.
            connectDeadline_ = NowMs() + connectBoundMs_;
            ArmBoundTimer(connectBoundMs_);
            return;
    }
}

void ClientSocket::BoundTimerCame() {
    if (state_ != TState::Connecting) {
        DisarmBoundTimer();
        return;
    }
    const std::uint64_t now = NowMs();
    // With the deadline at 10000 and the timer coming at 9990, the timer is armed again for the
    // remaining 10 ms.
    if (now < connectDeadline_) {
        // The system's timer may come a clock tick early; the bound is never cut short.
        ArmBoundTimer(static_cast<std::uint32_t>(connectDeadline_ - now));
        return;
    }
    Fail(TErrorEvent::Connect, codes_.TimedOut);
}

void ClientSocket::ConnectCompleted(int error) {
    if (state_ != TState::Connecting)
        return;
    if (error != 0) {
        Fail(TErrorEvent::Connect, error);
        return;
    }
    Connected();
}

void ClientSocket::Connected() {
    DisarmBoundTimer();
    state_ = TState::Connected;
    // Bytes queued while the attempt was under way are sent once the socket reports it takes more.
    WatchWritable(!unsent_.empty());
    StartReading();
    if (onConnect_)
        Dispatch(app_, onConnect_);
}

void ClientSocket::CloseSocket() {
    DisarmBoundTimer();
    CloseSystemSocket();
    unsent_.clear();
    state_ = TState::Closed;
    active_ = false;
    ++generation_;
}

void ClientSocket::Writable() {
    if (state_ == TState::Connected)
        Flush();
}

void ClientSocket::Flush() {
    while (!unsent_.empty()) {
        const TIo sent = SystemSend(unsent_.data(), unsent_.size());
        if (sent.Count < 0) {
            if (sent.Error != 0) {
                Fail(TErrorEvent::Send, sent.Error);
                return;
            }
            break;  // the loop tells when the connection takes more
        }
        // The system may take only part of the queue; the rest stays in front, in order.
        unsent_.erase(0, static_cast<std::size_t>(sent.Count));
    }
    WatchWritable(!unsent_.empty());
}

bool ClientSocket::RunReadHandler() {
    const std::uint64_t generation = generation_;
    if (onRead_)
        Dispatch(app_, onRead_);
    // The handler may close the link or start a new connection; the backend must then stop using
    // what it read for the old one.
    return generation == generation_;
}

int ClientSocket::ReceiveLength() {
    if (state_ != TState::Connected)
        return 0;
    return SystemReceiveLength();
}

int ClientSocket::ReceiveBuf(char* buffer, int count) {
    if (state_ != TState::Connected || count <= 0)
        return 0;
    const TIo received = SystemReceive(buffer, count);
    if (received.Count >= 0)
        return received.Count;
    if (received.Error != 0)
        FailLater(TErrorEvent::Receive, received.Error);
    return 0;
}

int ClientSocket::SendBuf(const char* buffer, int count) {
    if (state_ != TState::Connected) {
        // Nothing goes out. An attempt still under way ends as a failed send; a socket that is
        // closed already (by the program, or by a failure whose report is on its way) has
        // nothing more to report.
        if (active_)
            FailLater(TErrorEvent::Send, codes_.NotConnected);
        return -1;
    }
    if (count <= 0)
        return 0;
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(count);
    // Bytes go straight to the system only while nothing is queued, so a new frame never overtakes
    // older queued bytes.
    if (unsent_.empty()) {
        while (done < total) {
            const TIo sent = SystemSend(buffer + done, total - done);
            if (sent.Count >= 0) {
                done += static_cast<std::size_t>(sent.Count);
                continue;
            }
            if (sent.Error == 0)
                break;
            FailLater(TErrorEvent::Send, sent.Error);
            return -1;
        }
    }
    if (done < total) {
        // What the system does not take at once is sent in order as soon as it takes more.
        unsent_.append(buffer + done, total - done);
        WatchWritable(true);
    }
    // The full count is returned even when part of it is only queued; a later failure to send it
    // is reported through the error event.
    return count;
}

void ClientSocket::Fail(TErrorEvent event, int code) {
    CloseSocket();
    ReportError(event, code);
}

void ClientSocket::FailLater(TErrorEvent event, int code) {
    CloseSocket();
    const std::uint64_t generation = generation_;
    Later([this, generation, event, code] {
        // A report for a connection that has since been restarted or closed is dropped.
        if (generation == generation_)
            ReportError(event, code);
    });
}

void ClientSocket::ReportError(TErrorEvent event, int code) {
    // The handler may change errorCode; ErrorReported gets both the original code and the changed
    // one.
    int errorCode = code;
    if (onError_)
        Dispatch(app_, [&] { onError_(event, errorCode); });
    ErrorReported(event, code, errorCode);
}

}  // namespace vendilox::platform::core
