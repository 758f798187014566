// One loop for both: while a message box or a modal form is on the screen,
// the platform's timers and the messages other threads send keep running,
// and the person's answer on the screen ends the wait.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/win32/message.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"

using namespace screentest;

namespace {

constexpr int32_t kTw = vb::kTwipsPerPixel;

QMessageBox* ShownBox() { return ShownTopLevel<QMessageBox>(); }

int g_ticksWithBox = 0;

// A platform timer presses the box's "No" once the box is up.
void PressNo(HWND, UINT, UINT_PTR id, DWORD) {
    QMessageBox* box = ShownBox();
    if (!box) return;
    ++g_ticksWithBox;
    KillTimer(0, id);
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
}

TEST(ScreenLoop, MessageBoxWaitsForTheScreenWhileTimersRun) {
    NEED_SCREEN();
    g_ticksWithBox = 0;
    SetTimer(0, 0, 20, PressNo);
    const int answer = MessageBoxA(0, "Keep the image?", "Capture", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(g_ticksWithBox, 1);
    EXPECT_EQ(ShownBox(), nullptr);
}

// Messages another thread sends to a window of this thread are handled
// while the box is up (the cross-process ones arrive the same way).
TEST(ScreenLoop, SentMessagesRunWhileABoxIsUp) {
    NEED_SCREEN();
    // The box's loop may handle a send before the box is on the screen; the
    // sender keeps sending until the send that found the box has answered.
    std::atomic<bool> pressed{false};
    HWND target = bx::CreateWindowWithProc(0, "BxTestTarget", "", WS_POPUP, 0, 0, 1, 1, 0,
                                           [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                               if (m != WM_USER + 7) return DefWindowProcA(h, m, w, l);
                                               if (QMessageBox* box = ShownBox(); box && !pressed) {
                                                   QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                                                   pressed = true;
                                               }
                                               return 42;
                                           });
    std::atomic<LRESULT> reply{0};
    std::thread sender([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reply == 0 && std::chrono::steady_clock::now() < until) {
            DWORD_PTR out = 0;
            const bool sent = SendMessageTimeoutA(target, WM_USER + 7, 0, 0, SMTO_NORMAL, 5000, &out) != 0;
            if (sent && pressed) reply = static_cast<LRESULT>(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int answer = MessageBoxA(0, "Waiting", "Capture", MB_OK);
    sender.join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(reply.load(), 42);
    DestroyWindow(target);
}

// A modal form on the screen: its Timer runs, a click on its button hides
// it, and Show returns.
TEST(ScreenLoop, ModalFormEndsWithAClickOnTheScreen) {
    NEED_SCREEN();
    auto f = NewTestForm("frmModal", 200, 100);
    vb::Control& ok = f->Add(vb::ControlKind::CommandButton, "cmdOK");
    ok.Move(50 * kTw, 40 * kTw, 100 * kTw, 25 * kTw);
    vb::Control& tmr = f->Add(vb::ControlKind::Timer, "tmrPress");
    tmr.Set("Interval", int32_t{20});
    int clicks = 0, ticks = 0;
    bool modalOnScreen = false;
    ok.Click.Connect([&] {
        ++clicks;
        f->Hide();
    });
    tmr.Timer.Connect([&] {
        ++ticks;
        QWidget* w = bx::screen::WidgetOf(ok);
        if (!w || !w->isVisible()) return;
        modalOnScreen = bx::screen::WindowOf(*f)->windowModality() == Qt::ApplicationModal;
        tmr.SetEnabled(false);
        QTest::mouseClick(w, Qt::LeftButton);
    });
    f->Show(vb::vbModal);
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(ticks, 1);
    EXPECT_TRUE(modalOnScreen);
    bx::screen::Flush();
    EXPECT_FALSE(bx::screen::WindowOf(*f)->isVisible());
}

// A modal form whose loop always finds a message (a window that posts to
// itself forever) still lets the screen's events run: a click made from the
// toolkit's own timer ends it.
TEST(ScreenLoop, BusyMessageLoopDoesNotStarveTheScreen) {
    NEED_SCREEN();
    auto f = NewTestForm("frmBusy", 200, 100);
    vb::Control& ok = f->Add(vb::ControlKind::CommandButton, "cmdOK");
    ok.Move(50 * kTw, 40 * kTw, 100 * kTw, 25 * kTw);
    ok.Click.Connect([&] { f->Hide(); });
    int spins = 0;
    HWND busy = bx::CreateWindowWithProc(0, "BxTestBusy", "", WS_POPUP, 0, 0, 1, 1, 0,
                                         [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                             if (m != WM_USER + 9) return DefWindowProcA(h, m, w, l);
                                             ++spins;
                                             if (f->Visible()) PostMessageA(h, WM_USER + 9, 0, 0);
                                             return 0;
                                         });
    PostMessageA(busy, WM_USER + 9, 0, 0);
    QTimer click;
    click.setInterval(5);
    QObject::connect(&click, &QTimer::timeout, [&] {
        // The click comes while the loop is busy: the toolkit may have its
        // first turn before the loop has taken any message.
        QWidget* w = bx::screen::WidgetOf(ok);
        if (!w || !w->isVisible() || spins == 0) return;
        click.stop();
        QTest::mouseClick(w, Qt::LeftButton);
    });
    click.start();
    f->Show(vb::vbModal);
    EXPECT_FALSE(f->Visible());
    EXPECT_GT(spins, 0);
    DestroyWindow(busy);
}

// The close box asks the form, which may refuse.
TEST(ScreenLoop, CloseBoxAsksTheForm) {
    NEED_SCREEN();
    auto f = NewTestForm("frmClose", 200, 100);
    int asked = 0;
    bool refuse = true;
    f->OnQueryUnload.Connect([&](int16_t& cancel, int16_t& mode) {
        ++asked;
        EXPECT_EQ(mode, vb::vbFormControlMenu);
        if (refuse) cancel = 1;
    });
    QWidget* w = ShowOnScreen(*f);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(f->IsLoaded());
    refuse = false;
    w->close();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(f->IsLoaded());
}

// A popup menu (the main form's tray menu is one) shows the menu's visible
// items; the one picked on the screen raises its Click.
TEST(ScreenLoop, PopupMenuPicksTheItemChosenOnTheScreen) {
    NEED_SCREEN();
    auto f = NewTestForm("frmMenu", 200, 100);
    vb::Control& pop = f->Add(vb::ControlKind::Menu, "mnuPopUp");
    vb::Control& scan = f->Add(vb::ControlKind::Menu, "mnuScan", &pop);
    scan.SetCaption("Start scan");
    vb::Control& hidden = f->Add(vb::ControlKind::Menu, "mnuHidden", &pop);
    hidden.SetCaption("Hidden");
    hidden.SetVisible(false);
    vb::Control& sep = f->Add(vb::ControlKind::Menu, "mnuSep", &pop);
    sep.SetCaption("-");
    vb::Control& exitItem = f->Add(vb::ControlKind::Menu, "mnuExit", &pop);
    exitItem.SetCaption("Exit");
    int scans = 0, exits = 0;
    scan.Click.Connect([&] { ++scans; });
    exitItem.Click.Connect([&] { ++exits; });
    ShowOnScreen(*f);

    QStringList shown;
    QTimer pick;
    pick.setInterval(10);
    QObject::connect(&pick, &QTimer::timeout, [&] {
        QMenu* m = ShownTopLevel<QMenu>();
        if (!m) return;
        pick.stop();
        for (QAction* a : m->actions()) shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
        m->actions().last()->trigger();
        m->hide();
    });
    pick.start();
    f->PopupMenu(pop);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Start scan"), QStringLiteral("-"), QStringLiteral("Exit")}));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(scans, 0);
}

}  // namespace
