/*
 * Simulates a serial port on the test's virtual loop, on top of the shared port rules in
 * core::SerialPort. Open and close set the state that every injected event checks when it falls
 * due. QueueBytes records each accepted write with its virtual time and adds it to a send queue.
 * QueuedBytes drains that queue from the elapsed virtual time.
 */
#include "platform/fake/serial_port.hpp"

#include <algorithm>
#include <stdexcept>

namespace vendilox::platform::fake {

void FakeSerialPort::OpenSystemPort() {
    // Raising before open_ is set leaves the port closed.
    if (OpenError)
        throw ELinkError(*OpenError);
    open_ = true;
    queued_ = 0;
    queuedAt_ = loop_.Now();
}

void FakeSerialPort::CloseSystemPort() {
    // The state is cleared before CloseError raises, so the port counts as closed either way.
    open_ = false;
    queued_ = 0;
    if (CloseError)
        throw ELinkError(*CloseError);
}

std::size_t FakeSerialPort::QueuedBytes() {
    const std::uint64_t now = loop_.Now();
    // Example: 500 ms drain 500 * 960 / 1000 = 480 bytes. A 1 ms step drains 0, and queuedAt_ is
    // then kept, so short steps add up instead of being lost.
    const std::uint64_t drained = (now - queuedAt_) * kBytesPerSecond / 1000;
    if (drained > 0) {
        queued_ = drained >= queued_ ? 0 : queued_ - static_cast<std::size_t>(drained);
        queuedAt_ = now;
    }
    return queued_;
}

void FakeSerialPort::Write(const char* data, std::size_t length) {
    if (OnWrite)
        OnWrite(std::string_view(data, length));
    try {
        // The base rules are bypassed only on an open port.
        if (open_ && WriteError)
            throw ELinkError(*WriteError);
        core::SerialPort::Write(data, length);
    } catch (const ELinkError&) {
        // Counts refusals from WriteError and from the base alike, then passes the error on.
        ++RefusedWrites;
        throw;
    }
    if (length == 0)
        Writes.push_back({loop_.Now(), std::string()});
}

void FakeSerialPort::QueueBytes(const char* data, std::size_t length) {
    // Restarts the drain clock when the queue was empty, so idle time before this write drains
    // nothing.
    if (queued_ == 0)
        queuedAt_ = loop_.Now();
    queued_ += length;
    Writes.push_back({loop_.Now(), std::string(data, length)});
}

void FakeSerialPort::InjectData(std::uint64_t at, std::string chunk) {
    if (chunk.empty() || chunk.size() > 512) {
        throw std::invalid_argument("the serial component delivers chunks of 1 to 512 bytes");
    }
    loop_.Post(at, [this, chunk = std::move(chunk)] {
        // The port state is checked when the event falls due, not when it is injected.
        if (open_)
            Received(chunk.data(), chunk.size());
    });
}

void FakeSerialPort::InjectLineStatusError(std::uint64_t at) {
    loop_.Post(at, [this] {
        if (open_)
            LineStatusError();
    });
}

void FakeSerialPort::InjectFailure(std::uint64_t at, std::string error) {
    loop_.Post(at, [this, error = std::move(error)] {
        if (open_)
            PortGone(error);
    });
}

}  // namespace vendilox::platform::fake
