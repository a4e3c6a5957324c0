// Unattended mode: when VENDILOX_UNATTENDED is "1", nothing waits for a user. Every message box,
// every status caption and every log line is written to standard error as one UTF-8 line instead,
// so that a tool driving the program sees what a user would have seen:
//   box: <caption>: <text>
//   status: <blue|red> <caption text>
//   log: <line>
//   dropped: <number of lines left out at this place>
// Tools outside this repository parse these lines, so their form must not change.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vendilox::platform {

// The environment variable that switches unattended mode on (value exactly "1").
inline constexpr const char* kUnattendedVariable = "VENDILOX_UNATTENDED";

// True when the process runs in unattended mode.
bool UnattendedMode();

// One output line without its line end: kind, ": ", then the Windows-1250 text in UTF-8, with the
// bytes 0x00 to 0x1F and 0x7F written as \xHH (upper-case digits) and a backslash as \\, so that
// every report stays on one line and can be read back unambiguously.
std::string UnattendedLine(std::string_view kind, std::string_view cp1250Text);

// The lines on their way to standard error, at most a fixed number of bytes of them. A line that
// finds the queue full is dropped and counted; the next line taken, or the end of the queue once
// the writer has caught up, is preceded by "dropped: N", so the reader learns how many lines are
// missing and where. Lines leave in the order they came.
class UnattendedQueue {
  public:
    explicit UnattendedQueue(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // Takes one whole line with its line feed; false when it was dropped. A line longer than the
    // whole capacity is taken when the queue is empty, so that it is never dropped for its size.
    bool Push(std::string line);
    // The next line to write; nothing when every line is written and no drop is left to tell.
    std::optional<std::string> Pop();
    bool Empty() const { return lines_.empty() && dropped_ == 0; }
    // Lines dropped since the process began.
    std::size_t DroppedTotal() const { return droppedTotal_; }

  private:
    std::string DroppedLine();

    std::size_t capacity_;
    std::size_t bytes_ = 0;
    std::deque<std::string> lines_;
    std::size_t dropped_ = 0;  // not yet told
    std::size_t droppedTotal_ = 0;
};

// The unattended output of one process: the program's thread only puts lines into a queue, and a
// writer thread of the output's own writes them to standard error. A caller that reads standard
// error late, or never, then only loses lines; it never stops the run in the middle of a
// transaction, however full the pipe is.
class UnattendedOutput {
  public:
    // Writes all of a line to standard error, waiting as long as the system makes it; false when
    // it failed. Each system gives its own; it runs on the writer thread only.
    using TWrite = std::function<bool(std::string_view bytes)>;

    static constexpr std::size_t kCapacity = 256 * 1024;
    // At the end, the writer has this long for each write, and this long in all.
    static constexpr std::chrono::milliseconds kEndStall{200};
    static constexpr std::chrono::milliseconds kEndBound{2000};

    explicit UnattendedOutput(TWrite write, std::size_t capacityBytes = kCapacity);
    // Finish(): what is queued gets its bounded chance, and the process never waits longer.
    ~UnattendedOutput();
    UnattendedOutput(const UnattendedOutput&) = delete;
    UnattendedOutput& operator=(const UnattendedOutput&) = delete;

    // Queues UnattendedLine(kind, text) and a line feed; never waits for the write.
    void Post(std::string_view kind, std::string_view cp1250Text);
    // Queues a line of the system's own (a toolkit's warning, already UTF-8) as it is, with a
    // line feed, so that it too never waits on standard error.
    void PostAsIs(std::string_view utf8Line);
    // Lets the writer write what is queued within bound, and leaves it sooner when one write has
    // not returned for stall: a writer stuck on a full pipe is abandoned to the end of the
    // process. Lines posted afterwards are dropped.
    void Finish(std::chrono::milliseconds stall = kEndStall,
                std::chrono::milliseconds bound = kEndBound);

  private:
    struct TState;
    std::shared_ptr<TState> state_;
};

// Receives what would be shown to a user when nobody is there: the kind ("box", "status", "log")
// and the Windows-1250 text. Empty: a user is there, and the window only draws.
using TEcho = std::function<void(std::string_view kind, std::string_view cp1250Text)>;

// The echo of unattended mode: every box, caption and log line is posted to output. The output
// lives as long as the echo and its copies (or another owner), and ends with the last of them.
TEcho UnattendedEcho(std::shared_ptr<UnattendedOutput> output);

// The echo the environment asks for: empty outside unattended mode, else an echo to a new output
// on standard error. onOutput, when given, is told that output first, for a toolkit whose own
// warnings are to join the program's lines.
TEcho EchoOfEnvironment(
    const std::function<void(const std::shared_ptr<UnattendedOutput>&)>& onOutput = {});

// What each system supplies (linux/unattended_writer.cpp, win32/unattended_writer.cpp):
// The raw write: all of bytes to standard error, byte for byte, so that no CR is added as a text
// mode would. A write that fails is given up, also when the reader of a pipe has gone (no
// SIGPIPE for the process); false then.
bool WriteStandardError(std::string_view bytes);
// The writer's thread, started so that no signal meant for the program is taken by it.
std::thread StartWriterThread(std::function<void()> run);

}  // namespace vendilox::platform
