/*
 * Runs a TCP client on a non-blocking POSIX socket, driven by two notifiers on the Qt main loop
 * under core::ClientSocket's rules. OpenSystemSocket starts the connect. A connect still under way
 * completes through the write notifier, which reads SO_ERROR. Once connected, the base switches on
 * reading and write watching through StartReading and WatchWritable. OnReadable feeds the read
 * handler and counts bytes through SystemReceive. A single-shot timer carries the connect bound.
 */
#include "platform/linux/client_socket.hpp"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/cp1250.hpp"

namespace vendilox::platform::qt {

namespace {

std::string SystemError(int code) {
    return Utf8ToCp1250(std::strerror(code));
}

bool TryAgain(int code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

}  // namespace

QtClientSocket::QtClientSocket(IApplication& app)
    : core::ClientSocket(app, {EINVAL, ETIMEDOUT, ENOTCONN}) {
    boundTimer_.setSingleShot(true);
    // A coarse timer may fire a few percent early; the connect bound must not be cut short.
    boundTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&boundTimer_, &QTimer::timeout, this, [this] { BoundTimerCame(); });
}

QtClientSocket::~QtClientSocket() {
    CloseSystemSocket();
}

QtClientSocket::TStart QtClientSocket::OpenSystemSocket(const std::array<std::uint8_t, 4>& address,
                                                        std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw ELinkError("TCP socket cannot be created: " + SystemError(errno));
    // Both notifiers start off: reading begins only with StartReading, writing only while a
    // connect or send waits.
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    readNotifier_->setEnabled(false);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { OnWritable(); });

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    std::memcpy(&peer.sin_addr, address.data(), address.size());
    // A connect can complete at once, for example to a local address.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return {TStart::TKind::Connected};
    if (errno != EINPROGRESS)
        return {TStart::TKind::Failed, TErrorEvent::Connect, errno};
    // A non-blocking connect signals its end by the socket becoming writable.
    writeNotifier_->setEnabled(true);
    return {TStart::TKind::InProgress};
}

void QtClientSocket::CloseSystemSocket() {
    if (fd_ < 0)
        return;
    // The notifiers may be the very objects whose signal is running now.
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        // The notifiers are switched off and deleted later, before the descriptor is closed, so
        // they never watch a closed or reused descriptor.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    readNotifier_ = nullptr;
    writeNotifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
}

void QtClientSocket::OnWritable() {
    if (State() == TState::Connecting) {
        int code = 0;
        socklen_t size = sizeof code;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
            code = errno;
        // A wake-up before the connect has ended is ignored; the notifier stays on. A code of 0
        // reports success.
        if (code == EINPROGRESS || code == EALREADY)
            return;
        ConnectCompleted(code);
        return;
    }
    Writable();
}

void QtClientSocket::WatchWritable(bool watch) {
    // Null after CloseSystemSocket, so a late call does nothing.
    if (writeNotifier_ != nullptr)
        writeNotifier_->setEnabled(watch);
}

void QtClientSocket::StartReading() {
    readNotifier_->setEnabled(true);
}

void QtClientSocket::OnReadable() {
    if (State() != TState::Connected)
        return;
    // Readable with nothing waiting means end of stream or an error. The peek consumes nothing.
    if (ReceiveLength() <= 0) {
        char probe = 0;
        const ssize_t peeked = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0) {
            // The terminal closed the connection in order: no event; nothing more will come.
            readNotifier_->setEnabled(false);
            return;
        }
        if (peeked < 0) {
            // A transient error leaves the notifier on for the next wake-up.
            if (!TryAgain(errno))
                Fail(TErrorEvent::Receive, errno);
            return;
        }
    }
    readNotifier_->setEnabled(false);
    // Compared after the handler to see whether it read anything.
    const std::uint64_t readBefore = bytesRead_;
    if (!RunReadHandler())
        return;  // the handler closed the connection
    if (bytesRead_ == readBefore && ReceiveLength() > 0)
        return;  // left unread: stop here
    readNotifier_->setEnabled(true);
}

int QtClientSocket::SystemReceiveLength() {
    int waiting = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

QtClientSocket::TIo QtClientSocket::SystemReceive(char* buffer, int count) {
    for (;;) {
        const ssize_t received = ::recv(fd_, buffer, static_cast<std::size_t>(count), MSG_DONTWAIT);
        if (received >= 0) {
            bytesRead_ += static_cast<std::uint64_t>(received);
            return {static_cast<int>(received), 0};
        }
        if (errno != EINTR)
            return {-1, TryAgain(errno) ? 0 : errno};
    }
}

QtClientSocket::TIo QtClientSocket::SystemSend(const char* data, std::size_t length) {
    for (;;) {
        // MSG_NOSIGNAL makes a send to a reset peer fail with an error code instead of raising
        // SIGPIPE. A partial count is returned as it is.
        const ssize_t sent = ::send(fd_, data, length, MSG_NOSIGNAL);
        if (sent >= 0)
            return {static_cast<int>(sent), 0};
        if (errno != EINTR)
            return {-1, TryAgain(errno) ? 0 : errno};
    }
}

void QtClientSocket::Later(std::function<void()> event) {
    // A queued call runs on a later turn of the loop, never inside the caller's own call.
    QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

std::uint64_t QtClientSocket::NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void QtClientSocket::ArmBoundTimer(std::uint32_t ms) {
    boundTimer_.start(std::chrono::milliseconds(ms));
}

}  // namespace vendilox::platform::qt
