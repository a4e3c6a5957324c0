#include "platform/core/form1.hpp"

#include "platform/platform.hpp"
#include "protocol/cp1250.hpp"
#include "window/Form1Design.hpp"

namespace vendilox::platform::core {

std::u16string DisplayText(std::string_view cp1250Text, bool controlPictures) {
    std::u16string text;
    text.reserve(cp1250Text.size());
    for (char c : cp1250Text) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t cp = cp1250::ToUnicode(byte);
        if (controlPictures && byte < 0x20)
            cp = 0x2400 + byte;
        if (controlPictures && byte == 0x7F)
            cp = 0x2421;
        // Every code point of the code page lies in the basic multilingual plane.
        text.push_back(static_cast<char16_t>(cp));
    }
    return text;
}

StatusCaption::StatusCaption(TEcho echo)
    : echo_(std::move(echo)), caption_(window::kDesignStatus) {}

void StatusCaption::SetCaption(std::string_view text) {
    caption_ = text;
    DrawCaption();
    if (echo_) {
        std::string line = color_ == TColor::Blue ? "blue " : "red ";
        line += caption_;
        echo_("status", line);
    }
}

void StatusCaption::SetColor(TColor color) {
    color_ = color;
    DrawCaption();
}

void LogMemo::AppendLine(std::string_view line) {
    lines_.emplace_back(line);
    if (view_ != nullptr)
        view_->ShowAppended(lines_);
    if (echo_)
        echo_("log", line);
}

void LogMemo::Attach(IMemoView* view) {
    view_ = view;
    if (view_ != nullptr)
        view_->ShowAll(lines_);
}

void ReportMemo::Clear() {
    lines_.clear();
    if (view_ != nullptr)
        view_->ShowAll(lines_);
}

void ReportMemo::AppendLine(std::string_view line) {
    lines_.emplace_back(line);
    if (view_ != nullptr)
        view_->ShowAppended(lines_);
}

std::string ReportMemo::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void ReportMemo::Attach(IMemoView* view) {
    view_ = view;
    if (view_ != nullptr)
        view_->ShowAll(lines_);
}

void WindowFrame::AddSystemMenuIcon() {
    if (systemMenu_)
        return;
    systemMenu_ = true;
    if (boxesOpen_ > 0) {
        rebuildPending_ = true;
        return;
    }
    RebuildWindow();
}

void WindowFrame::BoxOpen(bool open) {
    if (open) {
        ++boxesOpen_;
        return;
    }
    if (boxesOpen_ > 0)
        --boxesOpen_;
    // Queued, not run here: the handler that showed the box finishes first, and a run that it
    // ends meanwhile ends without rebuilding a window nobody will see.
    if (boxesOpen_ == 0 && rebuildPending_)
        QueueRebuild();
}

void WindowFrame::RunPendingRebuild() {
    if (!rebuildPending_ || boxesOpen_ > 0 || app_.Terminated())
        return;
    rebuildPending_ = false;
    RebuildWindow();
}

bool WindowFrame::ClosePath() {
    // Once the end of the run has been requested the window has nothing left to decide: a close
    // request then (the system asks every window of the process, a timer ticks inside a box's
    // loop) is refused without asking the program, whose close handler must not run twice.
    if (app_.Terminated())
        return false;
    // A close request that arrives while one is being handled (for instance while FormClose
    // shows a message box) is refused instead of running the close a second time.
    if (closing_)
        return false;
    closing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{closing_};
    if (events_ != nullptr && !events_->FormCloseQuery())
        return false;
    if (events_ != nullptr)
        events_->FormClose();
    // Form1 is the main window: its closing ends the application.
    app_.Terminate();
    return true;
}

void WindowFrame::Close() {
    if (ClosePath())
        HideWindow();
}

bool WindowFrame::SystemClose() {
    bool granted = false;
    Dispatch(app_, [&] { granted = ClosePath(); });
    if (granted)
        HideWindow();
    return granted;
}

}  // namespace vendilox::platform::core
