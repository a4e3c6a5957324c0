// The serial port's rules, once for the fake and both backends: what opening an open port,
// closing a closed one, writing to a closed one, a write of zero bytes and a full send queue do,
// and that a port that stops working is closed before its failure is told, once. The rules make
// no system call; a backend gives the port's system calls and hands over what its reception saw.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/links.hpp"

namespace vendilox::platform::core {

class SerialPort : public ISerialPort {
  public:
    explicit SerialPort(IApplication& app) : app_(app) {}
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void SetPortName(std::string_view name) override { name_ = name; }
    std::string PortName() const override { return name_; }
    // Nothing when open.
    void Open() override;
    // Nothing when closed.
    void Close() override;
    // Raises when closed or when the bytes do not fit beside those still waiting; zero bytes on
    // an open port are a write of nothing.
    void Write(const char* data, std::size_t length) override;
    void SetOnDataReceived(std::function<void(const char* data, std::size_t length)> h) override {
        onData_ = std::move(h);
    }
    void SetOnLineStatusError(std::function<void()> handler) override {
        onLineStatus_ = std::move(handler);
    }
    void SetOnPortFailure(std::function<void(const std::string& error)> handler) override {
        onFailure_ = std::move(handler);
    }

  protected:
    // Opens the port and starts reception; raises ELinkError (see OpenError) on any failure,
    // leaving the port closed.
    virtual void OpenSystemPort() = 0;
    // Stops reception and closes the port; the port is closed afterwards even when it raises.
    virtual void CloseSystemPort() = 0;
    // Bytes handed to the port that have not gone out yet.
    virtual std::size_t QueuedBytes() = 0;
    virtual void QueueBytes(const char* data, std::size_t length) = 0;

    // What the backend's reception saw, on the main thread.
    void Received(const char* data, std::size_t length);
    void LineStatusError();
    // The port stopped working while open: it is closed, then the failure is told.
    void PortGone(const std::string& error);

    // The error of a failed open or write: "Serial port "COM3" cannot be opened: ...".
    ELinkError Error(std::string_view what, std::string_view systemText) const;

  private:
    IApplication& app_;
    std::string name_ = "COM1";
    std::function<void(const char*, std::size_t)> onData_;
    std::function<void()> onLineStatus_;
    std::function<void(const std::string&)> onFailure_;
};

}  // namespace vendilox::platform::core
