// The enhancement dialog as the plugin opens it: what it shows, what OK and
// Cancel keep, its size and place, and the way out after an error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "enhance/cDevice.h"
#include "enhance/frmEnhance.h"
#include "enhance/modEnhance.h"
#include "image_handler/BXImageHandler.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/commctrl.h"
#include "platform/forms/form.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/monitor.h"
#include "platform/win32/subclass.h"
#include "platform/win32/window.h"
#include "support/enhance_fixture.h"

using namespace BXEnhanc;
using namespace enhtest;

namespace {

const std::string kUserKey = std::string("SOFTWARE\\") + kCompany + "\\Plugins\\" + kPlugin + "\\Enhancements";

class DialogTest : public EnhanceTest {
protected:
    void SetUp() override {
        EnhanceTest::SetUp();
        savedLocale = vb::GetNumberLocale();
        vb::SetNumberLocale({'.', ','});
        bx::SetMonitorLayout({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
        enh = NamedEnhance();
    }
    void TearDown() override {
        enh.reset();
        BX_CloseImage();
        BX_DeleteCopy();
        vb::SetNumberLocale(savedLocale);
        EnhanceTest::TearDown();
    }

    // Opens the dialog for a device; `act` runs while it is shown and is
    // expected to close it.
    bool Open(const std::function<void(frmEnhance&)>& act, int32_t device = 1, bool topMost = false) {
        user.OnForm("frmEnhance", [act](vb::Form& form) {
            auto& f = static_cast<frmEnhance&>(form);
            act(f);
            if (f.IsLoaded() && f.Visible()) {
                ADD_FAILURE() << "the dialog was left open";
                f.Hide();
            }
        });
        return enh->ShowEnhanceDlg("Sensor A", device, 0, topMost);
    }

    // The stored device values of device 1, by name.
    std::string Stored(const std::string& name) const { return GetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_" + name); }

    std::shared_ptr<cEnhance> enh;
    vb::NumberLocale savedLocale;
};

TEST_F(DialogTest, WithoutStoredSettingsTheDefaultsAreShownAndOkStoresExactlyThem) {
    bool shown = false;
    const bool ok = Open([&](frmEnhance& f) {
        shown = true;
        EXPECT_EQ(f.Caption(), "Image enhancement (Sensor A)");
        EXPECT_FALSE(f.OKPressed);
        EXPECT_FALSE(f.Loading());
        EXPECT_EQ(f.Ctl("txtG").Text(), "1");
        EXPECT_EQ(f.Ctl("txtLow").Text(), "1");
        EXPECT_EQ(f.Ctl("txtHigh").Text(), "0.5");
        EXPECT_EQ(f.Ctl("cboNRSize").List(f.Ctl("cboNRSize").ListIndex()), "3 x 3");
        EXPECT_EQ(f.Slider("sldEEAmount").Value(), 50);
        EXPECT_EQ(f.Ctl("lblEEAmount").Caption(), "50");
        EXPECT_EQ(f.Ctl("lblNRThreshold").Caption(), "0");
        // Nothing is on by default, so every group is disabled.
        EXPECT_FALSE(f.Ctl("cboNRSize").Enabled());
        EXPECT_FALSE(f.Ctl("txtLow").Enabled());
        EXPECT_EQ(f.Ctl("Text1").Text(), State().DataFolder);
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ok);
    const std::pair<const char*, const char*> stored[] = {
        {"Brightness", "-5"}, {"Contrast", "5"}, {"EQ", "0"},         {"Stretch", "0"},      {"NR", "0"},
        {"NRSize", "3"},      {"NRThreshold", "0"}, {"Gamma", "100"}, {"LowCut", "10"},      {"HighCut", "5"},
        {"EdgeEnhance", "0"}, {"EESize", "3"},   {"EEThreshold", "0"}, {"EEAmount", "500"}, {"BitDepth", "8"}};
    for (const auto& [name, value] : stored) EXPECT_EQ(Stored(name), value) << name;
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth"), "695");
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgHeight"), "422");
    EXPECT_TRUE(vb::Forms().empty());
}

TEST_F(DialogTest, OkStoresTheValuesTheUserSet) {
    const bool ok = Open([](frmEnhance& f) {
        f.Ctl("chkNR").UserClick();
        f.Ctl("cboNRSize").UserChoose(2);
        ASSERT_TRUE(bx::UserDragTrackbar(f.Slider("sldNRThreshold").Trackbar(), 30));
        EXPECT_EQ(f.Ctl("lblNRThreshold").Caption(), "30");
        f.Ctl("chkEE").UserClick();
        f.Ctl("cboEESize").UserChoose(9);
        ASSERT_TRUE(bx::UserDragTrackbar(f.Slider("sldEEAmount").Trackbar(), 70));
        ASSERT_TRUE(bx::UserDragTrackbar(f.Slider("sldEEThreshold").Trackbar(), 4));
        EXPECT_EQ(f.Ctl("lblEEAmount").Caption(), "70");
        EXPECT_EQ(f.Ctl("lblEEThreshold").Caption(), "4");
        f.Ctl("chkStretch").UserClick();
        EXPECT_TRUE(f.Ctl("txtLow").Enabled());
        f.Ctl("txtLow").SetText("1.5");
        f.Ctl("txtHigh").SetText("0,3");
        f.Ctl("txtG").SetText("0,65");
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_TRUE(ok);
    const std::pair<const char*, const char*> stored[] = {
        {"NR", "1"},          {"NRSize", "7"},    {"NRThreshold", "30"}, {"EdgeEnhance", "1"}, {"EESize", "21"},
        {"EEAmount", "700"},  {"EEThreshold", "4"}, {"Stretch", "1"},     {"EQ", "0"},          {"LowCut", "15"},
        {"HighCut", "3"},     {"Gamma", "65"}};
    for (const auto& [name, value] : stored) EXPECT_EQ(Stored(name), value) << name;
    // The live record holds them too, for the next capture of this thread.
    auto dev = enh->GetDevice(1, "Sensor A", false);
    EXPECT_EQ(dev->Gamma, 65);
    EXPECT_EQ(dev->EESize, 21);
}

TEST_F(DialogTest, CancelEscapeAndTheCloseBoxStoreNothing) {
    const std::pair<const char*, std::function<void(frmEnhance&)>> ways[] = {
        {"Cancel", [](frmEnhance& f) { f.Ctl("CancelButton").UserClick(); }},
        {"Escape", [](frmEnhance& f) { f.UserKey(vb::vbKeyEscape); }},
        {"close box", [](frmEnhance& f) { f.UserClose(); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        const int32_t before = enh->GetDevice(1, "Sensor A", false)->Gamma;
        const bool ok = Open([&close](frmEnhance& f) {
            f.Ctl("chkNR").UserClick();
            f.Ctl("txtG").SetText("3");
            close(f);
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE, kEnhKey).empty());
        EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, kUserKey).empty());
        EXPECT_EQ(enh->GetDevice(1, "Sensor A", false)->Gamma, before);
        EXPECT_FALSE(enh->GetDevice(1, "Sensor A", false)->NR);
        EXPECT_TRUE(vb::Forms().empty());
    }
}

TEST_F(DialogTest, StoredSettingsAreShownAndDefaultsRefillFromTheDefaultsRecord) {
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Gamma", "250");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EQ", "1");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Stretch", "1");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_NRSize", "4");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EESize", "21");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EEAmount", "505");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EdgeEnhance", "3");
    const bool ok = Open([](frmEnhance& f) {
        EXPECT_EQ(f.Ctl("txtG").Text(), "2.5");
        // Stretch wins over equalize; an unlisted size shows the first item.
        EXPECT_EQ(f.Ctl("chkStretch").Value().ToInteger(), vb::vbChecked);
        EXPECT_EQ(f.Ctl("chkEQ").Value().ToInteger(), vb::vbUnchecked);
        EXPECT_EQ(f.Ctl("cboNRSize").ListIndex(), 0);
        EXPECT_EQ(f.Ctl("cboEESize").ListIndex(), 9);
        EXPECT_EQ(f.Slider("sldEEAmount").Value(), 50);
        EXPECT_EQ(f.Ctl("chkEE").Value().ToInteger(), vb::vbChecked);

        f.Ctl("cmdDefaults").UserClick();
        EXPECT_EQ(f.Ctl("txtG").Text(), "1");
        EXPECT_EQ(f.Ctl("chkStretch").Value().ToInteger(), vb::vbUnchecked);
        EXPECT_EQ(f.Ctl("chkEE").Value().ToInteger(), vb::vbUnchecked);
        EXPECT_EQ(f.Ctl("cboEESize").ListIndex(), 0);
        f.Ctl("CancelButton").UserClick();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(Stored("Gamma"), "250");
    EXPECT_EQ(Stored("EESize"), "21");
}

TEST_F(DialogTest, GammaAndCutsReadTheCommaAsAPointInEveryLocale) {
    const vb::NumberLocale locales[] = {{'.', ','}, {',', '.'}};
    for (const auto& locale : locales) {
        SCOPED_TRACE(std::string("decimal ") + locale.Decimal);
        vb::SetNumberLocale(locale);
        EXPECT_TRUE(Open([](frmEnhance& f) {
            f.Ctl("chkStretch").UserClick();
            f.Ctl("txtG").SetText("1,5");
            f.Ctl("txtLow").SetText("2.5");
            f.Ctl("txtHigh").SetText("0,7");
            f.Ctl("OKButton").UserClick();
        }));
        EXPECT_EQ(Stored("Gamma"), "150");
        EXPECT_EQ(Stored("LowCut"), "25");
        EXPECT_EQ(Stored("HighCut"), "7");
    }
}

TEST_F(DialogTest, TheStoredSizeIsTakenWhenUsableAndTheDialogIsCentredInTheWorkArea) {
    struct Case {
        const char* width;
        const char* height;
        int32_t pixelsWide, pixelsHigh;
    };
    const Case cases[] = {
        {"800", "600", 800, 600},   {"", "", 695, 422},         {"0", "abc", 695, 422},
        {"-300", "-1", 695, 422},   {"1921", "1041", 695, 422}, {"1920", "1040", 1920, 1040},
        {"695,5", "422", 695, 422}, {"695.5", "694.5", 696, 694}, {"1e30", "99999999999", 695, 422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        SetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth", c.width);
        SetSz(HKEY_CURRENT_USER, kUserKey, "DlgHeight", c.height);
        EXPECT_FALSE(Open([&c](frmEnhance& f) {
            EXPECT_EQ(f.Width(), c.pixelsWide * 15);
            EXPECT_EQ(f.Height(), c.pixelsHigh * 15);
            EXPECT_EQ(f.Left(), static_cast<int32_t>(std::nearbyint(960 * 15 - f.Width() / 2.0)));
            EXPECT_EQ(f.Top(), static_cast<int32_t>(std::nearbyint(520 * 15 - f.Height() / 2.0)));
            f.Ctl("CancelButton").UserClick();
        }));
    }
}

TEST_F(DialogTest, TheDialogOpensOnTheMonitorOfTheCallersWindow) {
    bx::SetMonitorLayout({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                          {RECT{1920, 0, 3200, 1024}, RECT{1920, 24, 3200, 1024}, false}});
    auto owner = vb::NewForm<vb::Form>("frmOwner");
    owner->Load();
    owner->Move(2200 * 15, 200 * 15, 300 * 15, 200 * 15);
    SetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth", "1300");  // wider than the second work area
    user.OnForm("frmEnhance", [](vb::Form& f) {
        EXPECT_EQ(f.Width(), 695 * 15);
        EXPECT_EQ(f.Left(), (1920 + 640) * 15 - 695 * 15 / 2);
        EXPECT_EQ(f.Top(), static_cast<int32_t>(std::nearbyint((24 + 500) * 15 - f.Height() / 2.0)));
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_TRUE(enh->ShowEnhanceDlg("Sensor A", 1, owner->hWnd(), false));
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth"), "695");
    owner->Unload();
}

TEST_F(DialogTest, WithoutPluginNamesNothingOpens) {
    enh.reset();
    enh = NewEnhance();
    enh->SetPluginName(kPlugin);
    int asked = 0;
    enh->DefaultsNeededForDevice.Connect([&](int32_t&) { ++asked; });
    user.OnForm("frmEnhance", [](vb::Form& f) {
        ADD_FAILURE() << "the dialog opened";
        f.Hide();
    });
    EXPECT_FALSE(enh->ShowEnhanceDlg("Sensor A", 1, 0, false));
    EXPECT_EQ(asked, 1);  // the records were made first
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text, "PluginName and PluginShortName must be specified before this method is called!");
    EXPECT_TRUE(vb::Forms().empty());
}

TEST_F(DialogTest, AnErrorOnTheWayOutUnloadsTheFormAndEmptiesTheImageHandler) {
    HWND window = 0;
    try {
        Open([&window](frmEnhance& f) {
            window = f.hWnd();
            EXPECT_EQ(SSubTmr::AttachmentCount(window), 1u);
            // Too large for the stored hundredths: the copy into the record overflows.
            f.Ctl("txtG").SetText("99999999999");
            f.Ctl("OKButton").UserClick();
        });
        ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, com::errOverflow);
    }
    EXPECT_TRUE(vb::Forms().empty());
    EXPECT_NE(window, 0);
    EXPECT_EQ(SSubTmr::AttachmentCount(window), 0u);
    EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE, kEnhKey).empty());
    EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, kUserKey).empty());
    // The next opening works as before.
    EXPECT_TRUE(Open([](frmEnhance& f) {
        EXPECT_FALSE(f.OKPressed);
        f.Ctl("OKButton").UserClick();
    }));
}

TEST_F(DialogTest, TopmostDialogStaysOnTop) {
    const bool top[] = {false, true};
    for (bool t : top) {
        EXPECT_FALSE(Open(
            [t](frmEnhance& f) {
                EXPECT_EQ((GetWindowLongA(f.hWnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, t);
                f.Ctl("CancelButton").UserClick();
            },
            1, t));
    }
}

TEST_F(DialogTest, RightClickOnTheFormShowsAndHidesTheDataFolder) {
    EXPECT_FALSE(Open([](frmEnhance& f) {
        int16_t button = vb::vbRightButton, shift = 0;
        float x = 10, y = 10;
        EXPECT_FALSE(f.Ctl("Text1").Visible());
        f.MouseUp.Raise(button, shift, x, y);
        EXPECT_TRUE(f.Ctl("Text1").Visible());
        button = vb::vbLeftButton;
        f.MouseUp.Raise(button, shift, x, y);
        EXPECT_TRUE(f.Ctl("Text1").Visible());
        button = vb::vbRightButton;
        f.MouseUp.Raise(button, shift, x, y);
        EXPECT_FALSE(f.Ctl("Text1").Visible());
        f.Ctl("CancelButton").UserClick();
    }));
}

}  // namespace
