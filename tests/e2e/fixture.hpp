// What the end-to-end cases share: one run of the program against the terminal simulator, on the
// target this executable was built for (the Linux program, or the Windows program under Wine),
// with what the caller gets (exit code, result file), what the user sees (status captions,
// message boxes) and what the terminal saw on the wire.
//
// Each run has a directory of its own with a copy of the program (it finds its settings beside
// its own real path) and a settings file written by the rig. The program runs unattended: its
// boxes, captions and log lines come on standard error. Under Wine each case has a prefix of its
// own (a hard-link clone of one template, with a server of its own), so that the cases run side
// by side and their single-instance mutexes never meet.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig.hpp"

namespace vendilox::e2e {

using namespace rig;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if VENDILOX_E2E_UNDER_WINE
inline constexpr bool kUnderWine = true;
#else
inline constexpr bool kUnderWine = false;
#endif
// The terminal is the Windows simulator under Wine, in the program's prefix, instead of the Linux
// simulator: the TCP cases run a third time, as an integrator tries a POS on Windows.
#if VENDILOX_E2E_WINDOWS_SIMULATOR
inline constexpr bool kWindowsSimulator = true;
#else
inline constexpr bool kWindowsSimulator = false;
#endif

// Upper bounds of the waits. They are far above what the program's timers need, so a slow
// machine does not fail a run; a hang still fails well inside the test's own time limit. Wine
// adds a few hundred milliseconds to a start.
constexpr std::chrono::seconds kStartBound = kUnderWine ? 15s : 10s;  // a start, an end at once
constexpr auto kPrefixBound = 60s;   // a clone of the Wine template
constexpr auto kOutcomeBound = 30s;  // from the start to the run's last status caption
constexpr auto kCloseBound = 12s;    // from the outcome to the end of a run that closes itself
// The close timer gives the first close permission 4 s after the outcome; a close before 3 s
// means the program did not wait for it.
constexpr auto kNoCloseBefore = 3s;
// A window held open must still be there after its close timer has ticked.
constexpr auto kHeldOpenFor = 5s;
constexpr auto kClosedWithin = 10s;  // from the first close request that may be granted

// The COM port the simulator's pseudo-terminal is mapped to under Wine: beyond COM9, so that the
// name has to reach the system in its \\.\ form.
constexpr int kComPort = 12;

// The terminal's link: TCP to the simulator, the serial port (a pseudo-terminal, under Wine
// mapped to a COM port), a loopback port nobody listens on, a serial port that is not there.
enum class Link { Tcp, Serial, TcpNoListener, MissingSerialPort };

// How the run ends: by the close timer; held open until the user closes it (the system's close
// request: SIGTERM, taskkill without /F); or right after a failure's message.
enum class Ending { ClosesItself, HeldOpen, EndsAtOnce };

// Where a case runs: on both targets unless it cannot be made under Wine or Wine cannot show it;
// the case says why.
enum class On { Both, LinuxOnly };

constexpr bool RunsHere(On on) {
    return !kUnderWine || on == On::Both;
}

// The rows of a table that run on this executable's target; each row has its On. Against the
// Windows simulator, only the rows that it serves over TCP: the serial rows' pseudo-terminal is
// the Linux simulator's own, and a row without a simulator would only repeat a Wine run.
template <typename Row, std::size_t N>
std::vector<Row> RowsHere(const Row (&rows)[N]) {
    std::vector<Row> here;
    for (const Row& row : rows) {
        if (!RunsHere(row.on))
            continue;
        if constexpr (kWindowsSimulator) {
            if (row.link != Link::Tcp)
                continue;
        }
        here.push_back(row);
    }
    return here;
}

// What the terminal gets of the run.
enum class Contact { Request, ConnectionOnly, Nothing };

inline const std::vector<std::string> kPurchase = {"0", "12345", "AB12CD34"};
inline const std::string kPurchaseBody = std::string(1, FS) + "T00" + FS + "B12345";
inline const std::string kBuying = "blue Nákup na terminálu";
inline const std::map<std::string, std::string> kConfirmed = {
    {"answer", "approve"}, {"code", "000"}, {"reply", "confirm"}, {"end", "reply"}};

class EndToEnd : public testing::Test {
  protected:
    EndToEnd();
    void SetUp() override;
    void TearDown() override;

    const Target& Program() const { return target_; }
    // The run's directory, beside the Wine prefix.
    fs::path Run() const { return dir_.Path() / "run"; }

    // Starts the simulator for one transaction and returns what the settings name: the TCP
    // port, or the serial port (the pseudo-terminal's path; under Wine the COM port mapped to
    // it). Empty when it did not start.
    std::string StartSimulator(Link link, const std::vector<std::string>& scenario);
    // The program's copy and its settings file in dir.
    void Install(const fs::path& dir, const Settings& s) const;
    std::unique_ptr<Process> Start(const fs::path& dir,
                                   const std::vector<std::string>& params = kPurchase) const;
    bool Ended(const Process& p) const { return target_.Ended(p); }
    // The terminal simulator, Linux's or Windows' under Wine in the program's prefix.
    Target SimulatorTarget() const;

    // The moment the program's status caption first showed text.
    std::optional<Clock::time_point> WaitForStatus(const std::string& text,
                                                   std::chrono::seconds bound = kOutcomeBound);
    // Brings the run to its end the way the case says, from the moment of its outcome.
    void Finish(Ending ending, Clock::time_point outcome);
    // The simulator's transaction line, once it has ended by itself after the program.
    std::map<std::string, std::string> SimulatorOutcome(Contact contact = Contact::Request);
    // The request the terminal got: the expected body under a header of the request's layout,
    // stamped between the start of the run and now, and the very bytes the program logged as
    // sent.
    void CheckRequest(const std::map<std::string, std::string>& seen, const std::string& body,
                      const std::string& startedAt);
    // The result file: empty, or the report of the response that the confirmation answered.
    static void CheckResultFile(const fs::path& dir, const std::optional<Report>& report,
                                const std::map<std::string, std::string>& seen);
    // What the terminal saw besides the request: its line's fields, and the pause before each
    // answer to a response.
    static void CheckTerminalSaw(const std::map<std::string, std::string>& seen,
                                 const std::map<std::string, std::string>& expected);
    // The one day's file of the journal beside the program in Run(); empty unless there is
    // exactly one.
    fs::path JournalFile() const;
    // Waits until the journal holds text while the program runs; false when the program ended
    // first or the bound passed. A file cannot be watched by poll, and the program may write
    // nothing else for a long time (a connection being made), so the journal is looked at every
    // 20 ms.
    bool WaitForJournal(const std::string& text, std::chrono::seconds bound = kOutcomeBound);
    // A sanitizer build reports a fault on standard error; in a run that ends with exit code 1
    // anyway, its exit code would not show it.
    static void ExpectNoSanitizerReport(const Process& p);

    TempDir dir_;
    Target target_;
    std::optional<WinePrefix> prefix_;
    std::unique_ptr<Process> sim_, program_;
};

}  // namespace vendilox::e2e
