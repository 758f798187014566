/*
 * Drives forms, their controls and the screen object the way a program and its user would, and
 * checks events, focus, text and window state against the expected outcome. A test builds a form
 * in code, connects handlers that append to a local log or counter, and then acts through posted
 * messages, simulated keys and mouse, or direct calls. Time is a manual clock and the answers to
 * modal forms and menus are scripted beforehand, so a blocking call can return without a person.
 * The larger tests are tables of cases that build a new form for each row and unload it at the
 * end, because a loaded form stays in the shared Forms collection. Handlers capture locals by
 * reference, so those locals have to outlive the events that reach them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/forms/usercontrol.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/subclass.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"

namespace {

using vb::Control;
using vb::ControlKind;
using vb::Form;

// Gives each test its own clock and scripted user, and leaves no form or clock behind for the next
// one. gtest makes a new fixture object per test, so scripted answers do not carry over either.
class FormTest : public ::testing::Test {
protected:
    // The manual clock has to be in place before a test loads a form, since timers take their time
    // from it. It moves only when a test calls Advance.
    void SetUp() override { bx::SetClock(&clock); }
    void TearDown() override {
        // Unloads from the back until the collection is empty. A form whose handler cancels the
        // unload stays in the collection, so the limit of 100 rounds keeps such a form from
        // hanging the run. This happens in TearDown, while the clock is still set and the scripted
        // user still exists.
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
        // The platform holds a plain pointer to the fixture's clock, so it is cleared before that
        // member is destroyed.
        bx::SetClock(nullptr);
    }
    bx::ManualClock clock;
    bx::ScriptedUser user;
    // Declared after the user it refers to: members are destroyed in reverse order, so the scope
    // ends before the user goes.
    bx::UserScope scope{user};
};

// Three things meet in one modal loop: a message posted before it began, a timer that falls due
// inside it, and a Hide that ends it. Each handler records IsModal, which shows that it ran during
// the wait and not before or after.
TEST_F(FormTest, ModalLoopRunsPostedMessageAndTimerTickThenReturnsWhenHidden) {
    auto form = vb::NewForm<Form>("frmWait");
    Control& tick = form->Add(ControlKind::Timer, "tmrTick");
    tick.Set("Interval", 1000);
    std::vector<std::string> seen;
    // Hide is called from within the tick and is what lets the modal Show below return. Without it
    // the loop would have no reason to end.
    tick.Timer.Connect([&] {
        seen.push_back(form->IsModal() ? "tick in loop" : "tick outside");
        form->Hide();
    });
    // The window procedure captures seen and form by reference, so the helper window is destroyed
    // at the end of the test while both still exist.
    HWND helper = bx::CreateWindowWithProc(0, "Helper", "", WS_POPUP, 0, 0, 0, 0, 0,
                                           [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
                                               // Only the test's own message is recorded, so other
                                               // messages this window receives cannot disturb the
                                               // expected list.
                                               if (m == WM_APP + 7)
                                                   seen.push_back((form->IsModal() ? "posted in loop " : "posted outside ") +
                                                                  std::to_string(w));
                                               return 0;
                                           });
    ASSERT_NE(helper, 0u);
    // Posted, not sent: it waits in the queue until a loop fetches it, and the next loop is the
    // modal one. The 42 travels as wParam and comes back as "posted in loop 42".
    PostMessageA(helper, WM_APP + 7, 42, 0);
    // Runs once the form is up and moves the clock by exactly the timer's 1000 ms interval, so one
    // tick falls due. It has to be scripted before Show, which does not return until the form is
    // hidden.
    user.OnForm("frmWait", [&](Form&) { clock.Advance(1000); });

    form->Show(vb::vbModal);

    EXPECT_EQ(seen, (std::vector<std::string>{"posted in loop 42", "tick in loop"}));
    // Hiding ends the modal wait but does not unload: the form stays loaded and only its window
    // disappears.
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(IsWindowVisible(form->hWnd()));
    ASSERT_EQ(user.forms.size(), 1u);
    EXPECT_TRUE(user.forms[0].modal);
    DestroyWindow(helper);
}

// A quit that arrives during a modal wait has to stop the outer loop too. The modal loop therefore
// ends on it and leaves a quit message in the queue.
TEST_F(FormTest, ModalLoopEndsOnQuitAndLeavesItForTheOuterLoop) {
    auto form = vb::NewForm<Form>("frmQuit");
    user.OnForm("frmQuit", [](Form&) { PostQuitMessage(3); });
    form->Show(vb::vbModal);
    EXPECT_TRUE(form->Visible());  // nothing hid it: the quit ended the wait
    MSG m;
    // Takes the quit out of the queue, which also keeps it from ending a message loop in a later
    // test on this thread. The exit code 3 must have survived as wParam.
    ASSERT_TRUE(PeekMessageA(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

// Closes the same window twice through WM_CLOSE, first with a handler that refuses and then with
// one that agrees. The handler reads busy by reference, so changing the flag between the two
// closes is enough.
TEST_F(FormTest, QueryUnloadCancelsACloseThenLetsItThrough) {
    auto form = vb::NewForm<Form>("frmMain");
    bool busy = true;
    std::vector<int> modes;
    int unloads = 0;
    form->OnQueryUnload.Connect([&](int16_t& cancel, int16_t& mode) {
        modes.push_back(mode);
        // The argument is an int16_t passed by reference, so true is stored as 1 and the caller
        // sees a non-zero value as a refusal.
        if (busy) cancel = true;
    });
    form->OnUnload.Connect([&](int16_t&) { ++unloads; });
    // Asking for the window handle is enough to load the form, as the next check confirms; there
    // is no Load or Show here.
    HWND h = form->hWnd();
    ASSERT_TRUE(form->IsLoaded());

    // The close is only queued at this point. DoEvents dispatches it, so the checks have to come
    // after that call.
    PostMessageA(h, WM_CLOSE, 0, 0);
    bx::DoEvents();
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_TRUE(IsWindow(h));
    // A refused QueryUnload stops the sequence before Unload is raised, so the counter stays at 0.
    EXPECT_EQ(unloads, 0);

    busy = false;
    PostMessageA(h, WM_CLOSE, 0, 0);
    bx::DoEvents();
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(unloads, 1);
    // Both closes report the control-menu reason, the refused one included, because the mode is
    // passed to the handler before it decides.
    EXPECT_EQ(modes, (std::vector<int>{vb::vbFormControlMenu, vb::vbFormControlMenu}));
    // The test still holds the form through its own pointer, but an unloaded form must no longer
    // be listed in the collection.
    for (Form* f : vb::Forms()) EXPECT_NE(f, form.get());
}

// An unload can be refused at two points. Here QueryUnload lets it pass and the later Unload event
// cancels it, which makes vb::Unload return false and leaves the form loaded.
TEST_F(FormTest, UnloadByCodeReportsFormCodeAndAnUnloadHandlerCanCancel) {
    auto form = vb::NewForm<Form>("frmSetup");
    // Starts at a value that is not a form-code reason, so the later comparison also proves that
    // the handler ran.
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

// The log is declared outside the inner block because Terminate is raised only when the last
// reference to the form goes, at the end of that block.
TEST_F(FormTest, LifeCycleEventsComeInOrder) {
    std::vector<std::string> events;
    {
        // The handlers are connected in the constructor because Initialize is raised while NewForm
        // is still making the form. A handler connected after NewForm returned would miss it.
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
        // Unload takes the form out of the collection but does not destroy it, since f still
        // refers to it. Terminate follows when f goes out of scope.
        f->Unload();
    }
    // Resize comes with the first Show, after Load and before Activate.
    EXPECT_EQ(events, (std::vector<std::string>{"Initialize", "Load", "Resize", "Activate", "QueryUnload", "Unload",
                                                "Terminate"}));
}

// Drops the local reference to a shown form and checks that it lives on until it is unloaded. Load
// and Unload therefore govern a form's lifetime as much as the pointers to it do.
TEST_F(FormTest, LoadedFormIsKeptAliveByTheFormsCollection) {
    bool terminated = false;
    {
        auto f = vb::NewForm<Form>("frmKept");
        f->OnTerminate.Connect([&] { terminated = true; });
        f->Show();
    }
    EXPECT_FALSE(terminated);
    ASSERT_EQ(vb::Forms().size(), 1u);
    // The collection now holds the only reference, so this call both unloads and destroys the
    // form. Nothing may use the form after it.
    vb::Forms()[0]->Unload();
    EXPECT_TRUE(terminated);
}

// The model works in twips at 15 to the pixel while the window works in whole pixels. The test
// checks both directions: model to window, and window back to model when something else moves it.
TEST_F(FormTest, GeometryIsInTwipsAndFollowsTheWindow) {
    auto form = vb::NewForm<Form>("frmGeo");
    form->Set("BorderStyle", vb::vbFixedDialog);
    // In pixels this is left 1500 / 15 = 100, top 3000 / 15 = 200 and width 4596 / 15 = 306.4,
    // which the window can only hold as 306.
    form->Move(1500, 3000, 4596, 1836);
    HWND h = form->hWnd();
    RECT r;
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 306);  // 4596 twips to the nearest pixel
    // Reading 306 pixels back would give 4590. The form returns the 4596 that was written, so a
    // program that reads and rewrites its width does not drift.
    EXPECT_EQ(form->Width(), 4596);     // the twips value is kept
    // The scale size is the inner area, meaning the outer size less the borders, again in twips.
    EXPECT_EQ(form->ScaleWidth(), 4596 - form->BorderWidthTwips());
    EXPECT_EQ(form->ScaleHeight(), 1836 - form->BorderHeightTwips());

    // Someone else moves the window: the form reads the new place.
    SetWindowPos(h, HWND_TOPMOST, 10, 20, 0, 0, SWP_NOSIZE);
    // The window went to pixel 10, 20, which is 150 and 300 in twips. The width was not touched by
    // that move, so it keeps its exact 4596 and is not recomputed from pixels.
    EXPECT_EQ(form->Left(), 150);
    EXPECT_EQ(form->Top(), 300);
    EXPECT_EQ(form->Width(), 4596);
    EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // A size written after such a move keeps the window where it was put.
    form->SetHeight(3000);
    // 3000 twips are 200 pixels of height. Position and size are applied together, so a stale
    // model position would throw the window back to 100, 200.
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_EQ(form->Left(), 150);
    SetWindowPos(h, 0, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Only the left edge is written: 600 / 15 = 40 pixels. The top of 40 checked below comes from
    // the outside move to 30, 40 just before.
    form->SetLeft(600);
    ASSERT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 40);
}

// Counts Resize events to pin down when they are raised: not before loading, not for Load itself,
// not for a move, and once for each change of height or width.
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
    // One event for the height of 6000 and one for the width of 7000. Load added none, since the
    // form is never shown here.
    EXPECT_EQ(resizes, 2);
}

// A form shown without an owner still has an owner window, one hidden window common to such forms.
// Naming an owner in Show replaces it.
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

// When an owner's window is destroyed, Windows destroys the windows it owns as well. The owned
// form has to follow by leaving the collection, without being asked through QueryUnload or Unload.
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
    // The local pointer is already gone, so the form is fetched from the collection, where the one
    // loaded last is at the back. The handle is copied now because the form no longer exists after
    // the owner is unloaded.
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
    // The form is named in lower case here and as frmDialog above, so the script finds it whatever
    // the case. The press is arranged first because the modal Show blocks until the click handler
    // hides the form.
    user.PressOnForm("frmdialog", "OKButton");
    form->Show(vb::vbModal);
    EXPECT_TRUE(okPressed);
    EXPECT_FALSE(form->Visible());
}

// With nobody to answer, a modal form would wait for good. The headless user ends it by pressing
// the default button, whose handler unloads the form and so ends the loop.
TEST_F(FormTest, HeadlessUserLeavesAModalFormWithItsDefaultButton) {
    bx::HeadlessUser headless;
    // Takes the place of the fixture's scripted user while this scope lasts.
    bx::UserScope inner(headless);
    auto form = vb::NewForm<Form>("frmDlgBox");
    // The cancel button is added first on purpose for the check: a user that simply pressed the
    // first button would leave "Cancel" in the result.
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
    // With KeyPreview on, the form hears a key before the focused control does and may change or
    // swallow it.
    form->Set("KeyPreview", true);
    Control& text = form->Add(ControlKind::TextBox, "txtG");
    text.SetText("");
    Control& ok = form->Add(ControlKind::CommandButton, "OKButton");
    ok.Set("Default", true);
    Control& cancel = form->Add(ControlKind::CommandButton, "CancelButton");
    cancel.Set("Cancel", true);
    std::vector<std::string> log;
    form->KeyDown.Connect([&](int16_t& k, int16_t&) { log.push_back("form down " + std::to_string(k)); });
    // The character is passed by reference, so setting it to 0 here means the text box receives no
    // KeyPress and no text.
    form->KeyPress.Connect([&](int16_t& a) {
        log.push_back(std::string("form press ") + static_cast<char>(a));
        if (a == 'x') a = 0;  // swallowed before the text box sees it
    });
    text.KeyPress.Connect([&](int16_t& a) { log.push_back(std::string("text press ") + static_cast<char>(a)); });
    ok.Click.Connect([&] { log.push_back("OK"); });
    cancel.Click.Connect([&] { log.push_back("Cancel"); });
    form->Show();
    text.SetFocus();

    // UserType delivers characters only, which is why the log has presses but no "form down"
    // entries for them. Of "1x2" the x is swallowed by the form, leaving "12".
    text.UserType("1x2");
    EXPECT_EQ(text.Text(), "12");
    // F5 has key code 116 and produces no character, so it leaves a single "form down 116" and no
    // press.
    form->UserKey(vb::vbKeyF5);
    form->UserKey(vb::vbKeyReturn);
    form->UserKey(vb::vbKeyEscape);
    // Enter and Escape go to the default and cancel buttons before any key
    // event, as the desktop's dialog manager takes them.
    std::vector<std::string> want{"form press 1", "text press 1", "form press x", "form press 2", "text press 2",
                                  "form down 116", "OK", "Cancel"};
    EXPECT_EQ(log, want);
}

// Enter and Escape reach the default and cancel buttons before the focused
// control hears them, as on the desktop: a key filter that swallows every
// character but digits (a number field's) keeps no dialog open. A focused
// command button, an open drop-down list and Ctrl+Enter in a multi-line box
// keep them as before, and so does a form without such a button.
TEST_F(FormTest, EnterAndEscapeReachTheDialogButtonsBeforeTheFocusedControl) {
    constexpr int16_t C = vb::vbCtrlMask, S = vb::vbShiftMask, A = vb::vbAltMask;
    // The order matters: a value of this enum is the index into the focused array further down.
    enum Focus { Number, Multi, Button, List, Drop, OpenDrop };
    enum Buttons { Both, NoButtons, CancelDisabled };
    struct Case {
        const char* what;
        Focus focus;
        // Key 13 is Enter and 27 is Escape, the codes that also appear in the expected event
        // texts.
        int16_t key, shift;
        Buttons buttons;
        std::vector<std::string> events;
        std::string text;  // of the focused box afterwards
    };
    // An event list with just "OK" or "Cancel" means the button was clicked and no key event was
    // raised at all. Where the focused control keeps the key, form and control hear down, press
    // and up in turn. Ctrl+Enter arrives as character 10 but puts both characters of a line break
    // into the text. Enter on a focused button clicks it between press and up, while an open list
    // takes the key without any press.
    const std::vector<Case> cases = {
        {"Enter in a number field clicks OK first", Number, 13, 0, Both, {"OK"}, ""},
        {"Escape in a number field clicks Cancel first", Number, 27, 0, Both, {"Cancel"}, ""},
        {"Shift+Enter in a number field clicks OK first", Number, 13, S, Both, {"OK"}, ""},
        {"Enter in a multi-line box clicks OK", Multi, 13, 0, Both, {"OK"}, ""},
        {"Ctrl+Enter in a multi-line box types a line break", Multi, 13, C, Both,
         {"form down 13", "ctl down 13", "form press 10", "ctl press 10", "form up 13", "ctl up 13"}, "\r\n"},
        {"Enter on a focused command button clicks it", Button, 13, 0, Both,
         {"form down 13", "ctl down 13", "form press 13", "ctl press 13", "other", "form up 13", "ctl up 13"}, ""},
        {"Escape on a focused command button: its keys, then Cancel", Button, 27, 0, Both,
         {"form down 27", "ctl down 27", "form press 27", "ctl press 27", "Cancel", "form up 27", "ctl up 27"}, ""},
        {"Enter in a list clicks OK", List, 13, 0, Both, {"OK"}, ""},
        {"Escape in a closed drop-down list clicks Cancel", Drop, 27, 0, Both, {"Cancel"}, ""},
        {"Enter in an open drop-down list only closes it", OpenDrop, 13, 0, Both,
         {"form down 13", "ctl down 13", "form up 13", "ctl up 13"}, ""},
        {"Escape in an open drop-down list only closes it", OpenDrop, 27, 0, Both,
         {"form down 27", "ctl down 27", "form up 27", "ctl up 27"}, ""},
        {"without a default button the field hears Enter", Number, 13, 0, NoButtons,
         {"form down 13", "ctl down 13", "form press 13", "ctl press 13", "form up 13", "ctl up 13"}, ""},
        {"a disabled cancel button leaves Escape to the field", Number, 27, 0, CancelDisabled,
         {"form down 27", "ctl down 27", "form press 27", "ctl press 27", "form up 27", "ctl up 27"}, ""},
        {"Alt+Enter clicks nothing", Number, 13, A, Both, {"form down 13", "ctl down 13", "form up 13", "ctl up 13"}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new form for each row, so that handlers, texts and enabled states from one case cannot
        // reach the next.
        auto form = vb::NewForm<Form>("frmDialogKeys");
        form->Set("KeyPreview", true);
        Control& number = form->Add(ControlKind::TextBox, "txtG");
        number.SetText("");
        Control& multi = form->Add(ControlKind::TextBox, "txtNotes");
        multi.Set("MultiLine", true);
        multi.SetText("");
        Control& other = form->Add(ControlKind::CommandButton, "cmdOther");
        Control& list = form->Add(ControlKind::ListView, "lvwPick");
        Control& drop = form->Add(ControlKind::ComboBox, "cboSize");
        drop.Set("Style", vb::vbComboDropdownList);
        for (const char* e : {"3 x 3", "5 x 5"}) drop.AddItem(e);
        drop.SetListIndex(0);
        Control& ok = form->Add(ControlKind::CommandButton, "OKButton");
        Control& cancel = form->Add(ControlKind::CommandButton, "CancelButton");
        if (k.buttons != NoButtons) {
            // The names OKButton and CancelButton have no effect by themselves; these two
            // properties give the buttons their role for Enter and Escape. The NoButtons rows
            // leave them unset.
            ok.Set("Default", true);
            cancel.Set("Cancel", true);
        }
        if (k.buttons == CancelDisabled) cancel.SetEnabled(false);
        // Indexed by the Focus enum. The drop-down list appears twice, for Drop and OpenDrop,
        // because those cases differ only in whether the list is open.
        Control* const focused[] = {&number, &multi, &other, &list, &drop, &drop};
        Control& target = *focused[k.focus];
        std::vector<std::string> log;
        // The name is captured by value because the handlers outlive this call's parameter; the
        // log is captured by reference so that all of them write to the same list.
        auto keys = [&log](Control& c, const std::string& who) {
            c.KeyDown.Connect([&log, who](int16_t& k, int16_t&) { log.push_back(who + " down " + std::to_string(k)); });
            c.KeyPress.Connect([&log, who](int16_t& a) { log.push_back(who + " press " + std::to_string(a)); });
            c.KeyUp.Connect([&log, who](int16_t& k, int16_t&) { log.push_back(who + " up " + std::to_string(k)); });
        };
        keys(*form, "form");
        // The logger is connected before the digit filter below, so it notes the character as it
        // arrived. With the filter first, "ctl press 13" would be logged as 0.
        keys(target, "ctl");
        // The number field's filter, as the enhancement dialog's: digits only.
        number.KeyPress.Connect([](int16_t& a) {
            // This is the filter that would swallow Enter and Escape. The OK and Cancel rows for
            // the number field show that the buttons get the key before it can do so.
            if (a < '0' || a > '9') a = 0;
        });
        ok.Click.Connect([&] { log.push_back("OK"); });
        cancel.Click.Connect([&] { log.push_back("Cancel"); });
        other.Click.Connect([&] { log.push_back("other"); });
        form->Show();
        target.SetFocus();
        ASSERT_EQ(form->ActiveControl(), &target);
        if (k.focus == OpenDrop) {
            // Opened only after the control has the focus, which puts the list in the state the
            // key is meant to meet.
            drop.SetDroppedDown(true);
            ASSERT_TRUE(drop.DroppedDown());
        }
        form->UserKey(k.key, k.shift);
        EXPECT_EQ(log, k.events);
        // Only the two text boxes are compared, since the text column is left empty for the other
        // controls and does not describe them.
        if (k.focus == Number || k.focus == Multi) {
            EXPECT_EQ(target.Text(), k.text);
        }
        if (k.focus == OpenDrop) {
            EXPECT_FALSE(drop.DroppedDown());
        }
        // Takes the form out of the Forms collection, which would otherwise keep it alive into the
        // next round.
        form->Unload();
    }
}

// Validate runs on the control being left, before the focus moves. Setting its argument to true
// stops the move, and a later attempt validates again.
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
    // The call returns normally even though the move is refused; the only sign is that the active
    // control is still the first box.
    b.SetFocus();
    EXPECT_EQ(form->ActiveControl(), &a);
    keep = false;
    b.SetFocus();
    EXPECT_EQ(form->ActiveControl(), &b);
    // One validation for each attempt to move to the other box. Getting the initial focus from
    // Show does not count.
    EXPECT_EQ(validations, 2);
}

// A Validate handler that unloads the control being left (a member loaded at
// run time): the move ends there, reading nothing of the gone control.
TEST_F(FormTest, AValidateHandlerThatUnloadsItsOwnControlEndsTheMove) {
    auto form = vb::NewForm<Form>("frmValidateUnload");
    form->Add(ControlKind::TextBox, "txtArr", nullptr, 0);
    // Element 0 placed on the form is the pattern from which further elements are loaded at run
    // time. Only elements loaded this way are unloaded again in these tests.
    Control& loaded = form->LoadControl("txtArr", 1);
    Control& b = form->Add(ControlKind::TextBox, "txtB");
    form->Show();
    // A control loaded at run time starts hidden, and a hidden control cannot take the focus.
    loaded.SetVisible(true);
    loaded.SetFocus();
    ASSERT_EQ(form->ActiveControl(), &loaded);
    bool validated = false;
    loaded.Validate.Connect([&](bool&) {
        validated = true;
        // This destroys the control whose event is running, so the reference named loaded must not
        // be used from here on.
        form->UnloadControl("txtArr", 1);
    });
    b.SetFocus();
    EXPECT_TRUE(validated);
    // The control that had the focus is gone and the move was given up, so no control is active,
    // not even the target.
    EXPECT_EQ(form->ActiveControl(), nullptr);
    // The second attempt succeeds because there is no longer a control to validate or to leave.
    b.SetFocus();
    EXPECT_EQ(form->ActiveControl(), &b);
    form->UnloadWith(vb::vbFormCode);
}

// A user control whose one inner part, a button, takes the focus it is given.
struct Pair : vb::UserControl {
    // The inner button is fetched by this name in the focus test below, so the two have to agree.
    Pair(const std::string& name, Form* form) : vb::UserControl("Pair", name, form) {
        AddInner(ControlKind::CommandButton, "cmdPart");
    }
};
// Being a global, the registrar runs before main starts the tests. That makes the name "Test.Pair"
// known by the time a form asks for it through AddObject.
vb::ControlClassRegistrar g_pair("Test.Pair", [](const std::string& name, Form* form) {
    return std::unique_ptr<vb::UserControl>(std::make_unique<Pair>(name, form));
});

// A focus move from A to B (members of a control array loaded at run time,
// plain text boxes or user controls, whose parts then have the focus) goes
// on after each of its handlers while A, B and the form are there, and ends
// where one of them went, reading nothing of it: a handler that unloads
// another control (C), even one it loads again, changes nothing of the move;
// B unloaded and loaded again is a new control that hears nothing of it.
TEST_F(FormTest, AFocusMoveEndsOnlyWhenWhatItMovesBetweenIsGone) {
    // The order has to match victimNames, which is indexed by this enum to build the trace text.
    enum Victim { Left, Entered, TheForm, Other, EnteredRemade, OtherRemade };
    const char* const victimNames[] = {"A", "B", "the form", "C", "B, loading it again", "C, loading it again"};
    // Tells which control is active after the move, where OnA and OnB mean the original controls
    // and not remade ones.
    enum Result { Nowhere, OnA, OnB };
    struct Case {
        bool user;
        const char* handler;  // whose event unloads
        Victim victim;
        std::vector<std::string> events;
        Result focus;
    };
    // Each kind of control is crossed with each event of its move and each victim: 3 events by 6
    // victims for plain boxes, 5 by 6 for user controls. While A validates it still has the focus,
    // so losing B leaves it there. By the time A's side hears LostFocus the form already counts B
    // as active. Losing A then gives OnB, but the remaining events are dropped, and losing B gives
    // Nowhere.
    const std::vector<Case> cases = {
        {false, "A validate", Left, {"A validate"}, Nowhere},
        {false, "A validate", Entered, {"A validate"}, OnA},
        {false, "A validate", TheForm, {"A validate"}, Nowhere},
        {false, "A validate", Other, {"A validate", "A lost", "B got"}, OnB},
        {false, "A validate", EnteredRemade, {"A validate"}, OnA},
        {false, "A validate", OtherRemade, {"A validate", "A lost", "B got"}, OnB},
        {false, "A lost", Left, {"A validate", "A lost"}, OnB},
        {false, "A lost", Entered, {"A validate", "A lost"}, Nowhere},
        {false, "A lost", TheForm, {"A validate", "A lost"}, Nowhere},
        {false, "A lost", Other, {"A validate", "A lost", "B got"}, OnB},
        {false, "A lost", EnteredRemade, {"A validate", "A lost"}, Nowhere},
        {false, "A lost", OtherRemade, {"A validate", "A lost", "B got"}, OnB},
        {false, "B got", Left, {"A validate", "A lost", "B got"}, OnB},
        {false, "B got", Entered, {"A validate", "A lost", "B got"}, Nowhere},
        {false, "B got", TheForm, {"A validate", "A lost", "B got"}, Nowhere},
        {false, "B got", Other, {"A validate", "A lost", "B got"}, OnB},
        {false, "B got", EnteredRemade, {"A validate", "A lost", "B got"}, Nowhere},
        {false, "B got", OtherRemade, {"A validate", "A lost", "B got"}, OnB},
        {true, "A validate", Left, {"A validate"}, Nowhere},
        {true, "A validate", Entered, {"A validate"}, OnA},
        {true, "A validate", TheForm, {"A validate"}, Nowhere},
        {true, "A validate", Other, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "A validate", EnteredRemade, {"A validate"}, OnA},
        {true, "A validate", OtherRemade, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "A.part lost", Left, {"A validate", "A.part lost"}, OnB},
        {true, "A.part lost", Entered, {"A validate", "A.part lost"}, Nowhere},
        {true, "A.part lost", TheForm, {"A validate", "A.part lost"}, Nowhere},
        {true, "A.part lost", Other, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "A.part lost", EnteredRemade, {"A validate", "A.part lost"}, Nowhere},
        {true, "A.part lost", OtherRemade, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "A lost", Left, {"A validate", "A.part lost", "A lost"}, OnB},
        {true, "A lost", Entered, {"A validate", "A.part lost", "A lost"}, Nowhere},
        {true, "A lost", TheForm, {"A validate", "A.part lost", "A lost"}, Nowhere},
        {true, "A lost", Other, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "A lost", EnteredRemade, {"A validate", "A.part lost", "A lost"}, Nowhere},
        {true, "A lost", OtherRemade, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "B.part got", Left, {"A validate", "A.part lost", "A lost", "B.part got"}, OnB},
        {true, "B.part got", Entered, {"A validate", "A.part lost", "A lost", "B.part got"}, Nowhere},
        {true, "B.part got", TheForm, {"A validate", "A.part lost", "A lost", "B.part got"}, Nowhere},
        {true, "B.part got", Other, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "B.part got", EnteredRemade, {"A validate", "A.part lost", "A lost", "B.part got"}, Nowhere},
        {true, "B.part got", OtherRemade, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "B got", Left, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "B got", Entered, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, Nowhere},
        {true, "B got", TheForm, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, Nowhere},
        {true, "B got", Other, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
        {true, "B got", EnteredRemade, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, Nowhere},
        {true, "B got", OtherRemade, {"A validate", "A.part lost", "A lost", "B.part got", "B got"}, OnB},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.user ? "user controls, " : "plain controls, ") + k.handler + " unloads " +
                     victimNames[k.victim]);
        auto form = vb::NewForm<Form>("frmMove");
        if (k.user)
            form->AddObject("Test.Pair", "ctl", nullptr, 0);
        else
            form->Add(ControlKind::TextBox, "ctl", nullptr, 0);
        // Loads one array element and shows it, because a hidden element could not take the focus.
        auto load = [&](int16_t i) -> Control& {
            Control& c = form->LoadControl("ctl", i);
            c.SetVisible(true);
            return c;
        };
        // The cast holds only for user controls. It is therefore called only when k.user is set or
        // for handler names with ".part", which occur only in user-control rows.
        auto part = [](Control& c) -> Control& { return static_cast<vb::UserControl&>(c).Inner("cmdPart"); };
        std::vector<std::string> log;
        auto hear = [&log](Control& c, const std::string& who) {
            c.Validate.Connect([&log, who](bool&) { log.push_back(who + " validate"); });
            c.LostFocus.Connect([&log, who] { log.push_back(who + " lost"); });
            c.GotFocus.Connect([&log, who] { log.push_back(who + " got"); });
        };
        auto hearAll = [&](Control& c, const std::string& who) {
            hear(c, who);
            // The inner button is heard under its own name. Its Validate is connected too, yet no
            // row expects an "A.part validate": only the outer control validates.
            if (k.user) hear(part(c), who + ".part");
        };
        // Elements 1, 2 and 3 play A, B and C. Element 0 is never unloaded and serves as the
        // target of the last move.
        Control& a = load(1);
        Control& b = load(2);
        hearAll(a, "A");
        hearAll(b, "B");
        hearAll(load(3), "C");
        bool acted = false;
        std::function<void()> act = [&] {
            if (acted) return;  // once: the later moves are plain ones
            acted = true;
            switch (k.victim) {
            case Left: form->UnloadControl("ctl", 1); break;
            case Entered: form->UnloadControl("ctl", 2); break;
            case TheForm: form->Unload(); break;
            case Other: form->UnloadControl("ctl", 3); break;
            case EnteredRemade:
                form->UnloadControl("ctl", 2);
                // The replacement logs as "new B". No row expects that name, so an event reaching
                // the new control by mistake would fail the comparison.
                hearAll(load(2), "new B");
                break;
            case OtherRemade:
                form->UnloadControl("ctl", 3);
                hearAll(load(3), "new C");
                break;
            }
        };
        const std::string h = k.handler;
        // rfind with position 0 tests for a prefix. The ".part" tests have to come before the
        // single-letter ones: "A.part lost" picks the inner button of A, "A lost" picks A itself,
        // "B.part got" the button of B, and what remains is B.
        Control& at = h.rfind("A.part", 0) == 0 ? part(a) : h[0] == 'A' ? a : h.rfind("B.part", 0) == 0 ? part(b) : b;
        // Connected after the logging handlers, so the event is already in the log when act
        // removes something. This is why the triggering event is the last entry in rows where the
        // move stops.
        if (h.find("validate") != std::string::npos)
            at.Validate.Connect([act](bool&) { act(); });
        else if (h.find("lost") != std::string::npos)
            at.LostFocus.Connect(act);
        else
            at.GotFocus.Connect(act);
        form->Show();
        a.SetFocus();
        ASSERT_EQ(form->ActiveControl(), &a);
        // Bringing the focus to A must not set off the unload, since none of the chosen events
        // belongs to that step. The log is then cleared of what it recorded, such as "A got".
        ASSERT_FALSE(acted);
        log.clear();

        b.SetFocus();
        EXPECT_TRUE(acted);
        EXPECT_EQ(log, k.events);
        EXPECT_EQ(form->IsLoaded(), k.victim != TheForm);
        // Refers to a control only in rows where that control survives: OnA rows never unload A,
        // and OnB rows never unload B.
        Control* const want = k.focus == OnA ? &a : k.focus == OnB ? &b : nullptr;
        EXPECT_EQ(form->ActiveControl(), want);
        if (want) {
            // For a user control the form's active control is the outer one, while the keyboard
            // focus is on the button inside it. For a plain text box both are the same.
            EXPECT_EQ(form->FocusedControl(), k.user ? &part(*want) : want);
        }
        if (form->IsLoaded()) {
            // The next move goes as usual.
            log.clear();
            // A move that was cut short must not leave the form unable to move the focus again.
            // Element 0 exists in every row whose form is still loaded.
            Control& next = form->Ctl("ctl", 0);
            next.SetFocus();
            EXPECT_EQ(form->ActiveControl(), &next);
        }
        form->Unload();
    }
}

// Checks that a timer is silent while disabled, counts from the moment it is enabled, takes a new
// interval from within its own tick, and stops when its form is unloaded.
TEST_F(FormTest, TimerRunsOnThePlatformClockOnlyWhileEnabled) {
    auto form = vb::NewForm<Form>("frmTimer");
    Control& t = form->Add(ControlKind::Timer, "tmrAnnoyance");
    t.SetEnabled(false);
    t.Set("Interval", 10000);
    std::vector<int64_t> ticks;
    t.Timer.Connect([&] {
        ticks.push_back(bx::MonotonicMs());
        // Changing the interval inside the tick starts a new period from that point, so the next
        // tick comes 30000 ms after this one.
        t.Set("Interval", 30000);
    });
    form->Load();
    // Twice the interval passes while the timer is disabled. None of it may count once the timer
    // is enabled.
    clock.Advance(20000);
    bx::DoEvents();
    EXPECT_TRUE(ticks.empty());
    const int64_t start = bx::MonotonicMs();
    t.SetEnabled(true);
    // Eight steps of 5000 ms cover 40000 ms, with messages dispatched after each so a tick is
    // recorded at the time it fell due. The first tick comes at step 2, at 10000, and the second
    // at step 8, at 10000 + 30000.
    for (int i = 0; i < 8; ++i) {
        clock.Advance(5000);
        bx::DoEvents();
    }
    EXPECT_EQ(ticks, (std::vector<int64_t>{start + 10000, start + 40000}));
    form->Unload();
    // Two more intervals go by after the unload, and the count has to stay at 2.
    clock.Advance(60000);
    bx::DoEvents();
    EXPECT_EQ(ticks.size(), 2u);
}

TEST_F(FormTest, PopupMenuClicksTheItemTheUserChose) {
    auto form = vb::NewForm<Form>("frmMenu");
    Control& popup = form->Add(ControlKind::Menu, "mnuPopUp");
    // Passing the popup menu as parent makes this an item of it, so it can be chosen when that
    // menu is shown.
    Control& setup = form->Add(ControlKind::Menu, "mnuSetup", &popup);
    Control& exit = form->Add(ControlKind::Menu, "mnuExit", &popup);
    int setups = 0, exits = 0;
    setup.Click.Connect([&] { ++setups; });
    exit.Click.Connect([&] { ++exits; });
    exit.SetEnabled(false);
    form->Load();
    // The answer is set before PopupMenu is called, because the choice is made within that call.
    user.AnswerNextMenu("mnuSetup");
    form->PopupMenu(popup);
    user.AnswerNextMenu("mnuExit");  // disabled: nothing happens
    form->PopupMenu(popup);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(exits, 0);
    // The menu was shown both times, so the missing exit click is due to the disabled item and not
    // to a menu that failed to open.
    EXPECT_EQ(user.menus, (std::vector<std::string>{"mnuPopUp", "mnuPopUp"}));
}

TEST_F(FormTest, ScreenIsInTwipsAtFifteenPerPixel) {
    EXPECT_EQ(vb::Screen().Width(), GetSystemMetrics(SM_CXSCREEN) * 15);
    EXPECT_EQ(vb::Screen().Height(), GetSystemMetrics(SM_CYSCREEN) * 15);
    vb::Screen().SetMousePointer(vb::vbHourglass);
    EXPECT_EQ(vb::Screen().MousePointer(), vb::vbHourglass);
    // The screen object is shared by the whole process, so the pointer is put back for the tests
    // that follow.
    vb::Screen().SetMousePointer(vb::vbDefault);
}

TEST_F(FormTest, CentredOnTheScreenAtFirstShow) {
    auto form = vb::NewForm<Form>("frmAbout");
    form->Set("StartUpPosition", vb::vbStartUpScreen);
    // Places the form at the corner first, so the centred position seen later can only come from
    // Show.
    form->Move(0, 0, 5892, 3696);
    form->Show();
    // On a screen 1024 pixels wide this would be (15360 - 5892) / 2 = 4734 twips, or 315.6 pixels.
    // The exact twips value is expected, not one rounded to a pixel.
    EXPECT_EQ(form->Left(), (vb::Screen().Width() - 5892) / 2);
    EXPECT_EQ(form->Top(), (vb::Screen().Height() - 3696) / 2);
}

}  // namespace

namespace {

// The keys a person edits a one-line text box with, each from a known text,
// caret and selection; the text, caret and selection after it.
TEST_F(FormTest, TextBoxEditsWithTheDesktopsKeys) {
    struct Case {
        const char* what;
        int32_t start, length;
        // Start and length alone do not say which end of a selection moves. True puts the caret at
        // its left end, as after selecting leftwards.
        bool caretAtStart;
        std::vector<std::pair<int16_t, int16_t>> keys;  // key code, shift
        std::string typed;                               // then typed
        std::string text;
        int32_t selStart, selLength, caret;
    };
    constexpr int16_t S = vb::vbShiftMask, C = vb::vbCtrlMask;
    // Rows apply to "hello world", 11 characters long. Shift moves the caret while the other end
    // stays fixed: from 5, two Shift+Left give caret 3 and a selection of 2. With 3 to 5 selected
    // and the caret at 3, Shift+Right moves it to 4 and leaves 1 selected. An arrow without Shift
    // only collapses a selection to that end: 2 to 5 becomes 2 with Left and 5 with Right.
    const std::vector<Case> cases = {
        {"Home then type", 5, 0, false, {{36, 0}}, "X", "Xhello world", 1, 0, 1},
        {"End then type", 0, 0, false, {{35, 0}}, "!", "hello world!", 12, 0, 12},
        {"Left twice then type", 5, 0, false, {{37, 0}, {37, 0}}, "L", "helLlo world", 4, 0, 4},
        {"Right at the end stays", 11, 0, false, {{39, 0}}, "", "hello world", 11, 0, 11},
        {"Left at the start stays", 0, 0, false, {{37, 0}}, "", "hello world", 0, 0, 0},
        {"Delete removes after the caret", 0, 0, false, {{46, 0}}, "", "ello world", 0, 0, 0},
        {"Delete at the end does nothing", 11, 0, false, {{46, 0}}, "", "hello world", 11, 0, 11},
        {"Backspace removes before the caret", 5, 0, false, {{8, 0}}, "", "hell world", 4, 0, 4},
        {"Backspace at the start does nothing", 0, 0, false, {{8, 0}}, "", "hello world", 0, 0, 0},
        {"Shift+Right selects", 0, 0, false, {{39, S}, {39, S}}, "", "hello world", 0, 2, 2},
        {"Shift+Left selects leftwards", 5, 0, false, {{37, S}, {37, S}}, "", "hello world", 3, 2, 3},
        {"Shift+Home selects to the start", 5, 0, false, {{36, S}}, "", "hello world", 0, 5, 0},
        {"Shift+End selects to the end", 6, 0, false, {{35, S}}, "", "hello world", 6, 5, 11},
        {"a typed character replaces the selection", 0, 5, false, {}, "J", "J world", 1, 0, 1},
        {"Backspace removes the selection", 6, 5, false, {{8, 0}}, "", "hello ", 6, 0, 6},
        {"Delete removes the selection", 0, 6, false, {{46, 0}}, "", "world", 0, 0, 0},
        {"Left ends a selection at its start", 2, 3, false, {{37, 0}}, "", "hello world", 2, 0, 2},
        {"Right ends a selection at its end", 2, 3, false, {{39, 0}}, "", "hello world", 5, 0, 5},
        {"Shift+Right shrinks a leftward selection", 3, 2, true, {{39, S}}, "", "hello world", 4, 1, 4},
        {"Ctrl+A selects all and types nothing", 3, 0, false, {{'A', C}}, "", "hello world", 0, 11, 11},
        {"Ctrl+A then typing replaces all", 3, 0, false, {{'A', C}}, "ok", "ok", 2, 0, 2},
        {"a letter key types its letter", 11, 0, false, {{'A', 0}, {'B', S}}, "", "hello worldaB", 13, 0, 13},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto form = vb::NewForm<Form>("frmEdit");
        Control& text = form->Add(ControlKind::TextBox, "txtEdit");
        form->Show();
        text.SetFocus();
        text.SetText("hello world");
        EXPECT_EQ(text.Get("SelStart").ToLong(), 11);  // text written whole: the caret at its end
        text.Select(k.start, k.length, k.caretAtStart);
        // The keys go through the form as key codes with shift state, and the typed characters
        // follow them. For rows with an empty typed text the keys alone decide the outcome.
        for (const auto& [code, shift] : k.keys) form->UserKey(code, shift);
        text.UserType(k.typed);
        EXPECT_EQ(text.Text(), k.text);
        EXPECT_EQ(text.Get("SelStart").ToLong(), k.selStart);
        EXPECT_EQ(text.Get("SelLength").ToLong(), k.selLength);
        // The caret is checked apart from the selection start, since the two differ when the
        // selection was extended to the right.
        EXPECT_EQ(text.Caret(), k.caret);
        form->Unload();
    }
}

// The keys of lists as the desktop's lists take them: a list box or check
// list moves its selection, a combo box steps it and opens and closes its
// list; each move raises the click a chosen entry raises, and Enter and
// Escape close an open list without pressing the dialog's buttons.
TEST_F(FormTest, ListsMoveAndOpenWithTheDesktopsKeys) {
    constexpr int16_t A = vb::vbAltMask;
    enum Kind { List, Checks, DropList, DropCombo, Simple };
    struct Case {
        const char* what;
        Kind kind;
        // An index of -1 means that no entry is selected.
        int32_t start;
        bool open;
        std::vector<std::pair<int16_t, int16_t>> keys;  // key code, shift
        int32_t index;
        bool openAfter;
        std::vector<std::string> events;
    };
    // A page is the three visible rows less one, so PageDown goes from 0 to 2, and from 3 it stops
    // at the last index, 4. A key that leaves the selection where it was raises no click. Opening
    // or closing a list raises none either.
    const std::vector<Case> cases = {
        {"Down", List, 0, false, {{vb::vbKeyDown, 0}}, 1, false, {"click"}},
        {"Down twice", List, 0, false, {{vb::vbKeyDown, 0}, {vb::vbKeyDown, 0}}, 2, false, {"click", "click"}},
        {"Up", List, 2, false, {{vb::vbKeyUp, 0}}, 1, false, {"click"}},
        {"Up at the first entry stays", List, 0, false, {{vb::vbKeyUp, 0}}, 0, false, {}},
        {"Down at the last entry stays", List, 4, false, {{vb::vbKeyDown, 0}}, 4, false, {}},
        {"Down without a selection takes the first", List, -1, false, {{vb::vbKeyDown, 0}}, 0, false, {"click"}},
        {"Home", List, 3, false, {{vb::vbKeyHome, 0}}, 0, false, {"click"}},
        {"End", List, 1, false, {{vb::vbKeyEnd, 0}}, 4, false, {"click"}},
        {"PageDown moves by the rows shown less one", List, 0, false, {{vb::vbKeyPageDown, 0}}, 2, false, {"click"}},
        {"PageDown stops at the end", List, 3, false, {{vb::vbKeyPageDown, 0}}, 4, false, {"click"}},
        {"PageUp", List, 4, false, {{vb::vbKeyPageUp, 0}}, 2, false, {"click"}},
        {"Enter still presses the default button", List, 0, false, {{vb::vbKeyReturn, 0}}, 0, false, {"OK"}},
        {"check list: Down moves, the marks stay", Checks, 0, false, {{vb::vbKeyDown, 0}}, 1, false, {"click"}},
        {"check list: End", Checks, 0, false, {{vb::vbKeyEnd, 0}}, 4, false, {"click"}},
        {"drop-down list: Down", DropList, 0, false, {{vb::vbKeyDown, 0}}, 1, false, {"click"}},
        {"drop-down list: Up", DropList, 3, false, {{vb::vbKeyUp, 0}}, 2, false, {"click"}},
        {"drop-down list: End", DropList, 0, false, {{vb::vbKeyEnd, 0}}, 4, false, {"click"}},
        {"drop-down list: F4 opens", DropList, 1, false, {{vb::vbKeyF4, 0}}, 1, true, {}},
        {"drop-down list: Alt+Down opens", DropList, 1, false, {{vb::vbKeyDown, A}}, 1, true, {}},
        {"drop-down list: F4 closes", DropList, 1, true, {{vb::vbKeyF4, 0}}, 1, false, {}},
        {"drop-down list: Alt+Up closes", DropList, 1, true, {{vb::vbKeyUp, A}}, 1, false, {}},
        {"drop-down list: Down in the open list", DropList, 1, true, {{vb::vbKeyDown, 0}}, 2, true, {"click"}},
        {"drop-down list: Escape closes, no cancel", DropList, 2, true, {{vb::vbKeyEscape, 0}}, 2, false, {}},
        {"drop-down list: Enter closes, no OK", DropList, 2, true, {{vb::vbKeyReturn, 0}}, 2, false, {}},
        {"drop-down list: Escape when closed cancels", DropList, 2, false, {{vb::vbKeyEscape, 0}}, 2, false, {"Cancel"}},
        {"drop-down list: Tab closes it", DropList, 2, true, {{vb::vbKeyTab, 0}}, 2, false, {}},
        {"drop-down combo: Down", DropCombo, 0, false, {{vb::vbKeyDown, 0}}, 1, false, {"click"}},
        {"drop-down combo: Home is its text's", DropCombo, 3, false, {{vb::vbKeyHome, 0}}, 3, false, {}},
        {"drop-down combo: F4 opens", DropCombo, 3, false, {{vb::vbKeyF4, 0}}, 3, true, {}},
        {"simple combo: F4 opens nothing", Simple, 3, false, {{vb::vbKeyF4, 0}}, 3, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto form = vb::NewForm<Form>("frmLists");
        // List boxes and check lists share one control kind, the three combo styles the other. The
        // flag also tells which rows have a list that can drop down.
        const bool list = k.kind == List || k.kind == Checks;
        Control& c = form->Add(list ? ControlKind::ListBox : ControlKind::ComboBox, "lstItems");
        if (k.kind == Checks) c.Set("Style", vb::vbListBoxCheckbox);
        if (k.kind == DropList) c.Set("Style", vb::vbComboDropdownList);
        if (k.kind == Simple) c.Set("Style", vb::vbComboSimple);
        // Three rows of the 13-pixel font inside the border.
        c.SetHeight(4 * vb::kTwipsPerPixel + 3 * 13 * vb::kTwipsPerPixel);
        for (const char* e : {"a", "b", "c", "d", "e"}) c.AddItem(e);
        // Marks an entry no key is aimed at, so that a selection move which also changed marks
        // would show up.
        if (k.kind == Checks) c.SetSelected(3, true);
        Control& ok = form->Add(ControlKind::CommandButton, "OKButton");
        ok.Set("Default", true);
        Control& cancel = form->Add(ControlKind::CommandButton, "CancelButton");
        cancel.Set("Cancel", true);
        // Done before the handlers are connected, so setting the starting entry leaves nothing in
        // the log.
        c.SetListIndex(k.start);
        std::vector<std::string> events;
        c.Click.Connect([&] { events.push_back("click"); });
        // No row expects "change"; it is recorded so that a key move which raised it as well would
        // fail.
        c.Change.Connect([&] { events.push_back("change"); });
        ok.Click.Connect([&] { events.push_back("OK"); });
        cancel.Click.Connect([&] { events.push_back("Cancel"); });
        form->Show();
        c.SetFocus();
        if (k.open) c.SetDroppedDown(true);
        for (const auto& [code, shift] : k.keys) form->UserKey(code, shift);
        EXPECT_EQ(c.ListIndex(), k.index);
        // A list box has no DroppedDown and raises an error when asked, so these checks are for
        // combo boxes only. The text has to follow the entry the keys selected.
        if (!list) {
            EXPECT_EQ(c.DroppedDown(), k.openAfter);
            EXPECT_EQ(c.Text(), c.List(c.ListIndex()));
        }
        if (k.kind == Checks) {
            for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(c.Selected(i), i == 3) << i;
        }
        EXPECT_EQ(events, k.events);
        form->Unload();
    }
}

// A disabled list takes no keys; an open list closes when its form hides.
TEST_F(FormTest, DisabledListTakesNoKeysAndAHiddenFormsListCloses) {
    auto form = vb::NewForm<Form>("frmLists");
    Control& box = form->Add(ControlKind::ComboBox, "cboItems");
    box.Set("Style", vb::vbComboDropdownList);
    for (const char* e : {"a", "b"}) box.AddItem(e);
    box.SetListIndex(0);
    form->Show();
    box.SetFocus();
    // Disabled while it has the focus, so the keys that follow are sent to a form whose list must
    // ignore them.
    box.SetEnabled(false);
    form->UserKey(vb::vbKeyDown);
    form->UserKey(vb::vbKeyF4);
    EXPECT_EQ(box.ListIndex(), 0);
    EXPECT_FALSE(box.DroppedDown());
    box.SetEnabled(true);
    form->UserKey(vb::vbKeyF4);
    EXPECT_TRUE(box.DroppedDown());
    // The list is open at this point and nothing closes it directly; hiding the form has to do
    // that.
    form->Hide();
    EXPECT_FALSE(box.DroppedDown());
    // A plain list box has nothing to drop down, so reading the property raises error 438, which
    // ErrorOf catches and returns as a number.
    EXPECT_EQ(bx::testing::ErrorOf([&] { (void)form->Add(ControlKind::ListBox, "lstOther").DroppedDown(); }), 438);
}

TEST_F(FormTest, LineBreaksOfAMultiLineBoxMoveAndGoAsOne) {
    auto form = vb::NewForm<Form>("frmLines");
    Control& text = form->Add(ControlKind::TextBox, "txtLines");
    text.Set("MultiLine", true);
    form->Show();
    text.SetFocus();
    text.SetText("ab\r\ncd");
    // Position 4 is just before the c: a and b are 0 and 1, and the line break takes 2 and 3. Left
    // therefore goes to 2 in one step, never to 3 between the two characters of the break.
    text.Select(4, 0);
    form->UserKey(37);  // Left over the break
    EXPECT_EQ(text.Caret(), 2);
    form->UserKey(36);  // Home of the first line
    EXPECT_EQ(text.Caret(), 0);
    // End stops in front of the break, at 2, and not at the end of the whole text. Delete from
    // there removes both characters of the break.
    form->UserKey(35);  // End of the first line
    EXPECT_EQ(text.Caret(), 2);
    form->UserKey(46);  // Delete joins the lines
    EXPECT_EQ(text.Text(), "abcd");
    text.SetText("ab\r\ncd");
    text.Select(4, 0);
    // A typed backspace character edits like the key: from 4 it removes the two characters of the
    // break and leaves the caret at 2.
    text.UserType("\b");
    EXPECT_EQ(text.Text(), "abcd");
    EXPECT_EQ(text.Caret(), 2);
}

TEST_F(FormTest, MaxLengthAndLockedHoldAtTheCaret) {
    auto form = vb::NewForm<Form>("frmLimits");
    Control& text = form->Add(ControlKind::TextBox, "txtCode");
    form->Show();
    text.SetFocus();
    text.SetText("abc");
    // The text already has 3 characters, so a further one at the caret is refused and nothing is
    // cut off to make room.
    text.Set("MaxLength", 3);
    text.Select(1, 0);
    text.UserType("x");
    EXPECT_EQ(text.Text(), "abc");  // full
    // Selects the b. Replacing one character by one keeps the length at 3, so the limit allows it.
    text.Select(1, 1);
    text.UserType("x");
    EXPECT_EQ(text.Text(), "axc");  // the selection makes room
    text.Set("Locked", true);
    // The caret is at 2 after the x. Unlocked, Delete would take the c and Backspace the x, so an
    // unchanged text shows that both keys were held off.
    form->UserKey(46);
    form->UserKey(vb::vbKeyBack);
    text.UserType("z");
    EXPECT_EQ(text.Text(), "axc");
    // A position written past the text is clamped to it.
    text.Set("SelStart", 99);
    EXPECT_EQ(text.Get("SelStart").ToLong(), 3);
}

// Space works the focused check box, option and button; in a list with
// check boxes it toggles the current entry's check mark.
TEST_F(FormTest, SpaceWorksTheFocusedControl) {
    auto form = vb::NewForm<Form>("frmSpace");
    Control& chk = form->Add(ControlKind::CheckBox, "chkOn");
    Control& opt = form->Add(ControlKind::OptionButton, "optOne");
    Control& btn = form->Add(ControlKind::CommandButton, "cmdGo");
    Control& lst = form->Add(ControlKind::ListBox, "lstChecks");
    lst.Set("Style", vb::vbListBoxCheckbox);
    lst.AddItem("one");
    lst.AddItem("two");
    int clicks = 0;
    btn.Click.Connect([&] { ++clicks; });
    form->Show();
    chk.SetFocus();
    form->UserKey(' ');
    EXPECT_EQ(chk.Value().ToInteger(), vb::vbChecked);
    // The second Space undoes the first, so the key toggles the check box and does not merely set
    // it.
    form->UserKey(' ');
    EXPECT_EQ(chk.Value().ToInteger(), vb::vbUnchecked);
    opt.SetFocus();
    form->UserKey(' ');
    EXPECT_TRUE(opt.Value().ToBool());
    btn.SetFocus();
    form->UserKey(' ');
    EXPECT_EQ(clicks, 1);
    lst.SetFocus();
    lst.SetListIndex(1);
    // The current entry is 1, so only its mark changes. The mark of entry 0 has to stay off.
    form->UserKey(' ');
    EXPECT_TRUE(lst.Selected(1));
    EXPECT_FALSE(lst.Selected(0));
    // Marking by the user also makes the entry current, which is why the list index moves from 1
    // to 0. The next call on the same entry takes the mark off again.
    lst.UserCheck(0);
    EXPECT_TRUE(lst.Selected(0));
    EXPECT_EQ(lst.ListIndex(), 0);
    lst.UserCheck(0);
    EXPECT_FALSE(lst.Selected(0));
}

// The mouse: down, up (with Click on a surface, when released over it with
// the left button), move and double-click reach the control; a disabled
// control hears none of them.
TEST_F(FormTest, MouseReachesTheModel) {
    auto form = vb::NewForm<Form>("frmMouse");
    Control& label = form->Add(ControlKind::Label, "lblLink");
    // The size decides what counts as released over the label: x 30 lies inside the width of 1500,
    // x 3000 does not.
    label.Move(0, 0, 1500, 300);
    std::vector<std::string> log;
    // The same handlers go on the label and the form, so the log also shows that events of the
    // label are not reported a second time by the form.
    auto record = [&](vb::Control& c, const std::string& who) {
        // Coordinates are floats and are cut to whole numbers to keep the log text simple, as in
        // "30,45".
        c.MouseDown.Connect([&log, who](int16_t& b, int16_t& s, float& x, float& y) {
            log.push_back(who + " down " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(int(x)) +
                          "," + std::to_string(int(y)));
        });
        c.MouseUp.Connect([&log, who](int16_t& b, int16_t&, float&, float&) { log.push_back(who + " up " + std::to_string(b)); });
        c.MouseMove.Connect([&log, who](int16_t& b, int16_t&, float&, float&) { log.push_back(who + " move " + std::to_string(b)); });
        c.DblClick.Connect([&log, who] { log.push_back(who + " dblclick"); });
        c.Click.Connect([&log, who] { log.push_back(who + " click"); });
    };
    record(label, "label");
    record(*form, "form");
    form->Show();
    using M = Control::Mouse;
    label.UserMouse(M::Move, 0, 0, 15, 15);
    label.UserMouse(M::Down, vb::vbLeftButton, vb::vbShiftMask, 30, 45);
    label.UserMouse(M::Up, vb::vbLeftButton, 0, 30, 45);
    // Stands for the second press of a double click and takes the place of a Down. The Up after it
    // is reported but gives no second Click.
    label.UserMouse(M::DblClick, vb::vbLeftButton, 0, 30, 45);
    label.UserMouse(M::Up, vb::vbLeftButton, 0, 30, 45);
    label.UserMouse(M::Down, vb::vbRightButton, 0, 30, 45);
    label.UserMouse(M::Up, vb::vbRightButton, 0, 30, 45);  // no Click for the right button
    label.UserMouse(M::Down, vb::vbLeftButton, 0, 30, 45);
    label.UserMouse(M::Up, vb::vbLeftButton, 0, 3000, 45);  // released outside: no Click
    form->UserMouse(M::Up, vb::vbRightButton, 0, 100, 100);
    label.SetEnabled(false);
    // Sent to the disabled label, so it must add nothing: the expected list ends with the form's
    // "form up 2" from before.
    label.UserMouse(M::Down, vb::vbLeftButton, 0, 30, 45);
    const std::vector<std::string> want = {
        "label move 0", "label down 1 1 30,45", "label up 1", "label click", "label dblclick", "label up 1",
        "label down 2 0 30,45", "label up 2", "label down 1 0 30,45", "label up 1", "form up 2"};
    EXPECT_EQ(log, want);
}

// Whatever sets the size, a sizable form is no smaller than the minimum
// its window asks for; the model holds the size the window kept.
TEST_F(FormTest, SizableFormKeepsItsMinimumTrackSize) {
    auto form = vb::NewForm<Form>("frmMin");
    form->Set("BorderStyle", vb::vbSizable);
    form->Move(0, 0, 6000, 6000);
    form->Load();
    const HWND h = form->hWnd();
    // Answers the window's question about its size limits, with the minimum given in pixels. It is
    // attached by address, so it has to stay alive until it is detached at the end of the test.
    struct Minimum : SSubTmr::ISubclass {
        SSubTmr::EMsgResponse MsgResponse() override { return SSubTmr::emrConsume; }
        void SetMsgResponse(SSubTmr::EMsgResponse) override {}
        LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM l) override {
            bx::LParamAs<MINMAXINFO>(l)->ptMinTrackSize = {300, 250};
            return 0;
        }
    } minimum;
    ASSERT_TRUE(SSubTmr::AttachMessage(&minimum, h, WM_GETMINMAXINFO));
    int resizes = 0;
    form->OnResize.Connect([&] { ++resizes; });
    // Asks for 100 by 100 pixels, below the minimum both ways. The window keeps 300 by 250, and
    // the model has to report that size instead of the one requested.
    form->Move(0, 0, 100 * vb::kTwipsPerPixel, 100 * vb::kTwipsPerPixel);
    EXPECT_EQ(form->Width(), 300 * vb::kTwipsPerPixel);
    EXPECT_EQ(form->Height(), 250 * vb::kTwipsPerPixel);
    // The width of 200 is raised to 300 again, while the height of 260 lies above 250 and is taken
    // as given. Each side is limited on its own.
    form->SetWidth(200 * vb::kTwipsPerPixel);
    form->SetHeight(260 * vb::kTwipsPerPixel);
    EXPECT_EQ(form->Width(), 300 * vb::kTwipsPerPixel);
    EXPECT_EQ(form->Height(), 260 * vb::kTwipsPerPixel);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 260);
    // The move to 300 by 250 and the height of 260 are two real changes of size. The check asks
    // for at least that many and leaves the exact count open.
    EXPECT_GE(resizes, 2);
    // A fixed dialog takes the size it is given.
    auto fixed = vb::NewForm<Form>("frmFixed");
    fixed->Set("BorderStyle", vb::vbFixedDialog);
    fixed->Load();
    fixed->Move(0, 0, 50 * vb::kTwipsPerPixel, 40 * vb::kTwipsPerPixel);
    EXPECT_EQ(fixed->Width(), 50 * vb::kTwipsPerPixel);
    // Detached while the window still exists and before the local object goes out of scope, so no
    // later message can reach a destroyed handler.
    SSubTmr::DetachMessage(&minimum, h, WM_GETMINMAXINFO);
    form->Unload();
}

}  // namespace
