// The simulator's links to the program: a TCP listener that serves one connection at a time, and
// a serial line, either a pseudo-terminal the simulator creates or a serial device (a COM port on
// Windows).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vendilox::sim {

using Clock = std::chrono::steady_clock;

// Why a wait on the link ended.
enum class Event {
    Data,        // bytes arrived and were appended to the inbox
    Timeout,     // the deadline passed
    PeerClosed,  // the program closed its end (connection closed, serial port closed)
    Stopped,     // SIGTERM or SIGINT
    NextPeer,    // another program is connecting (TCP, and only when asked to watch)
};

// The system's side of the simulator, one file per system (link_posix.cpp, link_win32.cpp):
// everything else is the same code on every system.

// A stop ends the simulator cleanly: SIGTERM or SIGINT, on Windows Ctrl+C, Ctrl+Break or the
// console's closing. The handlers only set a flag and wake every wait.
namespace stop {
// Installs the handlers; on POSIX systems it also ignores SIGPIPE, so that writing to a closed
// connection is an error the simulator reports, not its death. False when they cannot be set up.
bool Install();
bool Requested();
}  // namespace stop

// The command line in UTF-8, program name first, as every option reads it; on Windows made from
// the system's UTF-16 command line, not from the code page's.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Standard output and error carry the lines byte for byte, each ended by LF alone, on every
// system: a caller that reads the simulator's lines reads the same bytes everywhere.
void RawOutput();

// Whether the system has pseudo-terminals, for --pty and the vanish scenario; Windows has none.
bool HasPseudoTerminals();

// The date and time text of a header ("yymmddhhnnss") for the current local time.
std::string HeaderNow();

class Link {
  public:
    virtual ~Link() = default;
    // "tcp" or "serial", for the output lines.
    virtual const char* Name() const = 0;
    // Waits for bytes from the program until the deadline; appends what arrived to inbox. With
    // watch_next, a TCP connection of another program also ends the wait.
    virtual Event Wait(Clock::time_point deadline, std::string& inbox, bool watch_next) = 0;
    // Writes all bytes; false when the program's end is gone, and nothing more can be written.
    virtual bool Send(std::string_view bytes) = 0;
    // Drops the connection to the program; a serial line cannot be hung up and stays.
    virtual void Disconnect() = 0;
    // Drops the connection with a reset instead of an orderly close; a serial line stays.
    virtual void Reset() = 0;
    // The link goes away for good, as a pulled USB adapter: the program's end fails.
    virtual void Vanish() = 0;
    // Whether the program's side can be seen to close (TCP, pseudo-terminal), so the simulator
    // can wait for it to go before it ends.
    virtual bool SeesClose() const = 0;
};

class TcpLink final : public Link {
  public:
    TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;
    ~TcpLink() override;

    // Binds and listens; an empty text, or what failed.
    std::string Listen(const std::string& address, std::uint16_t port);
    std::uint16_t Port() const { return port_; }
    // Waits for the next connection; false when a stop was requested first.
    bool Accept();

    const char* Name() const override { return "tcp"; }
    Event Wait(Clock::time_point deadline, std::string& inbox, bool watch_next) override;
    bool Send(std::string_view bytes) override;
    void Disconnect() override;
    void Reset() override;
    void Vanish() override { Reset(); }
    bool SeesClose() const override { return true; }

  private:
    struct State;  // the system's sockets
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
};

// A serial line on a file descriptor: a pseudo-terminal's master side, or a serial device. The
// other side may be closed and opened again at any time; while it is closed nothing is written,
// since the bytes would wait in the line for the next program that opens it.
class SerialLink final : public Link {
  public:
    SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;
    ~SerialLink() override;

    // Creates a pseudo-terminal in raw mode; an empty text, or what failed. Path() is then the
    // name the program opens.
    std::string OpenPty();
    // Opens a serial device raw at 9600 baud, 8N1, no flow control: a path such as /dev/ttyUSB0,
    // on Windows a COM port's name (COM7); an empty text, or what failed.
    std::string OpenDevice(const std::string& path);
    const std::string& Path() const { return path_; }
    // Writes the bytes now, whether or not the other side is open: on a line nobody has open
    // they wait for the next program that opens it. False when they could not be written.
    bool Leave(std::string_view bytes);

    const char* Name() const override { return "serial"; }
    Event Wait(Clock::time_point deadline, std::string& inbox, bool watch_next) override;
    bool Send(std::string_view bytes) override;
    void Disconnect() override {}
    void Reset() override {}
    // Closes the pseudo-terminal: the program's open port fails at once.
    void Vanish() override;
    bool SeesClose() const override { return pty_; }

  private:
    struct State;  // the system's line
    std::unique_ptr<State> state_;
    bool pty_ = false;
    std::string path_;
};

}  // namespace vendilox::sim
