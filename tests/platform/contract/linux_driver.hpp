// The contract driver of the Linux backend: its objects on the real Qt loop (offscreen), timed by
// the monotonic clock that the loop's timers use; its sockets meet a terminal on 127.0.0.1, its
// serial ports a pseudo-terminal.
#pragma once

#include <cerrno>
#include <chrono>
#include <memory>

#include "../listener.hpp"
#include "../pseudo_terminal.hpp"
#include "../support.hpp"
#include "driver.hpp"
#include "platform/linux/application.hpp"
#include "platform/linux/client_socket.hpp"
#include "platform/linux/form1.hpp"
#include "platform/linux/serial_port.hpp"
#include "platform/linux/timer.hpp"
#include "window_under_test.hpp"

namespace vendilox::platform::contract {

class LinuxDriver : public Driver {
  public:
    IApplication& Application() override { return App; }
    std::uint64_t NowUs() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
    bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs) override {
        return test::WaitUntil(done, static_cast<int>(limitMs));
    }
    void RunFor(std::uint32_t ms) override { test::RunLoopFor(static_cast<int>(ms)); }
    const std::vector<std::string>& Exceptions() override { return App.Exceptions; }

    std::unique_ptr<ITimer> MakeTimer() { return std::make_unique<qt::QtTimer>(App); }

    void Block(std::uint32_t ms) { qt::QtClock().BlockingWait(ms); }

    // The main window, for the close-path suite; the system's close command is the toolkit's
    // close, which the window system's close button and Alt+F4 and the termination signals all
    // come to.
    class Window final : public WindowUnderTest {
      public:
        explicit Window(IApplication& app) : window_(app) {}
        core::WindowFrame& Frame() override { return window_; }
        void Show() override { window_.show(); }
        void RequestCloseBySystem() override { window_.close(); }
        bool Visible() override { return window_.isVisible(); }

      private:
        qt::Form1 window_;
    };
    std::unique_ptr<WindowUnderTest> MakeWindow() { return std::make_unique<Window>(App); }

    // The socket's suite: a terminal on 127.0.0.1.
    using TPeer = test::Listener;
    static constexpr int kRefused = ECONNREFUSED;
    static constexpr int kInvalid = EINVAL;
    static constexpr int kTimedOut = ETIMEDOUT;
    static constexpr int kNotConnected = ENOTCONN;
    std::unique_ptr<core::ClientSocket> MakeSocket() {
        return std::make_unique<qt::QtClientSocket>(App);
    }
    std::unique_ptr<TPeer> Listen() { return std::make_unique<TPeer>(); }
    std::unique_ptr<TPeer> Refuse() { return std::make_unique<TPeer>(TPeer::TMode::Refusing); }
    std::unique_ptr<TPeer> Silent() { return std::make_unique<TPeer>(TPeer::TMode::Silent); }

    // The serial port's suite: a pseudo-terminal as the line.
    using TLine = test::PseudoTerminal;
    std::unique_ptr<ISerialPort> MakeSerialPort() {
        return std::make_unique<qt::QtSerialPort>(App);
    }
    std::unique_ptr<TLine> Line() {
        auto line = std::make_unique<TLine>();
        if (line->SlavePath().empty())
            return nullptr;
        return line;
    }

    test::RecordingApplication App;
};

}  // namespace vendilox::platform::contract
