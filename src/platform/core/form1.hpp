// The rules of the window Form1 that every implementation shares: the status caption and its
// colour, the lines of the two memos, and the close path with the rebuild that gives the caption
// bar its close button. A system adds only the drawing, through the hooks below.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/unattended.hpp"
#include "platform/window.hpp"

namespace vendilox::platform::core {

// The UTF-16 text of Windows-1250 bytes for display. With controlPictures the bytes 0x00 to 0x1F
// and 0x7F are drawn as their Unicode control pictures, so that STX, FS and ETX in a log line are
// visible and a CR or LF does not break the line.
std::u16string DisplayText(std::string_view cp1250Text, bool controlPictures);

// Panel2's caption and colour, kept byte for byte as the program set them; the design caption in
// the design blue at first. Each caption set is echoed as "status" with the colour it is shown in.
class StatusCaption : public IStatusCaption {
  public:
    explicit StatusCaption(TEcho echo = {});

    void SetCaption(std::string_view text) override;
    std::string Caption() const override { return caption_; }
    void SetColor(TColor color) override;
    TColor Color() const override { return color_; }

  protected:
    ~StatusCaption() override = default;
    // The caption or its colour has changed: draw them again.
    virtual void DrawCaption() = 0;

  private:
    TEcho echo_;
    std::string caption_;
    TColor color_ = TColor::Blue;
};

// Where a memo's lines are shown. A memo keeps its lines itself, so a view may come late (the
// memos get their controls only when debug mode shows them) or be rebuilt.
class IMemoView {
  public:
    // Shows lines in place of everything shown so far.
    virtual void ShowAll(const std::vector<std::string>& lines) = 0;
    // Shows lines.back(), which has just been appended to lines.
    virtual void ShowAppended(const std::vector<std::string>& lines) = 0;

  protected:
    ~IMemoView() = default;
};

// Memo1, the communication log: lines are only appended, each one echoed as "log".
class LogMemo final : public ILogMemo {
  public:
    explicit LogMemo(TEcho echo = {}) : echo_(std::move(echo)) {}
    void AppendLine(std::string_view line) override;
    // Shows the log in view from now on, every line so far included; nullptr: no view.
    void Attach(IMemoView* view);
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    TEcho echo_;
    std::vector<std::string> lines_;
    IMemoView* view_ = nullptr;
};

// Memo3, the report memo. Its lines are kept byte for byte as they came, because the result file
// is written from Text(); a view only shows them.
class ReportMemo final : public IReportMemo {
  public:
    void Clear() override;
    void AppendLine(std::string_view line) override;
    std::string Text() const override;
    void Attach(IMemoView* view);
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    IMemoView* view_ = nullptr;
};

// The close path and the rebuild for the close button, as IWindowFrame states them.
class WindowFrame : public IWindowFrame {
  public:
    // app receives the end request when the window closes and shows what escapes a handler.
    explicit WindowFrame(IApplication& app) : app_(app) {}

    void SetEvents(IWindowEvents* events) override { events_ = events; }
    void AddSystemMenuIcon() override;
    bool HasSystemMenuIcon() const override { return systemMenu_; }
    void Close() override;

    // The system's close command (close button, Alt+F4, a termination signal, WM_CLOSE): the
    // close path, with what escapes the program's handlers shown instead of thrown. True when it
    // was granted.
    bool SystemClose();

    // Told by the message boxes when one opens (true) and when it has been answered (false).
    // While a box is open the window is not rebuilt: the rebuilt window would hide a box modal to
    // it, or take a box it owns with it unanswered, and be usable under a task-modal box. The
    // rebuild runs once the last box has been answered and control is back in a loop.
    void BoxOpen(bool open);

    // Runs the rebuild that QueueRebuild asked for, unless a box opened since or it ran already.
    void RunPendingRebuild();

    IWindowEvents* Events() const { return events_; }

  protected:
    ~WindowFrame() override = default;
    IApplication& App() const { return app_; }

    // The window is built anew with its close button; this raises its show event once more.
    virtual void RebuildWindow() = 0;
    // RunPendingRebuild is to be called on a later turn of the loop, after the running handler.
    virtual void QueueRebuild() = 0;
    // The close was granted: the window leaves the screen (it is destroyed only at the end).
    virtual void HideWindow() = 0;

  private:
    bool ClosePath();

    IApplication& app_;
    IWindowEvents* events_ = nullptr;
    bool systemMenu_ = false;
    bool closing_ = false;
    int boxesOpen_ = 0;
    bool rebuildPending_ = false;
};

}  // namespace vendilox::platform::core
