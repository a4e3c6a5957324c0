/*
 * Wires the fake platform together. The constructor routes Application().Run() to RunLoop,
 * forwards message-box open and close to the window, and gives the three timers their designed
 * intervals while leaving them stopped. CreateForm1 hands out the same components on every call.
 */
#include "platform/fake/fake_platform.hpp"

#include "window/Form1Design.hpp"

namespace vendilox::platform::fake {

FakePlatform::FakePlatform(FakeNamedMutexes* system) : Guard(system ? *system : OwnMutexes) {
    App.OnRun = [this] { RunLoop(); };
    Boxes.SetOnBoxOpen([this](bool open) { Window.BoxOpen(open); });
    // The timers as designed, stopped.
    Timer1.SetInterval(window::kTimer1IntervalMs);
    Timer2.SetInterval(window::kTimer2IntervalMs);
    Timer3.SetInterval(window::kTimer3IntervalMs);
}

TForm1Components FakePlatform::CreateForm1() {
    ++FormsCreated;
    return TForm1Components{App,    Boxes,  Clock,  Panel2, Memo1,     Memo3,        Window,
                            Window, Timer1, Timer2, Timer3, CommPort1, ClientSocket1};
}

void FakePlatform::RunLoop() {
    // An end requested before Run leaves the window unshown.
    if (App.Terminated())
        return;
    Window.Show();
    Loop.RunUntilEnd(Loop.Now() + RunLimitMs);
}

}  // namespace vendilox::platform::fake
