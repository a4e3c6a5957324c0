// The two links to the terminal, as components of the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vendilox::platform {

// An error raised by a link component (a port that cannot be opened, a write that does not fit).
class ELinkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The serial port: 9600 baud, 8N1, no flow control, DTR and RTS off, opened exclusively.
class ISerialPort {
  public:
    // The send queue never holds more bytes than this.
    static constexpr std::size_t kMaxSendQueueSize = 1024;

    virtual ~ISerialPort() = default;
    // The name is passed to the system unchanged (COM3, /dev/ttyUSB0).
    virtual void SetPortName(std::string_view name) = 0;
    virtual std::string PortName() const = 0;
    // Opens and starts reception; raises ELinkError on any failure, leaving the port closed.
    virtual void Open() = 0;
    // Nothing when closed; the port counts as closed afterwards even when it raises.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Queues the bytes and returns at once; raises ELinkError when the port is not open or the
    // bytes do not fit into the send queue. Zero bytes are a write of nothing.
    virtual void Write(const char* data, std::size_t length) = 0;
    // Each received chunk (1 to 512 bytes, zero bytes included) on the main thread, in order.
    virtual void SetOnDataReceived(std::function<void(const char* data, std::size_t length)> h) = 0;
    // A framing, overrun or parity error reported by the port.
    virtual void SetOnLineStatusError(std::function<void()> handler) = 0;
    // The port stopped working while open (a USB adapter pulled out, the device gone): reception
    // has ended and the port is closed when this comes, once, with the system's error text.
    virtual void SetOnPortFailure(std::function<void(const std::string& error)> handler) = 0;
};

// The kind of failure a socket error event reports.
enum class TErrorEvent { General, Send, Receive, Connect, Disconnect, Accept, Lookup };

// A non-blocking TCP client socket; its events come on the main thread. Every implementation
// builds on core::ClientSocket, which keeps the rules below once; the contract suite pins them
// on each.
class IClientSocket {
  public:
    // A connection attempt that has not completed this long after it was started fails as a
    // refused one does: the socket closes and the error event reports it (TErrorEvent::Connect,
    // the system's time-out code). A terminal address that drops packets would otherwise hold
    // the run, unclosable, until the system gives up (minutes); 21 s is what a Windows till
    // gives a connect by default. Every backend keeps this bound, never cut short; tests set a
    // shorter one through core::ClientSocket::SetConnectBound.
    static constexpr std::uint32_t kConnectTimeoutMs = 21000;

    virtual ~IClientSocket() = default;
    // A numeric IPv4 address; it is never looked up as a name.
    virtual void SetAddress(std::string_view address) = 0;
    virtual std::string Address() const = 0;
    virtual void SetPort(std::int32_t port) = 0;
    virtual std::int32_t Port() const = 0;
    // true starts a connection attempt, false closes; both do nothing in the state they ask for.
    // An address that cannot be used is reported through the error event, and so is an attempt
    // still not connected after kConnectTimeoutMs.
    virtual void SetActive(bool active) = 0;
    virtual bool Active() const = 0;
    virtual void SetOnConnect(std::function<void()> handler) = 0;
    virtual void SetOnRead(std::function<void()> handler) = 0;
    // Reports every failure, once, never from inside one of the program's own calls: refused or
    // failed connect, reset, failed send or receive. An orderly close by the peer is not an error
    // and has no event. A reset of a connection that nothing is sent on may be noticed only at
    // the next send (so under Wine).
    virtual void SetOnError(std::function<void(TErrorEvent event, int& errorCode)> handler) = 0;
    // Bytes waiting to be read.
    virtual int ReceiveLength() = 0;
    // Reads up to count waiting bytes; returns the number read.
    virtual int ReceiveBuf(char* buffer, int count) = 0;
    // Hands count bytes to the connection in one call. Returns count when the connection took
    // them (what the system does not accept at once is sent later, in order), or -1 when the
    // send failed; the error event then follows on a later turn of the loop. Without a
    // connection nothing is taken and it returns -1 too, never raising: an attempt still under
    // way ends with it and is reported as a failed send (the system's "not connected" code), so
    // that the run ends through the error event as for any other link failure; a socket that
    // is closed (by the program, or by a failure whose report is on its way) reports nothing
    // more.
    virtual int SendBuf(const char* buffer, int count) = 0;
};

}  // namespace vendilox::platform
