// Fakes of the user-facing platform pieces for tests: they record what the program shows and
// answer message boxes at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/core/application.hpp"
#include "platform/core/form1.hpp"
#include "platform/window.hpp"
#include "protocol/cp1250.hpp"

namespace vendilox::platform::fake {

struct TShownBox {
    std::string Caption;
    std::string Text;
    TBoxIcon Icon;
    TBoxOwner Owner;
    bool operator==(const TShownBox&) const = default;
};

class FakeMessageBox : public core::MessageBoxes {
  public:
    std::vector<TShownBox> Shown;
    // Runs while the box is "open", before Show returns (a modal box's own loop).
    std::function<void(const TShownBox&)> OnShow;

  private:
    void ShowBox(std::string_view caption, std::string_view text, TBoxIcon icon,
                 TBoxOwner owner) override {
        Shown.push_back({std::string(caption), std::string(text), icon, owner});
        if (OnShow)
            OnShow(Shown.back());
    }
};

class FakeApplication : public core::Application {
  public:
    explicit FakeApplication(IMessageBox& boxes) : core::Application(boxes) {}
    void Run() override {
        if (OnRun)
            OnRun();
    }
    void ShowException(std::string_view message) override {
        Exceptions.emplace_back(message);
        core::Application::ShowException(message);
    }

    int TerminateCalls = 0;
    std::vector<std::string> Exceptions;
    // What the message loop does in a test (for example: show the window, advance time).
    std::function<void()> OnRun;

  private:
    void EndRequested() override { ++TerminateCalls; }
};

// The status caption, recording every caption set.
class FakeStatusCaption final : public core::StatusCaption {
  public:
    void SetCaption(std::string_view text) override {
        core::StatusCaption::SetCaption(text);
        History.push_back(Caption());
    }
    std::vector<std::string> History;

  private:
    void DrawCaption() override {}
};

// What a memo shows, line by line, as the window would.
class FakeMemoView final : public core::IMemoView {
  public:
    explicit FakeMemoView(std::vector<std::string>& shown) : shown_(shown) {}
    void ShowAll(const std::vector<std::string>& lines) override { shown_ = lines; }
    void ShowAppended(const std::vector<std::string>& lines) override {
        shown_.push_back(lines.back());
    }

  private:
    std::vector<std::string>& shown_;
};

class FakeLogMemo final : public ILogMemo {
  public:
    FakeLogMemo() { memo_.Attach(&view_); }
    FakeLogMemo(const FakeLogMemo&) = delete;
    FakeLogMemo& operator=(const FakeLogMemo&) = delete;
    void AppendLine(std::string_view line) override { memo_.AppendLine(line); }
    std::vector<std::string> Lines;  // as shown

  private:
    core::LogMemo memo_;
    FakeMemoView view_{Lines};
};

class FakeReportMemo final : public IReportMemo {
  public:
    FakeReportMemo() { memo_.Attach(&view_); }
    FakeReportMemo(const FakeReportMemo&) = delete;
    FakeReportMemo& operator=(const FakeReportMemo&) = delete;
    void Clear() override { memo_.Clear(); }
    void AppendLine(std::string_view line) override { memo_.AppendLine(line); }
    std::string Text() const override { return memo_.Text(); }
    std::vector<std::string> Lines;  // as shown

  private:
    core::ReportMemo memo_;
    FakeMemoView view_{Lines};
};

}  // namespace vendilox::platform::fake
