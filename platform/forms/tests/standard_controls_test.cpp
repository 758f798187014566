// Tab stops and queued keys, the list view, the up-down control, the
// trackbar window class, user controls placed by ProgID and the imaging
// control on a form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/forms/commctrl.h"
#include "platform/forms/form.h"
#include "platform/forms/imaginghost.h"
#include "platform/forms/listview.h"
#include "platform/forms/updown.h"
#include "platform/forms/user.h"
#include "platform/forms/usercontrol.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/message.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"

namespace {

using bx::testing::ErrorOf;
using vb::Control;
using vb::ControlKind;
using vb::Form;

// The tests build forms in code, act as the user through calls such as UserKey, UserChoose and
// UserDragTrackbar or send window messages, and then compare the resulting state with the events
// that were heard. The fixture installs a scripted user for the length of each test, which is how
// a modal form can be answered without a person. After each test it unloads the forms still open,
// so that none is left for the next one. Event handlers mostly capture locals of the test by
// reference, so those locals have to outlive the events.
class Controls : public ::testing::Test {
protected:
    void TearDown() override {
        // Unloads the last form in the list first. The limit of 100 rounds ends the loop even if a
        // form stays in the list.
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
    }
    bx::ScriptedUser user;
    // Declared after user, so it is destroyed first and its reference never outlives the object it
    // refers to.
    bx::UserScope scope{user};
};

// ---- Tab and queued keys ---------------------------------------------------

TEST_F(Controls, TabWalksVisibleEnabledTabStopsInTabOrderAndWraps) {
    auto f = vb::NewForm<Form>("frmTab");
    Control& a = f->Add(ControlKind::TextBox, "a");
    Control& hidden = f->Add(ControlKind::TextBox, "hidden");
    Control& label = f->Add(ControlKind::Label, "label");
    Control& off = f->Add(ControlKind::CommandButton, "off");
    Control& b = f->Add(ControlKind::CommandButton, "b");
    Control& noStop = f->Add(ControlKind::CheckBox, "noStop");
    Control& c = f->Add(ControlKind::CheckBox, "c");
    hidden.SetVisible(false);
    off.SetEnabled(false);
    // Visible and enabled, so only the TabStop property can keep Tab away from it.
    noStop.Set("TabStop", false);
    (void)label;
    // Tab order by TabIndex, not creation: c before b.
    c.SetTabIndex(1);
    // 20 lies beyond the seven controls on the form, which is enough to put b last: the stops are
    // a, c, b.
    b.SetTabIndex(20);
    a.SetTabIndex(0);
    f->Show();
    EXPECT_EQ(f->ActiveControl(), &a);
    std::vector<std::string> seen;
    // From a, four Tabs give c, b, a and c again; the third one shows the wrap past the end.
    for (int i = 0; i < 4; ++i) {
        f->UserKey(vb::vbKeyTab);
        seen.push_back(f->ActiveControl()->Name());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "b", "a", "c"}));
    // Shift+Tab goes the other way, from c back to a.
    f->UserKey(vb::vbKeyTab, vb::vbShiftMask);
    EXPECT_EQ(f->ActiveControl(), &a);
}

// Tab passes by what the user cannot reach: a control inside a disabled or
// hidden container, at any depth, as well as a disabled user control.
TEST_F(Controls, TabPassesControlsInDisabledOrHiddenContainers) {
    auto f = vb::NewForm<Form>("frmTab");
    Control& a = f->Add(ControlKind::TextBox, "a");
    Control& frame = f->Add(ControlKind::Frame, "fraOff");
    Control& pic = f->Add(ControlKind::PictureBox, "picIn", &frame);
    // The picture box is no stop itself, so the only candidate inside the frame is the text box
    // two levels down, whose own Enabled is never touched.
    pic.Set("TabStop", false);
    f->Add(ControlKind::TextBox, "inDisabled", &pic);
    Control& hiddenBox = f->Add(ControlKind::PictureBox, "picHidden");
    hiddenBox.Set("TabStop", false);
    f->Add(ControlKind::CheckBox, "inHidden", &hiddenBox);
    // The class behind this ProgID is registered by g_gauge further down; that happens during
    // static initialization, before any test runs.
    auto& user = f->AddObject("Test.Gauge", "gOff");
    Control& b = f->Add(ControlKind::CommandButton, "b");
    frame.SetEnabled(false);
    hiddenBox.SetVisible(false);
    user.SetEnabled(false);
    f->Show();
    EXPECT_EQ(f->ActiveControl(), &a);
    f->UserKey(vb::vbKeyTab);
    EXPECT_EQ(f->ActiveControl(), &b);
    f->UserKey(vb::vbKeyTab, vb::vbShiftMask);
    EXPECT_EQ(f->ActiveControl(), &a);
    // Going back from the first stop wraps to the last, so the unreachable controls are passed in
    // this direction too.
    f->UserKey(vb::vbKeyTab, vb::vbShiftMask);
    EXPECT_EQ(f->ActiveControl(), &b);
    // With the frame enabled again the stops are a, inDisabled, b. The first Tab wraps from b to a
    // and the second reaches the inner box, which shows that the container's state is looked up at
    // each key and not stored.
    frame.SetEnabled(true);
    f->UserKey(vb::vbKeyTab);
    f->UserKey(vb::vbKeyTab);
    EXPECT_EQ(f->ActiveControl()->Name(), "inDisabled");
}

TEST_F(Controls, TabIsNotTypedAndRaisesNoKeyEvents) {
    auto f = vb::NewForm<Form>("frmTab");
    // With KeyPreview the form sees keys before its controls do, so a Tab raised as an ordinary
    // key would be counted here.
    f->Set("KeyPreview", true);
    Control& a = f->Add(ControlKind::TextBox, "a");
    f->Add(ControlKind::TextBox, "b");
    int keys = 0;
    f->KeyDown.Connect([&](int16_t&, int16_t&) { ++keys; });
    a.KeyPress.Connect([&](int16_t&) { ++keys; });
    f->Show();
    // Known text, so that a typed tab character or a replaced selection would show.
    a.SetText("x");
    f->UserKey(vb::vbKeyTab);
    EXPECT_EQ(a.Text(), "x");
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(f->ActiveControl()->Name(), "b");
}

TEST_F(Controls, SendKeysQueuesForTheFormActiveWhenTheLoopRuns) {
    auto f = vb::NewForm<Form>("frmKeys");
    Control& a = f->Add(ControlKind::TextBox, "a");
    Control& b = f->Add(ControlKind::TextBox, "b");
    a.SetText("");
    b.SetText("");
    // Queued before the form is shown, as a dialog does before it shows itself.
    vb::SendKeys("{Tab}xy");
    // SendKeys only queues: without a running message loop nothing has been typed yet.
    EXPECT_EQ(b.Text(), "");
    std::string whenShown;
    // The script runs while the modal form is up. Hide ends the modal Show below, which would
    // otherwise keep waiting.
    user.OnForm("frmKeys", [&](Form& form) {
        whenShown = form.ActiveControl() ? form.ActiveControl()->Name() : "";
        bx::DoEvents();
        form.Hide();
    });
    f->Show(vb::vbModal);
    EXPECT_EQ(whenShown, "b");  // the Tab had run before the user looked
    // The queued keys went in order: Tab moved the focus from a to b, and then x and y were typed
    // there.
    EXPECT_EQ(b.Text(), "xy");
    EXPECT_EQ(a.Text(), "");
    // Malformed text is refused at the call, before any key is played: first a brace that is not
    // closed, then a key name that does not exist.
    EXPECT_EQ(ErrorOf([] { vb::SendKeys("{Tab"); }), com::errInvalidProcedureCall);
    EXPECT_EQ(ErrorOf([] { vb::SendKeys("{NOSUCHKEY}"); }), com::errInvalidProcedureCall);
}

// ---- list view ---------------------------------------------------------------

TEST_F(Controls, ListViewEntriesKeysAndErrors) {
    auto f = vb::NewForm<Form>("frmList");
    auto& lv = static_cast<vb::ListView&>(f->Add(ControlKind::ListView, "lv"));
    auto items = lv.ListItemsOf();
    items.Add({}, "K1", "one");
    items.Add({}, "K2", "two");
    // Inserting at position 1 moves the others up, so the entry with key K2 goes from position 2
    // to 3.
    items.Add(int32_t{1}, "K0", "zero");
    EXPECT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Item(int32_t{1})->Text(), "zero");
    // Keys are found without regard to case, and for the same reason "k1" counts as a duplicate of
    // "K1" below.
    EXPECT_EQ(items.Item("k2")->Index(), 3);
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t error;
    };
    // Positions run from 1 to 3 here. An insert at 5 would leave a gap after the third entry, so
    // it is refused as well.
    const Case cases[] = {
        {"duplicate key in another case", [&] { items.Add({}, "k1", "again"); }, vb::errLvKeyNotUnique},
        {"position 0", [&] { (void)items.Item(int32_t{0}); }, vb::errLvIndexOutOfBounds},
        {"position past the end", [&] { (void)items.Item(int32_t{4}); }, vb::errLvIndexOutOfBounds},
        {"unknown key", [&] { (void)items.Item("K9"); }, vb::errLvKeyNotFound},
        {"insert past the end", [&] { items.Add(int32_t{5}, "K5", "five"); }, vb::errLvIndexOutOfBounds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(c.call), c.error);
    }
    // A refused Add must leave the list as it was.
    EXPECT_EQ(items.Count(), 3);
    // The caller's pointer keeps the entry alive after Clear; its index then reads 0, which is no
    // valid position, because it belongs to no list.
    auto kept = items.Item(int32_t{2});
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(kept->Index(), 0);
}

TEST_F(Controls, ListViewSelectionAndTheUsersChoice) {
    auto f = vb::NewForm<Form>("frmList");
    auto& lv = static_cast<vb::ListView&>(f->Add(ControlKind::ListView, "lv"));
    auto items = lv.ListItemsOf();
    for (int i = 1; i <= 3; ++i) items.Add({}, "K" + std::to_string(i), "entry " + std::to_string(i));
    EXPECT_EQ(lv.SelectedItem(), nullptr);
    items.Item(int32_t{1})->SetSelected(true);
    // Selecting the third entry takes the selection from the first: only one is selected at a
    // time.
    items.Item(int32_t{3})->SetSelected(true);
    ASSERT_NE(lv.SelectedItem(), nullptr);
    EXPECT_EQ(lv.SelectedItem()->Key(), "K3");
    EXPECT_FALSE(items.Item(int32_t{1})->Selected());
    std::string clicked;
    lv.ItemClick.Connect([&](std::shared_ptr<vb::ListItem>& it) { clicked = it->Text(); });
    // The user's choice both moves the selection and raises ItemClick with the chosen entry.
    lv.UserChoose(2);
    EXPECT_EQ(clicked, "entry 2");
    EXPECT_EQ(lv.SelectedItem()->Index(), 2);
    // A disabled list ignores the user, so the selection stays on entry 2.
    lv.SetEnabled(false);
    lv.UserChoose(1);
    EXPECT_EQ(lv.SelectedItem()->Index(), 2);
}

TEST_F(Controls, ListViewColumnWidthsFromItsWindow) {
    auto f = vb::NewForm<Form>("frmList");
    auto& lv = static_cast<vb::ListView&>(f->Add(ControlKind::ListView, "lv"));
    lv.SetWidth(3000);
    auto cols = lv.ColumnHeadersOf();
    // An empty heading, so the width of the first column can only come from its entry text.
    cols.Add({}, {}, "");
    cols.Add({}, {}, "Second");
    lv.ListItemsOf().Add({}, "K1", "a rather long entry text");
    HWND h = lv.hWnd();
    ASSERT_NE(h, 0u);
    // TextWidthTwips answers in twips while the list view message works in pixels, hence the
    // division.
    const int32_t entryPx = vb::TextWidthTwips("a rather long entry text", lv.Font()) / vb::kTwipsPerPixel;
    EXPECT_TRUE(SendMessageA(h, vb::LVM_SETCOLUMNWIDTH, 0, vb::LVSCW_AUTOSIZE_USEHEADER));
    // The autosized width is the text plus 12 pixels of padding, turned back into twips.
    EXPECT_EQ(cols.Item(int32_t{1})->Width(), (entryPx + 12) * vb::kTwipsPerPixel);
    // The last column fills what is left of the inner width.
    EXPECT_TRUE(SendMessageA(h, vb::LVM_SETCOLUMNWIDTH, 1, vb::LVSCW_AUTOSIZE_USEHEADER));
    // At 15 twips per pixel the control is 200 pixels wide. Less 4 pixels that are not inner
    // width, and less the first column, the rest goes to the second.
    EXPECT_EQ(cols.Item(int32_t{2})->Width(), (vb::ToPixels(3000) - 4 - (entryPx + 12)) * vb::kTwipsPerPixel);
    // The message counts columns from 0 while the collection counts from 1, so column 2 would be a
    // third one and is refused.
    EXPECT_FALSE(SendMessageA(h, vb::LVM_SETCOLUMNWIDTH, 2, vb::LVSCW_AUTOSIZE_USEHEADER));
    // A plain width is in pixels: 40 pixels at 15 twips each read back as 600.
    EXPECT_TRUE(SendMessageA(h, vb::LVM_SETCOLUMNWIDTH, 0, 40));
    EXPECT_EQ(cols.Item(int32_t{1})->Width(), 600);
    EXPECT_EQ(ErrorOf([&] { cols.Item(int32_t{1})->SetWidth(-1); }), vb::errInvalidPropertyValue);
}

// ---- up-down -------------------------------------------------------------------

TEST_F(Controls, UpDownHoldsItsTextBoxAndRaisesArrowClicksOnlyWhileUsable) {
    auto f = vb::NewForm<Form>("frmSpin");
    auto& ud = static_cast<vb::UpDown&>(f->Add(ControlKind::UpDown, "udG"));
    // The up-down control is passed as the container, so it can hold other controls as a frame
    // does.
    Control& txt = f->Add(ControlKind::TextBox, "txtG", &ud);
    EXPECT_EQ(txt.Container(), &ud);
    EXPECT_DOUBLE_EQ(ud.Get("Version").ToDouble(), 6.1);
    EXPECT_EQ(ErrorOf([&] { ud.Set("Version", 7.0); }), vb::errPropertyReadOnly);
    std::vector<std::string> log;
    ud.UpClick.Connect([&] { log.push_back("up"); });
    ud.DownClick.Connect([&] { log.push_back("down"); });
    ud.UserClickUp();
    ud.UserClickDown();
    // Of the four clicks only the first two may be logged: the third meets a disabled control, and
    // the fourth an enabled control on a disabled form.
    ud.SetEnabled(false);
    ud.UserClickUp();
    ud.SetEnabled(true);
    f->SetEnabled(false);
    ud.UserClickDown();
    EXPECT_EQ(log, (std::vector<std::string>{"up", "down"}));
    ud.Refresh();
    EXPECT_EQ(ud.Repaints(), 1);
    EXPECT_EQ(ud.TypeName(), "UpDown");
}

// ---- trackbar --------------------------------------------------------------------

TEST_F(Controls, TrackbarKeepsRangeAndPositionAndNotifiesItsParent) {
    // The first field is the size of the structure in bytes. The call checks it, so the same
    // request with 4 fails.
    INITCOMMONCONTROLSEX icc{8, ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    INITCOMMONCONTROLSEX wrong{4, ICC_BAR_CLASSES};
    EXPECT_FALSE(InitCommonControlsEx(&wrong));
    std::vector<std::pair<UINT, WPARAM>> heard;
    // The parent records the scroll messages, which is how a trackbar reports to its owner, and
    // passes every message on to the default handling.
    HWND parent = bx::CreateWindowWithProc(0, "Host", "", WS_POPUP, 0, 0, 100, 40, 0,
                                           [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                               if (m == WM_HSCROLL || m == WM_VSCROLL) heard.emplace_back(m, w);
                                               return DefWindowProcA(h, m, w, l);
                                           });
    HWND tb = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, 0, 0, 0, 0, parent, 0, 0,
                              nullptr);
    ASSERT_NE(tb, 0u);
    SendMessageA(tb, TBM_SETTICFREQ, 10, 0);
    // The range is packed into one value: the low word is the minimum 0 and the high word 0x64 is
    // the maximum 100.
    SendMessageA(tb, TBM_SETRANGE, TRUE, 0x00640000);
    EXPECT_EQ(SendMessageA(tb, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageA(tb, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessageA(tb, TBM_BX_GETTICFREQ, 0, 0), 10);
    SendMessageA(tb, TBM_SETPOS, TRUE, 250);
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 100);  // kept in the range
    // The range becomes -1 to 100 and then -1 to 0, so the thumb at 100 is pulled back to 0.
    SendMessageA(tb, TBM_SETRANGEMIN, TRUE, -1);
    SendMessageA(tb, TBM_SETRANGEMAX, TRUE, 0);
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 0);
    EXPECT_TRUE(heard.empty());  // code moves the thumb silently

    SendMessageA(tb, TBM_SETRANGE, TRUE, 0x00640000);
    ASSERT_TRUE(bx::UserDragTrackbar(tb, 42));
    // A drag sends more than one message: tracking first, with the new position in the high word,
    // and the end of tracking last.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].first, WM_HSCROLL);
    EXPECT_EQ(heard[0].second & 0xFFFF, TB_THUMBTRACK);
    EXPECT_EQ(heard[0].second >> 16, 42u);
    EXPECT_EQ(heard[2].second & 0xFFFF, TB_ENDTRACK);
    heard.clear();
    ASSERT_TRUE(bx::UserStepTrackbar(tb, TB_PAGEDOWN));
    // No page size was set, so a page is a fifth of the range: 42 plus 20 is 62.
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 62);
    ASSERT_TRUE(bx::UserStepTrackbar(tb, TB_BOTTOM));
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 100);
    EnableWindow(tb, FALSE);
    heard.clear();
    // On a disabled trackbar the drag reports false and the parent hears nothing.
    EXPECT_FALSE(bx::UserDragTrackbar(tb, 5));
    EXPECT_TRUE(heard.empty());
    // The parent window is no trackbar, so there is nothing to drag.
    EXPECT_FALSE(bx::UserDragTrackbar(parent, 5));

    // A vertical trackbar reports with WM_VSCROLL instead. The list of heard messages is still
    // empty here, so its first entry comes from this window.
    HWND vert = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | TBS_VERT, 0, 0, 0, 0, parent, 0, 0, nullptr);
    bx::UserDragTrackbar(vert, 3);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].first, WM_VSCROLL);
    // Destroying the parent destroys both trackbars too. It has to happen before the test ends,
    // because the window procedure holds a reference to a local.
    DestroyWindow(parent);
}

// A trackbar steps on the keys a trackbar takes, telling its parent each
// step and its end; a disabled one stays.
TEST_F(Controls, TrackbarStepsWithTheDesktopsKeys) {
    INITCOMMONCONTROLSEX icc{8, ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    std::vector<WPARAM> heard;
    HWND parent = bx::CreateWindowWithProc(0, "Host", "", WS_POPUP, 0, 0, 100, 40, 0,
                                           [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                               if (m == WM_HSCROLL) heard.push_back(w);
                                               return DefWindowProcA(h, m, w, l);
                                           });
    HWND tb = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, 0, 0, nullptr);
    ASSERT_NE(tb, 0u);
    SendMessageA(tb, TBM_SETRANGE, TRUE, 0x00640000);
    // Line and page sizes differ from each other and from the defaults, so each key's step can be
    // told apart: 50 goes to 52 by a line and to 75 by a page.
    SendMessageA(tb, TBM_SETLINESIZE, 0, 2);
    SendMessageA(tb, TBM_SETPAGESIZE, 0, 25);
    struct Case {
        int16_t key;
        int32_t from, to;
        WORD code;
    };
    // Right and Down raise the position, Left and Up lower it. Page Up from 10 would give -15 and
    // stops at the minimum 0.
    const Case cases[] = {{vb::vbKeyRight, 50, 52, TB_LINEDOWN}, {vb::vbKeyDown, 50, 52, TB_LINEDOWN},
                          {vb::vbKeyLeft, 50, 48, TB_LINEUP},    {vb::vbKeyUp, 50, 48, TB_LINEUP},
                          {vb::vbKeyPageDown, 50, 75, TB_PAGEDOWN}, {vb::vbKeyPageUp, 50, 25, TB_PAGEUP},
                          {vb::vbKeyPageUp, 10, 0, TB_PAGEUP},   {vb::vbKeyHome, 50, 0, TB_TOP},
                          {vb::vbKeyEnd, 50, 100, TB_BOTTOM}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        SendMessageA(tb, TBM_SETPOS, TRUE, k.from);
        // Cleared after the thumb has been placed, so that only the key's own messages are
        // counted.
        heard.clear();
        SendMessageA(tb, WM_KEYDOWN, static_cast<WPARAM>(k.key), 0);
        EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), k.to);
        // Each key gives exactly two messages: the step with the new position in its high word,
        // then the end of tracking.
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0] & 0xFFFF, k.code);
        EXPECT_EQ(static_cast<int32_t>(heard[0] >> 16), k.to);
        EXPECT_EQ(heard[1] & 0xFFFF, TB_ENDTRACK);
    }
    SendMessageA(tb, TBM_SETPOS, TRUE, 50);
    heard.clear();
    // Sent while the trackbar is still enabled, so it is the key that is ignored here and not the
    // state of the window.
    SendMessageA(tb, WM_KEYDOWN, 'A', 0);  // no key of a trackbar
    EnableWindow(tb, FALSE);
    SendMessageA(tb, WM_KEYDOWN, static_cast<WPARAM>(vb::vbKeyEnd), 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 50);
    DestroyWindow(parent);
}

// ---- user controls -----------------------------------------------------------------

struct Gauge : vb::UserControl {
    // The inner button is added by the constructor, so it is there before any property is read.
    Gauge(const std::string& name, Form* form) : vb::UserControl("Gauge", name, form) {
        AddInner(ControlKind::CommandButton, "cmdInner");
    }
    // Records the order in which the host calls the life cycle methods.
    std::vector<std::string> log;
    int32_t level = 5;
    // Stores the value before telling the host, so a listener that reads level already sees the
    // new one.
    void SetLevel(int32_t v) {
        level = v;
        PropertyChanged("Level");
    }
    void UserControl_InitProperties() override { log.push_back("init"); }
    void UserControl_ReadProperties(const vb::PropertyBag& bag) override {
        level = bag.ReadProperty("Level", int32_t{5}).ToLong();
        log.push_back("read");
    }
    // Names the same default, 5, as the reading side, so both agree on what a missing level means.
    void UserControl_WriteProperties(vb::PropertyBag& bag) override { bag.WriteProperty("Level", level, int32_t{5}); }
    void UserControl_Resize() override { log.push_back("resize " + std::to_string(Width())); }
    void UserControl_Terminate() override {
        // Only tests that follow the end of a control set the pointer; for the others it stays
        // null and nothing is written.
        if (terminated) *terminated += Name() + " ";
    }
    // Not owned. The string must outlive the control, since it is written to while the control is
    // being terminated.
    std::string* terminated = nullptr;
};

// Ties the ProgID to a function that builds the control, so that AddObject can create a Gauge from
// its name alone.
vb::ControlClassRegistrar g_gauge("Test.Gauge", [](const std::string& name, Form* form) {
    return std::unique_ptr<vb::UserControl>(std::make_unique<Gauge>(name, form));
});

TEST_F(Controls, UserControlPlacedByProgIdRunsItsLifeCycle) {
    auto f = vb::NewForm<Form>("frmHost");
    EXPECT_EQ(ErrorOf([&] { f->AddObject("Test.NoSuchControl", "x"); }), com::errCantCreateObject);
    auto& fresh = static_cast<Gauge&>(f->AddObject("test.gauge", "gFresh"));
    // The ProgID is found without regard to case. With no property bag the control gets
    // InitProperties and then a resize to its starting width.
    EXPECT_EQ(fresh.log, (std::vector<std::string>{"init", "resize 1215"}));
    EXPECT_EQ(fresh.TypeName(), "Gauge");
    EXPECT_TRUE(fresh.AmbientUserMode());
    fresh.SetWidth(2000);
    EXPECT_EQ(fresh.log.back(), "resize 2000");

    vb::PropertyBag bag;
    // Written as "level" and read as "Level": names in the bag ignore case. 9 differs from the
    // default 5, so the check below proves the bag was used.
    bag.WriteProperty("level", int32_t{9}, int32_t{5});
    auto& loaded = static_cast<Gauge&>(f->AddObject("Test.Gauge", "gLoaded", nullptr, -1, &bag));
    // A control placed with a bag reads its properties instead of initializing them.
    EXPECT_EQ(loaded.log.front(), "read");
    EXPECT_EQ(loaded.level, 9);

    std::vector<std::string> told;
    loaded.OnPropertyChanged = [&](const std::string& n) { told.push_back(n); };
    loaded.SetLevel(3);
    EXPECT_EQ(told, std::vector<std::string>{"Level"});
    vb::PropertyBag saved;
    loaded.Save(saved);
    EXPECT_EQ(saved.ReadProperty("LEVEL").ToLong(), 3);

    // Inner controls stay out of the form's controls.
    for (Control* c : f->Controls()) EXPECT_NE(c->Name(), "cmdInner");
    // The inner button is reached through its user control, which is also its container.
    EXPECT_EQ(loaded.Inner("cmdinner").Container(), &loaded);
    f->SetUserMode(false);
    EXPECT_FALSE(loaded.AmbientUserMode());
}

TEST_F(Controls, UserControlArrayMembersLoadAtRunTimeAndTerminate) {
    // Declared outside the block so that it is still alive when the form goes and the remaining
    // control writes to it.
    std::string terminated;
    {
        auto f = vb::NewForm<Form>("frmHost");
        vb::PropertyBag bag;
        bag.WriteProperty("Level", int32_t{7}, int32_t{5});
        // Index 0 makes g a control array, which LoadControl needs in order to add member 1.
        auto& first = static_cast<Gauge&>(f->AddObject("Test.Gauge", "g", nullptr, 0, &bag));
        first.terminated = &terminated;
        // Changed after placing, so the new member's width shows that it copies the first one's
        // present state and not the placed size.
        first.SetWidth(900);
        auto& second = static_cast<Gauge&>(f->LoadControl("g", 1));
        second.terminated = &terminated;
        EXPECT_EQ(second.level, 7);
        EXPECT_EQ(second.Width(), 900);
        // A member loaded at run time starts hidden, although the one it copies is visible.
        EXPECT_FALSE(second.Visible());
        EXPECT_EQ(second.ProgID(), "Test.Gauge");
        f->UnloadControl("g", 1);
        // Unloading terminates the second member at once; the first follows when the form goes at
        // the end of the block.
        EXPECT_EQ(terminated, "g ");
    }
    EXPECT_EQ(terminated, "g g ");
}

// A user control holding a trackbar window, as a slider does: while it has
// the focus the trackbar takes the keys, after the form's KeyDown (which
// may swallow one); a disabled trackbar stays.
struct Slide : vb::UserControl {
    Slide(const std::string& name, Form* form) : vb::UserControl("Slide", name, form) {}
    // Stays 0 until Make has run.
    HWND bar = 0;
    // The trackbar is a child of the user control's own window, so its scroll messages arrive
    // there. It starts at 50 in a range of 0 to 100.
    void Make() {
        INITCOMMONCONTROLSEX icc{8, ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        bar = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hWnd(), 0, 0, nullptr);
        SendMessageA(bar, TBM_SETRANGE, TRUE, 0x00640000);
        SendMessageA(bar, TBM_SETPOS, TRUE, 50);
    }
    int32_t Pos() const { return static_cast<int32_t>(SendMessageA(bar, TBM_GETPOS, 0, 0)); }
};

TEST_F(Controls, FocusedControlHoldingATrackbarStepsItWithTheKeys) {
    auto f = vb::NewForm<Form>("frmSlide");
    f->Set("KeyPreview", true);
    Control& first = f->Add(ControlKind::TextBox, "txtFirst");
    auto& slide = f->AddUserControl(std::make_unique<Slide>("sldOne", f.get()));
    f->Load();
    slide.Make();
    ASSERT_NE(slide.bar, 0u);
    std::vector<WORD> codes;
    // Takes over the user control's window procedure to listen to its trackbar. Only the low word,
    // the kind of step, is kept.
    SetWindowLongA(slide.hWnd(), GWL_WNDPROC, bx::WndProcToLong([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       if (m == WM_HSCROLL) codes.push_back(static_cast<WORD>(w & 0xFFFF));
                       return DefWindowProcA(h, m, w, l);
                   }));
    // Setting the key to 0 swallows it. The form gets the chance because KeyPreview lets it see
    // the key before the focused control.
    f->KeyDown.Connect([](int16_t& key, int16_t&) {
        if (key == vb::vbKeyPageDown) key = 0;  // the form's own
    });
    f->Show();
    first.SetFocus();
    f->UserKey(vb::vbKeyHome);  // the text box's own key
    EXPECT_EQ(slide.Pos(), 50);
    f->UserKey(vb::vbKeyTab);
    ASSERT_EQ(f->ActiveControl(), &slide);
    // No line size was set, so each key moves the thumb by 1, from 50 to 52.
    f->UserKey(vb::vbKeyRight);
    f->UserKey(vb::vbKeyRight);
    EXPECT_EQ(slide.Pos(), 52);
    // The default page is 20, a fifth of the range: 52 goes to 32.
    f->UserKey(vb::vbKeyPageUp);
    EXPECT_EQ(slide.Pos(), 32);
    // Swallowed by the form's handler, so the trackbar never sees it.
    f->UserKey(vb::vbKeyPageDown);
    EXPECT_EQ(slide.Pos(), 32);
    f->UserKey(vb::vbKeyEnd, vb::vbAltMask);  // Alt with a key is the menu's
    EXPECT_EQ(slide.Pos(), 32);
    f->UserKey(vb::vbKeyEnd);
    EXPECT_EQ(slide.Pos(), 100);
    // Four steps, each followed by its end. The swallowed Page Down and Alt+End have left no
    // trace.
    EXPECT_EQ(codes, (std::vector<WORD>{TB_LINEDOWN, TB_ENDTRACK, TB_LINEDOWN, TB_ENDTRACK, TB_PAGEUP, TB_ENDTRACK,
                                        TB_BOTTOM, TB_ENDTRACK}));
    // The user control itself stays enabled and keeps the focus; only the window inside it refuses
    // the key.
    EnableWindow(slide.bar, FALSE);
    f->UserKey(vb::vbKeyHome);
    EXPECT_EQ(slide.Pos(), 100);
}

// ---- the imaging control on a form -----------------------------------------------------

TEST_F(Controls, ImagingControlFitsItsBitmapIntoItsArea) {
    auto f = vb::NewForm<Form>("frmView");
    auto& img = static_cast<vb::ImagingControl&>(f->AddObject("LEADLib.LEAD", "leadRaw"));
    img.Move(0, 0, 3000, 1500);  // 200 x 100 pixels
    bx::lead::Bitmap bmp;
    bmp.width = 400;
    bmp.height = 100;
    bmp.bits = 8;
    // One sample for each pixel; their values play no part, since only the size matters to the
    // fit.
    bmp.samples.assign(400 * 100, 0);
    img.Lead().SetImage(bmp);
    img.SetProperty(bx::lead::dispid::PaintSizeMode, int16_t{vb::leadFitSizeMode});
    // The smaller ratio decides: 200/400 is 0.5 and 100/100 is 1, so the zoom is 50 percent. The
    // picture is then 200 x 50 and sits (100 - 50) / 2 = 25 pixels from the top.
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::PaintZoomFactor).ToDouble(), 50.0);
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::DstTop).ToDouble(), 25.0);
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::DstWidth).ToDouble(), 200.0);
    img.SetHeight(3000);  // 200 x 200: the width still limits
    // The zoom is still 50 percent, so the top margin grows to (200 - 50) / 2 = 75.
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::DstTop).ToDouble(), 75.0);
    img.SetWidth(12000);  // 800 x 200: now the height limits
    // Here 800/400 and 200/100 both give 2, so the picture fills the whole area and no margin is
    // left.
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::PaintZoomFactor).ToDouble(), 200.0);
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::DstLeft).ToDouble(), 0.0);
    // Outside the fit mode the zoom stays what was written.
    img.SetProperty(bx::lead::dispid::PaintSizeMode, int16_t{4});
    // 120 is none of the zooms the fit produced, so a resize that still recalculated it would
    // show.
    img.SetProperty(bx::lead::dispid::PaintZoomFactor, 120.0);
    img.SetWidth(3000);
    EXPECT_DOUBLE_EQ(img.GetProperty(bx::lead::dispid::PaintZoomFactor).ToDouble(), 120.0);
}

}  // namespace
