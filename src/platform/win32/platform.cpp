/*
 * Ties the Win32 backend together. The application, the message boxes and the hidden application
 * window reach the form only through callbacks, and those callbacks do nothing until CreateForm1
 * has made the form. The form's assembly is built from Form1 with the Win32 timer, serial port and
 * client socket.
 */
#include "platform/win32/platform.hpp"

#include "platform/core/assembly.hpp"
#include "platform/unattended.hpp"
#include "platform/win32/client_socket.hpp"
#include "platform/win32/serial_port.hpp"
#include "platform/win32/timer.hpp"

namespace vendilox::platform::win32 {

struct Win32Platform::TForm
    : core::Form1Assembly<Form1, Win32Timer, Win32SerialPort, Win32ClientSocket> {
    using Form1Assembly::Form1Assembly;
};

Win32Platform::Win32Platform() : Win32Platform(EchoOfEnvironment()) {}

Win32Platform::Win32Platform(TEcho echo)
    : echo_(std::move(echo)), boxes_(echo_), application_(boxes_) {
    application_.SetOnTitle([this](std::string_view title) { appWindow_.SetTitle(title); });
    // Until the form exists, boxes get a null owner window.
    boxes_.SetOwnerWindow([this]() -> HWND { return form_ ? form_->Window.Handle() : nullptr; });
    boxes_.SetOnBoxOpen([this](bool open) {
        if (form_)
            form_->Window.BoxOpen(open);
    });
    appWindow_.SetOnClose([this] {
        if (form_)
            form_->Window.SystemClose();
    });
}

Win32Platform::~Win32Platform() = default;

Form1* Win32Platform::Form() const {
    return form_ ? &form_->Window : nullptr;
}

TForm1Components Win32Platform::CreateForm1() {
    // Only the first call makes the form; later calls hand out components of that same form.
    if (!form_) {
        form_ = std::make_unique<TForm>(application_, echo_, appWindow_.Handle());
        application_.SetMainWindow([this] {
            appWindow_.Show();
            form_->Window.Show();
        });
    }
    return form_->Components(application_, boxes_, clock_);
}

}  // namespace vendilox::platform::win32
