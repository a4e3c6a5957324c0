#include "platform/linux/form1.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>

#include <algorithm>

#include "platform/platform.hpp"
#include "platform/linux/placement.hpp"
#include "protocol/cp1250.hpp"
#include "window/Form1Design.hpp"

namespace vendilox::platform::qt {

namespace {

// The window's flags: a tool window with a caption bar and nothing in it until the program lets
// the user close it.
constexpr Qt::WindowFlags kBaseFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
constexpr Qt::WindowFlags kSystemMenuFlags = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

std::size_t Index(TControlId control) {
    return static_cast<std::size_t>(control);
}

void SetupMemo(QPlainTextEdit& memo) {
    memo.setReadOnly(true);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.setUndoRedoEnabled(false);
}

QFont DesignFont(const QFont& base, const window::TFontDesign& design) {
    // The design face is rarely installed outside Windows; the system's sans-serif face stands
    // in for it at the design's pixel height.
    QFont font = base;
    font.setPixelSize(design.PixelHeight);
    font.setBold(design.Bold);
    return font;
}

QRect DesignRect(const window::TRect& r) {
    return QRect(r.Left, r.Top, r.Width, r.Height);
}

// A label of the design, at its design position and size; it grows to its text when it is shown
// (FitToText).
QLabel* DesignLabel(QWidget* parent, const window::TControlDesign& design) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(DisplayText(design.Caption, false));
    label->setGeometry(DesignRect(design.Bounds));
    return label;
}

// A label keeps at least its design width and grows to its text, since the design sizes were
// measured for a font this system may not have. Measuring loads the fonts, so it waits until the
// label is shown.
void FitToText(QLabel& label) {
    label.resize(std::max(label.width(), label.sizeHint().width()), label.height());
}

QPushButton* DesignButton(QWidget* parent, const window::TControlDesign& design) {
    auto* button = new QPushButton(DisplayText(design.Caption, false), parent);
    button->setGeometry(DesignRect(design.Bounds));
    return button;
}

}  // namespace

QString DisplayText(std::string_view cp1250Text, bool controlPictures) {
    const std::u16string text = core::DisplayText(cp1250Text, controlPictures);
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

void MemoEditor::ShowAll(const std::vector<std::string>& lines) {
    editor_.clear();
    for (const std::string& line : lines)
        editor_.appendPlainText(DisplayText(line, isLog_));
    ShowWhereRead();
}

void MemoEditor::ShowAppended(const std::vector<std::string>& lines) {
    editor_.appendPlainText(DisplayText(lines.back(), isLog_));
    ShowWhereRead();
}

void MemoEditor::ShowWhereRead() {
    QScrollBar* bar = editor_.verticalScrollBar();
    if (isLog_) {
        bar->setValue(bar->maximum());
        return;
    }
    // The report is read from its first line, the outcome, however long it grows; the cursor
    // stays there too, or showing the memo later would scroll to wherever it is.
    editor_.setTextCursor(QTextCursor(editor_.document()));
    bar->setValue(bar->minimum());
}

Form1::Form1(IApplication& app, TEcho echo)
    : QWidget(nullptr, kBaseFlags),
      core::StatusCaption(echo),
      core::WindowFrame(app),
      memo1_(echo) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(DisplayText(window::kFormCaption, false));
    const QFont formFont = DesignFont(font(), window::kFormFont);
    setFont(formFont);
    setFixedSize(window::kClientWidth, window::kClientHeight);

    for (const window::TControlDesign& design : window::kControls) {
        QWidget* control = nullptr;
        switch (design.Kind) {
            case window::TControlKind::Panel:
                panel2_ = new QLabel(this);
                panel2_->setTextFormat(Qt::PlainText);
                panel2_->setFrameStyle(QFrame::Panel | QFrame::Raised);
                panel2_->setAlignment(Qt::AlignCenter);
                panel2_->setFont(DesignFont(formFont, window::kCaptionFont));
                panel2_->setGeometry(DesignRect(design.Bounds));
                control = panel2_;
                break;
            case window::TControlKind::Label:
                control = DesignLabel(this, design);
                break;
            case window::TControlKind::Memo:
                continue;  // built when first needed, see Control
            case window::TControlKind::Button:
                control = DesignButton(this, design);
                break;
        }
        control->setObjectName(
            QString::fromLatin1(design.Name.data(), static_cast<qsizetype>(design.Name.size())));
        if (!design.Visible)
            control->hide();
        controls_[Index(design.Id)] = control;
    }
    DrawCaption();
}

Form1::~Form1() {
    memo1_.Attach(nullptr);
    memo3_.Attach(nullptr);
}

QWidget* Form1::Control(TControlId control) {
    QWidget*& widget = controls_.at(Index(control));
    if (widget != nullptr)
        return widget;
    // Only the memos are built late.
    const window::TControlDesign& design = window::ControlDesign(control);
    auto* editor = new QPlainTextEdit(this);
    editor->setObjectName(
        QString::fromLatin1(design.Name.data(), static_cast<qsizetype>(design.Name.size())));
    SetupMemo(*editor);
    editor->setGeometry(DesignRect(design.Bounds));
    editor->setVisible(design.Visible);
    const bool isLog = control == TControlId::Memo1;
    std::unique_ptr<MemoEditor>& view = editors_.at(isLog ? 0 : 1);
    view = std::make_unique<MemoEditor>(*editor, isLog);
    if (isLog) {
        memo1_.Attach(view.get());
    } else {
        memo3_.Attach(view.get());
    }
    widget = editor;
    return widget;
}

void Form1::DrawCaption() {
    panel2_->setText(DisplayText(Caption(), false));
    QPalette palette = panel2_->palette();
    palette.setColor(QPalette::WindowText, Color() == TColor::Blue ? Qt::blue : Qt::red);
    panel2_->setPalette(palette);
}

void Form1::SetVisible(TControlId control, bool visible) {
    QWidget* widget = Control(control);
    if (visible && window::ControlDesign(control).Kind == window::TControlKind::Label)
        FitToText(*static_cast<QLabel*>(widget));
    widget->setVisible(visible);
}

void Form1::SetTop(TControlId control, int top) {
    QWidget* widget = Control(control);
    widget->move(widget->x(), top);
}

void Form1::SetLeft(TControlId control, int left) {
    QWidget* widget = Control(control);
    widget->move(left, widget->y());
}

void Form1::SetEnabled(TControlId control, bool enabled) {
    Control(control)->setEnabled(enabled);
}

void Form1::SetWindowHeight(int height) {
    // The height of the frame the window system draws, asked for before the window is first
    // mapped, so that the window has this outer height from its first frame on.
    const QMargins frame = qt::WindowFrame(*this);
    setFixedSize(width(), std::max(0, height - frame.top() - frame.bottom()));
}

void Form1::QueueRebuild() {
    QMetaObject::invokeMethod(
        this, [this] { RunPendingRebuild(); }, Qt::QueuedConnection);
}

void Form1::RebuildWindow() {
    // Changing the flags rebuilds the native window and hides it; showing it again raises the
    // show event once more, as the program expects of this change.
    const bool wasVisible = isVisible();
    setWindowFlags(kBaseFlags | kSystemMenuFlags);
    if (wasVisible)
        show();
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;  // the window system restored it; the program did not show it
    if (Events() != nullptr)
        Dispatch(App(), [this] { Events()->FormShow(); });
    // Centred after the program's show handler, so that a height set there is taken into account,
    // and before the window is mapped, so that its first frame is where it stays. The window
    // rebuilt for its close button comes back to the same place.
    CentreOn(*this, DesktopArea(*this));
}

void Form1::closeEvent(QCloseEvent* event) {
    if (SystemClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace vendilox::platform::qt
