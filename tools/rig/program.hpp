// The program's side of a run: a copy of it staged in a directory of its own with its settings
// file beside it (it takes them from beside its own real path), started as the Linux program or
// as the Windows program under Wine, with the environment of an unattended run, and closed the
// way the system closes it.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"

namespace vendilox::rig {

// Where the program runs: the Linux program directly, or the Windows program under Wine in a
// prefix whose server runs already.
struct Target {
    std::filesystem::path program;  // the executable each run gets a copy of
    std::filesystem::path wine{};   // wine64; empty for the Linux program
    std::filesystem::path prefix{};

    bool UnderWine() const { return !wine.empty(); }
    // The copy's file name, the executable's own: vendilox_ecr, vendilox_ecr.exe.
    std::string ExeName() const { return program.filename().string(); }
    // A directory as the program names it, with its trailing separator: "/tmp/run/" on Linux,
    // "Z:\tmp\run\" under Wine, where drive Z: is the root.
    std::string NativeDir(const std::filesystem::path& dir) const;
    // What a run adds to the environment: unattended (boxes, captions and log lines on standard
    // error), offscreen on Linux; the prefix and a quiet Wine under Wine.
    std::vector<std::string> Environment() const;
    // The command line that starts the program exe with params: wine first under Wine.
    std::vector<std::string> CommandLine(const std::filesystem::path& exe,
                                         const std::vector<std::string>& params) const;
    // The system's close request, which the program may refuse: SIGTERM on Linux, taskkill
    // without /F (WM_CLOSE to its windows) under Wine. Forced, it ends the program at once, as a
    // crash does: SIGKILL, taskkill /F.
    void RequestClose(const Process& p, bool forced = false) const;
    // Whether the program has ended. Under Wine its output may outlive it: a Wine process that it
    // started inherits its standard error and lives on with the prefix's server, but every line
    // the program wrote is read by then, each being one write before the exit.
    bool Ended(const Process& p) const;
};

// The settings file beside the program. The host is always the loopback: no run may reach out to
// a real terminal's address.
struct Settings {
    bool tcp = true;
    std::string serialPort = "COM1";
    int tcpPort = 2050;
    int timeoutS = 120;
    bool crcCheck = false;
    bool debug = false;
    std::optional<std::string> pathToTxt{};  // default: the run's directory
    // No PathToTxt key at all: the program writes its result beside itself.
    bool withoutPathToTxt = false;
    std::optional<std::string> journal{};  // the [Journal] section's Path; none: no section
};

// The settings file's bytes as a till has them: Windows-1250 (the texts given in UTF-8), CR LF
// after every line. pathToTxt must be set unless withoutPathToTxt.
std::string SettingsText(const Settings& s);

// A copy of the target's program in dir, not a link; its path.
std::filesystem::path InstallProgram(const Target& target, const std::filesystem::path& dir);
// The settings file beside the copy in dir; PathToTxt defaults to dir as the program names it.
void WriteSettings(const Target& target, const std::filesystem::path& dir, Settings s);
// Starts the copy in dir, unattended; wrapper (valgrind, say) goes first.
std::unique_ptr<Process> StartProgram(const Target& target, const std::filesystem::path& dir,
                                      const std::vector<std::string>& params,
                                      const std::vector<std::string>& wrapper = {});

// One run's directory with its own copy of the program.
class RunDir {
  public:
    explicit RunDir(Target target);
    const std::filesystem::path& Path() const { return dir_.Path(); }
    const Target& GetTarget() const { return target_; }
    std::filesystem::path Program() const { return Path() / target_.ExeName(); }
    std::filesystem::path SettingsFile() const { return Program().replace_extension(".ini"); }
    std::filesystem::path ResultFile() const { return Path() / "vendilox.txt"; }
    void WriteSettings(const Settings& s) const { rig::WriteSettings(target_, Path(), s); }
    std::unique_ptr<Process> Start(const std::vector<std::string>& params,
                                   const std::vector<std::string>& wrapper = {}) const {
        return StartProgram(target_, Path(), params, wrapper);
    }
    void Keep() { dir_.Keep(); }

  private:
    Target target_;
    TempDir dir_;
};

// Ends a run whose window is held open: from the moment its close timer allows it, a close
// request every half second until the program ends; false if it did not end within bound. The
// output of others is read meanwhile.
bool CloseHeldOpen(const Target& target, Process& p, Clock::time_point allowedFrom,
                   std::chrono::milliseconds bound, std::initializer_list<Process*> others = {});

// A Wine prefix of its own: a hard-link clone of the template made by tool (wine-prefix), with a
// server of its own, stopped with everything still running in it when the prefix goes.
class WinePrefix {
  public:
    WinePrefix(std::filesystem::path tool, const std::filesystem::path& templateDir,
               std::filesystem::path path, std::chrono::seconds bound);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    // False when the clone failed; Errors() says why.
    bool Ready() const { return ready_; }
    const std::string& Errors() const { return errors_; }
    const std::filesystem::path& Path() const { return path_; }
    // The prefix's COM port n as device (a pseudo-terminal), as Wine maps serial ports.
    void MapComPort(int n, const std::filesystem::path& device) const;

  private:
    std::filesystem::path tool_, path_;
    bool ready_ = false;
    std::string errors_;
};

// The process id of the program started from exe, found by its executable's path.
std::optional<int> FindPid(const std::filesystem::path& exe);
// A value in kB of /proc/<pid>/status ("VmRSS", "VmHWM"), or 0.
long ProcStatusKb(int pid, std::string_view key);

}  // namespace vendilox::rig
