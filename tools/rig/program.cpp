/*
 * Stages and drives the program under test. Target turns a run into directory names, environment
 * and command lines for either the native Linux build or the Windows build under Wine, and decides
 * how to ask for a close and when the program counts as ended. InstallProgram and WriteSettings
 * put the executable copy and its .ini side by side, StartProgram launches it through Process, and
 * RunDir bundles these over a TempDir. CloseHeldOpen, WinePrefix, FindPid and ProcStatusKb work
 * around a running program through helper processes and /proc.
 */
#include "program.hpp"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "protocol/cp1250.hpp"

namespace vendilox::rig {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The helpers a run needs besides the program (taskkill, the prefix script) end within this.
constexpr auto kHelperBound = 15s;

}  // namespace

// For example, "/tmp/run" gives "Z:\tmp\run\" under Wine and "/tmp/run/" on Linux.
std::string Target::NativeDir(const fs::path& dir) const {
    if (!UnderWine())
        return dir.string() + "/";
    std::string text = "Z:" + dir.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text + "\\";
}

// Process puts these before the inherited variables and drops inherited ones with the same names.
std::vector<std::string> Target::Environment() const {
    if (UnderWine())
        return {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "VENDILOX_UNATTENDED=1"};
    return {"QT_QPA_PLATFORM=offscreen", "VENDILOX_UNATTENDED=1"};
}

std::vector<std::string> Target::CommandLine(const fs::path& exe,
                                             const std::vector<std::string>& params) const {
    std::vector<std::string> argv;
    if (UnderWine())
        argv.push_back(wine.string());
    argv.push_back(exe.string());
    argv.insert(argv.end(), params.begin(), params.end());
    return argv;
}

void Target::RequestClose(const Process& p, bool forced) const {
    if (!UnderWine()) {
        p.Signal(forced ? SIGKILL : SIGTERM);
        return;
    }
    // taskkill runs as its own Wine process in the same prefix and selects the program by image
    // name.
    std::vector<std::string> argv = {wine.string(), "taskkill"};
    if (forced)
        argv.emplace_back("/F");
    argv.insert(argv.end(), {"/IM", ExeName()});
    // taskkill fails when the program has ended meanwhile; that is no fault of the program.
    RunToEnd(argv, Environment(), kHelperBound);
}

bool Target::Ended(const Process& p) const {
    // On Linux the pipes must also be drained; under Wine the exit alone counts.
    return UnderWine() ? p.ExitCode().has_value() : p.Finished();
}

// pathToTxt.value() throws std::bad_optional_access when pathToTxt is unset and withoutPathToTxt
// is false. Port appears twice: the serial port under [Settings] and tcpPort under [TCP].
std::string SettingsText(const Settings& s) {
    std::string text = "[Settings]\r\nConnectionType=" + std::string(s.tcp ? "TCP" : "Serial") +
                       "\r\nPort=" + s.serialPort +
                       (s.withoutPathToTxt ? "" : "\r\nPathToTxt=" + s.pathToTxt.value()) +
                       "\r\nTimeout=" + std::to_string(s.timeoutS) +
                       "\r\nCRC_check=" + (s.crcCheck ? "1" : "0") +
                       "\r\nDebug=" + (s.debug ? "1" : "0") +
                       "\r\n[TCP]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(s.tcpPort) + "\r\n";
    if (s.journal)
        text += "[Journal]\r\nPath=" + *s.journal + "\r\n";
    return Utf8ToCp1250(text);
}

fs::path InstallProgram(const Target& target, const fs::path& dir) {
    const fs::path copy = dir / target.ExeName();
    // overwrite_existing lets a second install replace an earlier copy.
    fs::copy_file(target.program, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// s is taken by value, so the default path is filled in without touching the caller's settings;
// for example, vendilox_ecr.exe gets vendilox_ecr.ini.
void WriteSettings(const Target& target, const fs::path& dir, Settings s) {
    if (!s.pathToTxt && !s.withoutPathToTxt)
        s.pathToTxt = target.NativeDir(dir);
    WriteFile((dir / target.ExeName()).replace_extension(".ini"), SettingsText(s));
}

std::unique_ptr<Process> StartProgram(const Target& target, const fs::path& dir,
                                      const std::vector<std::string>& params,
                                      const std::vector<std::string>& wrapper) {
    // For example, wrapper {"valgrind"} under Wine gives {"valgrind", wine, exe, params...}.
    std::vector<std::string> argv = wrapper;
    for (std::string& arg : target.CommandLine(dir / target.ExeName(), params))
        argv.push_back(std::move(arg));
    return std::make_unique<Process>(argv, target.Environment(), dir);
}

RunDir::RunDir(Target target) : target_(std::move(target)) {
    // target_ and dir_ are both built before the body runs, so Path() already names the fresh
    // directory.
    InstallProgram(target_, Path());
}

// Elements of others are dereferenced without a null check, unlike in Pump.
bool CloseHeldOpen(const Target& target, Process& p, Clock::time_point allowedFrom,
                   std::chrono::milliseconds bound, std::initializer_list<Process*> others) {
    std::vector<Process*> all{&p};
    all.insert(all.end(), others.begin(), others.end());
    auto pump = [&](Clock::time_point until) {
        std::vector<pollfd> fds;
        while (!target.Ended(p) && Clock::now() < until) {
            fds.clear();
            for (Process* q : all)
                q->AddPollFds(fds);
            const auto wait = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            ::poll(fds.data(), fds.size(),
                   static_cast<int>(std::min<long long>(wait.count() + 1, 20)));
            for (Process* q : all)
                q->Handle(fds);
        }
    };
    // Waits without any close request until allowedFrom; bound is counted only from then.
    pump(allowedFrom);
    const Clock::time_point end = Clock::now() + bound;
    while (!target.Ended(p) && Clock::now() < end) {
        target.RequestClose(p);
        pump(std::min(end, Clock::now() + 500ms));
    }
    return target.Ended(p);
}

// When the clone fails or outlasts bound, ready_ stays false and errors_ holds the tool's standard
// error.
WinePrefix::WinePrefix(fs::path tool, const fs::path& templateDir, fs::path path,
                       std::chrono::seconds bound)
    : tool_(std::move(tool)), path_(std::move(path)) {
    ready_ = RunToEnd({tool_.string(), "clone", templateDir.string(), path_.string()}, {}, bound,
                      &errors_);
}

WinePrefix::~WinePrefix() {
    // Runs even when the clone failed; the result is not checked.
    RunToEnd({tool_.string(), "stop", path_.string()}, {}, kHelperBound);
}

void WinePrefix::MapComPort(int n, const fs::path& device) const {
    // Creates dosdevices/comN as a symlink to the device; this throws if the link already exists.
    fs::create_symlink(device, path_ / "dosdevices" / ("com" + std::to_string(n)));
}

// Only numeric /proc entries are processes. Entries whose exe link cannot be read set ec and are
// skipped, and an unreadable /proc gives an empty loop. The first match wins, so exe must be the
// exact path the kernel reports.
std::optional<int> FindPid(const fs::path& exe) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const fs::path target = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && target == exe)
            return std::stoi(name);
    }
    return std::nullopt;
}

// For "VmRSS:     12345 kB", stol skips the spaces and stops at " kB", giving 12345. A missing key
// or unreadable file gives 0.
long ProcStatusKb(int pid, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

}  // namespace vendilox::rig
