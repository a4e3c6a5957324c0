#include "platform/core/serial_port.hpp"

#include "platform/platform.hpp"

namespace vendilox::platform::core {

void SerialPort::Open() {
    if (IsOpen())
        return;
    OpenSystemPort();
}

void SerialPort::Close() {
    if (!IsOpen())
        return;
    CloseSystemPort();
}

void SerialPort::Write(const char* data, std::size_t length) {
    if (!IsOpen())
        throw ELinkError("Serial port \"" + name_ + "\" is not open");
    if (length == 0)
        return;
    const std::size_t waiting = QueuedBytes();
    if (waiting > kMaxSendQueueSize || length > kMaxSendQueueSize - waiting) {
        throw ELinkError("Send queue of serial port \"" + name_ + "\" is full: " +
                         std::to_string(waiting) + " bytes waiting, " + std::to_string(length) +
                         " more do not fit into " + std::to_string(kMaxSendQueueSize));
    }
    QueueBytes(data, length);
}

void SerialPort::Received(const char* data, std::size_t length) {
    if (onData_)
        Dispatch(app_, [&] { onData_(data, length); });
}

void SerialPort::LineStatusError() {
    if (onLineStatus_)
        Dispatch(app_, onLineStatus_);
}

void SerialPort::PortGone(const std::string& error) {
    // Closed before it is told, so that the handler finds the port as it is; the transaction is
    // then ended by its timers. A close that raises leaves it closed too, and the failure is
    // what there is to tell.
    if (IsOpen()) {
        try {
            CloseSystemPort();
        } catch (const ELinkError&) {
        }
    }
    if (onFailure_)
        Dispatch(app_, [&] { onFailure_(error); });
}

ELinkError SerialPort::Error(std::string_view what, std::string_view systemText) const {
    std::string message = "Serial port \"" + name_ + "\" ";
    message += what;
    message += ": ";
    message += systemText;
    return ELinkError(message);
}

}  // namespace vendilox::platform::core
