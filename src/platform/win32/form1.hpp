// The program's one window, Form1, on the Win32 API: a tool window with the large status caption,
// the log and report memos of debug mode, the two hidden command buttons, and a caption bar that
// gets its close button only when the program allows closing.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/core/form1.hpp"
#include "platform/win32/application.hpp"
#include "platform/window.hpp"
#include "window/Form1Design.hpp"

namespace vendilox::platform::win32 {

// A memo's edit control, the log's (controlPictures, the newest line kept in view) or the
// report's (read from its first line). The memos keep their lines themselves, so the control can
// come late and be rebuilt with the window.
class MemoEdit final : public core::IMemoView {
  public:
    MemoEdit(HWND edit, bool isLog) : edit_(edit), isLog_(isLog) {}
    void ShowAll(const std::vector<std::string>& lines) override;
    void ShowAppended(const std::vector<std::string>& lines) override;

  private:
    HWND edit_;
    bool isLog_;
};

class Form1 final : public core::StatusCaption, public IControlLayout, public core::WindowFrame {
  public:
    // app receives the end request when the window closes and shows what escapes a handler.
    // owner is the hidden application window that carries the taskbar entry.
    Form1(IApplication& app, TEcho echo, HWND owner);
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    ILogMemo& Memo1() { return memo1_; }
    IReportMemo& Memo3() { return memo3_; }
    HWND Handle() const { return hwnd_; }
    // The control's window; null for a control that has not been shown yet.
    HWND Control(TControlId control) const { return controls_.at(Index(control)).Window; }
    // The dots per inch the window is drawn at: the system's, read when the window was made.
    int Dpi() const { return dpi_; }

    // Shows the window and raises the show event; the window is centred on the desktop.
    void Show();

    // IControlLayout
    void SetVisible(TControlId control, bool visible) override;
    void SetTop(TControlId control, int top) override;
    void SetLeft(TControlId control, int left) override;
    void SetEnabled(TControlId control, bool enabled) override;
    void SetWindowHeight(int height) override;

  private:
    // A control's state, kept here so that a rebuilt window gets its controls back as they were.
    // Positions and sizes are the design's, at 96 dots per inch.
    struct TControl {
        window::TControlKind Kind = window::TControlKind::Label;
        std::string Text;  // Windows-1250
        int Left = 0, Top = 0, Width = 0, Height = 0;
        bool Visible = false;
        bool Enabled = true;
        HWND Window = nullptr;
    };

    static std::size_t Index(TControlId control) { return static_cast<std::size_t>(control); }
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    DWORD Style() const;
    SIZE OuterSize() const;
    void Build();
    // The control's place in the window at its dpi.
    window::TRect Bounds(const TControl& control) const;
    void Place(TControl& control);
    // Makes the control's window, placed, enabled and shown as the control is now.
    void MakeWindow(TControl& control);
    void DrawPanel(const DRAWITEMSTRUCT& item);
    void CentreOnDesktop();
    // Gives a memo its edit control, or takes it away (nullptr).
    void AttachMemo(TControlId memo, HWND edit);
    void DrawCaption() override;
    void RebuildWindow() override;
    void QueueRebuild() override;
    void HideWindow() override;

    HWND owner_;
    core::LogMemo memo1_;
    core::ReportMemo memo3_;
    std::array<std::unique_ptr<MemoEdit>, 2> edits_;
    std::array<TControl, 7> controls_;
    int dpi_;
    HFONT formFont_ = nullptr;
    HFONT captionFont_ = nullptr;
    HWND hwnd_ = nullptr;
    int clientHeight_;  // in pixels at dpi_
};

}  // namespace vendilox::platform::win32
