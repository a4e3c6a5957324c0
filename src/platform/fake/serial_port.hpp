// The serial port on the virtual loop: what the program writes is recorded with its time, and
// what the terminal sends is scripted by the test as events at given times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/serial_port.hpp"
#include "platform/fake/fake_loop.hpp"
#include "platform/fake/sent_bytes.hpp"
#include "platform/links.hpp"

namespace vendilox::platform::fake {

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

}  // namespace vendilox::platform::fake
