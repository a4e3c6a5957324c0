// The window Form1 as the Win32 API reports it: its frame, its controls and fonts at the
// display's dots per inch, the rebuild when it gets its close button, and its close path. The
// window is drawn at the dpi of the prefix it runs in: 96 in the shared one, and the same cases
// run again in a prefix at 144 (tests/platform/CMakeLists.txt); VENDILOX_EXPECTED_DPI names it.
#include "platform/win32/form1.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/win32/application_window.hpp"
#include "protocol/cp1250.hpp"
#include "support.hpp"
#include "window/Form1Design.hpp"

namespace vendilox::platform::win32 {
namespace {

using test::WaitUntil;

class Events final : public IWindowEvents {
  public:
    void FormShow() override { ++Shows; }
    bool FormCloseQuery() override {
        ++Queries;
        return CanClose;
    }
    void FormClose() override { ++Closes; }

    int Shows = 0, Queries = 0, Closes = 0;
    bool CanClose = false;
};

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// The design's pixels at the window's dpi.
int Scaled(int value, const Form1& form) {
    return window::ScaleToDpi(value, form.Dpi());
}

class Win32Form1Test : public testing::Test {
  protected:
    void SetUp() override { form_.SetEvents(&events_); }

    test::RecordingApplication app_;
    ApplicationWindow owner_;
    Form1 form_{app_, {}, owner_.Handle()};
    Events events_;
};

// The program is aware of the display's dpi (its manifest says so, and the tests carry the same
// manifest), so it is told the system's dpi instead of 96 and a window drawn at 96 and stretched.
TEST_F(Win32Form1Test, IsDrawnAtTheDpiOfTheDisplay) {
    const char* expected = std::getenv("VENDILOX_EXPECTED_DPI");
    if (expected == nullptr)
        GTEST_SKIP() << "VENDILOX_EXPECTED_DPI names the dpi of the prefix";
    EXPECT_EQ(form_.Dpi(), std::atoi(expected));
}

TEST_F(Win32Form1Test, IsAToolWindowOfTheDesignedSizeWithoutSystemMenu) {
    HWND window = form_.Handle();
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, Scaled(458, form_));
    EXPECT_EQ(client.bottom, Scaled(84, form_));
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const auto style = ::GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_EQ(TextOf(window), L"Terminal");
    // The taskbar entry belongs to the owner, which carries the application title.
    EXPECT_EQ(::GetWindow(window, GW_OWNER), owner_.Handle());

    // A control that the design hides has no window until it is first shown: a window made at
    // start-up delays the request, and a run outside debug mode never shows these.
    for (const window::TControlDesign& design : window::kControls) {
        EXPECT_EQ(form_.Control(design.Id) != nullptr, design.Visible) << design.Name;
        if (!design.Visible) {
            form_.SetVisible(design.Id, true);
            form_.SetVisible(design.Id, false);
        }
    }
    for (const window::TControlDesign& design : window::kControls) {
        HWND control = form_.Control(design.Id);
        ASSERT_NE(control, nullptr) << design.Name;
        RECT rect = WindowRect(control);
        ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
        const window::TRect bounds = window::ScaleToDpi(design.Bounds, form_.Dpi());
        EXPECT_EQ(rect.left, bounds.Left) << design.Name;
        EXPECT_EQ(rect.top, bounds.Top) << design.Name;
        EXPECT_EQ(rect.bottom - rect.top, bounds.Height) << design.Name;
        EXPECT_GE(rect.right - rect.left, bounds.Width) << design.Name;
        EXPECT_EQ(::IsWindowVisible(control) != FALSE, false) << design.Name;  // not shown yet
    }
    const auto memo = ::GetWindowLongPtrW(form_.Control(TControlId::Memo1), GWL_STYLE);
    EXPECT_TRUE(memo & ES_READONLY);
    EXPECT_TRUE(memo & ES_MULTILINE);
    EXPECT_TRUE(memo & WS_VSCROLL);
}

// The design's fonts at the window's dpi, asked for in the Central European character set, so
// that "ř", "ě", "č" and "ů" keep their accents on a till whose system locale is another.
TEST_F(Win32Form1Test, FontsAreTheDesignsAtTheDpiInTheCentralEuropeanCharacterSet) {
    struct Row {
        TControlId control;
        window::TFontDesign font;
    };
    for (const Row& row :
         {Row{TControlId::Panel2, window::kCaptionFont}, Row{TControlId::Memo1, window::kFormFont},
          Row{TControlId::Memo3, window::kFormFont}, Row{TControlId::Label1, window::kFormFont}}) {
        form_.SetVisible(row.control, true);
        const auto font =
            reinterpret_cast<HFONT>(::SendMessageW(form_.Control(row.control), WM_GETFONT, 0, 0));
        LOGFONTW logical{};
        ASSERT_EQ(::GetObjectW(font, sizeof logical, &logical), int{sizeof logical});
        const std::string name(window::ControlDesign(row.control).Name);
        EXPECT_EQ(logical.lfCharSet, EASTEUROPE_CHARSET) << name;
        EXPECT_EQ(logical.lfHeight, -Scaled(row.font.PixelHeight, form_)) << name;
        EXPECT_EQ(logical.lfWeight, row.font.Bold ? FW_BOLD : FW_NORMAL) << name;
        EXPECT_EQ(std::wstring(logical.lfFaceName), L"MS Sans Serif") << name;
    }
}

// As the class library scales a form: each value as MulDiv rounds it, a rectangle by its edges.
TEST(Win32DpiTest, DesignPixelsScaleAsMulDivRoundsThemAndRectanglesByTheirEdges) {
    for (const int dpi : {96, 120, 144, 168, 192, 240}) {
        for (int value = -40; value <= 700; ++value)
            ASSERT_EQ(window::ScaleToDpi(value, dpi), ::MulDiv(value, dpi, 96)) << value << dpi;
    }
    struct Row {
        window::TRect design;
        int dpi;
        window::TRect scaled;
    };
    for (const Row& row :
         {Row{{6, 20, 445, 37}, 96, {6, 20, 445, 37}}, Row{{6, 20, 445, 37}, 120, {8, 25, 556, 46}},
          Row{{6, 20, 445, 37}, 144, {9, 30, 668, 56}},
          // 35 alone would be 44; the edges, 108 and 151, make it 43.
          Row{{86, 56, 35, 13}, 120, {108, 70, 43, 16}},
          Row{{243, 60, 94, 25}, 144, {365, 90, 141, 38}}}) {
        const window::TRect r = window::ScaleToDpi(row.design, row.dpi);
        EXPECT_EQ(
            (std::array{r.Left, r.Top, r.Width, r.Height}),
            (std::array{row.scaled.Left, row.scaled.Top, row.scaled.Width, row.scaled.Height}))
            << row.dpi;
    }
}

TEST_F(Win32Form1Test, IsCentredOnTheDesktopWhenShownAndRaisesItsShowEvent) {
    form_.Show();
    EXPECT_EQ(events_.Shows, 1);
    EXPECT_TRUE(::IsWindowVisible(form_.Handle()));
    EXPECT_TRUE(::IsWindowVisible(form_.Control(TControlId::Panel2)));
    EXPECT_EQ(form_.Control(TControlId::Memo1), nullptr) << "made before it was shown";
    const RECT rect = WindowRect(form_.Handle());
    const int desktopLeft = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktopTop = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int desktopWidth = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int desktopHeight = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    EXPECT_EQ(rect.left, desktopLeft + (desktopWidth - (rect.right - rect.left)) / 2);
    EXPECT_EQ(rect.top, desktopTop + (desktopHeight - (rect.bottom - rect.top)) / 2);
}

TEST_F(Win32Form1Test, WindowHeightIsTheOuterHeightAndStaysCentred) {
    form_.Show();
    form_.SetWindowHeight(window::kDebugWindowHeight);
    const RECT before = WindowRect(form_.Handle());
    EXPECT_EQ(before.bottom - before.top, Scaled(365, form_));
    for (const window::TDebugPlacement& placement : window::kDebugPlacements) {
        form_.SetVisible(placement.Id, true);
        form_.SetTop(placement.Id, placement.Top);
        if (placement.Left)
            form_.SetLeft(placement.Id, *placement.Left);
    }
    // The report memo ends inside the client area of the debug window.
    RECT memo = WindowRect(form_.Control(TControlId::Memo3));
    ::MapWindowPoints(HWND_DESKTOP, form_.Handle(), reinterpret_cast<POINT*>(&memo), 2);
    RECT client{};
    ::GetClientRect(form_.Handle(), &client);
    EXPECT_EQ(memo.top, Scaled(234, form_));
    EXPECT_LE(memo.bottom, client.bottom);
    EXPECT_TRUE(::IsWindowVisible(form_.Control(TControlId::Memo3)));
}

TEST_F(Win32Form1Test, SystemMenuRebuildsTheWindowWithEverythingItShowedAndShowsItOnceMore) {
    form_.Show();
    form_.SetCaption("Zrušeno zákazníkem"_w1250);
    form_.SetColor(TColor::Red);
    form_.SetVisible(TControlId::Memo1, true);
    form_.Memo1().AppendLine("\x02log line\x03");
    form_.Memo3().AppendLine("Stav po zpracování"_w1250);
    HWND before = form_.Handle();

    form_.AddSystemMenuIcon();
    EXPECT_NE(form_.Handle(), before);
    EXPECT_FALSE(::IsWindow(before));
    EXPECT_TRUE(::GetWindowLongPtrW(form_.Handle(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_TRUE(form_.HasSystemMenuIcon());
    EXPECT_EQ(events_.Shows, 2);
    EXPECT_TRUE(::IsWindowVisible(form_.Control(TControlId::Memo1)));
    // The log draws its control bytes as their pictures.
    EXPECT_EQ(TextOf(form_.Control(TControlId::Memo1)), L"\u2402log line\u2403");
    // The report memo, never shown so far, has its lines when it is.
    EXPECT_EQ(form_.Control(TControlId::Memo3), nullptr);
    form_.SetVisible(TControlId::Memo3, true);
    EXPECT_EQ(TextOf(form_.Control(TControlId::Memo3)), L"Stav po zpracov\u00e1n\u00ed");
    EXPECT_EQ(form_.Caption(), "Zrušeno zákazníkem"_w1250);
    EXPECT_EQ(form_.Color(), TColor::Red);

    // Only the first change rebuilds.
    HWND rebuilt = form_.Handle();
    form_.AddSystemMenuIcon();
    EXPECT_EQ(form_.Handle(), rebuilt);
    EXPECT_EQ(events_.Shows, 2);
}

// WM_CLOSE is the system's close command (taskkill without /F sends it): refused while the
// program does not allow closing, granted once it does, and moot once the window has closed.
TEST_F(Win32Form1Test, CloseCommandGoesThroughTheCloseQuery) {
    form_.Show();
    ::SendMessageW(form_.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(events_.Queries, 1);
    EXPECT_EQ(events_.Closes, 0);
    EXPECT_EQ(app_.TerminateCalls, 0);
    EXPECT_TRUE(::IsWindowVisible(form_.Handle()));

    events_.CanClose = true;
    ::SendMessageW(form_.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(events_.Closes, 1);
    EXPECT_EQ(app_.TerminateCalls, 1);
    EXPECT_FALSE(::IsWindowVisible(form_.Handle()));

    ::SendMessageW(form_.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(events_.Queries, 2);
    EXPECT_EQ(events_.Closes, 1);
}

}  // namespace
}  // namespace vendilox::platform::win32
