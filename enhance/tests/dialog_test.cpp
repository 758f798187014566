// The enhancement dialog as the plugin opens it: what it shows, what OK and
// Cancel keep, its size and place, and the way out after an error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "enhance/cDevice.h"
#include "enhance/ImageHandlerLibrary.h"
#include "enhance/frmEnhance.h"
#include "enhance/modEnhance.h"
#include "image_handler/BXImageHandler.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/commctrl.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/win32/clock.h"
#include "platform/win32/globalmem.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/subclass.h"
#include "platform/win32/userinput.h"
#include "platform/win32/window.h"
#include "support/enhance_fixture.h"

using namespace BXEnhanc;
using namespace enhtest;

namespace {

// Holds the dialog's size for the current user, while the device values lie under the machine-wide
// kEnhKey.
const std::string kUserKey = std::string("SOFTWARE\\") + kCompany + "\\Plugins\\" + kPlugin + "\\Enhancements";

// Opens the dialog through ShowEnhanceDlg rather than by itself, so the tests cover the records,
// the storing and the clean-up around it. A fixed locale and a fixed monitor layout make the texts
// and positions predictable.
class DialogTest : public EnhanceTest {
protected:
    void SetUp() override {
        EnhanceTest::SetUp();
        savedLocale = vb::GetNumberLocale();
        vb::SetNumberLocale({'.', ','});
        // One screen of 1920 x 1080 pixels whose work area ends at 1040, so its centre lies at
        // 960, 520.
        bx::SetMonitorLayout({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true}});
        enh = NamedEnhance();
    }
    void TearDown() override {
        enh.reset();
        // The current image and the kept copy live in the image handler, not in the fixture, so
        // both are dropped to let the next test start empty.
        BX_CloseImage();
        BX_DeleteCopy();
        vb::SetNumberLocale(savedLocale);
        EnhanceTest::TearDown();
    }

    // Opens the dialog for a device; `act` runs while it is shown and is
    // expected to close it.
    bool Open(const std::function<void(frmEnhance&)>& act, int32_t device = 1, bool topMost = false) {
        // The handler runs while ShowEnhanceDlg is still waiting for the dialog to close, which is
        // why the edits are passed in as a function. The cast holds because it is registered for
        // this form name alone.
        user.OnForm("frmEnhance", [act](vb::Form& form) {
            auto& f = static_cast<frmEnhance&>(form);
            act(f);
            // An ASSERT that fails inside `act` only leaves `act`. Hiding the form here turns that
            // into a failed test instead of a dialog that waits forever.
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
    // The flag proves that the handler ran; without it a dialog that did not open would skip the
    // checks inside unnoticed.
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
    // The stored numbers are scaled forms of the shown ones: gamma 1 is 100, the cuts 1 and 0.5
    // are 10 and 5, and the edge amount 50 is 500.
    const std::pair<const char*, const char*> stored[] = {
        {"Brightness", "-5"}, {"Contrast", "5"}, {"EQ", "0"},         {"Stretch", "0"},      {"NR", "0"},
        {"NRSize", "3"},      {"NRThreshold", "0"}, {"Gamma", "100"}, {"LowCut", "10"},      {"HighCut", "5"},
        {"EdgeEnhance", "0"}, {"EESize", "3"},   {"EEThreshold", "0"}, {"EEAmount", "500"}, {"BitDepth", "8"}};
    for (const auto& [name, value] : stored) EXPECT_EQ(Stored(name), value) << name;
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth"), "695");
    // The default 422 pixels lie below the dialog's minimum height.
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgHeight"), "497");
    // The dialog must be unloaded once the call returns, not merely hidden.
    EXPECT_TRUE(vb::Forms().empty());
}

TEST_F(DialogTest, OkStoresTheValuesTheUserSet) {
    const bool ok = Open([](frmEnhance& f) {
        f.Ctl("chkNR").UserClick();
        // Item 2 of the noise list is 3 + 2 * 2 = 7, and item 9 of the edge list is 3 + 2 * 9 =
        // 21; these sizes, not the indexes, are stored.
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
        // The fields mix point and comma on purpose for the reader: "1.5" is stored as 15 tenths,
        // "0,3" as 3 tenths and "0,65" as 65 hundredths.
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
    for (const auto& way : ways) {
        const auto& close = way.second;  // a name, not a binding: the lambda below refers to it
        SCOPED_TRACE(way.first);
        // Remembered because the typed 3 would turn up as 300 if a cancelled dialog had written to
        // the live record.
        const int32_t before = enh->GetDevice(1, "Sensor A", false)->Gamma;
        const bool ok = Open([&close](frmEnhance& f) {
            f.Ctl("chkNR").UserClick();
            f.Ctl("txtG").SetText("3");
            close(f);
        });
        EXPECT_FALSE(ok);
        // Both keys start out without values, so an empty list shows that neither the settings nor
        // the dialog size were written.
        EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE, kEnhKey).empty());
        EXPECT_TRUE(ValueNames(HKEY_CURRENT_USER, kUserKey).empty());
        EXPECT_EQ(enh->GetDevice(1, "Sensor A", false)->Gamma, before);
        EXPECT_FALSE(enh->GetDevice(1, "Sensor A", false)->NR);
        EXPECT_TRUE(vb::Forms().empty());
    }
}

// Return in any number field presses OK, which stores what the fields
// show; Escape there cancels. The fields' key filter, which swallows every
// other character, hears neither.
TEST_F(DialogTest, ReturnInANumberFieldPressesOkAndEscapeCancels) {
    struct Field {
        const char* name;
        const char* typed;
        const char* value;   // the device value stored as
        const char* stored;  // after OK
    };
    const Field fields[] = {{"txtG", "2.5", "Gamma", "250"},     {"txtB", "42", "Brightness", "42"},
                            {"txtC", "-7", "Contrast", "-7"},    {"txtHigh", "1.5", "HighCut", "15"},
                            {"txtLow", "2.5", "LowCut", "25"}};
    for (const Field& field : fields) {
        for (const bool enter : {true, false}) {
            SCOPED_TRACE(std::string(enter ? "Return in " : "Escape in ") + field.name);
            // Takes a snapshot of both keys. Earlier rounds have already stored values through OK,
            // so the Escape rounds compare before with after instead of expecting empty keys.
            auto storedNow = [] {
                std::map<std::string, std::string> all;
                for (const auto& n : ValueNames(HKEY_LOCAL_MACHINE, kEnhKey))
                    all["device " + n] = GetSz(HKEY_LOCAL_MACHINE, kEnhKey, n);
                for (const auto& n : ValueNames(HKEY_CURRENT_USER, kUserKey))
                    all["size " + n] = GetSz(HKEY_CURRENT_USER, kUserKey, n);
                return all;
            };
            const auto before = storedNow();
            bool keyed = false;
            const bool ok = Open([&](frmEnhance& f) {
                // The cuts are open while the histogram stretch is on.
                if (f.Ctl("chkStretch").Value().ToInteger() != vb::vbChecked) f.Ctl("chkStretch").UserClick();
                vb::Control& box = f.Ctl(field.name);
                ASSERT_TRUE(box.Enabled());
                box.SetFocus();
                ASSERT_EQ(f.ActiveControl(), &box);
                // Selecting the whole text makes the typed characters replace it rather than add
                // to it.
                box.Select(0, static_cast<int32_t>(box.Text().size()));
                box.UserType(std::string(field.typed) + "x");  // the filter drops the letter
                ASSERT_EQ(box.Text(), field.typed);
                // Set just before the key press: a failed ASSERT above leaves only the lambda, and
                // this flag makes that visible outside.
                keyed = true;
                f.UserKey(enter ? vb::vbKeyReturn : vb::vbKeyEscape);
                EXPECT_FALSE(f.Visible());
                // Both keys hide the form, so OKPressed is what tells Return from Escape.
                EXPECT_EQ(f.OKPressed, enter);
            });
            EXPECT_TRUE(keyed);
            EXPECT_EQ(ok, enter);
            if (enter) {
                EXPECT_EQ(Stored(field.value), field.stored);
                EXPECT_EQ(Stored("Stretch"), "1");
                EXPECT_FALSE(ValueNames(HKEY_CURRENT_USER, kUserKey).empty());
            } else {
                EXPECT_EQ(storedNow(), before);
            }
            EXPECT_TRUE(vb::Forms().empty());
        }
    }
}

// A value out of range in a number field: Return presses OK after the
// field's check, as a click on OK does, so the dialog stores and shows the
// checked value, never the one typed.
TEST_F(DialogTest, ReturnInANumberFieldStoresTheCheckedValueAsAClickOnOkDoes) {
    struct Field {
        const char* name;
        const char* typed;
        const char* value;    // the device value stored as
        const char* checked;  // what the field shows after its check
        const char* stored;
    };
    // The upper limits in use: gamma 9 falls to 5 and is stored as 500 hundredths, brightness 250
    // falls to 100, and the cut 25 falls to 20 and is stored as 200 tenths.
    const Field fields[] = {{"txtG", "9", "Gamma", "5", "500"},
                            {"txtB", "250", "Brightness", "100", "100"},
                            {"txtHigh", "25", "HighCut", "20", "200"}};
    for (const Field& field : fields) {
        for (const bool byKey : {true, false}) {
            SCOPED_TRACE(std::string(field.name) + (byKey ? ", Return" : ", a click on OK"));
            std::string shown;
            const bool ok = Open([&](frmEnhance& f) {
                if (f.Ctl("chkStretch").Value().ToInteger() != vb::vbChecked) f.Ctl("chkStretch").UserClick();
                vb::Control& box = f.Ctl(field.name);
                box.SetFocus();
                box.Select(0, static_cast<int32_t>(box.Text().size()));
                box.UserType(field.typed);
                // The out-of-range text stands while the field has the focus, which shows that the
                // range check waits for the field to be left or OK to be pressed.
                ASSERT_EQ(box.Text(), field.typed);
                if (byKey) {
                    f.UserKey(vb::vbKeyReturn);
                } else {
                    f.Ctl("OKButton").SetFocus();  // the press of a click moves the focus first
                    f.Ctl("OKButton").UserClick();
                }
                // Read while the form is hidden but still loaded; once Open has returned, the
                // control is gone.
                shown = box.Text();
                EXPECT_FALSE(f.Visible());
            });
            EXPECT_TRUE(ok);
            EXPECT_EQ(shown, field.checked);
            EXPECT_EQ(Stored(field.value), field.stored);
        }
    }
}

TEST_F(DialogTest, StoredSettingsAreShownAndDefaultsRefillFromTheDefaultsRecord) {
    // These values are written before the dialog opens, in stored units: 250 is shown as gamma
    // 2.5, and the edge amount 505 as 50 because the slider holds whole numbers.
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Gamma", "250");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EQ", "1");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_Stretch", "1");
    // The noise list has odd sizes from 3 to 15, so 4 matches no item.
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_NRSize", "4");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EESize", "21");
    SetSz(HKEY_LOCAL_MACHINE, kEnhKey, "1_EEAmount", "505");
    // A level of 3 rather than 1 shows that the check box goes on for a higher level too.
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

        // Defaults refills the controls and nothing else; the Cancel that follows leaves the
        // stored 250 and 21 as they were.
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
    // One locale has the point as decimal sign, the other the comma, so each typed text meets a
    // locale in which its sign is the grouping character.
    const vb::NumberLocale locales[] = {{'.', ','}, {',', '.'}};
    for (const auto& locale : locales) {
        SCOPED_TRACE(std::string("decimal ") + locale.Decimal);
        vb::SetNumberLocale(locale);
        EXPECT_TRUE(Open([](frmEnhance& f) {
            f.Ctl("chkStretch").UserClick();
            f.Ctl("txtG").SetText("1,5");
            // Read by the rules of the second locale this could become 25 and be stored as 250;
            // the expected 25 tenths show that it stays 2.5.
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
    // Sizes are in pixels. The work area itself, 1920 x 1040, is still accepted, and one pixel
    // more brings back the defaults. "695,5" is not usable here, while "695.5" and "694.5" round
    // to the even neighbours 696 and 694.
    struct Case {
        const char* width;
        const char* height;
        int32_t pixelsWide, pixelsHigh;
    };
    // The default height 422 and the stored 400 x 300 lie below the
    // dialog's minimum size of 568 x 497, which the window keeps.
    const Case cases[] = {
        {"800", "600", 800, 600},   {"", "", 695, 497},         {"0", "abc", 695, 497},
        {"-300", "-1", 695, 497},   {"1921", "1041", 695, 497}, {"1920", "1040", 1920, 1040},
        {"695,5", "422", 695, 497}, {"695.5", "694.5", 696, 694}, {"1e30", "99999999999", 695, 497},
        {"400", "300", 568, 497},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        SetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth", c.width);
        SetSz(HKEY_CURRENT_USER, kUserKey, "DlgHeight", c.height);
        EXPECT_FALSE(Open([&c](frmEnhance& f) {
            // The form measures in twips, 15 to the pixel.
            EXPECT_EQ(f.Width(), c.pixelsWide * 15);
            EXPECT_EQ(f.Height(), c.pixelsHigh * 15);
            // Half of 695 * 15 is 5212.5, so the left edge comes to 9187.5, and nearbyint rounds
            // that half to the even 9188.
            EXPECT_EQ(f.Left(), static_cast<int32_t>(std::nearbyint(960 * 15 - f.Width() / 2.0)));
            EXPECT_EQ(f.Top(), static_cast<int32_t>(std::nearbyint(520 * 15 - f.Height() / 2.0)));
            // Cancel keeps the size values written above from being replaced by the dialog's own.
            f.Ctl("CancelButton").UserClick();
        }));
    }
}

TEST_F(DialogTest, TheDialogOpensOnTheMonitorOfTheCallersWindow) {
    // The second work area is 1280 pixels wide and 1000 high, starting at 1920, 24, which puts its
    // centre at 2560, 524.
    bx::SetMonitorLayout({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                          {RECT{1920, 0, 3200, 1024}, RECT{1920, 24, 3200, 1024}, false}});
    auto owner = vb::NewForm<vb::Form>("frmOwner");
    owner->Load();
    // At x = 2200 with a width of 300 pixels the owner lies wholly on the second monitor.
    owner->Move(2200 * 15, 200 * 15, 300 * 15, 200 * 15);
    SetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth", "1300");  // wider than the second work area
    user.OnForm("frmEnhance", [](vb::Form& f) {
        EXPECT_EQ(f.Width(), 695 * 15);
        // 2560 * 15 is 38400, and the integer half of 10425 is 5212, so the left edge is 33188,
        // the same as rounding 33187.5 to even.
        EXPECT_EQ(f.Left(), (1920 + 640) * 15 - 695 * 15 / 2);
        EXPECT_EQ(f.Top(), static_cast<int32_t>(std::nearbyint((24 + 500) * 15 - f.Height() / 2.0)));
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_TRUE(enh->ShowEnhanceDlg("Sensor A", 1, owner->hWnd(), false));
    // OK replaces the stored width of 1300, which did not fit, with the width in use.
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth"), "695");
    owner->Unload();
}

TEST_F(DialogTest, WithoutPluginNamesNothingOpens) {
    enh.reset();
    enh = NewEnhance();
    // Only one of the two required names is set, which is enough to be refused.
    enh->SetPluginName(kPlugin);
    int asked = 0;
    enh->DefaultsNeededForDevice.Connect([&](int32_t&) { ++asked; });
    // Should the dialog open after all, it is reported and hidden, so the test fails instead of
    // waiting for a user.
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
    // The handle is kept outside the lambda because the form no longer exists when the window hook
    // is counted below.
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
        // The overflow has to reach the caller unchanged, after the clean-up on the way out has
        // been done.
        EXPECT_EQ(e.Number, com::errOverflow);
    }
    EXPECT_TRUE(vb::Forms().empty());
    EXPECT_NE(window, 0);
    EXPECT_EQ(SSubTmr::AttachmentCount(window), 0u);
    // The error arises while values are copied into the record, before anything is written, so
    // both keys stay empty.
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
                // The style is read from the real window, and the expected bit follows the topMost
                // argument in both rounds.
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
        // Raises the form's mouse event directly. The right button toggles the folder box, and the
        // left click in between must change nothing.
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

// The previews: the device's last raw image, and the same image enhanced with
// the values shown, computed as a capture computes it. The clock stands
// still unless a test moves it, so the one-shot timer ticks only when told.
class PreviewTest : public DialogTest {
protected:
    void SetUp() override {
        // The manual clock goes in before the base set-up, so whatever that starts already runs on
        // it. TearDown takes it out last, before the member itself is destroyed.
        bx::SetClock(&clock);
        DialogTest::SetUp();
    }
    void TearDown() override {
        DialogTest::TearDown();
        bx::SetClock(nullptr);
    }

    std::string RawPath(int32_t device) const { return State().DataFolder + "\\RAW" + std::to_string(device) + ".TIF"; }

    // A capture of the picture that keeps its raw image for the dialog.
    void Capture(int32_t device, const Image& img) {
        // The last argument of the call below asks for the raw image to be kept as a file, which
        // the dialog loads when it opens for this device.
        ImgProps in = MemTiff(img);
        ImgProps out;
        enh->DoEnhancements(device, in, out, true);
        ASSERT_NE(out.lMemHandle, 0);
        // The result block passes to the caller, who has to free it.
        GlobalFree(HGLOBAL(out.lMemHandle));
    }

    // The pipeline's result for the kept raw image with the device's values.
    Image Enhanced(int32_t device) {
        ImgProps in;
        // Reading the kept file as input, with keeping switched off, leaves the raw image as it
        // was while the device's present values are applied.
        in.itType = itTIF_File;
        in.sfilename = RawPath(device);
        ImgProps out;
        enh->DoEnhancements(device, in, out, false);
        // The bytes are copied into a vector first, so the block can be freed before the TIFF is
        // decoded.
        std::vector<uint8_t> bytes = BytesOf(HGLOBAL(out.lMemHandle), out.lMemSize);
        GlobalFree(HGLOBAL(out.lMemHandle));
        return ImageOfTiff(bytes);
    }

    // Returns a shared pointer so that a test can go on comparing the bitmap after the dialog is
    // unloaded; it is null while the preview has no image.
    static std::shared_ptr<const bx::lead::Bitmap> Shown(frmEnhance& f, const char* preview) {
        return f.Preview(preview).Lead().Image();
    }

    // Runs the one-shot timer's tick.
    void Tick() {
        // Moving the clock makes the timer due, but its tick is delivered only when DoEvents
        // handles the pending events.
        clock.Advance(100);
        bx::DoEvents();
    }

    bx::ManualClock clock;
};

void ExpectSame(const Image& expected, const bx::lead::Bitmap& shown) {
    EXPECT_EQ(shown.width, expected.width);
    EXPECT_EQ(shown.height, expected.height);
    EXPECT_EQ(shown.bits, expected.bits);
    // The sizes must match before the loop, which indexes both sample lists with one counter.
    ASSERT_EQ(shown.samples.size(), expected.samples.size());
    // Differences are counted rather than reported one by one, so a wrong image gives one failure
    // with a number instead of thousands.
    size_t differing = 0;
    for (size_t i = 0; i < shown.samples.size(); ++i)
        if (shown.samples[i] != expected.samples[i]) ++differing;
    EXPECT_EQ(differing, 0u);
}

TEST_F(PreviewTest, TheEnhancedPreviewIsTheCapturesResultSampleForSample) {
    struct Case {
        const char* name;
        int32_t bits;
        uint32_t max;
        int32_t bitDepth;  // 0: the device's own
        std::function<void(frmEnhance&)> edit;
    };
    const Case cases[] = {
        {"defaults, 8 bits", 8, 255, 0, [](frmEnhance&) {}},
        {"noise reduction and edges, 12 bits", 12, 4095, 12,
         [](frmEnhance& f) {
             f.Ctl("chkNR").UserClick();
             f.Ctl("cboNRSize").UserChoose(1);
             ASSERT_TRUE(bx::UserDragTrackbar(f.Slider("sldNRThreshold").Trackbar(), 40));
             f.Ctl("chkEE").UserClick();
             f.Ctl("cboEESize").UserChoose(2);
             ASSERT_TRUE(bx::UserDragTrackbar(f.Slider("sldEEAmount").Trackbar(), 80));
             ASSERT_TRUE(bx::UserDragTrackbar(f.Slider("sldEEThreshold").Trackbar(), 3));
         }},
        {"stretch and gamma, 12 bits", 12, 3000, 12,
         [](frmEnhance& f) {
             f.Ctl("chkStretch").UserClick();
             f.Ctl("txtLow").SetText("2,5");
             f.Ctl("txtHigh").SetText("1");
             f.Ctl("txtG").SetText("0.7");
         }},
        {"equalize, 12 bits", 12, 4095, 12, [](frmEnhance& f) { f.Ctl("chkEQ").UserClick(); }},
    };
    int32_t device = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use devices 2 to 5, so the settings and the raw file of one case cannot colour
        // the next.
        ++device;
        Capture(device, Synthetic(40, 30, c.bits, c.max, uint32_t(device)));
        // Without a depth of 12 the pipeline would reduce a 12-bit image to 8 bits, and the case
        // would no longer cover 12-bit results.
        if (c.bitDepth) enh->SetProperty(device, pnBitDepth, c.bitDepth);
        std::shared_ptr<const bx::lead::Bitmap> first, edited, again;
        EXPECT_TRUE(Open(
            [&](frmEnhance& f) {
                // Nothing is enhanced until the timer after the activation.
                EXPECT_EQ(Shown(f, "leadPreView"), nullptr);
                Tick();
                first = Shown(f, "leadPreView");
                c.edit(f);
                // F5 and the update button start the same refresh, and the image is there when the
                // call returns, with no timer tick needed.
                f.UserKey(vb::vbKeyF5);
                edited = Shown(f, "leadPreView");
                f.Ctl("cmdUpdate").UserClick();
                again = Shown(f, "leadPreView");
                // OK matters for the comparison: Enhanced works with the device's record, which
                // takes over the edited values only when the dialog is accepted.
                f.Ctl("OKButton").UserClick();
            },
            device));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(edited, nullptr);
        ASSERT_NE(again, nullptr);
        // Each refresh starts from the kept raw image, so a second one is the same.
        EXPECT_EQ(again->samples, edited->samples);
        ExpectSame(Enhanced(device), *edited);
    }
}

TEST_F(PreviewTest, MirrorsAndTurnApplyToThePreviewsOnly) {
    // Mirror and turn are device properties for display; the captured result checked further down
    // comes back without them.
    enh->SetProperty(1, pnPosthoriMirror, 1);
    enh->SetProperty(1, pnPostRotateDeg, 90);
    enh->SetProperty(1, pnBitDepth, 12);
    Capture(1, Synthetic(64, 48, 12, 4095));
    std::shared_ptr<const bx::lead::Bitmap> raw, enhanced;
    EXPECT_FALSE(Open([&](frmEnhance& f) {
        raw = Shown(f, "leadRaw");
        Tick();
        enhanced = Shown(f, "leadPreView");
        // The kept copy is the unturned image.
        int32_t w = 0, h = 0, bits = 0;
        // Restoring makes the kept copy the current image, so its size can be asked for: 64 x 48,
        // although the preview shows it turned.
        EXPECT_EQ(ImageHandler().BX_RestoreImage(), 0);
        EXPECT_EQ(ImageHandler().BX_GetDimensions(&w, &h, &bits), 0);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        // Turned to 48 wide and 64 high: side by side.
        EXPECT_FALSE(f.bVertical);
        EXPECT_EQ(f.Ctl("lblRaw").Caption(), "Raw image: (64 x 48 x 12)");
        EXPECT_GT(f.Ctl("leadPreView").Left(), f.Ctl("leadRaw").Left());
        f.Ctl("CancelButton").UserClick();
    }));
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(enhanced, nullptr);
    // The same turn of the captured results, by the imaging control itself.
    auto turned = [](const std::vector<uint8_t>& tiff) {
        bx::lead::LeadControl lead;
        HGLOBAL h = BlockOf(tiff);
        EXPECT_EQ(lead.LoadMemory(h, 0, 0, 1, int32_t(tiff.size())), 0);
        GlobalFree(h);
        // Mirror first, then turn by 9000 hundredths of a degree, the same order as EnhanceImage;
        // swapping the two would give other samples.
        lead.Reverse();
        lead.Rotate(9000, 1, 0);
        return lead.Image();
    };
    const std::vector<uint8_t> rawTiff = TiffOf(Synthetic(64, 48, 12, 4095));
    EXPECT_EQ(turned(rawTiff)->samples, raw->samples);
    ImgProps in;
    in.itType = itTIF_File;
    in.sfilename = RawPath(1);
    ImgProps out;
    // This capture returns the unturned picture, so it must be mirrored and turned here before it
    // can match the preview.
    enh->DoEnhancements(1, in, out, false);
    const std::vector<uint8_t> captured = BytesOf(HGLOBAL(out.lMemHandle), out.lMemSize);
    GlobalFree(HGLOBAL(out.lMemHandle));
    auto expected = turned(captured);
    EXPECT_EQ(expected->width, 48);
    EXPECT_EQ(expected->samples, enhanced->samples);
}

TEST_F(PreviewTest, WithoutARawImageTheDialogStillEditsAndStores) {
    EXPECT_TRUE(Open([](frmEnhance& f) {
        // With no raw file the preview controls give way to Label8, and the update button has
        // nothing to work on.
        for (const char* c : {"leadRaw", "leadPreView", "lblRaw", "lblPreview"}) EXPECT_FALSE(f.Ctl(c).Visible()) << c;
        EXPECT_TRUE(f.Ctl("Label8").Visible());
        EXPECT_FALSE(f.Ctl("cmdUpdate").Enabled());
        EXPECT_TRUE(f.bVertical);
        EXPECT_EQ(f.Ctl("lblRaw").Caption(), "Raw image:");
        // F5 still reaches the form here; it must neither produce an image nor leave the hourglass
        // pointer behind.
        f.UserKey(vb::vbKeyF5);
        EXPECT_EQ(f.Preview("leadPreView").Lead().Image(), nullptr);
        EXPECT_EQ(f.Get("MousePointer").ToInteger(), vb::vbDefault);
        f.Ctl("txtG").SetText("2");
        f.Ctl("OKButton").UserClick();
    }));
    EXPECT_EQ(Stored("Gamma"), "200");
}

TEST_F(PreviewTest, ARefreshInsideARefreshIsIgnoredAndTheDialogStaysUsable) {
    Capture(1, Synthetic(40, 30, 8, 255));
    int inner = 0;
    EXPECT_TRUE(Open([&](frmEnhance& f) {
        // The first refresh is run before the copy is deleted, so the later F5 is the only one
        // that meets the missing copy.
        Tick();
        // Without the kept copy the refresh reports the restore and goes on.
        ImageHandler().BX_DeleteCopy();
        // The answer function runs while the message box is open, which is in the middle of the
        // outer refresh; that is where the second refresh is tried.
        user.AnswerNextBox([&](const bx::MessageBoxRequest& box) {
            EXPECT_EQ(box.text, "Restore error: 20");
            EXPECT_EQ(f.Get("MousePointer").ToInteger(), vb::vbHourglass);
            ++inner;
            // The user presses F5 and the timer ticks while the box is open;
            // OK is not taken while the refresh runs.
            f.UserKey(vb::vbKeyF5);
            // The timer has already ticked once and is one-shot, so it is armed again by hand
            // before Tick.
            f.Ctl("Timer1").SetEnabled(true);
            Tick();
            f.Ctl("OKButton").UserClick();
            // OK is refused while the refresh runs, just as it is during loading; the same click
            // works once the refresh is over.
            EXPECT_FALSE(f.OKPressed);
            return IDOK;
        });
        f.UserKey(vb::vbKeyF5);
        EXPECT_EQ(f.Get("MousePointer").ToInteger(), vb::vbDefault);
        EXPECT_FALSE(f.Loading());
        EXPECT_TRUE(f.Visible());
        f.Ctl("OKButton").UserClick();
    }));
    // A nested refresh would also have failed to restore the copy and shown a second box, so one
    // answer and one box prove that it was skipped.
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(user.boxes.size(), 1u);
}

TEST_F(PreviewTest, AnErrorInARefreshLeavesOkAndCancelWorking) {
    Capture(1, Synthetic(40, 30, 8, 255));
    EXPECT_TRUE(Open([&](frmEnhance& f) {
        // The gamma text overflows when it is converted for the refresh, and the error leaves
        // through the key press that started it.
        f.Ctl("txtG").SetText("99999999999");
        try {
            f.UserKey(vb::vbKeyF5);
            ADD_FAILURE() << "no error";
        } catch (const com::Error& e) {
            EXPECT_EQ(e.Number, com::errOverflow);
        }
        EXPECT_EQ(f.Get("MousePointer").ToInteger(), vb::vbDefault);
        // If the failed refresh left the loading state set, the form would go on refusing OK and
        // Cancel.
        EXPECT_FALSE(f.Loading());
        f.Ctl("txtG").SetText("1.2");
        f.Ctl("OKButton").UserClick();
    }));
    EXPECT_EQ(Stored("Gamma"), "120");
}

TEST_F(PreviewTest, KeysZoomBothPreviewsAndTheirGesturesKeepThemTogether) {
    Capture(1, Synthetic(64, 48, 8, 255));
    EXPECT_FALSE(Open([&](frmEnhance& f) {
        Tick();
        auto& raw = f.Preview("leadRaw");
        auto& pre = f.Preview("leadPreView");
        // Here property 154 is read as the size mode and 155 as the zoom, for both previews alike.
        auto mode = [](vb::ImagingControl& c) { return c.GetProperty(154).ToLong(); };
        auto zoom = [](vb::ImagingControl& c) { return c.GetProperty(155).ToDouble(); };
        ASSERT_EQ(mode(raw), vb::leadFitSizeMode);
        const double fit = zoom(raw);
        // FitZoom is kept as a float, so the expected double is narrowed the same way before
        // comparing.
        EXPECT_DOUBLE_EQ(f.FitZoom, static_cast<float>(fit));
        const double preFit = zoom(pre);

        // A plus typed into the gamma field zooms, and the field drops it.
        f.Ctl("txtG").UserType("+");
        EXPECT_EQ(f.Ctl("txtG").Text(), "1");
        EXPECT_EQ(mode(raw), 4);
        EXPECT_EQ(mode(pre), 4);
        // Plus leaves the fit mode for mode 4 and adds 3 to each preview's own zoom, so the two
        // keep their difference.
        EXPECT_DOUBLE_EQ(zoom(raw), fit + 3);
        EXPECT_DOUBLE_EQ(zoom(pre), preFit + 3);
        f.Ctl("txtG").UserType("+");
        EXPECT_DOUBLE_EQ(zoom(raw), fit + 6);
        // Minus: three back while above the fit zoom by more than 5 ...
        f.Ctl("txtB").UserType("-");
        EXPECT_DOUBLE_EQ(zoom(raw), fit + 3);
        // Unlike the plus in the gamma field, the minus is a permitted character here, so it zooms
        // and is typed as well.
        EXPECT_EQ(f.Ctl("txtB").Text(), "-5-");
        // ... then back to fitting.
        f.Ctl("txtB").UserType("-");
        EXPECT_EQ(mode(raw), vb::leadFitSizeMode);
        EXPECT_EQ(mode(pre), vb::leadFitSizeMode);

        // The toggle gesture on either preview switches both; the raw one decides.
        pre.Lead().RaiseEvent(bx::lead::kEventSizeModeToggle);
        EXPECT_EQ(mode(raw), 0);
        EXPECT_EQ(mode(pre), 0);
        // Sets the two modes apart. The raw preview is at 0, so the toggle takes both to the fit
        // mode, whatever the other one showed.
        pre.SetProperty(154, int16_t{vb::leadFitSizeMode});
        raw.Lead().RaiseEvent(bx::lead::kEventSizeModeToggle);
        EXPECT_EQ(mode(raw), vb::leadFitSizeMode);
        EXPECT_EQ(mode(pre), vb::leadFitSizeMode);
        // From the zoomed mode 4 the toggle also leads back to fitting, not to mode 0.
        raw.SetProperty(154, int16_t{4});
        raw.Lead().RaiseEvent(bx::lead::kEventSizeModeToggle);
        EXPECT_EQ(mode(pre), vb::leadFitSizeMode);

        // A changed view of one preview is copied to the other, both ways
        // (out of the fit mode, which places the view itself).
        raw.Lead().RaiseEvent(bx::lead::kEventSizeModeToggle);
        ASSERT_EQ(mode(pre), 0);
        // The call sets a view of four numbers, and properties 21 to 24 read them back in the same
        // order.
        pre.Call(351, 1.0, 2.0, 30.0, 40.0);
        // Setting the view by code is followed by raising the event by hand, because the copying
        // to the other preview hangs on that event.
        pre.Lead().RaiseEvent(bx::lead::kEventViewChanged);
        EXPECT_DOUBLE_EQ(raw.GetProperty(21).ToDouble(), 1.0);
        EXPECT_DOUBLE_EQ(raw.GetProperty(24).ToDouble(), 40.0);
        raw.Call(351, 5.0, 6.0, 7.0, 8.0);
        raw.Lead().RaiseEvent(bx::lead::kEventViewChanged);
        EXPECT_DOUBLE_EQ(pre.GetProperty(22).ToDouble(), 6.0);
        EXPECT_DOUBLE_EQ(pre.GetProperty(23).ToDouble(), 7.0);
        f.Ctl("CancelButton").UserClick();
    }));
}

TEST_F(PreviewTest, DraggingTheDialogsBorderStopsAtItsMinimumAndOkKeepsThatSize) {
    Capture(1, Synthetic(64, 48, 8, 255));
    int32_t minWidth = 0, minHeight = 0;
    EXPECT_TRUE(Open([&](frmEnhance& f) {
        // Worked out inside the dialog, since the border sizes come from the live form, but kept
        // outside for the check of the stored size.
        minWidth = (4485 + 3735 + 180 + f.BorderWidthTwips()) / 15;
        minHeight = (90 + 270 + 5700 + 375 + 375 + 240 + f.BorderHeightTwips()) / 15;
        // The drag goes far beyond the minimum, so the window must stop at the limit, and OK then
        // stores that limit in pixels.
        ASSERT_TRUE(bx::UserDragBorder(f.hWnd(), WMSZ_BOTTOMRIGHT, -2000, -2000));
        EXPECT_EQ(f.Width(), minWidth * 15);
        EXPECT_EQ(f.Height(), minHeight * 15);
        f.Ctl("OKButton").UserClick();
    }));
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgWidth"), std::to_string(minWidth));
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, kUserKey, "DlgHeight"), std::to_string(minHeight));
}

TEST_F(PreviewTest, TheDialogsTextsComeFromTheLibrarysLanguageFile) {
    // The English file is given other texts, so a caption can match only if it was looked up by
    // its number and not left from the design. A tooltip's number is the caption's with a 1 added:
    // 3506 and 35061.
    WriteFile("C:\\Host\\language\\BXEnhance_English.lan",
              "3500 Bildverbesserung\r\n"
              "3502 Optionen\r\n"
              "3506 Rauschfilter\r\n"
              "35061 Filtert Rauschen\r\n"
              "3130 Gut\r\n"
              "3522 Vorschau\r\n"
              "3524 Rohbild:\r\n"
              "3526 Verbessert:\r\n"
              "3132 Maske\r\n");
    enh.reset();
    // The object is made again after the file is written, so that the new texts are loaded.
    enh = NamedEnhance();
    Capture(1, Synthetic(64, 48, 8, 255));
    EXPECT_TRUE(Open([](frmEnhance& f) {
        EXPECT_EQ(f.Caption(), "Bildverbesserung (Sensor A)");
        EXPECT_EQ(f.Ctl("Frame1").Caption(), "Optionen");
        EXPECT_EQ(f.Ctl("chkNR").Caption(), "Rauschfilter");
        EXPECT_EQ(f.Ctl("chkNR").ToolTipText(), "Filtert Rauschen");
        EXPECT_EQ(f.Ctl("OKButton").Caption(), "Gut");
        EXPECT_EQ(f.Ctl("cmdUpdate").Caption(), "Vorschau");
        // The key name is added to the looked-up text, so a language file holds only the word
        // itself.
        EXPECT_EQ(f.Ctl("cmdUpdate").ToolTipText(), "Vorschau (F5)");
        EXPECT_EQ(f.Ctl("lblPreview").Caption(), "Verbessert:");
        EXPECT_EQ(f.Ctl("lblRaw").Caption(), "Rohbild: (48 x 64 x 8)");
        EXPECT_EQ(f.Ctl("Label6").Caption(), "Maske");
        EXPECT_EQ(f.Ctl("Label7").Caption(), "Maske");
        // A numbered text the file lacks empties the caption; untagged controls keep theirs.
        EXPECT_EQ(f.Ctl("Label11").Caption(), "");
        EXPECT_EQ(f.Ctl("CancelButton").Caption(), "");
        EXPECT_EQ(f.Ctl("lblEEAmount").Caption(), "50");
        EXPECT_EQ(f.Ctl("leadRaw").ToolTipText(), "Use numeric keypad + and - to zoom.");
        f.Ctl("OKButton").UserClick();
    }));
}

TEST_F(PreviewTest, AnErrorAfterTheDialogEmptiesTheImageHandlerToo) {
    Capture(1, Synthetic(40, 30, 8, 255));
    EXPECT_THROW(Open([this](frmEnhance& f) {
                     // The tick runs a refresh first, so the handler holds both a current image
                     // and a kept copy when the error comes.
                     Tick();
                     f.Ctl("txtLow").SetText("999999999999");
                     f.Ctl("OKButton").UserClick();
                 }),
                 com::Error);
    EXPECT_TRUE(vb::Forms().empty());
    int32_t w = 0, h = 0, bits = 0;
    // Code 20 from both calls means that neither a current image nor a kept copy is left; a
    // restore without a copy gives the same code elsewhere in these tests.
    EXPECT_EQ(BX_GetDimensions(&w, &h, &bits), 20);
    EXPECT_EQ(BX_RestoreImage(), 20);
}

TEST_F(PreviewTest, TheDebugLogFollowsTheOpening) {
    enh->SetDebugMode(1);
    // Device 7 differs from the default 1, so the number in the log line must come from the
    // argument.
    EXPECT_FALSE(Open([](frmEnhance& f) { f.Ctl("CancelButton").UserClick(); }, 7));
    const std::string log = State().LeadForm->txtLog.Text();
    const size_t called = log.find("ShowEnhanceDlg called");
    const size_t got = log.find("Got device 7");
    const size_t about = log.find("About to show enhance dialog.");
    // Newest line first.
    ASSERT_NE(called, std::string::npos);
    ASSERT_NE(got, std::string::npos);
    ASSERT_NE(about, std::string::npos);
    // New lines go on top, so a later event has the smaller position: showing the dialog comes
    // before getting the device, and that before the call.
    EXPECT_LT(about, got);
    EXPECT_LT(got, called);
    enh->SetDebugMode(0);
}

}  // namespace
