// An application object for the platform tests that records what reaches it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"

namespace vendilox::platform::test {

// Run returns at once, and Terminated turns true after the first Terminate. ShowException keeps
// each message in Exceptions in the order it arrived, so a test can read, for example, the first
// error a timer handler threw.
class RecordingApplication : public IApplication {
  public:
    void SetTitle(std::string_view title) override { title_ = title; }
    std::string Title() const override { return title_; }
    void Run() override {}
    void Terminate() override { ++TerminateCalls; }
    bool Terminated() const override { return TerminateCalls > 0; }
    void SetExitCode(int code) override { exitCode_ = code; }
    int ExitCode() const override { return exitCode_; }
    void ShowException(std::string_view message) override { Exceptions.emplace_back(message); }

    int TerminateCalls = 0;
    std::vector<std::string> Exceptions;

  private:
    std::string title_;
    int exitCode_ = 0;
};

}  // namespace vendilox::platform::test
