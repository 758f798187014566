// The enhancement dialog's form: its controls and the value controls' rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "enhance/frmEnhance.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/commctrl.h"
#include "platform/win32/subclass.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"

using namespace BXEnhanc;

namespace {

// Gives each test a freshly loaded dialog under a fixed number locale with a decimal point. The
// former locale is put back afterwards, so later tests do not inherit the change.
class DialogFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = vb::GetNumberLocale();
        vb::SetNumberLocale({'.', ','});
        f = vb::NewForm<frmEnhance>();
        f->Load();
        // With the raw preview still empty a refresh only ends the loading
        // state, as it does when the dialog opens.
        f->UpdatePreview();
    }
    void TearDown() override {
        // This works because SetUp has ended the loading state; a form that is still loading
        // refuses to unload.
        f->Unload();
        vb::SetNumberLocale(saved);
    }
    bool On(const char* c) const { return f->Ctl(c).Value().ToInteger() == vb::vbChecked; }
    std::shared_ptr<frmEnhance> f;
    vb::NumberLocale saved;
};

TEST_F(DialogFormTest, DesignStateOfTheControls) {
    EXPECT_EQ(f->Caption(), "Image enhancement");
    EXPECT_EQ(f->ScaleWidth(), 8445);
    // Loading ends the client area 120 twips below the OK button.
    EXPECT_EQ(f->ScaleHeight(), 6570 + 375 + 120);
    EXPECT_TRUE(On("chkNR"));
    EXPECT_TRUE(On("chkEE"));
    EXPECT_TRUE(On("chkStretch"));
    EXPECT_FALSE(On("chkEQ"));
    // List index i stands for an edge length of 3 + 2 * i: index 6 is 15 in the noise list and
    // index 9 is 21 in the edge list.
    EXPECT_EQ(f->Ctl("cboNRSize").ListCount(), 7);
    EXPECT_EQ(f->Ctl("cboNRSize").List(6), "15 x 15");
    EXPECT_EQ(f->Ctl("cboEESize").ListCount(), 10);
    EXPECT_EQ(f->Ctl("cboEESize").List(9), "21 x 21");
    for (const char* s : {"sldNRThreshold", "sldEEAmount", "sldEEThreshold"}) {
        EXPECT_EQ(f->Slider(s).Min(), 0) << s;
        EXPECT_EQ(f->Slider(s).Max(), 100) << s;
        EXPECT_EQ(f->Slider(s).Value(), 100) << s;
        EXPECT_NE(f->Slider(s).Trackbar(), 0) << s;
    }
    // No device record has been handed to the form here, so the fields still show their design
    // texts, the decimal comma included.
    EXPECT_EQ(f->Ctl("txtG").Text(), "0,65");
    EXPECT_EQ(f->Ctl("txtB").Text(), "-5");
    EXPECT_FALSE(f->Ctl("udB").Visible());
    EXPECT_FALSE(f->Ctl("Text1").Visible());
    EXPECT_EQ(f->Ctl("cmdUpdate").Tag(), "3522");
}

TEST_F(DialogFormTest, CheckBoxesEnableTheirGroups) {
    // The box starts checked, so the first click switches the group off and the second one
    // switches it on again.
    f->Ctl("chkNR").UserClick();
    EXPECT_FALSE(f->Ctl("cboNRSize").Enabled());
    EXPECT_FALSE(f->Slider("sldNRThreshold").Enabled());
    EXPECT_EQ(f->Ctl("Label7").ForeColor(), frmEnhance::kDisabledLabel);
    EXPECT_EQ(f->Ctl("lblNRThreshold").ForeColor(), frmEnhance::kDisabledLabel);
    // A refused drag shows that the disabled state has reached the native trackbar and not just
    // the slider object around it.
    EXPECT_FALSE(bx::UserDragTrackbar(f->Slider("sldNRThreshold").Trackbar(), 20));
    f->Ctl("chkNR").UserClick();
    EXPECT_TRUE(f->Slider("sldNRThreshold").Enabled());
    EXPECT_EQ(f->Ctl("Label11").ForeColor(), frmEnhance::kEnabledLabel);

    f->Ctl("chkEE").UserClick();
    for (const char* c : {"cboEESize"}) EXPECT_FALSE(f->Ctl(c).Enabled());
    EXPECT_FALSE(f->Slider("sldEEAmount").Enabled());
    EXPECT_FALSE(f->Slider("sldEEThreshold").Enabled());
    EXPECT_EQ(f->Ctl("lblEEThreshold").ForeColor(), frmEnhance::kDisabledLabel);
}

// By keys: Tab passes the sliders a check box disabled, both ways, and a
// focused slider steps with the arrows and the page keys, its label
// following.
TEST_F(DialogFormTest, TabPassesDisabledSlidersAndKeysStepAFocusedOne) {
    f->Show();
    vb::Control& chkEE = f->Ctl("chkEE");
    chkEE.SetFocus();
    // Space clears the check box that has the focus. With its group disabled, Tab goes straight on
    // to chkEQ, and Shift+Tab comes straight back.
    f->UserKey(' ');
    ASSERT_FALSE(f->Slider("sldEEAmount").Enabled());
    f->UserKey(vb::vbKeyTab);
    EXPECT_EQ(f->ActiveControl()->Name(), "chkEQ");
    f->UserKey(vb::vbKeyTab, vb::vbShiftMask);
    EXPECT_EQ(f->ActiveControl(), &chkEE);

    // Checking the box again brings its group back into the tab order; one other stop lies before
    // the amount slider, hence two Tabs.
    f->UserKey(' ');
    f->UserKey(vb::vbKeyTab);
    f->UserKey(vb::vbKeyTab);
    cSlider& amount = f->Slider("sldEEAmount");
    ASSERT_EQ(f->ActiveControl(), &amount);
    // From the starting 100 two arrow steps of 1 give 98, Page Up takes off 20 for 78, and Home
    // goes to the lower end, 0.
    f->UserKey(vb::vbKeyLeft);
    f->UserKey(vb::vbKeyLeft);
    EXPECT_EQ(amount.Value(), 98);
    f->UserKey(vb::vbKeyPageUp);
    EXPECT_EQ(amount.Value(), 78);
    EXPECT_EQ(f->Ctl("lblEEAmount").Caption(), "78");
    f->UserKey(vb::vbKeyHome);
    EXPECT_EQ(amount.Value(), 0);
    EXPECT_EQ(f->ShownValues().sldEEAmount, 0);
    f->Hide();
}

TEST_F(DialogFormTest, EqualizeAndStretchExcludeEachOther) {
    // Stretch is checked by design, so this one click has to set equalize, clear stretch and
    // disable the cut fields with their spin buttons.
    f->Ctl("chkEQ").UserClick();
    EXPECT_TRUE(On("chkEQ"));
    EXPECT_FALSE(On("chkStretch"));
    for (const char* c : {"txtLow", "txtHigh", "udLow", "udHigh"}) EXPECT_FALSE(f->Ctl(c).Enabled()) << c;
    EXPECT_EQ(f->Ctl("Label4").ForeColor(), frmEnhance::kDisabledLabel);
    EXPECT_TRUE(f->Ctl("txtG").Enabled());
    f->Ctl("chkStretch").UserClick();
    EXPECT_TRUE(On("chkStretch"));
    EXPECT_FALSE(On("chkEQ"));
    for (const char* c : {"txtLow", "txtHigh", "udLow", "udHigh"}) EXPECT_TRUE(f->Ctl(c).Enabled()) << c;
    // The pair does not act like option buttons: clicking the checked box clears it and leaves
    // both off.
    f->Ctl("chkStretch").UserClick();
    EXPECT_FALSE(On("chkStretch"));
    EXPECT_FALSE(On("chkEQ"));
}

TEST_F(DialogFormTest, SlidersShowTheirPositionInTheirLabels) {
    const std::pair<const char*, const char*> pairs[] = {
        {"sldNRThreshold", "lblNRThreshold"}, {"sldEEAmount", "lblEEAmount"}, {"sldEEThreshold", "lblEEThreshold"}};
    // The positions are 17, 37 and 57. They differ from the starting 100, so a label can match
    // only if it followed the drag.
    int32_t pos = 17;
    for (const auto& [s, l] : pairs) {
        ASSERT_TRUE(bx::UserDragTrackbar(f->Slider(s).Trackbar(), pos));
        EXPECT_EQ(f->Ctl(l).Caption(), std::to_string(pos));
        f->Slider(s).SetValue(500);  // kept at the range's end
        EXPECT_EQ(f->Ctl(l).Caption(), "100");
        pos += 20;
    }
}

TEST_F(DialogFormTest, FieldsFilterKeysCheckOnLeavingAndStep) {
    f->Show();
    vb::Control& g = f->Ctl("txtG");
    g.SetText("");
    g.SetFocus();
    // The filter drops "a" and "+" and keeps the comma as a decimal sign, which leaves "1,5".
    g.UserType("1a,+5");
    EXPECT_EQ(g.Text(), "1,5");
    f->Ctl("cmdUpdate").SetFocus();  // leaving checks the field
    EXPECT_EQ(g.Text(), "1,5");
    // The step reads "1,5" as 1.5, adds 0.1 and writes the result back with a point.
    f->Spin("udG").UserClickUp();
    EXPECT_EQ(g.Text(), "1.6");

    vb::Control& low = f->Ctl("txtLow");
    low.SetText("25");
    low.SetFocus();
    f->Ctl("cmdUpdate").SetFocus();
    // Leaving the field pulls 25 down to the upper limit of 20; one step down from there is 19.9.
    EXPECT_EQ(low.Text(), "20");
    f->Spin("udLow").UserClickDown();
    EXPECT_EQ(low.Text(), "19.9");

    // Clearing the flag reverses the arrows, so a click on the upper one lowers the cut by a step
    // of 0.1.
    f->bUpDownNormal = false;
    f->Spin("udHigh").UserClickUp();
    EXPECT_EQ(f->Ctl("txtHigh").Text(), "0.4");
    f->Hide();
}

TEST_F(DialogFormTest, ShownValuesReadTheControls) {
    f->Ctl("cboNRSize").SetListIndex(4);
    f->Ctl("cboEESize").SetListIndex(9);
    f->Slider("sldEEAmount").SetValue(42);
    f->Ctl("txtG").SetText("1,25");
    cDevice dev;
    // Reading back changes the units: size index 4 becomes 11, amount 42 becomes 420 and gamma
    // "1,25" becomes 125 hundredths, while the thresholds and brightness are taken over unscaled.
    ReadBackValues(f->ShownValues(), dev);
    EXPECT_EQ(dev.NRSize, 11);
    EXPECT_EQ(dev.EESize, 21);
    EXPECT_EQ(dev.EEAmount, 420);
    EXPECT_EQ(dev.NRThreshold, 100);
    EXPECT_EQ(dev.Gamma, 125);
    EXPECT_EQ(dev.Brightness, -5);
    EXPECT_EQ(dev.Contrast, 5);
    EXPECT_TRUE(dev.Stretch);
    EXPECT_EQ(dev.EdgeEnhLevel, 1);
}

TEST_F(DialogFormTest, ResizingMovesTheFramesButtonsAndPreviews) {
    f->bVertical = true;
    f->SetClientSize(9000, 7500);  // the design size again must be a change
    // 7050 twips high is the client area at the dialog's minimum height.
    f->SetClientSize(8445, 7050);
    // Frame1 keeps 60 twips to the right edge: 3900 + 4485 + 60 = 8445. Frame2 ends up 120 twips
    // narrower than Frame1's left position.
    EXPECT_EQ(f->Ctl("Frame1").Left(), 3900);
    EXPECT_EQ(f->Ctl("Frame1").Height(), 6435);
    EXPECT_EQ(f->Ctl("Frame2").Width(), 3780);
    EXPECT_EQ(f->Ctl("OKButton").Left(), 5895);
    EXPECT_EQ(f->Ctl("OKButton").Top(), 6585);
    EXPECT_EQ(f->Ctl("CancelButton").Left(), 7170);
    EXPECT_EQ(f->Ctl("Text1").Width(), 5715);
    EXPECT_EQ(f->Ctl("leadRaw").Height(), 2782);
    EXPECT_EQ(f->Ctl("leadPreView").Top(), 3517);
    EXPECT_EQ(f->Ctl("lblRaw").Width(), f->Ctl("leadRaw").Width());

    // Of the extra 1000 twips Frame1 takes none; it moves right by 1000 and Frame2 widens by the
    // same amount.
    f->SetClientSize(9445, 7050);
    EXPECT_EQ(f->Ctl("Frame1").Left(), 4900);
    EXPECT_EQ(f->Ctl("Frame1").Width(), 4485);
    EXPECT_EQ(f->Ctl("Frame2").Width(), 4780);
    EXPECT_EQ(f->Ctl("CancelButton").Left(), 8170);
    // Picture1 and its controls keep their design places.
    EXPECT_EQ(f->Ctl("Picture1").Left(), 90);
    EXPECT_EQ(f->Ctl("cmdUpdate").Top(), 5700);
}

TEST_F(DialogFormTest, DraggingTheBorderStopsAtTheMinimumSize) {
    f->Show();
    HWND h = f->hWnd();
    EXPECT_EQ(SSubTmr::AttachmentCount(h), 1u);
    // The sums are in twips, and dividing by 15 turns them into the pixels that GetWindowRect
    // reports.
    const int32_t minWidth = (4485 + 3735 + 180 + f->BorderWidthTwips()) / 15;
    const int32_t minHeight = (90 + 270 + 5700 + 375 + 375 + 240 + f->BorderHeightTwips()) / 15;
    ASSERT_TRUE(bx::UserDragBorder(h, WMSZ_BOTTOMRIGHT, -2000, -2000));
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, minWidth);
    EXPECT_EQ(r.bottom - r.top, minHeight);
    // Sizes set by code hold the same minimum.
    f->Move(f->Left(), f->Top(), 400 * 15, 300 * 15);
    EXPECT_EQ(f->Width(), minWidth * 15);
    EXPECT_EQ(f->Height(), minHeight * 15);
    f->SetWidth(100 * 15);
    EXPECT_EQ(f->Width(), minWidth * 15);
    // The layout at the minimum still fits: the buttons below the options.
    EXPECT_GE(f->Ctl("OKButton").Top(), f->Ctl("Frame1").Top() + f->Ctl("Picture1").Top() + 5700 + 375);
    f->Unload();
    // The handle was saved before unloading so that this check can show the form's window hook is
    // gone; a hook left behind would call into a destroyed form.
    EXPECT_EQ(SSubTmr::AttachmentCount(h), 0u);
}

// Uses no fixture, because the fixture's SetUp already ends the loading state that is under test
// here.
TEST(DialogFormLoadingTest, WhileLoadingOkCancelAndClosingAreRefused) {
    auto f = vb::NewForm<frmEnhance>();
    f->Load();
    EXPECT_TRUE(f->Loading());
    EXPECT_FALSE(f->OKPressed);
    EXPECT_TRUE(f->bUpDownNormal);  // the spin control's version steps the normal way
    f->Show();
    f->Ctl("OKButton").UserClick();
    EXPECT_FALSE(f->OKPressed);
    EXPECT_TRUE(f->Visible());
    f->UserClose();
    EXPECT_TRUE(f->IsLoaded());
    EXPECT_FALSE(f->Unload());
    // Without its device records the form says so instead of reading nothing.
    for (auto step : {+[](frmEnhance& g) { g.SetValuesFromDev(false); }, +[](frmEnhance& g) { g.LoadRaw(); }}) {
        try {
            step(*f);
            ADD_FAILURE() << "no error";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, com::errObjectNotSet);
        }
    }
    // The refresh ends the loading state; then OK is taken.
    f->UpdatePreview();
    EXPECT_FALSE(f->Loading());
    f->Ctl("OKButton").UserClick();
    EXPECT_TRUE(f->OKPressed);
    // OK hides the form but leaves it loaded, so that a caller can still read the controls before
    // unloading it.
    EXPECT_FALSE(f->Visible());
    EXPECT_TRUE(f->Unload());
}

}  // namespace
