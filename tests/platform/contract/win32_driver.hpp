// The contract driver of the Win32 backend: its objects on the real message loop (under Wine in
// the tests), timed by the performance counter that its timers use; its sockets meet a terminal
// on 127.0.0.1, its serial ports a COM port that Wine maps to a pseudo-terminal served from Linux
// (win32/serial_line.hpp).
#pragma once

#include <memory>

#include "../win32/listener.hpp"
#include "../win32/serial_line.hpp"
#include "../win32/support.hpp"
#include "driver.hpp"
#include "platform/win32/application.hpp"
#include "platform/win32/client_socket.hpp"
#include "platform/win32/form1.hpp"
#include "platform/win32/serial_port.hpp"
#include "platform/win32/timer.hpp"
#include "window_under_test.hpp"

namespace vendilox::platform::contract {

class Win32Driver : public Driver {
  public:
    IApplication& Application() override { return App; }
    std::uint64_t NowUs() override { return win32::MonotonicNow(); }
    bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs) override {
        return win32::test::WaitUntil(done, limitMs);
    }
    void RunFor(std::uint32_t ms) override { win32::test::RunLoopFor(ms); }
    const std::vector<std::string>& Exceptions() override { return App.Exceptions; }

    std::unique_ptr<ITimer> MakeTimer() { return std::make_unique<win32::Win32Timer>(App); }

    void Block(std::uint32_t ms) { win32::Win32Clock().BlockingWait(ms); }

    // The main window, for the close-path suite; the system's close command is WM_CLOSE, which
    // the close button, Alt+F4 and taskkill all send.
    class Window final : public WindowUnderTest {
      public:
        explicit Window(IApplication& app) : window_(app, {}, nullptr) {}
        core::WindowFrame& Frame() override { return window_; }
        void Show() override { window_.Show(); }
        void RequestCloseBySystem() override { ::SendMessageW(window_.Handle(), WM_CLOSE, 0, 0); }
        bool Visible() override { return ::IsWindowVisible(window_.Handle()) != FALSE; }

      private:
        win32::Form1 window_;
    };
    std::unique_ptr<WindowUnderTest> MakeWindow() { return std::make_unique<Window>(App); }

    // The socket's suite: a terminal on 127.0.0.1.
    using TPeer = win32::test::Listener;
    static constexpr int kRefused = WSAECONNREFUSED;
    static constexpr int kInvalid = WSAEINVAL;
    static constexpr int kTimedOut = WSAETIMEDOUT;
    static constexpr int kNotConnected = WSAENOTCONN;
    std::unique_ptr<core::ClientSocket> MakeSocket() {
        return std::make_unique<win32::Win32ClientSocket>(App);
    }
    std::unique_ptr<TPeer> Listen() { return std::make_unique<TPeer>(); }
    std::unique_ptr<TPeer> Refuse() { return std::make_unique<TPeer>(TPeer::TMode::Refusing); }
    std::unique_ptr<TPeer> Silent() { return std::make_unique<TPeer>(TPeer::TMode::Silent); }

    // The serial port's suite: a COM port and the terminal's end of its line, where the test
    // program runs with a line served (tests/windows/serial-line).
    using TLine = win32::test::SerialLine;
    std::unique_ptr<ISerialPort> MakeSerialPort() {
        return std::make_unique<win32::Win32SerialPort>(App);
    }
    std::unique_ptr<TLine> Line() { return TLine::Connect(); }

    win32::test::RecordingApplication App;
};

}  // namespace vendilox::platform::contract
