/*
 * Exercises UIHelper in its two roles, giving dialogs the system font and showing balloon
 * messages, together with the tray form frmSysTray behind the balloons. The reported Windows
 * version steers both: it selects the font and the kind of tray record. Tray icons live in a list
 * kept by the platform layer, which the tests inspect in place of a real taskbar. Shell notices
 * are queued, so bx::DoEvents has to run before their effects can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/com/classes.h"
#include "platform/com/collection.h"
#include "platform/forms/form.h"
#include "platform/win32/message.h"
#include "platform/win32/osversion.h"
#include "platform/win32/shellnotify.h"
#include "reg/desktop/UIHelper.h"
#include "reg/desktop/frmSysTray.h"

using namespace BXreg;

namespace {

// Reports a version for the tests that depend on it. The build number is only a filler, as the
// checks here turn on platform, major and minor version.
void ReportMajor(DWORD major, DWORD minor = 0, DWORD platform = VER_PLATFORM_WIN32_NT) {
    OSVERSIONINFOEXA v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = 1000;
    bx::SetReportedVersion(v);
}

class UIHelperTest : public ::testing::Test {
protected:
    // The icon list is shared by the tests, and several expect exactly one icon or none, so an
    // icon left behind would upset the next test.
    void TearDown() override {
        bx::ResetReportedVersion();
        bx::ClearTrayIcons();
    }
};

// A form with one control of each kind the font rules tell apart.
std::shared_ptr<vb::Form> SampleForm() {
    auto f = vb::NewForm<vb::Form>("frmSample");
    f->Add(vb::ControlKind::Label, "lbl");
    f->Add(vb::ControlKind::CommandButton, "cmd");
    f->Add(vb::ControlKind::OptionButton, "opt");
    f->Add(vb::ControlKind::Frame, "fra");
    f->Add(vb::ControlKind::TextBox, "txt");
    f->Add(vb::ControlKind::TextBox, "txtSymbol").Font().Name = "Wingdings";
    f->Add(vb::ControlKind::CheckBox, "chk");
    f->Add(vb::ControlKind::PictureBox, "pic");
    // Timer, menu and line are there so that the walk over the controls also meets kinds the font
    // checks don't cover.
    f->Add(vb::ControlKind::Timer, "tmr");
    f->Add(vb::ControlKind::Menu, "mnu");
    f->Add(vb::ControlKind::Line, "lin");
    return f;
}

// Checks face and size together. The trace adds the control's name, since one loop sends many
// controls through here.
void ExpectFont(const vb::Control& c, const std::string& name, double size) {
    SCOPED_TRACE(c.Name());
    EXPECT_EQ(c.Font().Name, name);
    EXPECT_DOUBLE_EQ(c.Font().Size, size);
}

}  // namespace

// From major version 6 on the dialog font is Segoe UI 9, below it MS Shell Dlg 2 at 8. Version 10
// is included to show that the rule is a lower bound and no match on 6.
TEST_F(UIHelperTest, DialogFontFollowsTheMajorVersion) {
    struct Case {
        DWORD major;
        const char* face;
        double size;
    };
    for (const Case& c : {Case{6, "Segoe UI", 9}, Case{10, "Segoe UI", 9}, Case{5, "MS Shell Dlg 2", 8},
                          Case{4, "MS Shell Dlg 2", 8}}) {
        SCOPED_TRACE(c.major);
        // Comes before the helper is built and used, so that the font choice sees this version.
        ReportMajor(c.major);
        auto form = SampleForm();
        com::Variant v(form);
        UIHelper helper;
        helper.SetOSDlgFont(v);
        EXPECT_EQ(v.AsObject().get(), form.get());  // the form object itself is not replaced
        ExpectFont(*form, c.face, c.size);
        for (const char* n : {"lbl", "cmd", "opt", "fra", "txt", "chk"}) ExpectFont(form->Ctl(n), c.face, c.size);
        // A symbol font keeps its face and takes only the size.
        ExpectFont(form->Ctl("txtSymbol"), "Wingdings", c.size);
        // Picture boxes keep their font.
        ExpectFont(form->Ctl("pic"), "MS Sans Serif", 8);
    }
}

// Given a collection, the helper formats the controls inside it and nothing around them. No
// version is reported, so the default major version 6 leads to Segoe UI 9.
TEST_F(UIHelperTest, CollectionOfControlsIsFormattedAndASingleControlIsLeftAlone) {
    auto form = SampleForm();
    auto list = std::make_shared<com::Collection>();
    vb::Control& label = form->Ctl("lbl");
    // This pointer shares ownership of the form but points at the label. The label is part of the
    // form, so it stays valid as long as the collection holds the entry.
    list->Add(com::Variant(std::shared_ptr<com::Object>(form, &label)));
    // An entry that is no control must be passed over without an error.
    list->Add(com::Variant("not a control"));
    com::Variant v(list);
    UIHelper helper;
    helper.SetOSDlgFont(v);
    ExpectFont(label, "Segoe UI", 9);
    ExpectFont(form->Ctl("cmd"), "MS Sans Serif", 8);
    ExpectFont(*form, "MS Sans Serif", 8);

    // A control handed over directly, outside a collection, keeps its font.
    com::Variant single(std::shared_ptr<com::Object>(form, &form->Ctl("cmd")));
    helper.SetOSDlgFont(single);
    ExpectFont(form->Ctl("cmd"), "MS Sans Serif", 8);
    com::Variant text("x");
    helper.SetOSDlgFont(text);  // no object: nothing, no error
}

// Follows one balloon from the call to its removal: the window is created hidden, the icon is
// registered, the shown notice arrives, and the user's click clears everything away.
TEST_F(UIHelperTest, BalloonIsShownAndItsClickTakesTheIconAway) {
    auto helper = com::CreateObjectAs<UIHelper>("BXreg.UIHelper");
    helper->ShowBalloonMessage("Images were saved.", "Brixola", NIIF_INFO, 0, 5000);
    frmSysTray* tray = helper->TrayWindow();
    ASSERT_NE(tray, nullptr);
    // Copied now because the click destroys the form. After that the handle is still usable for
    // asking whether the window and its icon are gone, but the tray pointer isn't.
    const HWND trayWnd = tray->hWnd();
    EXPECT_TRUE(tray->WideMode());
    EXPECT_TRUE(tray->Version5Shell());
    EXPECT_FALSE(IsWindowVisible(trayWnd));

    auto icon = bx::FindTrayIcon(trayWnd, frmSysTray::kOwnIcon);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->wide);
    EXPECT_EQ(icon->version, 3u);
    EXPECT_EQ(icon->callbackMessage, 512u);
    EXPECT_EQ(icon->hIcon, frmSysTray::kOwnIcon);
    EXPECT_EQ(icon->tip, "Brixola");
    EXPECT_EQ(icon->balloonText, "Images were saved.");
    EXPECT_EQ(icon->balloonTitle, "Brixola");
    EXPECT_EQ(icon->balloonFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(icon->balloonTimeout, 5000u);
    EXPECT_EQ(tray->Ctl("mnuSysTray", 0).Caption(), "&Close");
    EXPECT_EQ(tray->Ctl("mnuSysTray", 0).Tag(), "close");

    // Connecting after ShowBalloonMessage is early enough, because the shell's notice is still
    // waiting in the queue.
    int shown = 0, clicked = 0;
    tray->BalloonShow.Connect([&] { ++shown; });
    tray->BalloonClicked.Connect([&] { ++clicked; });
    bx::DoEvents();  // the shell's "balloon shown"
    EXPECT_EQ(shown, 1);
    // Being shown changes nothing about the window's life; only the click further down ends it.
    EXPECT_NE(helper->TrayWindow(), nullptr);

    // This only queues the notice. The form handles it and the helper lets go of its window during
    // the DoEvents that follows.
    ASSERT_TRUE(bx::TrayNotify(trayWnd, frmSysTray::kOwnIcon, NIN_BALLOONUSERCLICK));
    bx::DoEvents();
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(helper->TrayWindow(), nullptr);
    EXPECT_FALSE(bx::FindTrayIcon(trayWnd, frmSysTray::kOwnIcon));
    EXPECT_FALSE(IsWindow(trayWnd));
}

// A helper has one balloon at a time: the second call removes the first icon and uses a new
// window. A timeout then has the same effect as a click.
TEST_F(UIHelperTest, TimeOutAndSecondBalloonRemoveTheEarlierIcon) {
    UIHelper helper;
    helper.ShowBalloonMessage("one", "first", NIIF_WARNING);
    const HWND first = helper.TrayWindow()->hWnd();
    helper.ShowBalloonMessage("two", "second", NIIF_ERROR);
    const HWND second = helper.TrayWindow()->hWnd();
    EXPECT_NE(first, second);
    auto icons = bx::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hWnd, second);
    EXPECT_EQ(icons[0].balloonTitle, "second");
    // The call names no timeout, so this is the default of 10000.
    EXPECT_EQ(icons[0].balloonTimeout, 10000u);

    ASSERT_TRUE(bx::TrayNotify(second, frmSysTray::kOwnIcon, NIN_BALLOONTIMEOUT));
    bx::DoEvents();
    EXPECT_EQ(helper.TrayWindow(), nullptr);
    EXPECT_TRUE(bx::TrayIcons().empty());
}

// Each text is cut to its field less the terminator: 300 characters become 255, and the 200 of the
// title become 63 as balloon title but 127 as tip.
TEST_F(UIHelperTest, WideTextsAreCutAndTheIconGoesWithTheHelper) {
    const std::string longText(300, 'm');
    const std::string longTitle(200, 't');
    {
        // The scope ends the helper's life while its balloon is still up. The check after it shows
        // that the icon is removed without a click or timeout.
        UIHelper helper;
        helper.ShowBalloonMessage(longText, longTitle, NIIF_NONE);
        auto icons = bx::TrayIcons();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0].balloonText, std::string(255, 'm'));
        EXPECT_EQ(icons[0].balloonTitle, std::string(63, 't'));
        EXPECT_EQ(icons[0].tip, std::string(127, 't'));
    }
    EXPECT_TRUE(bx::TrayIcons().empty());
}

// Without the version 5 shell the message text has nowhere to appear. The call still succeeds and
// leaves an icon whose tip is the title.
TEST_F(UIHelperTest, OlderShellShowsTheIconWithTheTitleAsTipAndNoBalloon) {
    ReportMajor(4);  // NT 4: wide calls, no version-5 shell
    UIHelper helper;
    helper.ShowBalloonMessage("text", "Title", NIIF_INFO);
    ASSERT_NE(helper.TrayWindow(), nullptr);
    EXPECT_FALSE(helper.TrayWindow()->Version5Shell());
    auto icons = bx::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "Title");
    EXPECT_EQ(icons[0].balloonsShown, 0);
    EXPECT_EQ(icons[0].version, 0u);
}

// Windows Me has the newer shell but uses the narrow calls, so the two properties must be
// determined independently of each other.
TEST_F(UIHelperTest, WindowsMeUsesTheNarrowRecordWithBalloons) {
    ReportMajor(4, 90, VER_PLATFORM_WIN32_WINDOWS);
    UIHelper helper;
    helper.ShowBalloonMessage("narrow", "Me", NIIF_INFO);
    frmSysTray* tray = helper.TrayWindow();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->WideMode());
    EXPECT_TRUE(tray->Version5Shell());
    // In contrast to the balloon text, the tip comes back without padding.
    EXPECT_EQ(tray->ToolTip(), "Me");
    EXPECT_EQ(tray->IconHandle(), frmSysTray::kOwnIcon);
    auto icons = bx::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_FALSE(icons[0].wide);
    EXPECT_EQ(icons[0].tip, "Me");
    // The narrow fields are blank-padded to their length.
    EXPECT_EQ(icons[0].balloonText, "narrow" + std::string(250, ' '));
}

// Drives the tray form directly, without UIHelper, so no menu entry exists yet and the first one
// added gets index 0.
TEST_F(UIHelperTest, TrayNotificationsBecomeEventsAndMenuItemsShiftOnRemoval) {
    auto tray = vb::NewForm<frmSysTray>();
    tray->Load();
    std::vector<std::string> seen;
    tray->SysTrayMouseDown.Connect([&](int16_t& b) { seen.push_back("down" + std::to_string(b)); });
    tray->SysTrayMouseUp.Connect([&](int16_t& b) { seen.push_back("up" + std::to_string(b)); });
    tray->SysTrayDoubleClick.Connect([&](int16_t& b) { seen.push_back("dbl" + std::to_string(b)); });
    tray->SysTrayMouseMove.Connect([&] { seen.push_back("move"); });
    tray->BalloonHide.Connect([&] { seen.push_back("hide"); });
    const HWND h = tray->hWnd();
    // 513 to 515 are down, up and double click of the left button, 516 to 518 those of the right
    // one, and 512 is a move. 0x0403 reports a hidden balloon. 999 means nothing to the form, so
    // nine notices give eight events, in the order sent.
    for (UINT code : {513u, 514u, 515u, 516u, 517u, 518u, 512u, 0x0403u, 999u})
        ASSERT_TRUE(bx::TrayNotify(h, frmSysTray::kOwnIcon, code));
    bx::DoEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"down1", "up1", "dbl1", "down2", "up2", "dbl2", "move", "hide"}));

    EXPECT_EQ(tray->AddMenuItem("A", "a"), 0);
    EXPECT_EQ(tray->AddMenuItem("B", "b", true), 1);
    EXPECT_EQ(tray->AddMenuItem("C", "c"), 2);
    EXPECT_EQ(tray->DefaultMenuIndex(), 1);
    // Index 7 is beyond the three entries, and the default goes back to 0 instead of staying at 1.
    tray->SetDefaultMenuIndex(7);
    EXPECT_EQ(tray->DefaultMenuIndex(), 0);
    int32_t clickedIndex = -1;
    std::string clickedKey;
    tray->MenuClick.Connect([&](int32_t& i, std::string& k) {
        clickedIndex = i;
        clickedKey = k;
    });
    tray->Ctl("mnuSysTray", 2).UserClick();
    EXPECT_EQ(clickedIndex, 2);
    EXPECT_EQ(clickedKey, "c");
    // The entries behind the removed one move up together with their keys: "C" goes from index 2
    // to 1, and element 2 ceases to exist.
    tray->RemoveMenuItem(1);
    EXPECT_EQ(tray->Ctl("mnuSysTray", 1).Caption(), "C");
    EXPECT_EQ(tray->Ctl("mnuSysTray", 1).Tag(), "c");
    EXPECT_EQ(tray->Find("mnuSysTray", 2), nullptr);
    tray->RemoveMenuItem(0);
    EXPECT_EQ(tray->Ctl("mnuSysTray", 0).Caption(), "");
    tray->Unload();
    EXPECT_TRUE(bx::TrayIcons().empty());
}
