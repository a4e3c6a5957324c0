/*
 * Plays the serial port and the client socket on the virtual loop. Each scripted arrival, failure
 * or connect outcome is posted to the loop as an event, and the event checks the link's state when
 * it runs, not when it was scheduled. The serial port models its send queue as a byte count that
 * drains with elapsed virtual time, so writes can overflow it. The socket stamps each activation
 * change with a generation number, and an event posted under an older number does nothing. Writes,
 * sends and reported errors are recorded with the loop's time for the test to inspect.
 */
#include "platform/fake/fake_links.hpp"

#include <algorithm>
#include <stdexcept>

namespace vendilox::platform::fake {

void FakeSerialPort::Open() {
    // Counted before the early return, so a redundant Open on an open port still shows in
    // OpenCalls.
    ++OpenCalls;
    if (open_)
        return;
    // Raised before open_ is set, so a failed Open leaves the port closed.
    if (OpenError)
        throw ELinkError(*OpenError);
    open_ = true;
    // A fresh queue starts empty and drains from the moment of opening.
    queued_ = 0;
    queuedAt_ = loop_.Now();
}

void FakeSerialPort::Close() {
    ++CloseCalls;
    if (!open_)
        return;
    // The port is closed and its queue dropped before CloseError is raised, so a failing Close
    // still leaves it closed.
    open_ = false;
    queued_ = 0;
    if (CloseError)
        throw ELinkError(*CloseError);
}

std::size_t FakeSerialPort::QueuedBytes() const {
    const std::uint64_t now = loop_.Now();
    // Drain since the last mark: 500 ms at 960 bytes a second gives 480 bytes. Integer division
    // drops fractions, so 1 ms (0.96 bytes) drains nothing.
    const std::uint64_t drained = (now - queuedAt_) * kBytesPerSecond / 1000;
    if (drained > 0) {
        queued_ = drained >= queued_ ? 0 : queued_ - static_cast<std::size_t>(drained);
        // The mark moves only when a byte drained; moving it every call would lose the partial
        // milliseconds, and a queue polled each millisecond would never drain.
        queuedAt_ = now;
    }
    return queued_;
}

void FakeSerialPort::Write(const char* data, std::size_t length) {
    // OnWrite sees the bytes even when the write is then refused.
    if (OnWrite)
        OnWrite(std::string_view(data, length));
    if (!open_) {
        ++RefusedWrites;
        throw ELinkError("Write: the port " + name_ + " is not open");
    }
    if (WriteError) {
        ++RefusedWrites;
        throw ELinkError(*WriteError);
    }
    // QueuedBytes drains first, so the check uses the queue as it stands at this virtual time.
    if (QueuedBytes() + length > kMaxSendQueueSize) {
        ++RefusedWrites;
        throw ELinkError("Write: the send queue of " + name_ + " is full");
    }
    // An empty queue starts draining from now, not from an old mark.
    if (queued_ == 0)
        queuedAt_ = loop_.Now();
    queued_ += length;
    // Only accepted writes are recorded, zero-length ones included.
    Writes.push_back({loop_.Now(), std::string(data, length)});
}

void FakeSerialPort::InjectData(std::uint64_t at, std::string chunk) {
    // Checked when the test schedules the chunk, so a bad script fails at once rather than on the
    // loop.
    if (chunk.empty() || chunk.size() > 512) {
        throw std::invalid_argument("the serial component delivers chunks of 1 to 512 bytes");
    }
    // Whether the port is open is checked when the event falls due, so data for a port closed by
    // then is dropped.
    loop_.Post(at, [this, chunk = std::move(chunk)] {
        if (open_ && onData_)
            onData_(chunk.data(), chunk.size());
    });
}

void FakeSerialPort::InjectLineStatusError(std::uint64_t at) {
    loop_.Post(at, [this] {
        if (open_ && onLineStatus_)
            onLineStatus_();
    });
}

void FakeSerialPort::InjectFailure(std::uint64_t at, std::string error) {
    loop_.Post(at, [this, error = std::move(error)] {
        if (!open_)
            return;
        // The port is closed before onFailure_ runs, so the handler sees it closed; a port already
        // closed reports nothing.
        open_ = false;
        queued_ = 0;
        if (onFailure_)
            onFailure_(error);
    });
}

void FakeClientSocket::SetActive(bool active) {
    // Setting the same state again leaves pending events valid.
    if (active == active_)
        return;
    active_ = active;
    // Each change bumps the generation, which voids every connect, timeout or send-error event
    // posted under the previous one.
    ++generation_;
    if (!active) {
        connected_ = false;
        pending_.clear();
        return;
    }
    ++Activations;
    const std::uint64_t generation = generation_;
    // Copied now, so a test changing Outcome later affects only the next activation.
    const TOutcome outcome = Outcome;
    if (outcome.Kind == TOutcome::TKind::Never) {
        loop_.Post(loop_.Now() + kConnectTimeoutMs, [this, generation] {
            if (generation == generation_)
                ReportError(TErrorEvent::Connect, 10060);  // timed out
        });
        return;
    }
    loop_.Post(loop_.Now() + outcome.AfterMs, [this, generation, outcome] {
        if (generation != generation_)
            return;
        if (outcome.Kind == TOutcome::TKind::Connect) {
            connected_ = true;
            if (onConnect_)
                onConnect_();
        } else {
            ReportError(TErrorEvent::Connect, outcome.ErrorCode);
        }
    });
}

int FakeClientSocket::ReceiveBuf(char* buffer, int count) {
    // A count of zero or less, or nothing waiting, reads nothing.
    if (count <= 0 || pending_.empty())
        return 0;
    // Takes up to count bytes from the front: with 5 waiting and count 3 it returns 3 and leaves
    // 2.
    const std::size_t n = std::min(pending_.size(), static_cast<std::size_t>(count));
    std::copy_n(pending_.data(), n, buffer);
    pending_.erase(0, n);
    return static_cast<int>(n);
}

int FakeClientSocket::SendBuf(const char* buffer, int count) {
    if (OnSend)
        OnSend(std::string_view(buffer, count > 0 ? static_cast<std::size_t>(count) : 0));
    // From failSendsFrom_ on, sends fail even while connected_ still holds.
    const bool broken = failSendsFrom_ && loop_.Now() >= *failSendsFrom_;
    if (!connected_ || broken) {
        const std::uint64_t generation = generation_;
        // A broken live connection reports the scripted code; a send on a connection that is not
        // up reports 10057.
        const int code = connected_ ? failSendCode_ : 10057;
        connected_ = false;
        pending_.clear();
        // The error comes on a later turn, not inside SendBuf, and is dropped if the socket was
        // deactivated or reactivated meanwhile.
        loop_.Post(loop_.Now(), [this, generation, code] {
            if (generation == generation_ && active_)
                ReportError(TErrorEvent::Send, code);
        });
        return -1;
    }
    // A negative count is recorded as no bytes but returned as given.
    Sent.push_back(
        {loop_.Now(), std::string(buffer, static_cast<std::size_t>(std::max(count, 0)))});
    return count;
}

void FakeClientSocket::InjectRead(std::uint64_t at, std::string bytes) {
    loop_.Post(at, [this, bytes = std::move(bytes)] {
        // Bytes for a connection that is down by then are dropped with no read event.
        if (!connected_)
            return;
        pending_ += bytes;
        if (onRead_)
            onRead_();
    });
}

void FakeClientSocket::InjectError(std::uint64_t at, TErrorEvent event, int errorCode) {
    loop_.Post(at, [this, event, errorCode] {
        if (!connected_)
            return;
        connected_ = false;
        pending_.clear();
        ReportError(event, errorCode);
    });
}

void FakeClientSocket::InjectPeerClose(std::uint64_t at) {
    loop_.Post(at, [this] {
        // No event is raised; bytes not yet read are discarded.
        connected_ = false;
        pending_.clear();
    });
}

void FakeClientSocket::ReportError(TErrorEvent event, int code) {
    // The handler gets a copy it may change; both the code passed in and the code after the
    // handler are recorded.
    int errorCode = code;
    if (onError_)
        onError_(event, errorCode);
    Errors.push_back({loop_.Now(), event, code, errorCode});
}

}  // namespace vendilox::platform::fake
