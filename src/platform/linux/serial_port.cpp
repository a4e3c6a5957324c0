#include "platform/linux/serial_port.hpp"

#include <sys/ioctl.h>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include <QMetaObject>

#include "protocol/cp1250.hpp"

namespace vendilox::platform::qt {

namespace {

// The name as the system should see it. QSerialPort would look a name without a path up under
// /dev; the program passes its configured name to the system unchanged instead, so a relative
// name is made explicit as one.
QString SystemName(const std::string& name) {
    QString path = QString::fromStdString(Cp1250ToUtf8(name));
    if (path.isEmpty() || path.startsWith(u'/') || path.startsWith(QStringLiteral("./")) ||
        path.startsWith(QStringLiteral("../"))) {
        return path;
    }
    return QStringLiteral("./") + path;
}

std::string ErrorText(const QSerialPort& port) {
    return Utf8ToCp1250(port.errorString().toStdString());
}

}  // namespace

QtSerialPort::QtSerialPort(IApplication& app) : core::SerialPort(app) {
    QObject::connect(&port_, &QSerialPort::readyRead, this, [this] { OnReadyRead(); });
    QObject::connect(&port_, &QSerialPort::errorOccurred, this,
                     [this](QSerialPort::SerialPortError error) { OnError(error); });
}

QtSerialPort::~QtSerialPort() {
    Close();
}

void QtSerialPort::OpenSystemPort() {
    port_.setPortName(SystemName(PortName()));
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens the device exclusively (a lock file and TIOCEXCL) and applies the
    // settings above; any failure leaves it closed.
    if (!port_.open(QIODevice::ReadWrite)) {
        const ELinkError error = Error("cannot be opened", ErrorText(port_));
        port_.clearError();
        throw error;
    }
    // The lines are held off where the device has them; a pseudo-terminal has none, and that is
    // no reason to refuse the port.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    // What the line still holds from before (the tail of an answer that came after the previous
    // run had closed the port) belongs to no request of this run: it is dropped before anything
    // is read and the request goes out (tcflush of both queues, and QSerialPort's own buffers).
    port_.clear(QSerialPort::AllDirections);
    port_.clearError();
    receiving_ = true;
    StartLineStatusCounting();
}

void QtSerialPort::CloseSystemPort() {
    receiving_ = false;
    port_.close();
    port_.clearError();
}

void QtSerialPort::QueueBytes(const char* data, std::size_t length) {
    const qint64 queued = port_.write(data, static_cast<qint64>(length));
    if (queued != static_cast<qint64>(length)) {
        const ELinkError error = Error("cannot be written", ErrorText(port_));
        port_.clearError();
        throw error;
    }
}

void QtSerialPort::OnReadyRead() {
    // A nested loop inside a handler (a message box) must not hand over the next chunk before
    // the handler has returned; the loop below reads it afterwards.
    if (delivering_)
        return;
    delivering_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{delivering_};

    CheckLineStatus();
    char chunk[kMaxChunk];
    while (receiving_ && port_.isOpen()) {
        const qint64 length = port_.read(chunk, sizeof chunk);
        if (length <= 0)
            break;
        Received(chunk, static_cast<std::size_t>(length));
    }
}

void QtSerialPort::OnError(QSerialPort::SerialPortError error) {
    // The device went away (unplugged, the other end of a pseudo-terminal closed). QSerialPort
    // then reports a read or resource error on every turn of the loop, so reception stops and the
    // port is closed once QSerialPort has finished reporting; nothing spins on a dead device. The
    // failure is said once, after the close; the transaction is then ended by its timers.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (!receiving_ || !port_.isOpen())
        return;
    receiving_ = false;
    // Qt's text after a hang-up is that of whatever errno was left, so the kind goes first.
    std::string text =
        error == QSerialPort::ResourceError ? "the device is gone (" : "read error (";
    text += ErrorText(port_) + ")";
    QMetaObject::invokeMethod(
        this,
        [this, text = std::move(text)] {
            // A port the program closed (or opened again) meanwhile has nothing to report.
            if (receiving_ || !port_.isOpen())
                return;
            PortGone(text);
        },
        Qt::QueuedConnection);
}

// Qt reports no framing, parity or overrun errors; on Linux the driver counts them, and a
// counter that moved since the last look is one line-status error for the program. Devices
// without counters (pseudo-terminals, some USB adapters) simply report none.
void QtSerialPort::StartLineStatusCounting() {
    countLineErrors_ = false;
#ifdef __linux__
    serial_icounter_struct counters{};
    if (::ioctl(static_cast<int>(port_.handle()), TIOCGICOUNT, &counters) == 0) {
        countLineErrors_ = true;
        lineErrors_ =
            long{counters.frame} + counters.overrun + counters.parity + counters.buf_overrun;
    }
#endif
}

void QtSerialPort::CheckLineStatus() {
#ifdef __linux__
    if (!countLineErrors_ || !port_.isOpen())
        return;
    serial_icounter_struct counters{};
    if (::ioctl(static_cast<int>(port_.handle()), TIOCGICOUNT, &counters) != 0)
        return;
    const long errors =
        long{counters.frame} + counters.overrun + counters.parity + counters.buf_overrun;
    if (errors == lineErrors_)
        return;
    lineErrors_ = errors;
    LineStatusError();
#endif
}

}  // namespace vendilox::platform::qt
