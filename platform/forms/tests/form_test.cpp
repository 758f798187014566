#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/window.h"

namespace {

using vb::Control;
using vb::ControlKind;
using vb::Form;

class FormTest : public ::testing::Test {
protected:
    void SetUp() override { bx::SetClock(&clock); }
    void TearDown() override {
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
        bx::SetClock(nullptr);
    }
    bx::ManualClock clock;
    bx::ScriptedUser user;
    bx::UserScope scope{user};
};

TEST_F(FormTest, ModalLoopRunsPostedMessageAndTimerTickThenReturnsWhenHidden) {
    auto form = vb::NewForm<Form>("frmWait");
    Control& tick = form->Add(ControlKind::Timer, "tmrTick");
    tick.Set("Interval", 1000);
    std::vector<std::string> seen;
    tick.Timer.Connect([&] {
        seen.push_back(form->IsModal() ? "tick in loop" : "tick outside");
        form->Hide();
    });
    HWND helper = bx::CreateWindowWithProc(0, "Helper", "", WS_POPUP, 0, 0, 0, 0, 0,
                                           [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
                                               if (m == WM_APP + 7)
                                                   seen.push_back((form->IsModal() ? "posted in loop " : "posted outside ") +
                                                                  std::to_string(w));
                                               return 0;
                                           });
    ASSERT_NE(helper, 0u);
    PostMessageA(helper, WM_APP + 7, 42, 0);
    user.OnForm("frmWait", [&](Form&) { clock.Advance(1000); });

    form->Show(vb::vbModal);

    EXPECT_EQ(seen, (std::vector<std::string>{"posted in loop 42", "tick in loop"}));
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(IsWindowVisible(form->hWnd()));
    ASSERT_EQ(user.forms.size(), 1u);
    EXPECT_TRUE(user.forms[0].modal);
    DestroyWindow(helper);
}

TEST_F(FormTest, ModalLoopEndsOnQuitAndLeavesItForTheOuterLoop) {
    auto form = vb::NewForm<Form>("frmQuit");
    user.OnForm("frmQuit", [](Form&) { PostQuitMessage(3); });
    form->Show(vb::vbModal);
    EXPECT_TRUE(form->Visible());  // nothing hid it: the quit ended the wait
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(FormTest, QueryUnloadCancelsACloseThenLetsItThrough) {
    auto form = vb::NewForm<Form>("frmMain");
    bool busy = true;
    std::vector<int> modes;
    int unloads = 0;
    form->OnQueryUnload.Connect([&](int16_t& cancel, int16_t& mode) {
        modes.push_back(mode);
        if (busy) cancel = true;
    });
    form->OnUnload.Connect([&](int16_t&) { ++unloads; });
    HWND h = form->hWnd();
    ASSERT_TRUE(form->IsLoaded());

    PostMessageA(h, WM_CLOSE, 0, 0);
    bx::DoEvents();
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(unloads, 0);

    busy = false;
    PostMessageA(h, WM_CLOSE, 0, 0);
    bx::DoEvents();
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(modes, (std::vector<int>{vb::vbFormControlMenu, vb::vbFormControlMenu}));
    for (Form* f : vb::Forms()) EXPECT_NE(f, form.get());
}

TEST_F(FormTest, UnloadByCodeReportsFormCodeAndAnUnloadHandlerCanCancel) {
    auto form = vb::NewForm<Form>("frmSetup");
    int16_t mode = -1;
    bool refuse = true;
    form->OnQueryUnload.Connect([&](int16_t&, int16_t& m) { mode = m; });
    form->OnUnload.Connect([&](int16_t& cancel) { cancel = refuse; });
    form->Load();
    EXPECT_FALSE(vb::Unload(*form));
    EXPECT_EQ(mode, vb::vbFormCode);
    EXPECT_TRUE(form->IsLoaded());
    refuse = false;
    EXPECT_TRUE(vb::Unload(*form));
    EXPECT_FALSE(form->IsLoaded());
}

TEST_F(FormTest, LifeCycleEventsComeInOrder) {
    std::vector<std::string> events;
    {
        struct Traced : Form {
            explicit Traced(std::vector<std::string>& e) : Form("frmTraced") {
                OnInitialize.Connect([&e] { e.push_back("Initialize"); });
                OnLoad.Connect([&e] { e.push_back("Load"); });
                OnResize.Connect([&e] { e.push_back("Resize"); });
                OnActivate.Connect([&e] { e.push_back("Activate"); });
                OnQueryUnload.Connect([&e](int16_t&, int16_t&) { e.push_back("QueryUnload"); });
                OnUnload.Connect([&e](int16_t&) { e.push_back("Unload"); });
                OnTerminate.Connect([&e] { e.push_back("Terminate"); });
            }
        };
        auto f = vb::NewForm<Traced>(events);
        f->Show();
        f->Unload();
    }
    EXPECT_EQ(events, (std::vector<std::string>{"Initialize", "Load", "Resize", "Activate", "QueryUnload", "Unload",
                                                "Terminate"}));
}

TEST_F(FormTest, LoadedFormIsKeptAliveByTheFormsCollection) {
    bool terminated = false;
    {
        auto f = vb::NewForm<Form>("frmKept");
        f->OnTerminate.Connect([&] { terminated = true; });
        f->Show();
    }
    EXPECT_FALSE(terminated);
    ASSERT_EQ(vb::Forms().size(), 1u);
    vb::Forms()[0]->Unload();
    EXPECT_TRUE(terminated);
}

TEST_F(FormTest, GeometryIsInTwipsAndFollowsTheWindow) {
    auto form = vb::NewForm<Form>("frmGeo");
    form->Set("BorderStyle", vb::vbFixedDialog);
    form->Move(1500, 3000, 4596, 1836);
    HWND h = form->hWnd();
    RECT r;
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 306);  // 4596 twips to the nearest pixel
    EXPECT_EQ(form->Width(), 4596);     // the twips value is kept
    EXPECT_EQ(form->ScaleWidth(), 4596 - form->BorderWidthTwips());
    EXPECT_EQ(form->ScaleHeight(), 1836 - form->BorderHeightTwips());

    // Someone else moves the window: the form reads the new place.
    SetWindowPos(h, HWND_TOPMOST, 10, 20, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(form->Left(), 150);
    EXPECT_EQ(form->Top(), 300);
    EXPECT_EQ(form->Width(), 4596);
    EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // A size written after such a move keeps the window where it was put.
    form->SetHeight(3000);
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_EQ(form->Left(), 150);
    SetWindowPos(h, 0, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    form->SetLeft(600);
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 40);
}

TEST_F(FormTest, ResizeRunsOnEveryChangeOfSizeWhileLoaded) {
    auto form = vb::NewForm<Form>("frmSized");
    int resizes = 0;
    form->OnResize.Connect([&] { ++resizes; });
    form->SetHeight(5000);  // not loaded: no event
    EXPECT_EQ(resizes, 0);
    form->Load();
    form->SetHeight(6000);
    form->SetWidth(7000);
    form->SetLeft(10);  // a move is no resize
    EXPECT_EQ(resizes, 2);
}

TEST_F(FormTest, FormsWithoutOwnerShareTheHiddenApplicationWindow) {
    auto a = vb::NewForm<Form>("frmA");
    auto b = vb::NewForm<Form>("frmB");
    HWND ownerA = GetWindow(a->hWnd(), GW_OWNER);
    EXPECT_NE(ownerA, 0u);
    EXPECT_EQ(GetWindow(b->hWnd(), GW_OWNER), ownerA);
    EXPECT_FALSE(IsWindowVisible(ownerA));
    b->Show(vb::vbModeless, a.get());
    EXPECT_EQ(GetWindow(b->hWnd(), GW_OWNER), a->hWnd());
}

TEST_F(FormTest, OwnedFormGoesWithItsOwnersWindowWithoutEvents) {
    auto owner = vb::NewForm<Form>("frmSetup");
    bool terminated = false;
    int unloads = 0;
    {
        auto owned = vb::NewForm<Form>("frmAbout");
        owned->OnUnload.Connect([&](int16_t&) { ++unloads; });
        owned->OnTerminate.Connect([&] { terminated = true; });
        owned->Show(vb::vbModeless, owner.get());
    }
    HWND ownedWindow = vb::Forms().back()->hWnd();
    ASSERT_TRUE(owner->Unload());
    EXPECT_FALSE(IsWindow(ownedWindow));
    EXPECT_TRUE(vb::Forms().empty());
    EXPECT_TRUE(terminated);  // its last reference was the Forms collection's
    EXPECT_EQ(unloads, 0);
}

TEST_F(FormTest, ScriptedUserPressesOkOnTheModalForm) {
    auto form = vb::NewForm<Form>("frmDialog");
    Control& ok = form->Add(ControlKind::CommandButton, "OKButton");
    ok.Set("Default", true);
    bool okPressed = false;
    ok.Click.Connect([&] {
        okPressed = true;
        form->Hide();
    });
    user.PressOnForm("frmdialog", "OKButton");
    form->Show(vb::vbModal);
    EXPECT_TRUE(okPressed);
    EXPECT_FALSE(form->Visible());
}

TEST_F(FormTest, HeadlessUserLeavesAModalFormWithItsDefaultButton) {
    bx::HeadlessUser headless;
    bx::UserScope inner(headless);
    auto form = vb::NewForm<Form>("frmDlgBox");
    Control& cancel = form->Add(ControlKind::CommandButton, "CancelButton");
    cancel.Set("Cancel", true);
    Control& ok = form->Add(ControlKind::CommandButton, "OKButton");
    ok.Set("Default", true);
    std::string pressed;
    ok.Click.Connect([&] { pressed = "OK"; form->Unload(); });
    cancel.Click.Connect([&] { pressed = "Cancel"; form->Unload(); });
    form->Show(vb::vbModal);
    EXPECT_EQ(pressed, "OK");
    EXPECT_FALSE(form->IsLoaded());
}

TEST_F(FormTest, KeysGoThroughKeyPreviewAndEnterEscapeClickTheButtons) {
    auto form = vb::NewForm<Form>("frmKeys");
    form->Set("KeyPreview", true);
    Control& text = form->Add(ControlKind::TextBox, "txtG");
    text.SetText("");
    Control& ok = form->Add(ControlKind::CommandButton, "OKButton");
    ok.Set("Default", true);
    Control& cancel = form->Add(ControlKind::CommandButton, "CancelButton");
    cancel.Set("Cancel", true);
    std::vector<std::string> log;
    form->KeyDown.Connect([&](int16_t& k, int16_t&) { log.push_back("form down " + std::to_string(k)); });
    form->KeyPress.Connect([&](int16_t& a) {
        log.push_back(std::string("form press ") + static_cast<char>(a));
        if (a == 'x') a = 0;  // swallowed before the text box sees it
    });
    text.KeyPress.Connect([&](int16_t& a) { log.push_back(std::string("text press ") + static_cast<char>(a)); });
    ok.Click.Connect([&] { log.push_back("OK"); });
    cancel.Click.Connect([&] { log.push_back("Cancel"); });
    form->Show();
    text.SetFocus();

    text.UserType("1x2");
    EXPECT_EQ(text.Text(), "12");
    form->UserKey(vb::vbKeyF5);
    form->UserKey(vb::vbKeyReturn);
    form->UserKey(vb::vbKeyEscape);
    std::vector<std::string> want{"form press 1", "text press 1", "form press x", "form press 2", "text press 2",
                                  "form down 116", "form down 13", "form press \r", "text press \r", "OK",
                                  "form down 27", "form press \x1b", "text press \x1b", "Cancel"};
    EXPECT_EQ(log, want);
}

TEST_F(FormTest, ValidateCanKeepTheFocus) {
    auto form = vb::NewForm<Form>("frmValidate");
    Control& a = form->Add(ControlKind::TextBox, "txtA");
    Control& b = form->Add(ControlKind::TextBox, "txtB");
    bool keep = true;
    int validations = 0;
    a.Validate.Connect([&](bool& cancel) {
        ++validations;
        cancel = keep;
    });
    form->Show();
    EXPECT_EQ(form->ActiveControl(), &a);  // first in tab order
    b.SetFocus();
    EXPECT_EQ(form->ActiveControl(), &a);
    keep = false;
    b.SetFocus();
    EXPECT_EQ(form->ActiveControl(), &b);
    EXPECT_EQ(validations, 2);
}

TEST_F(FormTest, TimerRunsOnThePlatformClockOnlyWhileEnabled) {
    auto form = vb::NewForm<Form>("frmTimer");
    Control& t = form->Add(ControlKind::Timer, "tmrAnnoyance");
    t.SetEnabled(false);
    t.Set("Interval", 10000);
    std::vector<int64_t> ticks;
    t.Timer.Connect([&] {
        ticks.push_back(bx::MonotonicMs());
        t.Set("Interval", 30000);
    });
    form->Load();
    clock.Advance(20000);
    bx::DoEvents();
    EXPECT_TRUE(ticks.empty());
    const int64_t start = bx::MonotonicMs();
    t.SetEnabled(true);
    for (int i = 0; i < 8; ++i) {
        clock.Advance(5000);
        bx::DoEvents();
    }
    EXPECT_EQ(ticks, (std::vector<int64_t>{start + 10000, start + 40000}));
    form->Unload();
    clock.Advance(60000);
    bx::DoEvents();
    EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(FormTest, PopupMenuClicksTheItemTheUserChose) {
    auto form = vb::NewForm<Form>("frmMenu");
    Control& popup = form->Add(ControlKind::Menu, "mnuPopUp");
    Control& setup = form->Add(ControlKind::Menu, "mnuSetup", &popup);
    Control& exit = form->Add(ControlKind::Menu, "mnuExit", &popup);
    int setups = 0, exits = 0;
    setup.Click.Connect([&] { ++setups; });
    exit.Click.Connect([&] { ++exits; });
    exit.SetEnabled(false);
    form->Load();
    user.AnswerNextMenu("mnuSetup");
    form->PopupMenu(popup);
    user.AnswerNextMenu("mnuExit");  // disabled: nothing happens
    form->PopupMenu(popup);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(user.menus, (std::vector<std::string>{"mnuPopUp", "mnuPopUp"}));
}

TEST_F(FormTest, ScreenIsInTwipsAtFifteenPerPixel) {
    EXPECT_EQ(vb::Screen().Width(), GetSystemMetrics(SM_CXSCREEN) * 15);
    EXPECT_EQ(vb::Screen().Height(), GetSystemMetrics(SM_CYSCREEN) * 15);
    vb::Screen().SetMousePointer(vb::vbHourglass);
    EXPECT_EQ(vb::Screen().MousePointer(), vb::vbHourglass);
    vb::Screen().SetMousePointer(vb::vbDefault);
}

TEST_F(FormTest, CentredOnTheScreenAtFirstShow) {
    auto form = vb::NewForm<Form>("frmAbout");
    form->Set("StartUpPosition", vb::vbStartUpScreen);
    form->Move(0, 0, 5892, 3696);
    form->Show();
    EXPECT_EQ(form->Left(), (vb::Screen().Width() - 5892) / 2);
    EXPECT_EQ(form->Top(), (vb::Screen().Height() - 3696) / 2);
}

}  // namespace
