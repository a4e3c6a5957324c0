#include "platform/unattended.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "protocol/cp1250.hpp"

namespace vendilox::platform {

bool UnattendedMode() {
    const char* value = std::getenv(kUnattendedVariable);
    return value != nullptr && std::string_view(value) == "1";
}

std::string UnattendedLine(std::string_view kind, std::string_view cp1250Text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line(kind);
    line += ": ";
    std::string plain;  // a run of bytes that need no escape, converted as a whole
    auto flush = [&] {
        line += Cp1250ToUtf8(plain);
        plain.clear();
    };
    for (char c : cp1250Text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            flush();
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0x0F];
        } else if (c == '\\') {
            flush();
            line += "\\\\";
        } else {
            plain.push_back(c);
        }
    }
    flush();
    return line;
}

bool UnattendedQueue::Push(std::string line) {
    if (!lines_.empty() && bytes_ + line.size() > capacity_) {
        ++dropped_;
        ++droppedTotal_;
        return false;
    }
    // The count goes where the lines are missing, before the first line after them; it may
    // take the queue a little over its capacity, so that telling a drop never causes another.
    if (dropped_ > 0) {
        lines_.push_back(DroppedLine());
        bytes_ += lines_.back().size();
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    return true;
}

std::optional<std::string> UnattendedQueue::Pop() {
    if (lines_.empty()) {
        // The writer has caught up with lines dropped last: it says so right away.
        if (dropped_ == 0)
            return std::nullopt;
        return DroppedLine();
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    bytes_ -= line.size();
    return line;
}

std::string UnattendedQueue::DroppedLine() {
    std::string line = UnattendedLine("dropped", std::to_string(dropped_));
    line.push_back('\n');
    dropped_ = 0;
    return line;
}

struct UnattendedOutput::TState {
    explicit TState(TWrite w, std::size_t capacity) : write(std::move(w)), queue(capacity) {}

    // Runs on the writer thread until Finish: takes one line at a time and writes it without the
    // lock, so that Post never waits for a write.
    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !queue.Empty() || finishing; });
            std::optional<std::string> line = queue.Pop();
            if (!line) {
                done = true;
                wake.notify_all();
                return;
            }
            writing = true;
            lock.unlock();
            write(*line);  // a failed write loses the line; nobody is left to tell
            lock.lock();
            writing = false;
            ++written;
            wake.notify_all();
        }
    }

    TWrite write;
    std::mutex mutex;
    std::condition_variable wake;
    UnattendedQueue queue;
    std::size_t written = 0;
    bool writing = false;  // inside a write, which a full pipe holds
    bool finishing = false;
    bool done = false;
    std::thread writer;
};

UnattendedOutput::UnattendedOutput(TWrite write, std::size_t capacityBytes)
    : state_(std::make_shared<TState>(std::move(write), capacityBytes)) {
    try {
        // The thread holds the state too: a writer left behind at the end keeps what it uses.
        state_->writer = StartWriterThread([state = state_] { state->Run(); });
    } catch (const std::system_error&) {
        // Without a writer the lines are dropped; the run goes on.
        state_->done = true;
    }
}

UnattendedOutput::~UnattendedOutput() {
    Finish();
}

void UnattendedOutput::Post(std::string_view kind, std::string_view cp1250Text) {
    PostAsIs(UnattendedLine(kind, cp1250Text));
}

void UnattendedOutput::PostAsIs(std::string_view utf8Line) {
    std::string line(utf8Line);
    line.push_back('\n');
    {
        std::lock_guard lock(state_->mutex);
        if (state_->finishing || state_->done)
            return;
        state_->queue.Push(std::move(line));
    }
    state_->wake.notify_one();
}

void UnattendedOutput::Finish(std::chrono::milliseconds stall, std::chrono::milliseconds bound) {
    TState& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!s.writer.joinable())
        return;
    s.finishing = true;
    s.wake.notify_all();
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const std::size_t before = s.written;
        const auto until = std::min(end, std::chrono::steady_clock::now() + stall);
        s.wake.wait_until(lock, until, [&] { return s.done || s.written != before; });
        if (s.done || std::chrono::steady_clock::now() >= end)
            break;
        // Only a write that does not return counts as stuck; a writer that the system has not
        // yet let run (a busy machine) keeps its chance up to the bound.
        if (s.written == before && s.writing)
            break;
    }
    const bool done = s.done;
    lock.unlock();
    if (done) {
        s.writer.join();
    } else {
        // Stuck in a write that nobody reads: the end of the process ends it.
        s.writer.detach();
    }
}

TEcho UnattendedEcho(std::shared_ptr<UnattendedOutput> output) {
    return [output](std::string_view kind, std::string_view text) { output->Post(kind, text); };
}

TEcho EchoOfEnvironment(
    const std::function<void(const std::shared_ptr<UnattendedOutput>&)>& onOutput) {
    if (!UnattendedMode())
        return {};
    auto output = std::make_shared<UnattendedOutput>(&WriteStandardError);
    if (onOutput)
        onOutput(output);
    return UnattendedEcho(std::move(output));
}

}  // namespace vendilox::platform
