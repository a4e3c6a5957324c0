// The application object's rules, shared by every implementation: the title, the exit code, the
// end request and the exception display. What is left to a system is its message loop.
#pragma once

#include <string>
#include <string_view>

#include "platform/application.hpp"

namespace vendilox::platform::core {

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
