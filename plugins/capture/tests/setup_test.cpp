// The setup dialog and the About box in the test process: the dialog is
// driven through the forms model as a user would, and what OK applies is read
// back from the settings, the registry and the records the host received.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browse/BrowseButton.h"
#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/testing/registry_values.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/clock.h"
#include "platform/win32/paths.h"
#include "platform/win32/registry.h"
#include "platform/win32/window.h"
#include "plugins/capture/frmAbout.h"
#include "plugins/capture/frmSetup.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "plugins/capture/tests/support/road_form.h"
#include "plugins/host_interface/PluginRecords.h"

using namespace road_test;
using namespace XrayIfc;
namespace g = mdlGlobal;
using bx::testing::GetSz;
using bx::testing::SetSz;

namespace {

// An empty folder gives the plugin's own key without a trailing backslash; "Devices\\3" gives that
// key followed by \Devices\3.
std::string PluginKey(const std::string& folder) {
    return "SOFTWARE\\" + g::sCompany + "\\" + g::sPluginFolder + (folder.empty() ? "" : "\\" + folder);
}

// The dialog flag of each status record the host received, read at its offset.
std::vector<int> DialogFlags(const Host& host) {
    std::vector<int> out;
    // Records shorter than ten bytes carry no flag and are skipped. Bytes 8 and 9 are joined low
    // byte first, and the cast to int16_t keeps the sign: FF FF comes out as -1, not 65535.
    for (const auto& r : host.Records(pcGetStatus))
        if (r.size() >= 10) out.push_back(static_cast<int16_t>(r[8] | (r[9] << 8)));
    return out;
}

// Fixture for the tests that open the dialog. RunSetup returns after the dialog has closed, so
// each test checks the open dialog inside the callback and the stored results after the call.
class Setup : public RoadForm {
protected:
    void SetUp() override {
        RoadForm::SetUp();
        // The program's shipped English texts, as an installation has them.
        const std::string lan = std::string(g::kProductName) + "_English.lan";
        // Copied before Initlanguage below reads the language, and overwriting, so a file already
        // in place does not make the copy throw.
        std::filesystem::copy_file(bx::testing::ProgramDir() + "/" + lan, bx::HostPath(program->File(lan)),
                                   std::filesystem::copy_options::overwrite_existing);
        modLAnguageSelector::Initlanguage("English");
        // Message boxes recorded during the preparation must not count in a test that checks how
        // many were shown.
        user.boxes.clear();
    }
    // Opens the setup dialog through the host's ActivateSetup; `act` runs
    // while it is shown.
    void RunSetup(std::function<void(frmSetup&)> act) {
        // The handler must be registered before the command is sent, because the dialog is shown
        // during that command. The cast relies on the name "frmSetup" standing for this class.
        // `act` has to close the dialog itself, by OK, Cancel or the close box.
        user.OnForm("frmSetup", [act](vb::Form& f) { act(static_cast<frmSetup&>(f)); });
        Command(pcActivateSetup, static_cast<int32_t>(host.hwnd()));
    }
    static void Ok(frmSetup& d) { d.OKButton.UserClick(); }
};

}  // namespace

TEST_F(Setup, OpensWithTheStoredSettingsAndTheFirstOfferedProfileSelected) {
    Initialize();
    // Written after Initialize, so the selection checked below shows that the dialog takes up the
    // stored marks when it opens. List rows count from 0 and profiles from 1: Devices\3 is row 2
    // and Devices\1 is row 0.
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Devices\\3"), "ShowAsTool", "1");
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Devices\\1"), "ShowAsTool", "0");
    g::iBitDepth = 16;
    g::lCornerColor = 2;
    g::iVisible = 0;
    g::sCaptureEXE = "C:\\Somewhere\\Capture.exe";
    // The expectations below sit in a callback. Without this flag the test would pass them by if
    // the dialog never appeared.
    bool seen = false;
    RunSetup([&](frmSetup& d) {
        seen = true;
        EXPECT_TRUE(frm->Busy());
        EXPECT_EQ(d.Caption(), "Setup " + g::sOEMName);
        EXPECT_EQ(d.lstDevices.ListCount(), 10);
        EXPECT_EQ(d.lstDevices.List(0), "Plugin processing");
        EXPECT_EQ(d.lstDevices.List(2), "IP4");
        // ItemData holds the profile number, not the row: row 9 belongs to profile 10.
        EXPECT_EQ(d.lstDevices.ItemData(9), 10);
        EXPECT_FALSE(d.lstDevices.Selected(0));
        EXPECT_TRUE(d.lstDevices.Selected(2));
        EXPECT_EQ(d.lstDevices.ListIndex(), 2);
        EXPECT_EQ(d.txtName.Text(), "IP4");
        EXPECT_EQ(d.txtProcCL.Text(), "-p 4");
        // Native processing is on for this profile, so the command line can be edited and the
        // button for the plugin's enhancement is off. A profile using the plugin's enhancement
        // shows the reverse.
        EXPECT_EQ(d.chkVEnh.Value().ToInteger(), vb::vbChecked);
        EXPECT_EQ(d.chkPEnh.Value().ToInteger(), vb::vbUnchecked);
        EXPECT_FALSE(d.cmdEnhance.Enabled());
        EXPECT_TRUE(d.txtProcCL.Enabled());
        EXPECT_EQ(d.cboBits.List(0), "8 bits");
        // The depth of 16 set above selects row 1, since row 0 is "8 bits".
        EXPECT_EQ(d.cboBits.ListIndex(), 1);
        EXPECT_EQ(d.cboCorner.Text(), "White");
        EXPECT_EQ(d.chkVisible.Value().ToInteger(), vb::vbUnchecked);
        EXPECT_EQ(d.txtEXE.Text(), "C:\\Somewhere\\Capture.exe");
        EXPECT_EQ(d.txtProcCL.ToolTipText(), "Processing command line options like \r\n-P 4 or -P 4 -T 11");
        EXPECT_FALSE(d.bb1.Visible());
        // Height() stands on both sides and cancels out. What is checked is that ScaleHeight(),
        // the inner height, ends 120 units below the bottom edge of the OK button.
        EXPECT_EQ(d.Height(), d.Height() - d.ScaleHeight() + d.OKButton.Top() + d.OKButton.Height() + 120);
        d.CancelButton.UserClick();
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(frm->Busy());
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));
    // The host saw the dialog open and closed again.
    const std::vector<int> flags = DialogFlags(host);
    // Three records are the least that can show closed, open and closed again. The assertion also
    // keeps front() and back() from being called on an empty vector.
    ASSERT_GE(flags.size(), 3u);
    EXPECT_EQ(flags.front(), 0);
    // -1 is the flag while the dialog is shown; 0 stands before and after it.
    EXPECT_NE(std::find(flags.begin(), flags.end(), -1), flags.end());
    EXPECT_EQ(flags.back(), 0);
}

// One edit and the single registry value it must leave behind after OK.
struct EditCase {
    const char* what;
    std::function<void(frmSetup&)> edit;
    // Relative to the plugin's key, as PluginKey takes it.
    const char* folder;
    const char* value;
    const char* expected;
};

TEST_F(Setup, EachEditIsStoredOnOk) {
    // An edit that chooses no row works on profile 1, which is offered by default and so selected
    // on opening. Choosing row 1 edits Devices\2, row 3 Devices\4. ProcessingType is 1 for the
    // plugin's enhancement, 2 for native and 0 for neither; profile 1 starts at the plugin's, so
    // one click on chkPEnh gives 0. The typed name "  Bitewing " is stored without its outer
    // blanks.
    const EditCase cases[] = {
        {"renamed profile 2", [](frmSetup& d) { d.lstDevices.UserChoose(1); d.txtName.SetText(""); d.txtName.UserType("  Bitewing "); },
         "Devices\\2", "Name", "Bitewing"},
        {"emptied name", [](frmSetup& d) { d.lstDevices.UserChoose(1); d.txtName.SetText(""); }, "Devices\\2", "Name", ""},
        {"command line", [](frmSetup& d) { d.lstDevices.UserChoose(3); d.txtProcCL.SetText("-P 4 -T 11"); },
         "Devices\\4", "ProcessingCL", "-P 4 -T 11"},
        {"native over plugin", [](frmSetup& d) { d.chkVEnh.UserClick(); }, "Devices\\1", "ProcessingType", "2"},
        {"plugin over native", [](frmSetup& d) { d.lstDevices.UserChoose(4); d.chkPEnh.UserClick(); },
         "Devices\\5", "ProcessingType", "1"},
        {"neither", [](frmSetup& d) { d.chkPEnh.UserClick(); }, "Devices\\1", "ProcessingType", "0"},
        {"offered as a tool", [](frmSetup& d) { d.lstDevices.SetSelected(6, true); }, "Devices\\7", "ShowAsTool", "1"},
        {"check mark clicked", [](frmSetup& d) { d.lstDevices.UserCheck(6); }, "Devices\\7", "ShowAsTool", "1"},
        {"no longer offered", [](frmSetup& d) { d.lstDevices.SetSelected(0, false); }, "Devices\\1", "ShowAsTool", "0"},
        {"16 bits", [](frmSetup& d) { d.cboBits.UserChoose(1); }, "Options", "BitDepth", "16"},
        {"8 bits", [](frmSetup& d) { d.cboBits.UserChoose(0); }, "Options", "BitDepth", "8"},
        {"white corners", [](frmSetup& d) { d.cboCorner.UserChoose(2); }, "Options", "CornerColor", "2"},
        {"capture application", [](frmSetup& d) { d.txtEXE.SetText("C:\\Other\\EZ.exe"); }, "Options", "CaptureEXE",
         "C:\\Other\\EZ.exe"},
        {"visible", [](frmSetup& d) { d.chkVisible.UserClick(); }, "Options", "Visible", "1"},
    };
    Initialize();
    for (const auto& c : cases) {
        // OK in an earlier case may have changed these. "visible" needs an unchecked box, so that
        // its one click stores "1", and "8 bits" needs another depth to change from.
        g::iVisible = 0;
        g::iBitDepth = 16;
        RunSetup([&](frmSetup& d) {
            c.edit(d);
            Ok(d);
        });
        EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey(c.folder), c.value), c.expected) << c.what;
        // Whichever edit was made, OK leaves AutoStart at 0, both in memory and in the registry.
        EXPECT_EQ(g::iAutoStart, 0) << c.what;
        EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey("Options"), "AutoStart"), "0") << c.what;
        EXPECT_FALSE(frm->Busy()) << c.what;
        // Undo for the next case.
        for (int n = 1; n <= 10; ++n)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, PluginKey("Devices\\" + std::to_string(n)).c_str());
        // Deleting the keys does not touch the profiles in memory. A fresh collection is loaded
        // from the emptied registry, so that a new name or processing type does not reach the next
        // case.
        g::oDevices = std::make_shared<cDevices>();
        g::LoadDevices(*g::oDevices);
    }
}

TEST_F(Setup, OkSendsTheCapabilitiesTwiceAndAppliesTheVisibility) {
    Initialize();
    g::iVisible = 0;
    // Counted after Initialize, so that records sent during the start do not enter the differences
    // below.
    const size_t before = host.Count(pcGetCapabilities);
    RunSetup([](frmSetup& d) {
        d.chkVisible.UserClick();
        d.OKButton.UserClick();
    });
    EXPECT_EQ(host.Count(pcGetCapabilities), before + 2);
    const auto caps = host.Records(pcGetCapabilities).back();
    // Stops the test before caps[0] is read from an empty record. The first byte equals the
    // record's length, 20.
    ASSERT_EQ(caps.size(), 20u);
    EXPECT_EQ(caps[0], 20);
    EXPECT_EQ(g::iVisible, 1);
    EXPECT_TRUE(frm->Visible());

    // Hidden again: the owner window goes into the host's window.
    RunSetup([](frmSetup& d) {
        // The first round left iVisible at 1, so the box opens checked and the same click now
        // clears it.
        d.chkVisible.UserClick();
        d.OKButton.UserClick();
    });
    EXPECT_EQ(host.Count(pcGetCapabilities), before + 4);
    EXPECT_EQ(g::iVisible, 0);
    EXPECT_FALSE(frm->Visible());
    EXPECT_EQ(GetParent(frm->hOwnerWnd), host.hwnd());

    // Unchanged visibility: still two sends, nothing shown.
    RunSetup([](frmSetup& d) { d.OKButton.UserClick(); });
    EXPECT_EQ(host.Count(pcGetCapabilities), before + 6);
    EXPECT_FALSE(frm->Visible());
}

TEST_F(Setup, CancelAndTheCloseBoxChangeNothing) {
    Initialize();
    // Compared with what is stored now instead of a fixed text, so the test does not depend on
    // what Initialize writes.
    const std::string bitsBefore = GetSz(HKEY_LOCAL_MACHINE, PluginKey("Options"), "BitDepth");
    const std::string nameBefore = GetSz(HKEY_LOCAL_MACHINE, PluginKey("Devices\\2"), "Name");
    for (const bool closeBox : {false, true}) {
        // Set to 8 in both rounds, so that choosing row 1, 16 bits, is a real change that would
        // show if it were applied.
        g::iBitDepth = 8;
        RunSetup([&](frmSetup& d) {
            d.cboBits.UserChoose(1);
            d.lstDevices.UserChoose(1);
            d.txtName.SetText("Changed");
            if (closeBox)
                d.UserClose();
            else
                d.CancelButton.UserClick();
        });
        EXPECT_EQ(g::iBitDepth, 8);
        // Item takes the profile number here: 2 is the profile of row 1, which was renamed in the
        // dialog. The loaded collection keeps the old name because the dialog edits its own list,
        // oDevsTemp.
        EXPECT_EQ(g::oDevices->Item(com::Variant(2))->DeviceName, "IP3");
        EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey("Options"), "BitDepth"), bitsBefore);
        EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey("Devices\\2"), "Name"), nameBefore);
        EXPECT_FALSE(frm->Busy());
        EXPECT_FALSE(frm->Plugin->SetupActive());
    }
}

TEST_F(Setup, WithoutAnOfferedProfileNothingIsSelectedAndTypingChangesNothing) {
    Initialize();
    // Profile 1 is the one offered by default, so taking its mark away leaves no profile to
    // select.
    SetSz(HKEY_LOCAL_MACHINE, PluginKey("Devices\\1"), "ShowAsTool", "0");
    RunSetup([](frmSetup& d) {
        EXPECT_EQ(d.lstDevices.ListIndex(), -1);
        EXPECT_EQ(d.txtName.Text(), "");
        d.txtName.UserType("Lost");
        // With no row selected the typed text belongs to no profile, and none in the dialog's
        // working list may receive it.
        for (const auto& p : *d.oDevsTemp) EXPECT_NE(p->DeviceName, "Lost");
        d.lstDevices.UserChoose(0);
        EXPECT_EQ(d.txtName.Text(), "Plugin processing");
        EXPECT_EQ(d.chkPEnh.Value().ToInteger(), vb::vbChecked);
        EXPECT_TRUE(d.cmdEnhance.Enabled());
        EXPECT_FALSE(d.txtProcCL.Enabled());
        // Typing adds to the end of the text, and the row in the list follows at once, before OK.
        d.txtName.UserType("!");
        EXPECT_EQ(d.lstDevices.List(0), "Plugin processing!");
        d.CancelButton.UserClick();
    });
}

TEST_F(Setup, TheGuardHoldsWhileTheDialogIsOpen) {
    Initialize();
    // Counts the calls of the handler. If the guard failed, the requests made inside the handler
    // would open the dialog again and raise the count above 1.
    int dialogs = 0;
    user.OnForm("frmSetup", [&](vb::Form& f) {
        ++dialogs;
        // A second request from the host or the menu returns at once.
        Command(pcActivateSetup, static_cast<int32_t>(host.hwnd()));
        // The answer is set up first, because PopupMenu uses it while it runs.
        user.AnswerNextMenu("mnuSetup");
        frm->PopupMenu(frm->mnuPopUp);
        // A host StopCapture does not release the guard; an activation and
        // a close are refused.
        Command(pcStopCapture, static_cast<int32_t>(host.hwnd()));
        EXPECT_TRUE(frm->Busy());
        Command(pcActivateCapture, 1);
        EXPECT_FALSE(frm->pollTimer.Enabled());
        EXPECT_FALSE(frm->Unload());
        EXPECT_TRUE(frm->IsLoaded());
        // The status code is still 16 after the refused requests, while the dialog is open.
        EXPECT_EQ(frm->Plugin->StatusCode(), 16);
        static_cast<frmSetup&>(f).CancelButton.UserClick();
    });
    Command(pcActivateSetup, static_cast<int32_t>(host.hwnd()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(user.forms.size(), 1u);
    // rfind with position 0 can match only at the start, so npos means that the status does not
    // begin with "32". The text is printed if one does.
    for (const auto& s : host.Statuses()) EXPECT_EQ(s.rfind("32", 0), std::string::npos) << s;
    EXPECT_FALSE(frm->Busy());
}

TEST_F(Setup, ABacklogImageIsQueuedAndSentAfterOk) {
    Initialize();
    const std::string file = g::DataFolder + "\\backlog.raw";
    WriteBytes(bx::HostPath(file), RawSamples(64, 48, 1000));
    RunSetup([&](frmSetup& d) {
        // The backlog button shows itself on a right click of the options.
        int16_t b = vb::vbRightButton, s = 0;
        float x = 0, y = 0;
        d.Picture2.MouseUp.Raise(b, s, x, y);
        EXPECT_TRUE(d.bb1.Visible());
        // A chosen file that does not exist is not queued, so the count stays 0.
        user.AnswerNextOpenFile({g::DataFolder + "\\missing.raw"});
        d.bb1.Browse();
        EXPECT_EQ(frm->colImages->Count(), 0);
        user.AnswerNextOpenFile({file});
        d.bb1.Browse();
        EXPECT_EQ(user.openFiles.back().initialDir, g::DataFolder);
        // The image is queued as soon as it is picked, before OK. This assertion leaves only the
        // callback; the checks after RunSetup still run.
        ASSERT_EQ(frm->colImages->Count(), 1);
        EXPECT_TRUE(frm->Busy());
        Ok(d);
    });
    // The key is "K" and the counter before the image was added: the first image gets K0 and
    // leaves lImageCounter at 1.
    auto img = frm->colImages->Item(com::Variant("K0"));
    EXPECT_EQ(img->SensorNo, 1);
    // Profile 1 was selected in the dialog when the image was picked.
    EXPECT_EQ(img->DeviceID, 1);
    EXPECT_EQ(img->sPath, file);
    EXPECT_EQ(frm->lImageCounter, 1);
    EXPECT_TRUE(frm->pollTimer.Enabled());
}

TEST_F(Setup, TheCaptureApplicationIsPickedOnlyWhenItExists) {
    Initialize();
    const std::string exe = "C:\\Picked\\Cap.exe";
    std::filesystem::create_directories(bx::HostPath("C:\\Picked"));
    // One byte is enough, as the dialog asks only that the file exists.
    WriteBytes(bx::HostPath(exe), {1});
    RunSetup([&](frmSetup& d) {
        // With no application entered, the file dialog starts in C:\. Once a path is entered it
        // starts in the folder of that path, without a trailing backslash, as the third Browse
        // shows.
        d.txtEXE.SetText("");
        user.AnswerNextOpenFile({"C:\\Picked\\Nothing.exe"});
        d.bbEXE.Browse();
        EXPECT_EQ(user.openFiles.back().initialDir, "C:\\");
        EXPECT_EQ(d.txtEXE.Text(), "");
        user.AnswerNextOpenFile({exe});
        d.bbEXE.Browse();
        EXPECT_EQ(d.txtEXE.Text(), exe);
        // An empty answer picks no file. The path entered before stays and is what OK applies.
        user.AnswerNextOpenFile({});
        d.bbEXE.Browse();
        EXPECT_EQ(user.openFiles.back().initialDir, "C:\\Picked");
        Ok(d);
    });
    EXPECT_EQ(g::sCaptureEXE, exe);
}

TEST_F(Setup, TheEnhancementButtonOpensTheDialogOfTheSelectedProfile) {
    Initialize();
    std::string caption;
    bool enhancerDuringDialog = false;
    // Registered before the setup dialog opens, because this form is shown from within it, while
    // the click on cmdEnhance is still running.
    user.OnForm("frmEnhance", [&](vb::Form& f) {
        caption = f.Caption();
        // BXE exists while the enhancement dialog is shown and is null again once both dialogs
        // have closed.
        enhancerDuringDialog = frm->BXE != nullptr;
        f.Ctl("CancelButton").UserClick();
    });
    RunSetup([](frmSetup& d) {
        // Profile 2 processes natively: the button is off until the plugin's
        // enhancement is chosen for it.
        d.lstDevices.UserChoose(1);
        EXPECT_FALSE(d.cmdEnhance.Enabled());
        d.chkPEnh.UserClick();
        ASSERT_TRUE(d.cmdEnhance.Enabled());
        d.cmdEnhance.UserClick();
        d.CancelButton.UserClick();
    });
    // Row 1 is profile 2, "IP3", so the caption shows that the dialog was opened for the selected
    // profile and not for the first one.
    EXPECT_NE(caption.find(g::sOEMName + " IP3"), std::string::npos) << caption;
    EXPECT_TRUE(enhancerDuringDialog);
    EXPECT_EQ(frm->BXE, nullptr);
}

// ---- the About box -------------------------------------------------------------------

class About : public Setup {
protected:
    // The About box's texts as the user sees them when it is opened from the dialog.
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        user.OnForm("frmAbout", [&](vb::Form& f) {
            auto& a = static_cast<frmAbout&>(f);
            t = {a.Caption(), a.lblTitle.Caption(), a.lblVersion.Caption(), a.lblDescription.Caption(),
                 a.lbl_DLLInfo.Caption()};
            a.cmdOK.UserClick();
        });
        RunSetup([](frmSetup& d) {
            d.AboutButton.UserClick();
            // The click returns after the About box has closed, so the form must no longer be
            // loaded here.
            EXPECT_FALSE(g::IsFormLoaded("frmAbout"));
            d.CancelButton.UserClick();
        });
        return t;
    }
};

TEST_F(About, TheNoticeNamesTheYearsUpToThisOne) {
    struct Case {
        // Milliseconds since 1970 in UTC. In 2014 the notice shows one year; from 2015 on it shows
        // a range from 2014 to the year of the clock.
        int64_t unixMs;
        const char* notice;
    } cases[] = {
        {1389312000000, "Copyright (C) 2014 Brixola AB"},        // 2014-01-10
        {1419984000000, "Copyright (C) 2014 Brixola AB"},        // 2014-12-31
        {1422835200000, "Copyright (C) 2014-2015 Brixola AB"},   // 2015-02-02
        {1781481600000, "Copyright (C) 2014-2026 Brixola AB"},   // 2026-06-15
    };
    Initialize();
    for (const auto& c : cases) {
        bx::ManualClock clock(c.unixMs);
        bx::SetClock(&clock);
        const std::vector<std::string> t = Texts();
        // Reset before the assertion, which may leave the test: the clock is a local object, and
        // the global pointer must not outlive it.
        bx::SetClock(nullptr);
        ASSERT_EQ(t.size(), 5u);
        EXPECT_EQ(t[3], c.notice);
    }
}

TEST_F(About, TitleVersionAndTheCaptureApplicationsDetails) {
    Initialize();
    g::sCaptureEXE = "C:\\EZSensor\\EZSensor.exe";
    std::vector<std::string> t = Texts();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0], "About " + g::sOEMName);
    EXPECT_EQ(t[1], g::sOEMName);
    const ProgramVersion v = GetProgramVersion();
    EXPECT_EQ(t[2], "Version " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                        std::to_string(v.Revision));
    // rfind with position 0 returns 0 only if the text starts with this file name.
    EXPECT_EQ(t[4].rfind("EZSensor.exe - ", 0), 0u) << t[4];
    EXPECT_NE(t[4].find(", ver: "), std::string::npos) << t[4];
    EXPECT_EQ(t[4].substr(t[4].size() - 2), "\r\n");

    // The same file name in another folder gives an empty text, so the details depend on the whole
    // path and not on the name.
    g::sCaptureEXE = "C:\\Nowhere\\EZSensor.exe";
    t = Texts();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[4], "");
}

TEST(AboutKeys, GetKeyValueReadsOnlyTextsAndNeedsNoWriteRights) {
    const std::string key = "SOFTWARE\\Tests\\KeyValue";
    SetSz(HKEY_LOCAL_MACHINE, key, "Text", "C:\\Tools\\info.exe");
    HKEY h = 0;
    // SetSz has already created the key. It is opened here to write the values of other types, a
    // number and an expandable text.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExA(h, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    const char expand[] = "%SystemRoot%\\x";
    // The size is that of the array, so the closing null is stored too. The text is expected back
    // with %SystemRoot% unexpanded.
    RegSetValueExA(h, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand);
    RegCloseKey(h);
    struct Case {
        const char* key;
        const char* value;
        bool found;
        const char* text;
    } cases[] = {
        {"SOFTWARE\\Tests\\KeyValue", "Text", true, "C:\\Tools\\info.exe"},
        {"SOFTWARE\\Tests\\KeyValue", "Expand", true, "%SystemRoot%\\x"},
        {"SOFTWARE\\Tests\\KeyValue", "Number", false, ""},
        {"SOFTWARE\\Tests\\KeyValue", "Missing", false, ""},
        {"SOFTWARE\\Tests\\NoSuchKey", "Text", false, ""},
    };
    // The second pass repeats the lookups with a read-only machine hive, where opening the key
    // with write access would fail.
    for (const bool readOnly : {false, true}) {
        bx::SetMachineHiveReadOnly(readOnly);
        for (const auto& c : cases) {
            // Starts with old text to show that a failed lookup empties the result as well as
            // returning false.
            std::string v = "old";
            EXPECT_EQ(frmAbout::GetKeyValue(HKEY_LOCAL_MACHINE, c.key, c.value, v), c.found) << c.value << readOnly;
            EXPECT_EQ(v, c.text) << c.value;
        }
    }
    // The setting is global to the test process and would make registry writes fail in later
    // tests.
    bx::SetMachineHiveReadOnly(false);
}

TEST_F(About, SystemInformationIsUnavailableWithoutTheTool) {
    Initialize();
    // Boxes shown during Initialize must not count, since exactly two are expected below, one for
    // each click.
    user.boxes.clear();
    bool asked = false;
    user.OnForm("frmAbout", [&](vb::Form& f) {
        asked = true;
        auto& a = static_cast<frmAbout&>(f);
        // No registry value and no tool in the system folder.
        a.cmdSysInfo.UserClick();
        // The folder named by the registry holds no tool either.
        SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", "C:\\NoTools");
        a.cmdSysInfo.UserClick();
        a.cmdOK.UserClick();
    });
    RunSetup([](frmSetup& d) {
        d.AboutButton.UserClick();
        d.CancelButton.UserClick();
    });
    EXPECT_TRUE(asked);
    ASSERT_EQ(user.boxes.size(), 2u);
    for (const auto& b : user.boxes) {
        EXPECT_EQ(b.box.text, "System Information Is Unavailable At This Time");
        EXPECT_EQ(b.box.type, static_cast<UINT>(MB_OK));
    }
}
