/*
 * Implements the window's platform hooks and the single-instance guard. The window starts with
 * each designed control's layout, counts show, close and rebuild events, and runs a queued rebuild
 * through the loop or at once. Guards share one FakeNamedMutexes set, so a name held by one guard
 * is refused to another until released.
 */
#include "platform/fake/fake_window.hpp"

#include "platform/platform.hpp"
#include "window/Form1Design.hpp"

namespace vendilox::platform::fake {

FakeWindow::FakeWindow(IApplication& app, FakeLoop* loop) : core::WindowFrame(app), loop_(loop) {
    for (const window::TControlDesign& control : window::kControls) {
        const window::TRect& r = control.Bounds;
        Controls[control.Id] = TControl{control.Visible, r.Left, r.Top, r.Width, r.Height};
    }
}

void FakeWindow::RebuildWindow() {
    ++ShowEvents;
    if (Events() != nullptr)
        Events()->FormShow();
}

void FakeWindow::QueueRebuild() {
    if (loop_ == nullptr) {
        // Without a loop the rebuild runs inside the call.
        RunPendingRebuild();
        return;
    }
    // Posted for now, it runs after the events already due.
    loop_->Post(loop_->Now(), [this] { RunPendingRebuild(); });
}

void FakeWindow::HideWindow() {
    ++ClosesGranted;
    Closed = true;
}

void FakeWindow::Close() {
    ++CloseRequests;
    core::WindowFrame::Close();
}

void FakeWindow::Show() {
    ++ShowEvents;
    // The show event goes through Dispatch, as a loop event does.
    Dispatch(App(), [this] {
        if (Events() != nullptr)
            Events()->FormShow();
    });
}

void FakeWindow::UserClose() {
    ++CloseRequests;
    SystemClose();
}

ISingleInstanceGuard::TState FakeSingleInstanceGuard::Create(std::string_view name) {
    Created.emplace_back(name);
    if (Unavailable)
        return TState::Unavailable;
    // A name already held, by this guard or another on the same system, gives AlreadyExists;
    // Created records refused names too.
    if (system_.Held.count(std::string(name)) != 0)
        return TState::AlreadyExists;
    system_.Held.emplace(name);
    held_ = std::string(name);
    return TState::Owned;
}

void FakeSingleInstanceGuard::Release() {
    // Without a held name this does nothing and is not counted, so the destructor's call after an
    // explicit Release changes nothing.
    if (!held_)
        return;
    ++Releases;
    system_.Held.erase(*held_);
    held_.reset();
}

}  // namespace vendilox::platform::fake
