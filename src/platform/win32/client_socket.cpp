/*
 * Carries the TCP link of core::ClientSocket over a non-blocking Winsock socket whose connect,
 * read, write and close events arrive as messages to the object's own message window.
 * OpenSystemSocket ties the socket to that window before connecting. OnMessage routes socket
 * messages to OnSocketEvent, events posted by Later to their stored functions, and the bound timer
 * to BoundTimerCame. DeliverRead keeps the read handler from running nested and posts a held read
 * again once the handler returns.
 */
#include "platform/win32/client_socket.hpp"

#include <ws2tcpip.h>

#include <cstring>
#include <utility>

namespace vendilox::platform::win32 {

namespace {

constexpr UINT kSocketMessage = kFirstOwnMessage;     // WSAAsyncSelect
constexpr UINT kLaterMessage = kFirstOwnMessage + 1;  // wParam: the number of the event
constexpr UINT_PTR kConnectBoundTimer = 1;

void StartWinsock() {
    // Winsock is started once per process, on the first construction; a failure is remembered, so
    // every later construction throws too.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        throw ELinkError("Winsock cannot be started");
}

}  // namespace

Win32ClientSocket::Win32ClientSocket(IApplication& app)
    : core::ClientSocket(app, {WSAEINVAL, WSAETIMEDOUT, WSAENOTCONN}) {
    StartWinsock();
}

Win32ClientSocket::~Win32ClientSocket() {
    DisarmBoundTimer();
    CloseSystemSocket();
}

Win32ClientSocket::TStart Win32ClientSocket::OpenSystemSocket(
    const std::array<std::uint8_t, 4>& address, std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) {
        throw ELinkError("TCP socket cannot be created: error " +
                         std::to_string(::WSAGetLastError()));
    }
    // Makes the socket non-blocking and sends its events to this window.
    if (::WSAAsyncSelect(socket_, Handle(), kSocketMessage,
                         FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        // Reported as a general error, not a connect error, since no connection has been tried
        // yet.
        return {TStart::TKind::Failed, TErrorEvent::General, ::WSAGetLastError()};
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = ::htons(port);
    // The four bytes are copied as they stand into the network-order address, so {192, 168, 1, 10}
    // connects to 192.168.1.10.
    std::memcpy(&peer.sin_addr, address.data(), address.size());
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return {TStart::TKind::Connected};
    const int code = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the usual answer of a non-blocking connect; the outcome comes later as
    // FD_CONNECT.
    if (code != WSAEWOULDBLOCK)
        return {TStart::TKind::Failed, TErrorEvent::Connect, code};
    return {TStart::TKind::InProgress};
}

void Win32ClientSocket::CloseSystemSocket() {
    if (socket_ != INVALID_SOCKET) {
        // closesocket also cancels the WSAAsyncSelect events; any already queued are dropped by
        // the socket check when they arrive.
        ::closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    // A read held for this socket must not be posted again for the next one.
    readAgain_ = false;
}

void Win32ClientSocket::Later(std::function<void()> event) {
    // Numbers start at 1 and only grow, so a message never runs an event it was not posted for.
    const std::uint64_t seq = ++laterSeq_;
    later_.emplace(seq, std::move(event));
    ::PostMessageW(Handle(), kLaterMessage, static_cast<WPARAM>(seq), 0);
}

void Win32ClientSocket::ArmBoundTimer(std::uint32_t ms) {
    ::SetTimer(Handle(), kConnectBoundTimer, static_cast<UINT>(ms), nullptr);
}

void Win32ClientSocket::DisarmBoundTimer() {
    KillTimer(kConnectBoundTimer);
}

LRESULT Win32ClientSocket::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kSocketMessage:
            // A message queued for a socket that has since been closed or replaced carries a
            // different handle and is dropped.
            if (socket_ != INVALID_SOCKET && static_cast<SOCKET>(wParam) == socket_)
                OnSocketEvent(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
            return 0;
        case kLaterMessage: {
            // The event is taken out of the map before it runs, so a nested message loop inside it
            // cannot run it twice; an unknown number finds nothing.
            auto event = later_.extract(static_cast<std::uint64_t>(wParam));
            if (!event.empty())
                event.mapped()();
            return 0;
        }
        case WM_TIMER:
            if (wParam == kConnectBoundTimer) {
                BoundTimerCame();
                return 0;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(Handle(), message, wParam, lParam);
}

void Win32ClientSocket::OnSocketEvent(WORD event, WORD error) {
    switch (event) {
        case FD_CONNECT:
            ConnectCompleted(error);
            return;
        case FD_WRITE:
            Writable();
            return;
        case FD_READ:
            // A read event before the connection completes or after it closes is ignored.
            if (State() != TState::Connected)
                return;
            if (error != 0) {
                Fail(TErrorEvent::Receive, error);
                return;
            }
            DeliverRead();
            return;
        case FD_CLOSE:
            if (State() == TState::Closed)
                return;
            if (error != 0) {
                // A reset or an aborted connection: the terminal is gone mid-transaction.
                Fail(State() == TState::Connecting ? TErrorEvent::Connect : TErrorEvent::Disconnect,
                     error);
                return;
            }
            // The terminal closed the connection in order: what it sent before is still read; no
            // event, and nothing more will come.
            if (State() == TState::Connected && ReceiveLength() > 0)
                DeliverRead();
            return;
        default:
            return;
    }
}

void Win32ClientSocket::DeliverRead() {
    if (reading_) {
        readAgain_ = true;  // handled once the running handler has returned
        return;
    }
    reading_ = true;
    // RunReadHandler returns false when the handler closed the connection; socket_ may then be
    // invalid, so nothing is posted again.
    const bool same = RunReadHandler();
    reading_ = false;
    if (!same)
        return;  // the handler closed the connection
    if (readAgain_) {
        readAgain_ = false;
        // The posted message carries socket_, so OnMessage accepts it; nothing is posted when the
        // handler already took every byte.
        if (ReceiveLength() > 0)
            ::PostMessageW(Handle(), kSocketMessage, static_cast<WPARAM>(socket_),
                           WSAMAKESELECTREPLY(FD_READ, 0));
    }
}

int Win32ClientSocket::SystemReceiveLength() {
    u_long waiting = 0;
    // A closed socket or a failed query counts as zero waiting bytes.
    if (socket_ == INVALID_SOCKET || ::ioctlsocket(socket_, FIONREAD, &waiting) != 0)
        return 0;
    return static_cast<int>(waiting);
}

Win32ClientSocket::TIo Win32ClientSocket::SystemReceive(char* buffer, int count) {
    const int received = ::recv(socket_, buffer, count, 0);
    if (received != SOCKET_ERROR)
        return {received, 0};
    const int code = ::WSAGetLastError();
    // A would-block comes back as -1 with code 0, which tells the caller to wait for the next
    // event rather than fail.
    return {-1, code == WSAEWOULDBLOCK ? 0 : code};
}

Win32ClientSocket::TIo Win32ClientSocket::SystemSend(const char* data, std::size_t length) {
    const int sent = ::send(socket_, data, static_cast<int>(length), 0);
    if (sent != SOCKET_ERROR)
        return {sent, 0};
    const int code = ::WSAGetLastError();
    // As in SystemReceive, -1 with code 0 means Winsock takes nothing now; FD_WRITE follows when
    // it can take more.
    return {-1, code == WSAEWOULDBLOCK ? 0 : code};
}

}  // namespace vendilox::platform::win32
