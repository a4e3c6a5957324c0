// The application object, the message boxes and the clock of the Qt backend.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/core/application.hpp"
#include "platform/linux/form1.hpp"

class QEventLoop;

namespace vendilox::platform::qt {

// Message boxes with one OK button, as QMessageBox draws them.
class QtMessageBox final : public core::MessageBoxes {
  public:
    explicit QtMessageBox(TEcho echo = {}) : core::MessageBoxes(std::move(echo)) {}
    // The window that boxes owned by the program's window are modal to.
    void SetOwnerWindow(QWidget* owner) { owner_ = owner; }

  private:
    void ShowBox(std::string_view caption, std::string_view text, TBoxIcon icon,
                 TBoxOwner owner) override;

    QPointer<QWidget> owner_;
};

// The application object. Run shows the main window and runs the message loop; Terminate ends
// the loop once control returns to it, also when asked before the loop has started.
class QtApplication final : public core::Application {
  public:
    explicit QtApplication(IMessageBox& boxes) : core::Application(boxes) {}
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    void Run() override;

  private:
    void EndRequested() override;

    QPointer<QWidget> mainWindow_;
    QEventLoop* loop_ = nullptr;
};

class QtClock final : public IClock {
  public:
    TDateTime LocalNow() override;
    std::uint64_t MonotonicMs() override;
    void BlockingWait(std::uint32_t ms) override;
};

}  // namespace vendilox::platform::qt
