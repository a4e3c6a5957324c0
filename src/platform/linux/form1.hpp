// The program's one window, Form1: the large status caption, the hidden log and report memos of
// debug mode, the two hidden command buttons, and the frame that gets its close button only when
// the program allows closing.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/core/form1.hpp"
#include "platform/unattended.hpp"
#include "platform/window.hpp"

class QLabel;
class QPushButton;

namespace vendilox::platform::qt {

// The text of a Windows-1250 string for display, as core::DisplayText gives it.
QString DisplayText(std::string_view cp1250Text, bool controlPictures);

// A memo's editor once it is built: the two memos get theirs only when the window first needs
// it on the screen (debug mode), since building a text editor lays out its empty document, and
// that loads the fonts, which would otherwise be the largest part of the start-up before the
// request goes out. Until then a memo keeps its lines itself.
class MemoEditor final : public core::IMemoView {
  public:
    // The log (controlPictures, the newest line kept in view) or the report (read from its first
    // line).
    MemoEditor(QPlainTextEdit& editor, bool isLog) : editor_(editor), isLog_(isLog) {}
    void ShowAll(const std::vector<std::string>& lines) override;
    void ShowAppended(const std::vector<std::string>& lines) override;

  private:
    void ShowWhereRead();

    QPlainTextEdit& editor_;
    bool isLog_;
};

class Form1 final : public QWidget,
                    public core::StatusCaption,
                    public IControlLayout,
                    public core::WindowFrame {
  public:
    // app receives the end request when the window closes and shows what escapes a handler.
    explicit Form1(IApplication& app, TEcho echo = {});
    ~Form1() override;

    ILogMemo& Memo1() { return memo1_; }
    IReportMemo& Memo3() { return memo3_; }
    // The control's widget; a memo's editor is built by the first call for it.
    QWidget* Control(TControlId control);

    // IControlLayout
    void SetVisible(TControlId control, bool visible) override;
    void SetTop(TControlId control, int top) override;
    void SetLeft(TControlId control, int left) override;
    void SetEnabled(TControlId control, bool enabled) override;
    void SetWindowHeight(int height) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void DrawCaption() override;
    void RebuildWindow() override;
    void QueueRebuild() override;
    void HideWindow() override { hide(); }

    QLabel* panel2_;
    core::LogMemo memo1_;
    core::ReportMemo memo3_;
    std::array<QWidget*, 7> controls_{};
    std::array<std::unique_ptr<MemoEditor>, 2> editors_;
};

}  // namespace vendilox::platform::qt
