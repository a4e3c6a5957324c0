// The lines of unattended mode, which tools outside the program parse.
#include "platform/unattended.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/cp1250.hpp"

namespace vendilox::platform {
namespace {

// One row of the parameterised line test. The name becomes the test's name through the lambda at
// the end of the instantiation.
struct LineCase {
    const char* name;
    std::string kind;
    std::string text;      // Windows-1250
    std::string expected;  // UTF-8
};

class UnattendedLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(UnattendedLineTest, FormatsOneLine) {
    const LineCase& c = GetParam();
    // The expected strings carry no trailing newline; the queue and output tests below show lines
    // that end in "\n".
    EXPECT_EQ(UnattendedLine(c.kind, c.text), c.expected);
}

// Control bytes and 0x7F become \xNN with upper-case hex, and a backslash is doubled so that an
// escape stays unambiguous. CR and LF are escaped as well, so a text always stays on one line.
// Bytes from 0x80 up are converted to UTF-8, not escaped. The frame case is split into adjacent
// literals because "\x0212" would otherwise be read as one hex escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnattendedLineTest,
    testing::Values(
        LineCase{"Plain", "log", "Activity confirmation", "log: Activity confirmation"},
        LineCase{"CzechConverted", "status", std::string("blue Terminál není připojen!"_w1250),
                 "status: blue Terminál není připojen!"},
        LineCase{"BoxCaptionAndText", "box", std::string("Chyba: Nelze otevřít port"_w1250),
                 "box: Chyba: Nelze otevřít port"},
        LineCase{"FrameBytesEscaped", "log",
                 "\x02"
                 "12\x1C"
                 "A\x03",
                 "log: \\x0212\\x1CA\\x03"},
        LineCase{"ZeroByteInside", "log", std::string("a\0b", 3), "log: a\\x00b"},
        LineCase{"LineBreaksStayOnOneLine", "box", "x\r\ny", "box: x\\x0D\\x0Ay"},
        LineCase{"DeleteEscaped", "log", "\x7F", "log: \\x7F"},
        LineCase{"BackslashDoubled", "box", "C:\\pos\\", "box: C:\\\\pos\\\\"},
        LineCase{"HighBytesNotEscaped", "log", "\x80\x9A\xA0", "log: \u20AC\u0161\u00A0"},
        LineCase{"EmptyText", "status", "", "status: "}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Only the exact value "1" counts. A trailing space, "0", "yes", an empty value and an unset
// variable all leave the mode off. The variable is unset at the end so that later tests do not see
// it.
TEST(UnattendedModeTest, OnlyTheValueOneSwitchesItOn) {
    struct Case {
        const char* value;  // nullptr: unset
        bool expected;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{"yes", false},
                          Case{"1 ", false}, Case{nullptr, false}}) {
        if (c.value == nullptr) {
            ::unsetenv(kUnattendedVariable);
        } else {
            ::setenv(kUnattendedVariable, c.value, 1);
        }
        EXPECT_EQ(UnattendedMode(), c.expected) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv(kUnattendedVariable);
}

// Standard error is pointed at a pipe for the one write. It is restored, and the pipe's write end
// closed, before reading, because read only sees end of file once no descriptor of the write end
// is left open.
TEST(UnattendedWriteTest, WritesTheWholeLineToStandardError) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    EXPECT_TRUE(WriteStandardError("log: \\x02Konec transakce\n"));
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(pipeFds[1]);
    std::string written;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, n);
    ::close(pipeFds[0]);
    EXPECT_EQ(written, "log: \\x02Konec transakce\n");
}

// The read end is closed first, so every write to the pipe fails. With SIGPIPE at its default
// action, a signal that got through would end the test process.
TEST(UnattendedWriteTest, ReaderThatWentAwayDoesNotEndTheProgram) {
    // The default action of SIGPIPE ends the process, as in a program started without care.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[1]);
    // Both writes report failure, and the second shows that a first failed write leaves the next
    // one behaving the same.
    EXPECT_FALSE(WriteStandardError("status: blue Transakce provedena\n"));
    EXPECT_FALSE(WriteStandardError("log: Konec transakce\n"));
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    // After the failed writes, no SIGPIPE may be left pending or blocked in this thread's mask, or
    // it would strike later or stay hidden.
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "a SIGPIPE is left waiting";
    sigset_t mask;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "SIGPIPE stays held back";
    std::signal(SIGPIPE, previous);
}

// --- The queue between the program's thread and the writer ---------------------------------

std::vector<std::string> Drain(UnattendedQueue& queue) {
    std::vector<std::string> lines;
    // Pops until the queue answers with nullopt.
    while (std::optional<std::string> line = queue.Pop())
        lines.push_back(std::move(*line));
    return lines;
}

TEST(UnattendedQueueTest, KeepsTheOrderWithinItsCapacity) {
    // The capacity is in bytes. Two seven-byte lines take 14 of the 30, and a Pop frees room
    // before the third line.
    UnattendedQueue queue(30);
    EXPECT_TRUE(queue.Push("log: a\n"));
    EXPECT_TRUE(queue.Push("log: b\n"));
    EXPECT_EQ(queue.Pop(), "log: a\n");
    EXPECT_TRUE(queue.Push("log: c\n"));
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"log: b\n", "log: c\n"}));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.DroppedTotal(), 0u);
}

// Lines that find the queue full are counted, and the count is told where they are missing: before
// the next line that fits, or last when the writer catches up with the drops.
TEST(UnattendedQueueTest, DropsWhatDoesNotFitAndTellsTheCountInItsPlace) {
    UnattendedQueue queue(21);  // three lines of seven bytes
    for (const char* line : {"log: 1\n", "log: 2\n", "log: 3\n", "log: 4\n", "log: 5\n"})
        queue.Push(line);
    EXPECT_EQ(queue.DroppedTotal(), 2u);
    EXPECT_EQ(queue.Pop(), "log: 1\n");
    EXPECT_TRUE(queue.Push("log: 6\n"));
    EXPECT_FALSE(queue.Push("log: 7\n"));
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"log: 2\n", "log: 3\n", "dropped: 2\n",
                                                      "log: 6\n", "dropped: 1\n"}));
    EXPECT_EQ(queue.DroppedTotal(), 3u);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Pop(), std::nullopt);
}

TEST(UnattendedQueueTest, TakesALineLargerThanItsCapacityWhenEmpty) {
    // An empty queue accepts a line larger than its capacity, so that no line is refused forever.
    // The next line finds the queue over capacity and is dropped, and its count follows the big
    // line.
    UnattendedQueue queue(4);
    const std::string big = "log: " + std::string(100, 'x') + "\n";
    EXPECT_TRUE(queue.Push(big));
    EXPECT_FALSE(queue.Push("log: y\n"));
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{big, "dropped: 1\n"}));
}

// A writer that the test holds in its first write, as a full pipe nobody reads holds it.
class HeldWriter {
  public:
    // Records the bytes and wakes any waiter before blocking. A test can therefore see the first
    // line while the writer thread is still stuck in it.
    bool Write(std::string_view bytes) {
        std::unique_lock lock(mutex_);
        lines_.emplace_back(bytes);
        changed_.notify_all();
        // The predicate covers spurious wakeups and a Release that came before this write.
        changed_.wait(lock, [&] { return !held_; });
        return true;
    }
    void WaitForLines(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return lines_.size() >= count; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    // Starts held, so the first write blocks until Release.
    bool held_ = true;
};

TEST(UnattendedOutputTest, PostingNeverWaitsForAWriteThatDoesNotReturn) {
    // Shared and captured by value, so the writer outlives the output and is still valid when its
    // blocked write returns after the output is gone.
    auto writer = std::make_shared<HeldWriter>();
    {
        UnattendedOutput output([writer](std::string_view b) { return writer->Write(b); }, 64);
        output.Post("log", "first");
        // Waits until the writer is inside its first write, so that every later post meets a stuck
        // writer.
        writer->WaitForLines(1);
        // Far more than the capacity while the writer is stuck: every post returns.
        for (int i = 0; i < 1000; ++i)
            output.Post("log", "\x02" + std::to_string(i) + "\x1C");
        // Finish returns within its given times even though the write never returned, and only the
        // first line was written.
        output.Finish(std::chrono::milliseconds(20), std::chrono::milliseconds(200));
        EXPECT_EQ(writer->Lines(), std::vector<std::string>{"log: first\n"});
    }
    // The writer left behind at the end still has what it needs when its write returns.
    writer->Release();
}

TEST(UnattendedOutputTest, WritesEveryLineInOrderAndTheCountOfDropsLast) {
    auto writer = std::make_shared<HeldWriter>();
    // The capacity is 40 bytes. "held" has already gone to the writer, so five seven-byte lines
    // (35 bytes) fit. The sixth would make 42, so f, g and h are dropped, and their count of 3 is
    // written last.
    UnattendedOutput output([writer](std::string_view b) { return writer->Write(b); }, 40);
    output.Post("log", "held");
    writer->WaitForLines(1);
    for (const char* text : {"a", "b", "c", "d", "e", "f", "g", "h"})
        output.Post("log", text);
    writer->Release();
    // Called after Release with its default times, so every queued line and the count of drops are
    // written before the check.
    output.Finish();
    EXPECT_EQ(writer->Lines(),
              (std::vector<std::string>{"log: held\n", "log: a\n", "log: b\n", "log: c\n",
                                        "log: d\n", "log: e\n", "dropped: 3\n"}));
}

}  // namespace
}  // namespace vendilox::platform
