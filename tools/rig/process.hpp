// Child processes for the rig: the real program, the terminal simulator and helpers such as Wine's
// tools. Their output lines are collected with the moment each one arrived, and every wait is for
// an event (a line, an exit) with an upper bound, never a fixed sleep.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendilox::rig {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Line {
    std::string text;
    Clock::time_point at;
};

// One child process with its standard output and standard error on pipes. The child dies with
// the test process, so a test killed by its time limit leaves no program window behind.
class Process {
  public:
    // argv[0] is the executable's path; env entries ("NAME=value") are added to the test's own
    // environment; the child starts in cwd.
    Process(std::vector<std::string> argv, const std::vector<std::string>& env,
            const std::filesystem::path& cwd);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }
    // True once the process has exited and both pipes are drained.
    bool Finished() const { return status_.has_value() && out_ < 0 && err_ < 0; }
    // The exit code, or -(signal number) for a process a signal ended; empty while it runs.
    std::optional<int> ExitCode() const;
    Clock::time_point FinishedAt() const { return finishedAt_; }
    void Signal(int signal) const;
    // Stops reading standard error, as a caller that went away does: the child's further writes
    // to it find a pipe without a reader.
    void CloseErr();
    // Stops reading standard error but keeps the pipe open, as a caller that reads it only after
    // the process has ended: the pipe fills, and the child's further writes to it wait. The pipe
    // is made as small as a Windows one (4 KiB), so that it fills after a few dozen lines.
    void HoldErr();
    bool NeedsExitPolling() const { return pidfd_ < 0 && !status_.has_value(); }

    const std::vector<Line>& Out() const { return outLines_; }
    const std::vector<Line>& Err() const { return errLines_; }
    // Everything the process wrote to standard error, for failure messages.
    std::string ErrText() const;

    // Reads what is available on the descriptors that poll reported; used by Pump.
    void AddPollFds(std::vector<pollfd>& fds) const;
    void Handle(const std::vector<pollfd>& fds);

  private:
    void ReadPipe(int& fd, std::string& pending, std::vector<Line>& lines);
    void Reap();

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1, pidfd_ = -1;
    std::string outPending_, errPending_;
    std::vector<Line> outLines_, errLines_;
    std::optional<int> status_;
    Clock::time_point finishedAt_{};
    bool errHeld_ = false;
};

// Collects the output of the processes (a null one is left out) until done() holds or the
// deadline passes; returns whether done() held.
bool Pump(std::initializer_list<Process*> processes, Clock::time_point deadline,
          const std::function<bool()>& done);

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    // Keeps the directory for inspection after a failed test.
    void Keep() { keep_ = true; }

  private:
    std::filesystem::path path_;
    bool keep_ = false;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// Runs a helper program to its end (a script, taskkill): whether it ended with exit code 0
// within bound; errors gets its standard error.
bool RunToEnd(std::vector<std::string> argv, const std::vector<std::string>& env,
              std::chrono::seconds bound, std::string* errors = nullptr);

}  // namespace vendilox::rig
