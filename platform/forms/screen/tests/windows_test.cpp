// The windows of forms as the X server has them: a shown form stays mapped
// and viewable through every change of its model until the model hides or
// unloads it; its inner area is the form's; buttons, stacking and place are
// the desktop window's, and a window the person moves moves the model; the
// desktop's monitor is the screen.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QPalette>
#include <QApplication>
#include <functional>

#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/screen/tests/support/xserver.h"
#include "platform/forms/screen/tests/support/xwindows.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/window.h"

using namespace screentest;
using vb::ControlKind;

namespace {

constexpr int32_t kTw = vb::kTwipsPerPixel;

// The form's window as X has it now, after the model's changes reached it.
QWidget* OnScreen(vb::Form& f) {
    bx::screen::Flush();
    x::Settle(50);
    return bx::screen::WindowOf(f);
}

TEST(ScreenWindows, WindowStaysThroughEveryChangeOfTheModel) {
    NEED_SCREEN();
    auto f = NewTestForm("frmStay", 300, 200);
    vb::Control& cmd = f->Add(ControlKind::CommandButton, "cmdGo");
    cmd.Move(10 * kTw, 10 * kTw, 80 * kTw, 25 * kTw);
    vb::Control& txt = f->Add(ControlKind::TextBox, "txtName");
    txt.Move(10 * kTw, 50 * kTw, 120 * kTw, 22 * kTw);
    txt.SetText("");
    vb::Control& cbo = f->Add(ControlKind::ComboBox, "cboBits");
    cbo.Move(10 * kTw, 90 * kTw, 120 * kTw, 22 * kTw);
    cbo.Set("Style", int16_t{vb::vbComboDropdownList});
    cbo.AddItem("8");
    cbo.AddItem("16");
    QWidget* first = ShowOnScreen(*f);
    ASSERT_TRUE(x::WaitViewable(first));

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"caption", [&] { f->Set("Caption", "Renamed"); }},
        {"client size", [&] { f->SetClientSize(340 * kTw, 220 * kTw); }},
        {"place", [&] { f->Move(140 * kTw, 90 * kTw); }},
        {"disabled", [&] { f->SetEnabled(false); }},
        {"enabled", [&] { f->SetEnabled(true); }},
        {"colour", [&] { f->SetBackColor(0x00C0FFC0); }},
        {"font", [&] {
             f->FontObject()->Bold = true;
             f->FontChanged();
         }},
        {"control added", [&] { f->Add(ControlKind::Label, "lblNew").SetCaption("new"); }},
        {"control changed", [&] { cmd.SetCaption("Stop"); }},
        {"control moved", [&] { cmd.Move(40 * kTw, 12 * kTw); }},
        {"control hidden", [&] { cmd.SetVisible(false); }},
        {"control shown", [&] { cmd.SetVisible(true); }},
        {"typed on the screen",
         [&] {
             x::Click(bx::screen::WidgetOf(txt), QPoint(5, 5));
             x::Type("ab");
         }},
        {"list opened on the screen",
         [&] {
             QWidget* combo = bx::screen::WidgetOf(cbo);
             x::Click(combo, QPoint(combo->width() / 2, combo->height() / 2));
             bx::PumpUntil([combo] { return static_cast<QComboBox*>(combo)->view()->isVisible(); }, 5000);
         }},
        {"list closed on the screen", [&] { x::Key("Escape"); }},
        {"topmost", [&] { SetWindowPos(f->hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"not topmost", [&] { SetWindowPos(f->hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"moved by its window", [&] { SetWindowPos(f->hWnd(), 0, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        QWidget* w = OnScreen(*f);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(x::Viewable(w));
        EXPECT_EQ(x::Geometry(w).size(), QSize(vb::ToPixels(f->ScaleWidth()), vb::ToPixels(f->ScaleHeight())));
    }
    EXPECT_EQ(txt.Text(), "ab");
    // Where the model's window is, the screen's is.
    EXPECT_EQ(x::Geometry(OnScreen(*f)).topLeft(), QPoint(60, 70));

    // Only the model hides it, and shows it again.
    f->Hide();
    EXPECT_FALSE(x::Viewable(OnScreen(*f)));
    f->Show();
    EXPECT_TRUE(x::WaitViewable(OnScreen(*f)));
    f->Unload();
    EXPECT_EQ(OnScreen(*f), nullptr);
}

// What each border style asks of a window manager: a fixed dialog has only
// its close box, a sizable form the buttons its model allows.
TEST(ScreenWindows, ButtonsAreTheDesktopWindows) {
    NEED_SCREEN();
    constexpr unsigned long kHintsFunctions = 1, kMinimise = 8, kMaximise = 16, kClose = 32;
    struct Case {
        int16_t border;
        bool minButton, maxButton;
        bool minimise, maximise;
    };
    const std::vector<Case> cases = {
        {vb::vbFixedDialog, true, true, false, false},
        {vb::vbFixedSingle, false, false, false, false},
        {vb::vbSizable, true, true, true, true},
        {vb::vbSizable, false, true, false, true},
        {vb::vbFixedToolWindow, false, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.border * 100 + k.minButton * 10 + k.maxButton);
        auto f = vb::NewForm<vb::Form>("frmButtons");
        f->Set("BorderStyle", k.border);
        f->Set("MinButton", k.minButton);
        f->Set("MaxButton", k.maxButton);
        f->SetClientSize(200 * kTw, 100 * kTw);
        QWidget* w = ShowOnScreen(*f);
        ASSERT_TRUE(x::WaitViewable(w));
        const std::vector<unsigned long> hints = x::Property(w, "_MOTIF_WM_HINTS");
        ASSERT_GE(hints.size(), 2u);
        ASSERT_TRUE(hints[0] & kHintsFunctions);
        EXPECT_EQ((hints[1] & kMinimise) != 0, k.minimise);
        EXPECT_EQ((hints[1] & kMaximise) != 0, k.maximise);
        EXPECT_TRUE(hints[1] & kClose);
        f->Unload();
    }
}

TEST(ScreenWindows, TopmostFormStaysAboveWindowsShownLater) {
    NEED_SCREEN();
    auto top = NewTestForm("frmTop", 200, 100);
    QWidget* topWin = ShowOnScreen(*top);
    SetWindowPos(top->hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    topWin = OnScreen(*top);
    auto later = NewTestForm("frmLater", 200, 100);
    QWidget* laterWin = ShowOnScreen(*later);
    ASSERT_TRUE(x::WaitViewable(laterWin));
    ASSERT_TRUE(x::Viewable(topWin));
    EXPECT_TRUE(x::Higher(topWin, laterWin));

    // No longer topmost: the next window shown lies above it.
    SetWindowPos(top->hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    OnScreen(*top);
    auto last = NewTestForm("frmLast", 200, 100);
    QWidget* lastWin = ShowOnScreen(*last);
    ASSERT_TRUE(x::WaitViewable(lastWin));
    EXPECT_TRUE(x::Higher(lastWin, OnScreen(*top)));
    EXPECT_TRUE(x::Viewable(OnScreen(*top)));
}

TEST(ScreenWindows, WindowMovedOnTheScreenTellsTheModel) {
    NEED_SCREEN();
    auto f = NewTestForm("frmMoved", 200, 100);
    int resized = 0;
    f->OnResize.Connect([&] { ++resized; });
    QWidget* w = ShowOnScreen(*f);
    ASSERT_TRUE(x::WaitViewable(w));
    resized = 0;
    const int32_t width = f->Width(), height = f->Height();
    x::MoveWindow(w, QPoint(333, 222));
    EXPECT_TRUE(bx::PumpUntil([&] { return f->Left() == 333 * kTw && f->Top() == 222 * kTw; }, 5000));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(f->hWnd(), &r));
    EXPECT_EQ(r.left, 333);
    EXPECT_EQ(r.top, 222);
    EXPECT_EQ(f->Width(), width);
    EXPECT_EQ(f->Height(), height);
    EXPECT_EQ(resized, 0);
    // The window stays where the person put it.
    x::Settle(100);
    EXPECT_EQ(x::Geometry(OnScreen(*f)).topLeft(), QPoint(333, 222));
    EXPECT_TRUE(x::Viewable(w));
}

// The display is 1280 x 1024: the desktop's monitor and work area are that
// size, and a form centred on the screen is centred on it.
TEST(ScreenWindows, MonitorIsTheScreen) {
    NEED_SCREEN();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcMonitor.right, 1280);
    EXPECT_EQ(info.rcMonitor.bottom, 1024);
    EXPECT_EQ(info.rcWork.right, 1280);
    EXPECT_EQ(info.rcWork.bottom, 1024);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1280);
    EXPECT_EQ(vb::Screen().Width(), 1280 * kTw);

    auto f = vb::NewForm<vb::Form>("frmCentred");
    f->Set("BorderStyle", vb::vbFixedDialog);
    f->Set("StartUpPosition", vb::vbStartUpScreen);
    f->SetClientSize(400 * kTw, 300 * kTw);
    QWidget* w = ShowOnScreen(*f);
    ASSERT_TRUE(x::WaitViewable(w));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(f->hWnd(), &r));
    EXPECT_LE(std::abs((r.left + r.right) - 1280), 1);
    EXPECT_LE(std::abs((r.top + r.bottom) - 1024), 1);
    EXPECT_EQ(x::Geometry(w).topLeft(), QPoint(r.left, r.top));
    f->Unload();

    // A layout the desktop keeps in its own file stays the desktop's.
    ASSERT_TRUE(bx::SetMonitorLayout({{{0, 0, 800, 600}, {0, 0, 800, 560}, true}}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    ASSERT_TRUE(bx::SetMonitorLayout({}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}

// Controls without a window of their own (labels, images, lines, shapes)
// are drawn on their container, below every control that has a window,
// whatever their order.
TEST(ScreenWindows, WindowlessControlsLieBelowWindowedOnes) {
    NEED_SCREEN();
    auto f = NewTestForm("frmStack", 200, 120);
    f->SetBackColor(0xFFFFFF);
    vb::Control& pic = f->Add(ControlKind::PictureBox, "picCover");
    pic.Set("BorderStyle", int16_t{0});
    pic.SetBackColor(0x00FF00);
    pic.Move(20 * kTw, 20 * kTw, 100 * kTw, 60 * kTw);
    vb::Control& lbl = f->Add(ControlKind::Label, "lblUnder");  // added later, still below
    lbl.Set("BackStyle", int16_t{1});
    lbl.SetBackColor(0x0000FF);
    lbl.Move(60 * kTw, 40 * kTw, 100 * kTw, 60 * kTw);
    QWidget* w = ShowOnScreen(*f);
    ASSERT_TRUE(x::WaitViewable(w));
    const QImage shot = Grab(w);
    EXPECT_EQ(shot.pixelColor(80, 60), Rgb(0x00FF00));   // both: the picture box
    EXPECT_EQ(shot.pixelColor(140, 90), Rgb(0x0000FF));  // the label alone
    pic.SetVisible(false);
    EXPECT_EQ(Grab(w).pixelColor(80, 60), Rgb(0x0000FF));
}

// System colours are the desktop's: grey text is not the window's colour.
TEST(ScreenWindows, SystemColoursPaintAsTheDesktops) {
    NEED_SCREEN();
    struct Case {
        uint32_t colour;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const std::vector<Case> cases = {
        {0x80000005u, QPalette::Active, QPalette::Base},
        {0x8000000Du, QPalette::Active, QPalette::Highlight},
        {0x8000000Fu, QPalette::Active, QPalette::Button},
        {0x80000010u, QPalette::Active, QPalette::Dark},
        {0x80000011u, QPalette::Disabled, QPalette::Text},
        {0x80000014u, QPalette::Active, QPalette::Light},
    };
    auto f = NewTestForm("frmColours", 60 * static_cast<int>(cases.size()), 40);
    for (size_t i = 0; i < cases.size(); ++i) {
        vb::Control& l = f->Add(ControlKind::Label, "lbl" + std::to_string(i));
        l.Set("BackStyle", int16_t{1});
        l.SetBackColor(static_cast<int32_t>(cases[i].colour));
        l.Move(static_cast<int32_t>(i) * 60 * kTw, 0, 60 * kTw, 40 * kTw);
    }
    QWidget* w = ShowOnScreen(*f);
    ASSERT_TRUE(x::WaitViewable(w));
    const QImage shot = Grab(w);
    const QPalette& p = QApplication::palette();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].colour);
        EXPECT_EQ(shot.pixelColor(static_cast<int>(i) * 60 + 30, 20).rgb(), p.color(cases[i].group, cases[i].role).rgb());
    }
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::Text).rgb(), p.color(QPalette::Window).rgb());
}

}  // namespace
