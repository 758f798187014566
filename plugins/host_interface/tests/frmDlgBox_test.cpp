/*
 * Opens the message dialog through frmDlgBox::ShowDlg, or through clsPlugin::ShowDialog once
 * Install has run, and checks its layout, sounds, modality, translation and error report. Tests
 * find the dialog by name in the list of loaded forms and read its controls, while a scripted user
 * records forms, sounds and message boxes instead of a screen. Time moves only when a test
 * advances the manual clock, and DoEvents must follow for due timers to fire. The hooks on
 * frmDlgBox are static, so the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/host_interface/clsPlugin.h"
#include "plugins/host_interface/frmDlgBox.h"

namespace {

// The open message dialog of this thread, or nullptr.
vb::Form* OpenDialog() {
    for (vb::Form* f : vb::Forms())
        if (f->Name() == "frmDlgBox") return f;
    return nullptr;
}

class FrmDlgBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog creates BXreg's UIHelper by its ProgID, as the program does.
        const std::string lib = bx::testing::ProgramDir() + "/libBXreg.so";
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can be printed, and not at
        // some later call in the middle of a test.
        bxreg_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(bxreg_, nullptr) << dlerror();
        bx::SetClock(&clock_);
    }
    void TearDown() override {
        while (vb::Form* f = OpenDialog()) f->Unload();
        bx::SetClock(nullptr);
        frmDlgBox::TranslateControls = nullptr;
        frmDlgBox::OEMDisplayName = nullptr;
        SetShowDialogHook(nullptr);
    }
    // Returns the clock times of the recorded sounds, not offsets, so a caller that wants offsets
    // subtracts its own start time. Each sound is also checked here for its name and the
    // asynchronous flag.
    std::vector<int64_t> SoundTimes() const {
        std::vector<int64_t> t;
        for (const auto& s : user_.sounds) {
            EXPECT_EQ(s.sound, "SystemExclamation");
            EXPECT_EQ(s.flags & SND_ASYNC, SND_ASYNC);
            t.push_back(s.timeMs);
        }
        return t;
    }

    void* bxreg_ = nullptr;
    bx::ManualClock clock_{1767225600000, 1000000};
    bx::ScriptedUser user_;
    // Must stay declared after user_: it refers to it, and members are destroyed in reverse order,
    // so the scope ends first.
    bx::UserScope scope_{user_};
};

}  // namespace

TEST_F(FrmDlgBoxTest, ShortTextKeepsTheDesignSizeWithTheButtonCentredAtTheBottom) {
    frmDlgBox::ShowDlg("Sensor ready.", "Brixola", 0, false);  // modeless: returns at once
    vb::Form* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Caption(), "Brixola");
    EXPECT_EQ(dlg->Width(), 4596);
    EXPECT_EQ(dlg->Height(), 1836);
    const int32_t W = dlg->ScaleWidth(), H = dlg->ScaleHeight();
    vb::Control& ok = dlg->Ctl("OKButton");
    vb::Control& label = dlg->Ctl("msgLabel");
    // The button is 1215 wide and 375 high, and 120 is the margin on all sides. The label
    // therefore loses two margins, 240, from the client width.
    EXPECT_EQ(ok.Left(), (W - 1215) / 2);
    EXPECT_EQ(ok.Top(), H - 375 - 120);
    EXPECT_EQ(label.Left(), 120);
    EXPECT_EQ(label.Top(), 120);
    EXPECT_EQ(label.Width(), W - 240);
    EXPECT_EQ(label.Caption(), "Sensor ready.");
    EXPECT_EQ(label.Font().Name, "Segoe UI");  // the dialog font came first
    EXPECT_NE(GetWindowLongA(dlg->hWnd(), GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
    ASSERT_EQ(user_.forms.size(), 1u);
    EXPECT_FALSE(user_.forms[0].modal);
    EXPECT_EQ(SoundTimes().size(), 1u);
}

TEST_F(FrmDlgBoxTest, LongTextGrowsTheDialogDownwardsWithEvenMargins) {
    std::string text;
    // Twelve sentences of 54 characters give 648, enough to push the label past the 840 height
    // checked below.
    for (int i = 0; i < 12; ++i) text += "The capture application could not be started in time. ";
    frmDlgBox::ShowDlg(text, "", 0, false);
    vb::Form* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Caption(), "");  // the caption is always the given title
    EXPECT_EQ(dlg->Width(), 4596);  // never narrower
    EXPECT_GT(dlg->Height(), 1836);
    vb::Control& ok = dlg->Ctl("OKButton");
    vb::Control& label = dlg->Ctl("msgLabel");
    const int32_t H = dlg->ScaleHeight();
    EXPECT_GT(label.Height(), 840);
    // The label's growth has to move the button and the lower edge along with it, so the gap above
    // the button and the one below it both stay 120.
    EXPECT_EQ(ok.Top() - (label.Top() + label.Height()), 120);
    EXPECT_EQ(H - (ok.Top() + ok.Height()), 120);
    EXPECT_EQ(ok.Left(), (dlg->ScaleWidth() - ok.Width()) / 2);
}

TEST_F(FrmDlgBoxTest, AnnoyingDialogSoundsAt0_10_40_70SecondsUntilClosed) {
    const int64_t start = bx::MonotonicMs();
    frmDlgBox::ShowDlg("Fatal error: Plugin not initialized.", "Brixola", 0, true);
    vb::Form* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    // The steps end at 5, 10, 40 and 70 seconds. Nothing may sound at 5, which shows that the
    // first wait is 10 seconds and the later ones 30.
    for (int step : {5000, 5000, 30000, 30000}) {
        clock_.Advance(step);
        bx::DoEvents();
    }
    std::vector<int64_t> rel;
    for (int64_t t : SoundTimes()) rel.push_back(t - start);
    EXPECT_EQ(rel, (std::vector<int64_t>{0, 10000, 40000, 70000}));
    EXPECT_EQ(dlg->Ctl("tmrAnnoyance").Get("Interval").ToLong(), 30000);

    // Escape unloads the form, so dlg must not be used after this line.
    dlg->UserKey(vb::vbKeyEscape);
    EXPECT_EQ(OpenDialog(), nullptr);
    // Sixty seconds would cover two more 30-second periods, so an unchanged count of 4 shows that
    // the timer died with the dialog.
    clock_.Advance(60000);
    bx::DoEvents();
    EXPECT_EQ(user_.sounds.size(), 4u);
}

TEST_F(FrmDlgBoxTest, QuietDialogSoundsOnceAndOkCloses) {
    frmDlgBox::ShowDlg("Done.", "x", 0, false);
    // An annoying dialog would have sounded again at 10 and 40 seconds within this time.
    clock_.Advance(45000);
    bx::DoEvents();
    EXPECT_EQ(user_.sounds.size(), 1u);
    vb::Form* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->Ctl("OKButton").UserClick();
    EXPECT_EQ(OpenDialog(), nullptr);
}

TEST_F(FrmDlgBoxTest, OnlyStyleOneIsModal) {
    // The press is queued before the call because a modal ShowDlg does not return until the dialog
    // is closed.
    user_.PressOnForm("frmDlgBox", "OKButton");
    frmDlgBox::ShowDlg("modal", "m", 1, false);
    EXPECT_EQ(OpenDialog(), nullptr);  // returned after the dialog was closed
    frmDlgBox::ShowDlg("two", "m", 2, false);
    ASSERT_EQ(user_.forms.size(), 2u);
    EXPECT_TRUE(user_.forms[0].modal);
    EXPECT_FALSE(user_.forms[1].modal);
    EXPECT_NE(OpenDialog(), nullptr);
}

TEST_F(FrmDlgBoxTest, AmpersandIsShownAndControlsAreTranslatedBeforeTheTitle) {
    std::vector<std::string> tags;
    // The hook writes a caption of its own. The test later finds the given title in its place, so
    // the title must be set after the hook has run.
    frmDlgBox::TranslateControls = [&](vb::Form& f) {
        tags.push_back(f.Tag());
        f.SetCaption("Dialogruta");
        f.Ctl("OKButton").SetCaption(f.Ctl("OKButton").Tag() == "6000" ? "Okej" : "?");
    };
    frmDlgBox::ShowDlg("Save & exit", "Title", 0, false);
    vb::Form* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(tags, std::vector<std::string>{"4000"});
    EXPECT_EQ(dlg->Caption(), "Title");
    EXPECT_EQ(dlg->Ctl("OKButton").Caption(), "Okej");
    // With mnemonics on, the label would take the ampersand as an access key marker and not draw
    // it.
    EXPECT_FALSE(dlg->Ctl("msgLabel").Get("UseMnemonic").ToBool());
    EXPECT_EQ(dlg->Ctl("msgLabel").Caption(), "Save & exit");
}

TEST_F(FrmDlgBoxTest, ShowDialogOfThePluginOpensTheDialog) {
    // Connects the plugin's ShowDialog to this form; TearDown takes the hook out again.
    frmDlgBox::Install();
    clsPlugin plugin;
    plugin.ShowDialog("From the plugin");
    vb::Form* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Ctl("msgLabel").Caption(), "From the plugin");
    EXPECT_EQ(dlg->Caption(), "");
    EXPECT_FALSE(dlg->Ctl("tmrAnnoyance").Enabled());
}

TEST_F(FrmDlgBoxTest, AnErrorIsReportedInAMessageBoxAndThePointerIsRestored) {
    // A pointer other than the default is set first, so that the last check can tell restoring the
    // old pointer from merely resetting it.
    vb::Screen().SetMousePointer(vb::vbHourglass);
    frmDlgBox::OEMDisplayName = [] { return std::string("Brixola Sensor"); };
    // The error is raised inside ShowDlg, after the form has been loaded, so ShowDlg has to both
    // report it and unload the form.
    frmDlgBox::TranslateControls = [](vb::Form&) { com::Raise(53); };
    frmDlgBox::ShowDlg("text", "t", 0, false);
    ASSERT_EQ(user_.boxes.size(), 1u);
    EXPECT_EQ(user_.boxes[0].box.caption, "Brixola Sensor");
    EXPECT_EQ(user_.boxes[0].box.text.rfind("Error: 53\r\n", 0), 0u);
    EXPECT_NE(user_.boxes[0].box.text.find("\r\nIn: frmDialogBox.ShowDlg()"), std::string::npos);
    EXPECT_EQ(user_.boxes[0].box.type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(vb::Screen().MousePointer(), vb::vbHourglass);
    EXPECT_EQ(OpenDialog(), nullptr);  // the failed dialog is not left loaded
}
