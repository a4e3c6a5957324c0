#include "platform/linux/platform.hpp"

#include <QApplication>

#include <memory>

#include "platform/core/assembly.hpp"
#include "platform/linux/client_socket.hpp"
#include "platform/linux/close_signal.hpp"
#include "platform/linux/serial_port.hpp"
#include "platform/linux/timer.hpp"
#include "platform/unattended.hpp"

namespace vendilox::platform::qt {

namespace {

// The unattended output while the platform lives: Qt's own warnings go there too.
std::weak_ptr<UnattendedOutput> g_qtMessages;

// Qt writes its warnings to standard error from the thread that has them, the program's among
// them; a caller that reads standard error only at the end would hold that thread on a full pipe.
// Unattended, they join the program's lines in the queue, or are dropped once it is gone.
void QueueQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (const std::shared_ptr<UnattendedOutput> output = g_qtMessages.lock())
        output->PostAsIs(qFormatLogMessage(type, context, message).toStdString());
}

// Unattended, Qt's own warnings join the program's lines.
TEcho EchoOfQtEnvironment() {
    return EchoOfEnvironment([](const std::shared_ptr<UnattendedOutput>& output) {
        g_qtMessages = output;
        qInstallMessageHandler(&QueueQtMessage);
    });
}

}  // namespace

// The close signals come last, so that they are the first to go.
struct QtPlatform::TForm : core::Form1Assembly<Form1, QtTimer, QtSerialPort, QtClientSocket> {
    TForm(IApplication& app, const TEcho& echo)
        : Form1Assembly(app, echo), Signals([this] { Window.SystemClose(); }) {}

    CloseOnSignal Signals;
};

QtPlatform::QtPlatform() : QtPlatform(EchoOfQtEnvironment()) {}

QtPlatform::QtPlatform(TEcho echo) : echo_(std::move(echo)), boxes_(echo_), application_(boxes_) {
    // The run ends only when the program asks for it, not when its window disappears.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtPlatform::~QtPlatform() = default;

Form1* QtPlatform::Form() const {
    return form_ ? &form_->Window : nullptr;
}

TForm1Components QtPlatform::CreateForm1() {
    if (!form_) {
        form_ = std::make_unique<TForm>(application_, echo_);
        boxes_.SetOwnerWindow(&form_->Window);
        boxes_.SetOnBoxOpen([this](bool open) { form_->Window.BoxOpen(open); });
        application_.SetMainWindow(&form_->Window);
    }
    return form_->Components(application_, boxes_, clock_);
}

}  // namespace vendilox::platform::qt
