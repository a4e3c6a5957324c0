// The terminal's side of a run: the terminal simulator as a child process, and terminals that a
// test plays itself, byte by byte, over a loopback socket or a pseudo-terminal. Their frames come
// from the simulator's frames library, so that both send the same bytes.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "output.hpp"
#include "process.hpp"
#include "program.hpp"
#include "protocol/frame.hpp"

namespace vendilox::rig {

// A final response as the terminal sends it: header with the body's length and checksum (a
// wrong one when corruptCrc), the body's fields with the card number given, ETX.
std::string ResponseFrame(std::string_view datetime, std::string_view code,
                          std::string_view typeCode, std::string_view amount,
                          bool corruptCrc = false, std::string_view card = kCard);
// A header-only frame: the terminal is at work.
std::string ActivityConfirmation(std::string_view datetime);
// The program's confirmation of a response: STX, the header's first 30 bytes, "00A5A5", ETX.
std::string ConfirmationOf(std::string_view response);
// The date and time of a header ("yymmddhhnnss") for the current local time.
std::string LocalStamp();

// The simulator's link: a TCP listener on 127.0.0.1, a pseudo-terminal of its own, or a serial
// port that the options name (--port COM7 for the Windows simulator, --serial on Linux).
enum class SimulatorLink { Tcp, Pty, Port };

// The simulator's command line for one transaction with the options given besides its link.
std::vector<std::string> SimulatorCommandLine(const std::filesystem::path& exe, SimulatorLink link,
                                              const std::vector<std::string>& options);
// Starts the simulator in cwd for one transaction with the options given besides its link, and
// waits up to bound for its first line: the Linux simulator (exe), or the one the target names,
// which may be the Windows simulator under Wine. The address is that line's value, the TCP port,
// the pseudo-terminal's path or the serial port; empty when the simulator did not start (its
// standard error says why).
struct Simulator {
    std::unique_ptr<Process> process;
    std::string address;
};
Simulator StartSimulator(const std::filesystem::path& exe, SimulatorLink link,
                         const std::vector<std::string>& options, const std::filesystem::path& cwd,
                         std::chrono::seconds bound);
Simulator StartSimulator(const Target& simulator, SimulatorLink link,
                         const std::vector<std::string>& options, const std::filesystem::path& cwd,
                         std::chrono::seconds bound);

// Asks the simulator to stop as its system asks: SIGTERM on Linux; under Wine the console's
// Ctrl+C, which Wine makes of SIGINT (a SIGTERM would end Wine's process at once).
void StopSimulator(const Target& simulator, const Process& p);

// A TCP listener on 127.0.0.1 that plays the terminal from the test's own thread.
class ScriptedTcpTerminal {
  public:
    ScriptedTcpTerminal();
    ~ScriptedTcpTerminal();
    ScriptedTcpTerminal(const ScriptedTcpTerminal&) = delete;
    ScriptedTcpTerminal& operator=(const ScriptedTcpTerminal&) = delete;
    int Port() const { return port_; }
    // Takes the program's connection; false when none came before the deadline.
    bool Accept(Clock::time_point deadline);
    // Reads until n bytes or an ETX (untilEtx) arrived, or the deadline passed.
    std::string Read(Clock::time_point deadline, bool untilEtx, std::size_t n = 0);
    bool Write(std::string_view bytes);
    // An orderly close, or a reset (SO_LINGER 0) that the program sees as a failure.
    void Close(bool reset = false);

  private:
    int listener_ = -1, peer_ = -1, port_ = 0;
};

// The master side of a pseudo-terminal; the program opens SlavePath() as its serial port.
class ScriptedPtyTerminal {
  public:
    ScriptedPtyTerminal();
    ~ScriptedPtyTerminal();
    ScriptedPtyTerminal(const ScriptedPtyTerminal&) = delete;
    ScriptedPtyTerminal& operator=(const ScriptedPtyTerminal&) = delete;
    const std::string& SlavePath() const { return slave_; }
    std::string Read(Clock::time_point deadline, bool untilEtx, std::size_t n = 0);
    bool Write(std::string_view bytes);
    void Close();

  private:
    int master_ = -1;
    std::string slave_;
};

// Two serial ports joined to each other, as a null-modem driver joins a pair of virtual COM ports
// on a till: two pseudo-terminals in raw mode and a thread that passes every byte from one to the
// other. A Wine prefix maps its COM ports to Device(0) and Device(1).
class NullModem {
  public:
    NullModem();
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;
    // False when the pseudo-terminals could not be made.
    bool Ready() const { return ready_; }
    const std::string& Device(int side) const { return device_[side]; }

  private:
    void Relay();

    // The slave sides stay open here too, so that a side that no program has open holds its
    // bytes instead of failing the relay's reads.
    int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
    std::string device_[2];
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

}  // namespace vendilox::rig
