// The application object's rules, shared by every implementation: the title, the exit code, the
// end request, the exception display and the message boxes' echo. What is left to a system is its
// message loop and the drawing of a box.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/unattended.hpp"

namespace vendilox::platform::core {

// Message boxes: in unattended mode (an echo) no box is shown, the box is reported as
// "box: <caption>: <text>" and counts as answered at once; otherwise the system shows it, and the
// window is told while it is open, so that it holds back its rebuild.
class MessageBoxes : public IMessageBox {
  public:
    explicit MessageBoxes(TEcho echo = {}) : echo_(std::move(echo)) {}
    // Told with true when a box opens and with false once it has been answered.
    void SetOnBoxOpen(std::function<void(bool open)> handler) { onBoxOpen_ = std::move(handler); }
    void Show(std::string_view caption, std::string_view text, TBoxIcon icon,
              TBoxOwner owner) final;

  protected:
    // Shows the box and returns once it has been answered.
    virtual void ShowBox(std::string_view caption, std::string_view text, TBoxIcon icon,
                         TBoxOwner owner) = 0;

  private:
    TEcho echo_;
    std::function<void(bool open)> onBoxOpen_;
};

class Application : public IApplication {
  public:
    // boxes shows the exception display.
    explicit Application(IMessageBox& boxes) : boxes_(boxes) {}

    void SetTitle(std::string_view title) override;
    std::string Title() const override { return title_; }
    // Marks the end as requested and lets the loop see it when control returns to it; further
    // requests change nothing.
    void Terminate() override;
    bool Terminated() const override { return terminated_; }
    void SetExitCode(int code) override { exitCode_ = code; }
    int ExitCode() const override { return exitCode_; }
    void ShowException(std::string_view message) override;

  protected:
    // Called once the title has changed, for a system that shows it outside the boxes.
    virtual void TitleChanged() {}
    // Called by every end request, after the request has been marked: the system's loop is to
    // end at its next turn, not within the handler that asked.
    virtual void EndRequested() = 0;

  private:
    IMessageBox& boxes_;
    std::string title_;
    bool terminated_ = false;
    int exitCode_ = 0;
};

}  // namespace vendilox::platform::core
