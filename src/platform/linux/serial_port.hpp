// The serial link on QSerialPort.
#pragma once

#include <QObject>
#include <QSerialPort>

#include <cstddef>

#include "platform/application.hpp"
#include "platform/core/serial_port.hpp"

namespace vendilox::platform::qt {

// 9600 baud, 8N1, no flow control, DTR and RTS off, opened exclusively, under the rules of
// core::SerialPort. QSerialPort does its I/O
// on the main thread; received bytes are handed to the program one chunk at a time, and a chunk
// is only read after the handler of the one before has returned, even when that handler runs a
// nested loop (a message box).
class QtSerialPort final : public QObject, public core::SerialPort {
  public:
    static constexpr std::size_t kMaxChunk = 512;

    explicit QtSerialPort(IApplication& app);
    ~QtSerialPort() override;

    bool IsOpen() const override { return port_.isOpen(); }

  private:
    void OpenSystemPort() override;
    void CloseSystemPort() override;
    std::size_t QueuedBytes() override { return static_cast<std::size_t>(port_.bytesToWrite()); }
    void QueueBytes(const char* data, std::size_t length) override;

    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    void StartLineStatusCounting();
    void CheckLineStatus();

    QSerialPort port_;
    bool receiving_ = false;
    bool delivering_ = false;
    bool countLineErrors_ = false;
    long lineErrors_ = 0;
};

}  // namespace vendilox::platform::qt
