// The simulator's system side on Windows: Winsock for TCP, a COM port through the file API, the
// console's Ctrl+C as the stop. Every wait is on the system's events, the stop's among them, so a
// stop ends any wait at once; a COM port is read in slices of at most 50 ms instead, since a
// port's read cannot wait for a second event.
#include <winsock2.h>
#include <ws2tcpip.h>
// Below winsock2.h, which must come first.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "link.hpp"

namespace vendilox::sim {

namespace {

std::atomic<bool> g_stop{false};
HANDLE g_stop_event = nullptr;  // manual reset: once set, every later wait ends at once too

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_stop = true;
            ::SetEvent(g_stop_event);
            return TRUE;
        default:
            return FALSE;
    }
}

// Milliseconds for a wait until the deadline, rounded up so that a wait never spins, at most a
// minute; INFINITE for none.
DWORD WaitTimeout(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max())
        return INFINITE;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::min<long long>(ms, 60'000));
}

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The system's text of an error code, in UTF-8, without its line end.
std::string ErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : Utf8(text);
}

std::string Failure(const std::string& what, DWORD code) {
    return what + ": " + ErrorText(code);
}

// Winsock is started once, on the first TCP link, and left to the process's end.
bool StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Whether a socket has something to accept or read now, without waiting.
bool Readable(SOCKET socket) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval none{0, 0};
    return ::select(0, &set, nullptr, nullptr, &none) == 1;
}

}  // namespace

namespace stop {

bool Install() {
    g_stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return g_stop_event != nullptr && ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

bool Requested() {
    return g_stop;
}

}  // namespace stop

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void RawOutput() {
    // Text mode would write CR LF for every LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool HasPseudoTerminals() {
    return false;
}

std::string HeaderNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d%H%M%S", &local);
    return text;
}

// ---------------------------------------------------------------------------------------------
// TCP

// Each socket signals its own event (WSAEventSelect), so that a wait covers the connection, the
// listener and the stop at once. Such sockets do not block: a read or an accept that finds
// nothing says so, and the wait follows.
struct TcpLink::State {
    SOCKET listener = INVALID_SOCKET;
    SOCKET conn = INVALID_SOCKET;
    WSAEVENT listener_event = WSA_INVALID_EVENT;
    WSAEVENT conn_event = WSA_INVALID_EVENT;

    // Waits for one of the events or the stop, until the timeout; the socket events are reset
    // after it, since whatever set them is looked at again by the caller.
    void Await(bool conn, bool listener, DWORD timeout) {
        HANDLE events[3];
        DWORD count = 0;
        events[count++] = g_stop_event;
        if (conn)
            events[count++] = conn_event;
        if (listener)
            events[count++] = listener_event;
        ::WaitForMultipleObjects(count, events, FALSE, timeout);
        ::WSAResetEvent(conn_event);
        ::WSAResetEvent(listener_event);
    }
};

TcpLink::TcpLink() : state_(std::make_unique<State>()) {}

TcpLink::~TcpLink() {
    Disconnect();
    if (state_->listener != INVALID_SOCKET)
        ::closesocket(state_->listener);
    for (WSAEVENT event : {state_->listener_event, state_->conn_event}) {
        if (event != WSA_INVALID_EVENT)
            ::WSACloseEvent(event);
    }
}

std::string TcpLink::Listen(const std::string& address, std::uint16_t port) {
    if (!StartWinsock())
        return "Winsock cannot be started";
    State& s = *state_;
    s.listener_event = ::WSACreateEvent();
    s.conn_event = ::WSACreateEvent();
    if (s.listener_event == WSA_INVALID_EVENT || s.conn_event == WSA_INVALID_EVENT)
        return Failure("WSACreateEvent", ::WSAGetLastError());
    s.listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s.listener == INVALID_SOCKET)
        return Failure("socket", ::WSAGetLastError());
    // Not inherited by the programs the simulator may start; and no other program may take over
    // the port while the simulator listens on it (SO_REUSEADDR means that on Windows).
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s.listener), HANDLE_FLAG_INHERIT, 0);
    const BOOL on = TRUE;
    ::setsockopt(s.listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return "'" + address + "' is not an IPv4 address";
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return Failure("cannot listen on " + address + ":" + std::to_string(port),
                       ::WSAGetLastError());
    }
    if (::listen(s.listener, 8) != 0)
        return Failure("listen", ::WSAGetLastError());
    int len = sizeof addr;
    if (::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Failure("getsockname", ::WSAGetLastError());
    if (::WSAEventSelect(s.listener, s.listener_event, FD_ACCEPT) != 0)
        return Failure("WSAEventSelect", ::WSAGetLastError());
    port_ = ::ntohs(addr.sin_port);
    return {};
}

bool TcpLink::Accept() {
    Disconnect();
    State& s = *state_;
    for (;;) {
        if (stop::Requested())
            return false;
        s.conn = ::accept(s.listener, nullptr, nullptr);
        if (s.conn == INVALID_SOCKET) {
            // Nothing to accept yet, or the caller went away before it was taken: wait for the
            // next.
            s.Await(false, true, INFINITE);
            continue;
        }
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s.conn), HANDLE_FLAG_INHERIT, 0);
        // A socket accepted takes the listener's event selection; it gets its own.
        if (::WSAEventSelect(s.conn, s.conn_event, FD_READ | FD_CLOSE) != 0) {
            Disconnect();
            continue;
        }
        // Each write goes out at once, so that the chunked scenario really arrives in pieces.
        const BOOL on = TRUE;
        ::setsockopt(s.conn, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on);
        return true;
    }
}

Event TcpLink::Wait(Clock::time_point deadline, std::string& inbox, bool watch_next) {
    State& s = *state_;
    for (;;) {
        if (stop::Requested())
            return Event::Stopped;
        if (s.conn == INVALID_SOCKET)
            return Event::PeerClosed;
        char buffer[4096];
        const int n = ::recv(s.conn, buffer, sizeof buffer, 0);
        if (n > 0) {
            inbox.append(buffer, static_cast<std::size_t>(n));
            return Event::Data;
        }
        if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
            Disconnect();
            return Event::PeerClosed;
        }
        if (watch_next && Readable(s.listener))
            return Event::NextPeer;
        const DWORD timeout = WaitTimeout(deadline);
        if (timeout == 0)
            return Event::Timeout;
        s.Await(true, watch_next, timeout);
    }
}

bool TcpLink::Send(std::string_view bytes) {
    State& s = *state_;
    if (s.conn == INVALID_SOCKET)
        return false;
    // A peer that takes nothing for two seconds counts as gone.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 65536));
        const int n = ::send(s.conn, bytes.data(), chunk, 0);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            const DWORD timeout = WaitTimeout(deadline);
            if (timeout == 0)
                return false;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s.conn, &set);
            timeval wait{static_cast<long>(timeout / 1000),
                         static_cast<long>(timeout % 1000) * 1000};
            ::select(0, nullptr, &set, nullptr, &wait);
            continue;
        }
        return false;
    }
    return true;
}

void TcpLink::Disconnect() {
    State& s = *state_;
    if (s.conn != INVALID_SOCKET)
        ::closesocket(s.conn);
    s.conn = INVALID_SOCKET;
}

void TcpLink::Reset() {
    State& s = *state_;
    if (s.conn != INVALID_SOCKET) {
        // Closing with a zero linger time sends a reset instead of the orderly close.
        const linger abort{1, 0};
        ::setsockopt(s.conn, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                     sizeof abort);
    }
    Disconnect();
}

// ---------------------------------------------------------------------------------------------
// Serial line: a COM port. Its other end cannot be seen to open or close: it is one of a pair of
// virtual ports, or a cable.

struct SerialLink::State {
    HANDLE port = INVALID_HANDLE_VALUE;
    DWORD slice = 0;  // the read time-out the port has now, in milliseconds

    // A read returns as soon as a byte is there, or after the slice with none.
    bool SetSlice(DWORD ms) {
        if (ms == slice)
            return true;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = ms;
        // A line that takes nothing for two seconds counts as gone, as on other systems.
        timeouts.WriteTotalTimeoutConstant = 2000;
        if (!::SetCommTimeouts(port, &timeouts))
            return false;
        slice = ms;
        return true;
    }

    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!::WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                             nullptr) ||
                written == 0) {
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }
};

SerialLink::SerialLink() : state_(std::make_unique<State>()) {}

SerialLink::~SerialLink() {
    if (state_->port != INVALID_HANDLE_VALUE)
        ::CloseHandle(state_->port);
}

std::string SerialLink::OpenPty() {
    return "this system has no pseudo-terminals";
}

std::string SerialLink::OpenDevice(const std::string& path) {
    path_ = path;
    // COM10 and above are reached only by the device name's \\.\ form; it serves COM1 as well.
    const std::string device = path.rfind("\\\\.\\", 0) == 0 ? path : "\\\\.\\" + path;
    State& s = *state_;
    s.port = ::CreateFileW(Wide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (s.port == INVALID_HANDLE_VALUE)
        return Failure("cannot open " + path, ::GetLastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(s.port, &dcb))
        return Failure(path + " is not a usable serial line", ::GetLastError());
    // Raw bytes at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control: the line the
    // program opens.
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(s.port, &dcb) || !s.SetSlice(50))
        return Failure(path + " is not a usable serial line", ::GetLastError());
    ::PurgeComm(s.port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    pty_ = false;
    return {};
}

Event SerialLink::Wait(Clock::time_point deadline, std::string& inbox, bool /*watch_next*/) {
    State& s = *state_;
    for (;;) {
        if (stop::Requested())
            return Event::Stopped;
        const DWORD timeout = WaitTimeout(deadline);
        // Even a deadline that has passed takes what the line already holds.
        if (!s.SetSlice(std::clamp<DWORD>(timeout, 1, 50)))
            return Event::PeerClosed;
        char buffer[4096];
        DWORD n = 0;
        if (!::ReadFile(s.port, buffer, sizeof buffer, &n, nullptr))
            return Event::PeerClosed;
        if (n > 0) {
            inbox.append(buffer, n);
            return Event::Data;
        }
        if (timeout == 0 || Clock::now() >= deadline)
            return Event::Timeout;
    }
}

void SerialLink::Vanish() {}

bool SerialLink::Leave(std::string_view bytes) {
    return state_->port != INVALID_HANDLE_VALUE && state_->Write(bytes);
}

bool SerialLink::Send(std::string_view bytes) {
    return Leave(bytes);
}

}  // namespace vendilox::sim
