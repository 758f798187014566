// The main form's host command handlers, status display, close rules,
// re-parenting, watchdog and image finishing, in the test process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enhance/cDevice.h"
#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/lead/bitmap.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/tests/support/road_form.h"
#include "plugins/host_interface/PluginRecords.h"
#include "plugins/host_interface/frmDlgBox.h"

using namespace road_test;
using namespace XrayIfc;
using mdlGlobal::oDevices;
using mdlGlobal::sOEMShortName;

// Adds nothing to RoadForm. It only gives the handler tests a suite name apart from the fixtures
// with a clock or a parameter.
class RoadHandlers : public RoadForm {};

// One sensor number and the record it must produce. A profile above 0 means the texts are worked
// out from that profile, so name and description stay null in such a row.
struct SensorCase {
    int32_t n;
    int32_t kind;
    int32_t profile;  // 0: none
    bool button;
    int32_t field88;
    const char* name;         // nullptr: from the profile
    const char* description;  // nullptr: from the profile
};

TEST_F(RoadHandlers, SensorInformationFollowsTheProfiles) {
    // Both profiles are made tools so that row 0 proves something: it answers with profile 1,
    // whose flag is set, and must still not be a button, while rows 1 and 10 must be.
    oDevices->Item(com::Variant(1))->ShowAsTool = true;
    oDevices->Item(com::Variant(10))->ShowAsTool = true;
    // The rows cover both ends of the range: 10 is the last profile, 11 the help entry, and 12 and
    // -1 lie just outside and give empty texts with kind 0.
    const SensorCase cases[] = {
        {0, 1, 1, false, 1, nullptr, nullptr},  // profile 1 again, never a button
        {1, 1, 1, true, 1, nullptr, nullptr},
        {2, 1, 2, false, 1, nullptr, nullptr},
        {10, 1, 10, true, 1, nullptr, nullptr},
        {11, 32000, 0, false, 0, "Help", "Help function"},
        {12, 0, 0, false, 0, "", ""},
        {-1, 0, 0, false, 0, "", ""},
    };
    for (const auto& c : cases) {
        int32_t cmd = 31, n = c.n;
        frm->Plugin_GetSensorInformation(cmd, n);
        // The record is read from the plugin object, so this works without Initialize and without
        // a host receiving anything.
        const SensorInfoRecord r = frm->Plugin->SensorInfoRec();
        SCOPED_TRACE(c.n);
        EXPECT_EQ(r.Size, 220);
        EXPECT_EQ(r.SensorNo, c.n);
        EXPECT_EQ(r.Kind, c.kind);
        EXPECT_EQ(r.ShowAsButton, c.button);
        EXPECT_EQ(r.Field88, c.field88);
        EXPECT_EQ(r.Field12, 0);
        EXPECT_EQ(r.Field84, 0);
        EXPECT_EQ(r.ShortName, sOEMShortName);
        // The device name is read back from the profile, so the expected texts follow whatever
        // names the fixture loaded.
        if (c.profile) {
            const std::string dev = oDevices->Item(com::Variant(c.profile))->DeviceName;
            EXPECT_EQ(r.SensorName, sOEMShortName + " " + dev);
            EXPECT_EQ(r.Description, "QRM 2000 " + dev + " / SN-5");
        } else {
            // A row with profile 0 must give both texts, because comparing a std::string with a
            // null pointer is undefined.
            EXPECT_EQ(r.SensorName, c.name);
            EXPECT_EQ(r.Description, c.description);
        }
    }
}

TEST_F(RoadHandlers, TextsAreCutToTheirRecordFields) {
    // Both names are longer than the 64 characters of the record fields they end up in.
    oDevices->Item(com::Variant(1))->DeviceName = std::string(100, 'D');
    mdlGlobal::sOEMName = std::string(80, 'O');
    int32_t cmd = 31, n = 1;
    frm->Plugin_GetSensorInformation(cmd, n);
    EXPECT_EQ(frm->Plugin->SensorInfoRec().SensorName.size(), 64u);
    // The leading text takes 9 characters, which leaves room for 55 of the 100 letters. The serial
    // number that normally follows is cut off completely.
    EXPECT_EQ(frm->Plugin->SensorInfoRec().Description, ("QRM 2000 " + std::string(100, 'D')).substr(0, 64));
    cmd = 4;
    frm->Plugin_GetInformation(cmd);
    // The 80 letters of the name fill the field alone, so nothing of the version text after it
    // survives.
    EXPECT_EQ(frm->Plugin->InfoRec().DisplayName, std::string(64, 'O'));
}

TEST_F(RoadHandlers, InformationCapabilitiesAndSensorCountGoToTheHost) {
    Initialize();
    // The host's window handle travels as the 32-bit parameter of each command and tells the
    // plugin where to answer.
    const int32_t h = static_cast<int32_t>(host.hwnd());
    Command(pcGetInformation, h);
    Command(pcGetCapabilities, h);
    Command(pcGetSensorCount, h);
    ASSERT_EQ(host.Count(pcGetInformation), 1u);
    const auto info = host.Records(pcGetInformation)[0];
    // The record is checked as raw bytes. A text of 64 bytes starts at 16 and one of 256 at 80,
    // which ends the record at 336, the size it states here.
    EXPECT_EQ(Le32(info, 0), 336);
    EXPECT_EQ(Le32(info, 4), 1);
    EXPECT_EQ(Le32(info, 8), 16);
    EXPECT_EQ(Le32(info, 12), 0);
    const ProgramVersion v = GetProgramVersion();
    EXPECT_EQ(Text(info, 16, 64), mdlGlobal::sOEMName + " ver: " + std::to_string(v.Major) + "." +
                                      std::to_string(v.Minor) + "(." + std::to_string(v.Revision) + ")");
    EXPECT_EQ(Text(info, 80, 256), bx::AppPath() + "\\" + bx::AppEXEName() + ".exe");
    ASSERT_EQ(host.Count(pcGetCapabilities), 1u);
    const auto caps = host.Records(pcGetCapabilities)[0];
    const std::vector<uint8_t> expected = {20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0,  0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    // Comparing all 20 bytes also checks the zeros between the set fields, which reading single
    // fields would miss.
    EXPECT_EQ(caps, expected);
    ASSERT_EQ(host.Count(pcGetSensorCount), 1u);
    // Two little-endian 32-bit values: the record's own size, 8, and the count, 11, which is also
    // the highest number that the sensor table above answers with a name.
    EXPECT_EQ(host.Records(pcGetSensorCount)[0], (std::vector<uint8_t>{8, 0, 0, 0, 11, 0, 0, 0}));
}

TEST_F(RoadHandlers, InitializeMakesTheOwnerWindowAChildOfTheHost) {
    Initialize();
    ASSERT_NE(frm->hOwnerWnd, 0u);
    EXPECT_EQ(GetParent(frm->hOwnerWnd), host.hwnd());
    // The whole style is compared, not just the child bit, so any other style left on the window
    // fails the test.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(frm->hOwnerWnd, GWL_STYLE)), WS_CHILD);
    EXPECT_EQ(mdlGlobal::hHostWnd, host.hwnd());
    // Unload puts it back.
    const HWND owner = frm->hOwnerWnd;
    // The handle was copied beforehand, so the check after the unload does not depend on what the
    // form's member holds by then.
    frm->Unload();
    EXPECT_NE(GetParent(owner), host.hwnd());
}

// The text is a std::string and not a literal pointer because the last row is built from a live
// window handle.
struct SettingCase {
    std::string text;
    bool reparented;
};

TEST_F(RoadHandlers, ParentWindowSettingIsUsedOnlyWhenItNamesAWindow) {
    Initialize();
    // A second real window, so that the accepted setting has a target that differs from the parent
    // set by Initialize.
    Host other;
    const std::string h = std::to_string(other.hwnd());
    // The accepted row has to stay last. It moves the owner window, and a refused row after it
    // would find the other window as parent instead of the first host. The lower-case keyword in
    // it also shows that case does not matter.
    const SettingCase cases[] = {
        {"PHW:0", false},
        {"PHW:abc", false},
        {"PHW:999999", false},  // no such window
        {"PHW:99999999999999", false},
        {"phw:" + h, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host.SendSettings(pw(), c.text);
        Pump();
        EXPECT_EQ(GetParent(frm->hOwnerWnd), c.reparented ? other.hwnd() : host.hwnd());
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(frm->hOwnerWnd, GWL_STYLE)), WS_CHILD);
    }
}

TEST_F(RoadHandlers, LanguageSettingsReloadTheTexts) {
    Initialize();
    host.SendSettings(pw(), "lan:Swedish");
    Pump();
    EXPECT_EQ(mdlGlobal::sLanguage, "Swedish");
    // The second keyword does the same as the first, and a blank separates the value as well as a
    // colon.
    host.SendSettings(pw(), "TRA English");
    Pump();
    EXPECT_EQ(mdlGlobal::sLanguage, "English");
    // A keyword without a value is still obeyed and empties the language.
    host.SendSettings(pw(), "LAN");
    Pump();
    EXPECT_EQ(mdlGlobal::sLanguage, "");
    // The language is already empty here, so the check shows that the value of an unknown keyword
    // is not taken over.
    host.SendSettings(pw(), "XYZ:Other");
    Pump();
    EXPECT_EQ(mdlGlobal::sLanguage, "");
}

TEST_F(RoadHandlers, ImageStoredMarksOnlyTheSentImageOfThatNumber) {
    Initialize();
    // Read together with the numbers below: image 5 exists in states 0 and 1, image 6 in states 2
    // and 1. Only state 1 may change, and it becomes 2.
    const int states[] = {0, 1, 2, 1};
    const int ids[] = {5, 5, 6, 6};
    for (int i = 0; i < 4; ++i) {
        auto img = std::make_shared<cImg>();
        img->ImageID = ids[i];
        img->State = states[i];
        frm->colImages->Add(img, com::Variant("K" + std::to_string(i)));
    }
    // Positions in the collection start at 1, so position 1 is the image added with key K0.
    auto state = [&](int pos) { return frm->colImages->Item(com::Variant(pos))->State; };
    Command(pcImageStored, 5);
    // Position 2 goes from 1 to 2. Position 1 has the same number but state 0, and position 4 has
    // state 1 but another number, so both stay.
    EXPECT_EQ(std::vector<int>({state(1), state(2), state(3), state(4)}), std::vector<int>({0, 2, 2, 1}));
    Command(pcImageStored, 6);
    EXPECT_EQ(std::vector<int>({state(1), state(2), state(3), state(4)}), std::vector<int>({0, 2, 2, 2}));
    Command(pcImageStored, 7);
    // No image has number 7, so the states are those of the step before.
    EXPECT_EQ(std::vector<int>({state(1), state(2), state(3), state(4)}), std::vector<int>({0, 2, 2, 2}));
}

TEST_F(RoadHandlers, StatusDisplayFollowsTheStatus) {
    EXPECT_FALSE(frm->cmdScan.Enabled());
    EXPECT_TRUE(frm->mnuSetup.Enabled());
    // The colour value keeps red in its lowest byte, so this is pure red.
    EXPECT_EQ(frm->lblStatus.ForeColor(), 0x0000FF);
    Initialize();
    EXPECT_TRUE(frm->cmdScan.Enabled());
    EXPECT_TRUE(frm->mnuStartScan.Enabled());
    frm->Plugin->ExStatusCode(32, "Working");
    EXPECT_EQ(frm->lblStatus.Caption(), "Working");
    EXPECT_FALSE(frm->mnuSetup.Enabled());
    EXPECT_FALSE(frm->mnuStartScan.Enabled());
    // Code 64 changes the menus but not the label: the text of the last code 32 stays, although
    // this call brings a text of its own.
    frm->Plugin->ExStatusCode(64, "Sensor active");
    EXPECT_EQ(frm->lblStatus.Caption(), "Working");
    EXPECT_TRUE(frm->mnuCancelScan.Enabled());
    EXPECT_TRUE(frm->mnuSetup.Enabled());
}

// hidden says what the handler has to do, not how the form starts. The third row begins with a
// hidden form and has false because there is nothing left to hide.
struct CloseCase {
    const char* what;
    bool busy;
    bool visible;
    LRESULT result;
    bool hidden;
};

TEST_F(RoadHandlers, CloseRulesOfTheSystemMenu) {
    Initialize();
    const CloseCase cases[] = {
        {"busy", true, true, -1, false},
        {"shown and initialized", false, true, -1, true},
        {"hidden", false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag, the visible setting and the real window are set again for each row, because
        // the second row hides the form and clears the setting.
        frm->bBusy = c.busy;
        mdlGlobal::iVisible = c.visible ? 1 : 0;
        if (c.visible)
            frm->Show();
        else
            frm->Hide();
        WPARAM w = SC_CLOSE;
        LPARAM l = 0;
        LRESULT r = 0;
        frm->Plugin_WmSysCommand(w, l, r);
        EXPECT_EQ(r, c.result);
        if (c.hidden) {
            EXPECT_FALSE(frm->Visible());
            EXPECT_EQ(mdlGlobal::iVisible, 0);
        }
        // Other system commands pass untouched.
        w = 0xF020;  // minimize
        // A start value that none of the rows expects, so a handler that wrote 0 or -1 would be
        // noticed.
        r = 7;
        frm->Plugin_WmSysCommand(w, l, r);
        EXPECT_EQ(r, 7);
    }
    // A busy form refuses to close, so the flag is left clear for the teardown whichever row came
    // last.
    frm->bBusy = false;
}

TEST_F(RoadHandlers, ACloseWhileBusyIsRefused) {
    frm->bBusy = true;
    PostMessageA(pw(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(frm->IsLoaded());
    frm->bBusy = false;
    PostMessageA(pw(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_FALSE(frm->IsLoaded());
}

TEST_F(RoadHandlers, ShutdownClosesTheProgram) {
    Initialize();
    Command(pcShutdownPlugin, static_cast<int32_t>(host.hwnd()));
    Pump();
    EXPECT_FALSE(frm->IsLoaded());
    EXPECT_FALSE(frm->Plugin);
    // The host saw status 0 last.
    ASSERT_FALSE(host.Statuses().empty());
    EXPECT_EQ(host.Statuses().back(), "0");
}

// The form under a manual clock from its load on.
class RoadWatchdog : public RoadForm {
protected:
    void SetUp() override {
        // The clock has to be in place before the base class loads the form, so that its timers
        // are started on manual time.
        bx::SetClock(&clock);
        RoadForm::SetUp();
    }
    void TearDown() override {
        // The form goes first, while its clock is still there. After that the platform must let go
        // of the pointer, since the clock dies with this fixture.
        RoadForm::TearDown();
        bx::SetClock(nullptr);
    }
    // Advancing only makes timers due; Pump then delivers them. A step as long as the timer's
    // interval therefore gives one tick.
    void Tick(int64_t ms) {
        clock.Advance(ms);
        Pump();
    }
    bx::ManualClock clock;
};

TEST_F(RoadWatchdog, APluginNeverInitializedClosesOnTheSecondTick) {
    Tick(20000);
    EXPECT_TRUE(frm->IsLoaded());
    // The first tick only counts a miss. The second one, at 40 s, closes the form.
    EXPECT_EQ(frm->iAliveMisses, 1);
    EXPECT_EQ(frm->lblStatus.Caption(), "BX: (0) : 0 0");
    Tick(20000);
    EXPECT_FALSE(frm->IsLoaded());
}

TEST_F(RoadWatchdog, ALiveHostKeepsThePluginAndAVanishedOneClosesIt) {
    Initialize();
    // Four ticks are twice as many as close a plugin that was never initialized, and the miss
    // count must still be 0 at the end.
    for (int i = 0; i < 4; ++i) Tick(20000);
    EXPECT_TRUE(frm->IsLoaded());
    EXPECT_EQ(frm->iAliveMisses, 0);
    // After a discovery broadcast the first missing tick (30 s) closes it.
    SendMessageA(pw(), InterfaceMessage(), host.hwnd(), kEnumeratePlugIns);
    Pump();
    EXPECT_EQ(frm->tmrAlive.Get("Interval").ToLong(), 30000);
    host.Destroy();
    Tick(30000);
    EXPECT_FALSE(frm->IsLoaded());
}

TEST_F(RoadHandlers, TheImagingControlsEventNineTogglesItsSizeMode) {
    namespace d = bx::lead::dispid;
    // Starts from a known mode, so the toggle has to give 4 and then 3 again. The zoom of 200 is
    // checked only for mode 4.
    frm->leadIMG.SetProperty(d::PaintSizeMode, int16_t{3});
    frm->leadIMG.RaiseEvent(bx::lead::kEventSizeModeToggle);
    EXPECT_EQ(frm->leadIMG.GetProperty(d::PaintSizeMode).ToLong(), 4);
    EXPECT_EQ(frm->leadIMG.GetProperty(d::PaintZoomFactor).ToDouble(), 200.0);
    frm->leadIMG.RaiseEvent(bx::lead::kEventSizeModeToggle);
    EXPECT_EQ(frm->leadIMG.GetProperty(d::PaintSizeMode).ToLong(), 3);
    frm->leadIMG.RaiseEvent(bx::lead::kEventViewChanged);  // other events change nothing
    EXPECT_EQ(frm->leadIMG.GetProperty(d::PaintSizeMode).ToLong(), 3);
}

struct MaskCase {
    // Samples here have 8 bits, so 0xFFFF cannot be a real value and is free to mark the unchanged
    // case.
    int32_t color;
    uint16_t expected;  // the painted corner value; 0xFFFF: unchanged
};

class RoadMask : public RoadForm, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(RoadMask, CornersArePaintedWithTheCornerColour) {
    mdlGlobal::lCornerColor = GetParam().color;
    mdlGlobal::lRCCutOffR = 24;  // legs of 20 pixels
    bx::lead::Bitmap b;
    b.width = 100;
    b.height = 80;
    b.bits = 8;
    // One even grey that differs from both corner values, 0 and 127, so a painted pixel cannot be
    // mistaken for background.
    b.samples.assign(100 * 80, 200);
    frm->leadIMG.SetImage(b);
    frm->ApplyCornerMask();
    const auto img = frm->leadIMG.Image();
    ASSERT_TRUE(img);
    auto px = [&](int x, int y) { return img->samples[static_cast<size_t>(y) * 100 + static_cast<size_t>(x)]; };
    const uint16_t corner = GetParam().expected == 0xFFFF ? 200 : GetParam().expected;
    // Each corner is probed at its tip and 5 pixels inwards in both directions. The two distances
    // add up to 10, well within legs of 20; on the far sides 94 is 99 - 5 and 74 is 79 - 5.
    for (auto [x, y] : {std::pair{0, 0}, {5, 5}, {99, 0}, {94, 5}, {0, 79}, {5, 74}, {99, 79}, {94, 74}})
        EXPECT_EQ(px(x, y), corner) << x << "," << y;
    // Outside the triangles nothing changes.
    for (auto [x, y] : {std::pair{15, 15}, {50, 0}, {0, 40}, {84, 64}, {50, 40}}) EXPECT_EQ(px(x, y), 200) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Colours, RoadMask,
                         ::testing::Values(MaskCase{0, 0}, MaskCase{1, 127}, MaskCase{2, 0xFFFF}));

TEST_F(RoadHandlers, DeviceDefaultsAnsweredForTheEnhancementLibrary) {
    // Without stored settings, the enhancement of a device uses the
    // plugin's defaults: a flat image stays flat (no stretch, no
    // equalization, gamma 1.0).
    Initialize();
    mdlGlobal::iBitDepth = 8;
    mdlGlobal::oDevices->Item(com::Variant(1))->ProcessingType = 0;
    bx::lead::Bitmap b;
    b.width = 40;
    b.height = 30;
    b.bits = 8;
    b.samples.assign(40 * 30, 90);
    frm->leadIMG.SetImage(b);
    auto img = std::make_shared<cImg>();
    img->ImageID = 9;
    img->SensorNo = img->DeviceID = 1;
    // One call takes the bitmap from the control through enhancement and corner mask to the host,
    // so the result is judged by the record the host received.
    EXPECT_TRUE(frm->GrabFrameLead(*img));
    EXPECT_FALSE(frm->BXE);
    ASSERT_EQ(host.Count(pcImageCapturedEx), 1u);
    const auto rec = host.Records(pcImageCapturedEx)[0];
    EXPECT_EQ(Le32(rec, 4), 9);
    bx::lead::Bitmap out;
    // The image follows the fixed header as a complete TIFF, so decoding starts at the header's
    // size and takes the rest of the record.
    ASSERT_EQ(bx::lead::DecodeTiff(std::span<const uint8_t>(rec.data() + kImageExHeaderSize,
                                                             rec.size() - kImageExHeaderSize),
                                   out),
              0);
    EXPECT_EQ(out.width, 40);
    // Row 15, column 20 is the middle of the 40 by 30 image, away from the corners. One grey step
    // of difference is allowed.
    EXPECT_NEAR(out.samples[15 * 40 + 20], 90, 1);
    EXPECT_EQ(out.samples[0], 0);  // masked corner
    // The control was emptied after the hand-over of the hidden form.
    EXPECT_EQ(frm->leadIMG.GetProperty(bx::lead::dispid::Bitmap).ToLong(), 0);
}

TEST_F(RoadHandlers, DefaultsAnsweredForADeviceWithoutStoredSettings) {
    frm->BXE = com::CreateObjectAs<BXEnhanc::cEnhance>(BXEnhanc::kProgId);
    frm->BXE->SetPluginName(mdlGlobal::sOEMName);
    frm->BXE->SetPluginShortName(mdlGlobal::sProductShortName);
    // def is the library's own object for device 7, so what the handlers set through BXE can be
    // read here.
    auto def = frm->BXE->GetDevice(7, "", true);
    int32_t id = 7;
    frm->BXE_DefaultsNeededForDevice(id);
    EXPECT_EQ(def->EdgeEnhLevel, 0);
    EXPECT_EQ(def->EEAmount, 500);
    EXPECT_EQ(def->EESize, 3);
    EXPECT_EQ(def->EEThreshold, 0);
    EXPECT_FALSE(def->EQ);
    // Gamma is held in hundredths, so 100 is the neutral gamma 1.0.
    EXPECT_EQ(def->Gamma, 100);
    EXPECT_EQ(def->HighCut, 0);
    EXPECT_EQ(def->LowCut, 0);
    EXPECT_FALSE(def->NR);
    EXPECT_EQ(def->NRSize, 3);
    EXPECT_EQ(def->NRThreshold, 0);
    EXPECT_FALSE(def->Stretch);
    // The second request sets its seven values only.
    def->EEAmount = 1;
    def->Gamma = 5;
    def->Stretch = true;
    frm->BXE_RegistryValuesEmptyForDevice(id);
    EXPECT_EQ(def->Gamma, 100);
    EXPECT_FALSE(def->Stretch);
    EXPECT_EQ(def->EEAmount, 1);
    frm->BXE.reset();
}

TEST_F(RoadHandlers, AnImageThatDoesNotMatchItsRecordIsNotSent) {
    Initialize();
    bx::lead::Bitmap b;
    b.width = 10;
    b.height = 10;
    b.bits = 8;
    b.samples.assign(100, 1);
    frm->leadIMG.SetImage(b);
    XrayIfc::ImageExRecord rec;
    // The record claims one row more than the bitmap has, which is enough to stop the sending.
    rec.Width = 10;
    rec.Height = 11;
    frm->SendLeadImageEx(rec, "", "");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Error: Height and/or Width mismatch didn't send image.\r\nIn: SendLeadImageEx()");
    // Setting the handle to 0 empties the control. The record is still wrong too, so the second
    // message shows that a missing bitmap is reported before sizes are compared.
    frm->leadIMG.SetProperty(bx::lead::dispid::Bitmap, int32_t{0});
    frm->SendLeadImageEx(rec, "", "");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1], "Fatal error: No bitmap in imgLEAD.\r\nIn: SendLeadImageEx()");
    EXPECT_EQ(host.Count(pcImageCapturedEx), 0u);
}

// The message dialog takes the main form's icon, whatever it is at the time.
TEST_F(RoadHandlers, TheMessageDialogGetsTheMainFormsIcon) {
    // The dialog reaches the icon through a function that this call installs.
    frmMain::InstallProgramHooks();
    ASSERT_TRUE(frmDlgBox::MainFormIcon);
    // Two icons in turn show that the function reads the form on each call and does not keep the
    // first picture.
    for (int32_t picture : {4711, 815}) {
        frm->Set("Icon", com::Variant(picture));
        EXPECT_EQ(frmDlgBox::MainFormIcon().ToLong(), picture);
    }
}
