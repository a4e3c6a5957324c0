// The contract driver of the fakes: their loop in virtual time, which a run turns from one due
// event to the next.
#pragma once

#include <memory>
#include <string>

#include "driver.hpp"
#include "platform/fake/fake_platform.hpp"
#include "window_under_test.hpp"

namespace vendilox::platform::contract {

// Drives the fakes' loop in virtual milliseconds, so the contract suites run without waiting on a
// real clock. All the suite's objects are built on the one FakeLoop and FakeApplication held here.
// The socket and serial makers remember the object made last, so that a later Listen, Refuse,
// Silent or Line scripts that same object; a suite must therefore make its socket before asking
// for a peer, and its port before asking for a line. TPeer and TLine act on the fake objects
// directly, injecting events stamped with the loop's current time.
class FakeDriver : public Driver {
  public:
    IApplication& Application() override { return App; }
    // The loop's clock counts milliseconds, so 1500 on it reads as 1500000 here.
    std::uint64_t NowUs() override { return Loop.Now() * 1000u; }
    // Jumps the clock from one due event to the next and checks done after each. With nothing due
    // before the limit, or the loop ended, it jumps straight to the limit and returns done's
    // answer there. From 100 with limit 5000 and events due at 300 and 7000, it jumps to 300, then
    // to 5100.
    bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs) override {
        const std::uint64_t end = Loop.Now() + limitMs;
        while (!done()) {
            const auto next = Loop.NextDue();
            if (!next || *next > end || Loop.Ended()) {
                Loop.AdvanceTo(end);
                return done();
            }
            Loop.AdvanceTo(*next);
        }
        return true;
    }
    void RunFor(std::uint32_t ms) override { Loop.AdvanceBy(ms); }
    const std::vector<std::string>& Exceptions() override { return App.Exceptions; }

    std::unique_ptr<ITimer> MakeTimer() { return std::make_unique<fake::FakeTimer>(Loop); }

    // The main window, for the close-path suite.
    class Window final : public WindowUnderTest {
      public:
        Window(IApplication& app, fake::FakeLoop& loop) : window_(app, &loop) {}
        core::WindowFrame& Frame() override { return window_; }
        void Show() override {
            shown_ = true;
            window_.Show();
        }
        void RequestCloseBySystem() override { window_.UserClose(); }
        // Counts as visible only after Show and until the window is closed, whichever way it
        // closes.
        bool Visible() override { return shown_ && !window_.Closed; }

      private:
        fake::FakeWindow window_;
        bool shown_ = false;
    };
    std::unique_ptr<WindowUnderTest> MakeWindow() { return std::make_unique<Window>(App, Loop); }
    void Block(std::uint32_t ms) { Loop.Block(ms); }

    // The socket's suite. The fake's system is a script: a peer sets how the socket made last
    // connects and plays the terminal's side on it.
    class TPeer {
      public:
        TPeer(fake::FakeClientSocket& socket, fake::FakeLoop& loop)
            : socket_(socket), loop_(loop) {}
        // A fixed number: nothing listens on it, and the socket's scripted outcome alone decides
        // how the attempt ends.
        int Port() const { return 2050; }
        bool Accept() { return socket_.Connected(); }
        void Send(const std::string& bytes) { socket_.InjectRead(loop_.Now(), bytes); }
        std::string Received() const {
            std::string all;
            for (const auto& sent : socket_.Sent)
                all += sent.Bytes;
            return all;
        }
        bool Closed() const { return !socket_.Active(); }
        void Close() { socket_.InjectPeerClose(loop_.Now()); }
        void Reset() { socket_.InjectError(loop_.Now()); }

      private:
        fake::FakeClientSocket& socket_;
        fake::FakeLoop& loop_;
    };
    // The suite expects the reported error codes to equal these numbers.
    static constexpr int kRefused = 10061;
    static constexpr int kInvalid = 10022;
    static constexpr int kTimedOut = 10060;
    static constexpr int kNotConnected = 10057;
    std::unique_ptr<core::ClientSocket> MakeSocket() {
        auto socket = std::make_unique<fake::FakeClientSocket>(Loop);
        socket_ = socket.get();
        return socket;
    }
    std::unique_ptr<TPeer> Listen() { return Peer(TOutcome::TKind::Connect); }
    std::unique_ptr<TPeer> Refuse() { return Peer(TOutcome::TKind::Refuse); }
    std::unique_ptr<TPeer> Silent() { return Peer(TOutcome::TKind::Never); }

    // The serial port's suite: the line plays the terminal's end on the port made last.
    class TLine {
      public:
        TLine(fake::FakeSerialPort& port, fake::FakeLoop& loop) : port_(port), loop_(loop) {}
        std::string PortName() const { return "COM3"; }
        // In the chunks the component delivers, 1 to 512 bytes each.
        void Send(const std::string& bytes) {
            // 2000 bytes go in as 512, 512, 512 and 464, each a separate delivery at the current
            // time.
            for (std::size_t at = 0; at < bytes.size(); at += 512)
                port_.InjectData(loop_.Now(), bytes.substr(at, 512));
        }
        std::string Received() const {
            std::string all;
            for (const auto& write : port_.Writes)
                all += write.Bytes;
            return all;
        }
        void Gone() { port_.InjectFailure(loop_.Now(), "the device is gone"); }

      private:
        fake::FakeSerialPort& port_;
        fake::FakeLoop& loop_;
    };
    std::unique_ptr<ISerialPort> MakeSerialPort() {
        auto port = std::make_unique<fake::FakeSerialPort>(Loop);
        port_ = port.get();
        return port;
    }
    // Needs MakeSerialPort first, since it uses the port made last; unlike a real backend's, it
    // never yields null.
    std::unique_ptr<TLine> Line() { return std::make_unique<TLine>(*port_, Loop); }

    // Members are constructed in declaration order, so this order matters: the application is
    // built with the message boxes, and the loop with the application.
    fake::FakeMessageBox Boxes;
    fake::FakeApplication App{Boxes};
    fake::FakeLoop Loop{App};

  private:
    using TOutcome = fake::FakeClientSocket::TOutcome;
    // Scripts the outcome on the socket made last, so MakeSocket must come first; a second peer
    // rescripts the same socket.
    std::unique_ptr<TPeer> Peer(TOutcome::TKind kind) {
        socket_->Outcome.Kind = kind;
        return std::make_unique<TPeer>(*socket_, Loop);
    }

    fake::FakeClientSocket* socket_ = nullptr;
    fake::FakeSerialPort* port_ = nullptr;
};

}  // namespace vendilox::platform::contract
