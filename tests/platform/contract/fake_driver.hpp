// The contract driver of the fakes: their loop in virtual time, which a run turns from one due
// event to the next.
#pragma once

#include <memory>

#include "driver.hpp"
#include "platform/fake/fake_platform.hpp"
#include "window_under_test.hpp"

namespace vendilox::platform::contract {

class FakeDriver : public Driver {
  public:
    IApplication& Application() override { return App; }
    std::uint64_t NowUs() override { return Loop.Now() * 1000u; }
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
        bool Visible() override { return shown_ && !window_.Closed; }

      private:
        fake::FakeWindow window_;
        bool shown_ = false;
    };
    std::unique_ptr<WindowUnderTest> MakeWindow() { return std::make_unique<Window>(App, Loop); }
    void Block(std::uint32_t ms) { Loop.Block(ms); }

    fake::FakeMessageBox Boxes;
    fake::FakeApplication App{Boxes};
    fake::FakeLoop Loop{App};
};

}  // namespace vendilox::platform::contract
