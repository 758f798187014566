// The plugin's setup dialog used on the screen to the end: a profile's check
// mark clicked in the list, another profile reached with the arrows and
// checked with Space, its name typed, the other bit depth chosen in the
// opened drop-down and again with the arrows on the closed one, Enter for
// OK, all through the X server; the window stays shown in X's view until
// OK, and what was typed and chosen is stored. Its browse button pressed by
// Space, Enter and the mouse, with Tab going on from it. And the enhancement
// dialog opened from it: after a slider drag, steps by keys and the wheel and
// a resize below its minimum, OK stores what the screen showed and the
// minimum size.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <functional>
#include <string>

#include "browse/BrowseButton.h"
#include "conn/Conn.h"
#include "enhance/frmEnhance.h"
#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/screen/tests/support/xserver.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/message.h"
#include "platform/win32/registry.h"
#include "platform/win32/system.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/frmSetup.h"
#include "plugins/capture/mdlGlobal.h"
#include "tools/host_peer/host_peer.h"

using namespace screentest;
namespace g = mdlGlobal;
using bx::testing::GetSz;

namespace {

std::string PluginKey(const std::string& folder) {
    return "SOFTWARE\\" + g::sCompany + "\\" + g::sPluginFolder + "\\" + folder;
}

QPoint Middle(const QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }

// Where the style draws the check mark of that row, in the viewport.
QPoint CheckMarkOf(QListWidget* l, int row) {
    QStyleOptionViewItem opt;
    opt.initFrom(l->viewport());
    opt.rect = l->visualItemRect(l->item(row));
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = l->item(row)->text();
    return l->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, l).center();
}

// The loaded main form of the plugin, whose setup flow the tests run.
class SetupDialogOnTheScreen : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_SCREEN();
        // A second instance would leave the process at once, silently.
        ASSERT_FALSE(bx::PrevInstance());
        // The imaging host is installed first, as on a user's machine: the
        // plugin finds it at start, and the enhancement dialog its texts.
        std::string why;
        ASSERT_TRUE(host_peer::InstallHost(
            host_peer::HostInstallationFor(std::filesystem::read_symlink("/proc/self/exe").string()), why))
            << why;
        frm = vb::NewForm<frmMain>();
        frm->Load();
        ASSERT_TRUE(frm->IsLoaded());
    }
    void TearDown() override {
        if (frm && frm->IsLoaded()) frm->Unload();
    }
    template <class F>
    static bool Pump(F done) {
        return bx::PumpUntil([&] { bx::screen::Flush(); return done(); }, 3000);
    }
    // The shown form of that name whose window X has mapped, or nullptr.
    template <class T>
    static T* OnScreen(const std::string& name, QWidget** window) {
        for (vb::Form* f : vb::Forms()) {
            if (f->Name() != name || !f->Visible()) continue;
            QWidget* w = bx::screen::WindowOf(*f);
            if (!w || !x::Viewable(w)) continue;
            *window = w;
            return static_cast<T*>(f);
        }
        return nullptr;
    }
    // Runs the setup flow; `step` is called every few milliseconds while it
    // runs, from inside the dialogs' loops, to act as the person.
    void RunSetup(const std::function<void()>& step) {
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            step();
            // A step that stopped half-way leaves no dialog waiting for ever.
            if (::testing::Test::HasFatalFailure()) {
                look.stop();
                for (vb::Form* f : vb::Forms())
                    if (f != frm.get()) f->Hide();
            }
        });
        look.start();
        frm->doSetup();
    }
    // Opens the enhancement dialog from the setup dialog as a person does:
    // the plugin's own processing for this profile opens its options.
    static void OpenEnhancement(frmSetup& d) {
        if (!d.cmdEnhance.Enabled()) {
            QWidget* plugin = bx::screen::WidgetOf(d.chkPEnh);
            x::Click(plugin, QPoint(8, plugin->height() / 2));
            ASSERT_TRUE(Pump([&] { return d.cmdEnhance.Enabled(); }));
        }
        QWidget* open = bx::screen::WidgetOf(d.cmdEnhance);
        ASSERT_TRUE(Pump([&] { return open->isEnabled(); }));
        x::Click(open, Middle(open));
    }
    // The form's active control is `active` and the screen shows the focus
    // on `shows` (an inner part of it that has the keys, else itself).
    static bool FocusOn(vb::Form& f, vb::Control& active, vb::Control* shows = nullptr) {
        vb::Control& w = shows ? *shows : active;
        return Pump([&] { return f.ActiveControl() == &active && f.FocusedControl() == &w; }) &&
               Pump([&] { return QApplication::focusWidget() == bx::screen::WidgetOf(w); });
    }
    std::shared_ptr<frmMain> frm;
};

TEST_F(SetupDialogOnTheScreen, CheckMarkNameAndBitDepthAreStoredOnOk) {
    auto pump = [](auto done) { return Pump(done); };
    bool seen = false;
    bool stayed = true;
    int row = -1;
    int arrowed = -1;
    int bitsChosen = -1;
    frmSetup* dialog = nullptr;
    std::chrono::steady_clock::time_point entered;
    RunSetup([&] {
        // Enter that closed nothing: OK is clicked, so the run still ends.
        if (dialog && std::chrono::steady_clock::now() - entered > std::chrono::seconds(5)) {
            if (g::IsFormLoaded("frmSetup") && dialog->Visible()) {
                ADD_FAILURE() << "Enter left the dialog open";
                QWidget* ok = bx::screen::WidgetOf(dialog->OKButton);
                x::Click(ok, Middle(ok));
            }
            dialog = nullptr;
        }
        QWidget* win = nullptr;
        frmSetup* d = seen ? nullptr : OnScreen<frmSetup>("frmSetup", &win);
        if (!d) return;
        seen = true;
        auto* list = qobject_cast<QListWidget*>(bx::screen::WidgetOf(d->lstDevices));
        auto* bits = qobject_cast<QComboBox*>(bx::screen::WidgetOf(d->cboBits));
        ASSERT_TRUE(list && bits);

        // A profile not offered yet: its check mark is clicked.
        for (int i = 0; i < d->lstDevices.ListCount() && row < 0; ++i)
            if (!d->lstDevices.Selected(i)) row = i;
        ASSERT_GE(row, 0);
        list->scrollToItem(list->item(row));
        bx::screen::Flush();
        x::Click(list->viewport(), CheckMarkOf(list, row));
        EXPECT_TRUE(pump([&] { return d->lstDevices.Selected(row); })) << "row " << row;
        EXPECT_EQ(list->item(row)->checkState(), Qt::Checked);
        EXPECT_TRUE(pump([&] { return d->lstDevices.ListIndex() == row; }));
        stayed = stayed && x::Viewable(win);

        // Another one reached with the arrows from the end of the list, its
        // details shown as for a click, and checked with Space.
        const int last = d->lstDevices.ListCount() - 1;
        arrowed = last - 5;
        ASSERT_GT(arrowed, row);
        ASSERT_FALSE(d->lstDevices.Selected(arrowed));
        x::Key("End");
        EXPECT_TRUE(pump([&] { return d->lstDevices.ListIndex() == last; })) << d->lstDevices.ListIndex();
        for (int i = 0; i < 5; ++i) x::Key("Up");
        EXPECT_TRUE(pump([&] { return d->lstDevices.ListIndex() == arrowed; })) << d->lstDevices.ListIndex();
        EXPECT_TRUE(pump([&] { return list->currentRow() == arrowed; })) << list->currentRow();
        EXPECT_EQ(d->txtName.Text(), d->lstDevices.List(arrowed));
        x::Key("space");
        EXPECT_TRUE(pump([&] { return list->item(arrowed)->checkState() == Qt::Checked; }));
        EXPECT_TRUE(d->lstDevices.Selected(arrowed));
        stayed = stayed && x::Viewable(win);

        // Its name replaced by typing.
        QWidget* name = bx::screen::WidgetOf(d->txtName);
        x::Click(name, Middle(name));
        x::Key("End");
        x::Key("Home", "Shift");
        x::Type("Bitewing 2");
        EXPECT_TRUE(pump([&] { return d->txtName.Text() == "Bitewing 2"; })) << d->txtName.Text();
        stayed = stayed && x::Viewable(win);

        // The other bit depth, first from the opened list by keys, then
        // back and forth on the closed list, which stays closed: the last
        // key chooses it (Down, from the 8 bits a new installation has).
        const int before = d->cboBits.ListIndex();
        bitsChosen = before == 1 ? 0 : 1;
        const char* toward = bitsChosen == 1 ? "Down" : "Up";
        const char* back = bitsChosen == 1 ? "Up" : "Down";
        QWidget* opened = bits->view()->window();
        auto listShown = [&](bool shown) { return pump([&] { return x::Viewable(opened) == shown; }); };
        x::Click(bits, Middle(bits));
        EXPECT_TRUE(pump([&] { return bits->view()->isVisible() && x::Viewable(bits->view()->window()); }));
        x::Key(toward);
        x::Key("Return");
        EXPECT_TRUE(pump([&] { return d->cboBits.ListIndex() == bitsChosen; })) << d->cboBits.ListIndex();
        EXPECT_TRUE(listShown(false));
        stayed = stayed && x::Viewable(win);
        x::Key(back);
        EXPECT_TRUE(pump([&] { return d->cboBits.ListIndex() == before && bits->currentIndex() == before; }));
        x::Key(toward);
        EXPECT_TRUE(pump([&] { return d->cboBits.ListIndex() == bitsChosen && bits->currentIndex() == bitsChosen; }));
        x::Settle(50);
        EXPECT_FALSE(x::Viewable(opened));
        // F4 and Alt+Down open it; Escape closes it and leaves the dialog.
        for (const char* modifier : {"", "Alt"}) {
            SCOPED_TRACE(modifier);
            x::Key(*modifier ? "Down" : "F4", modifier);
            EXPECT_TRUE(listShown(true));
            EXPECT_TRUE(d->cboBits.DroppedDown());
            x::Key("Escape");
            EXPECT_TRUE(listShown(false));
            EXPECT_FALSE(d->cboBits.DroppedDown());
            stayed = stayed && x::Viewable(win);
        }
        EXPECT_EQ(d->cboBits.ListIndex(), bitsChosen);

        // Enter on the closed list is the dialog's OK (the dialog's own loop
        // sees it: nothing here waits for it).
        x::Key("Return");
        entered = std::chrono::steady_clock::now();
        dialog = d;
    });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(stayed) << "the dialog left the screen before OK";
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));
    ASSERT_GE(row, 0);
    ASSERT_GT(arrowed, row);
    const std::string clicked = "Devices\\" + std::to_string(row + 1);
    const std::string keyed = "Devices\\" + std::to_string(arrowed + 1);
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey(clicked), "ShowAsTool"), "1");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey(keyed), "ShowAsTool"), "1");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey(keyed), "Name"), "Bitewing 2");
    EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, PluginKey("Options"), "BitDepth"), bitsChosen == 1 ? "16" : "8");
}

// The capture application's browse button: Tab reaches it and its button
// shows the focus; Space and Enter press it as a click does (the file dialog
// opens, the setup dialog stays); Tab and Shift+Tab go on to its neighbours,
// also after a click on it.
TEST_F(SetupDialogOnTheScreen, BrowseButtonIsPressedByKeysAndTabGoesOnFromIt) {
    // Each press opens the file dialog, whose own loop runs the next steps:
    // a press is the last thing a step does.
    enum Stage { kFind, kBySpace, kAfterSpace, kByEnter, kAfterEnter, kByClick, kAfterClick, kByClickAgain,
                 kAfterClickAgain, kDone };
    int stage = kFind;
    bool busy = false;
    bool stayed = true;
    std::vector<int> opened;  // the stages whose press opened the file dialog
    frmSetup* d = nullptr;
    QWidget* win = nullptr;
    vb::Control* button = nullptr;
    auto since = std::chrono::steady_clock::now();
    auto go = [&](int next) {
        stage = next;
        since = std::chrono::steady_clock::now();
    };
    auto focusOn = [&](vb::Control* c) { return FocusOn(*d, c == button ? d->bbEXE : *c, c); };
    // What the style draws the focus from: the widget has it, and the
    // keyboard was used.
    auto shown = [&](vb::Control* c) {
        QStyleOption opt;
        opt.initFrom(bx::screen::WidgetOf(*c));
        return (opt.state & QStyle::State_HasFocus) && (opt.state & QStyle::State_KeyboardFocusChange);
    };
    auto focused = [&] { return d->ActiveControl() ? d->ActiveControl()->Name() : std::string("nothing"); };
    auto press = [&](vb::Control& c) {
        QWidget* w = bx::screen::WidgetOf(c);
        x::Click(w, Middle(w));
    };
    RunSetup([&] {
        if (busy || stage == kDone) return;
        busy = true;
        struct Free {
            bool& b;
            ~Free() { b = false; }
        } free{busy};
        if (stage != kFind && std::chrono::steady_clock::now() - since > std::chrono::seconds(15)) {
            ADD_FAILURE() << "nothing came of stage " << stage;
            stage = kDone;
            for (vb::Form* f : vb::Forms())
                if (f != frm.get()) f->Hide();
            return;
        }
        QFileDialog* files = ShownTopLevel<QFileDialog>();
        switch (stage) {
        case kFind:
            d = OnScreen<frmSetup>("frmSetup", &win);
            if (!d) return;
            button = &d->bbEXE.Inner("cmdButton");
            press(d->txtEXE);
            ASSERT_TRUE(focusOn(&d->txtEXE));
            x::Key("Tab");
            EXPECT_TRUE(focusOn(button)) << focused();
            EXPECT_TRUE(shown(button));
            stayed = stayed && x::Viewable(win);
            go(kBySpace);
            x::Key("space");
            return;
        case kBySpace:
        case kByEnter:
        case kByClick:
        case kByClickAgain:
            if (!files || !x::Viewable(files)) return;
            opened.push_back(stage);
            stayed = stayed && d->Visible() && x::Viewable(win);
            go(stage + 1);
            QMetaObject::invokeMethod(files, "reject", Qt::DirectConnection);
            return;
        default: break;
        }
        if (files) return;
        // The dialog has gone: the focus stayed on the button.
        EXPECT_TRUE(focusOn(button)) << "stage " << stage << ": " << focused();
        EXPECT_TRUE(shown(button)) << "stage " << stage;
        stayed = stayed && x::Viewable(win);
        switch (stage) {
        case kAfterSpace:
            go(kByEnter);
            x::Key("Return");
            return;
        case kAfterEnter:
            x::Key("Tab");
            EXPECT_TRUE(focusOn(&d->chkVisible)) << focused();
            x::Key("Tab", "Shift");
            EXPECT_TRUE(focusOn(button)) << focused();
            x::Key("Tab", "Shift");
            EXPECT_TRUE(focusOn(&d->txtEXE)) << focused();
            go(kByClick);
            press(*button);
            return;
        case kAfterClick:
            x::Key("Tab");
            EXPECT_TRUE(focusOn(&d->chkVisible)) << focused();
            go(kByClickAgain);
            press(*button);
            return;
        case kAfterClickAgain:
            x::Key("Tab", "Shift");
            EXPECT_TRUE(focusOn(&d->txtEXE)) << focused();
            stayed = stayed && x::Viewable(win);
            go(kDone);
            press(d->CancelButton);
            return;
        default: return;
        }
    });
    EXPECT_EQ(stage, kDone);
    EXPECT_EQ(opened, (std::vector<int>{kBySpace, kByEnter, kByClick, kByClickAgain}));
    EXPECT_TRUE(stayed) << "the setup dialog left the screen";
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));
}

// The capture application's browse button reached and left by Tab: the form
// sees the browse button as its active control and hears its own GotFocus,
// Validate and LostFocus as the focus enters and leaves it, while its inner
// button shows the focus; a Validate that cancels keeps the focus there. A
// disabled browse button is passed by.
TEST_F(SetupDialogOnTheScreen, BrowseButtonHearsTheFocusComeAndGoAndADisabledOneIsPassedBy) {
    std::vector<std::string> heard;
    bool cancel = false, done = false, stayed = true;
    RunSetup([&] {
        if (done) return;
        QWidget* win = nullptr;
        auto* d = OnScreen<frmSetup>("frmSetup", &win);
        if (!d) return;
        done = true;
        vb::Control& button = d->bbEXE.Inner("cmdButton");
        for (vb::Control* c : std::vector<vb::Control*>{&d->bbEXE, &d->txtEXE, &d->chkVisible, &button}) {
            const std::string n = c->Name();
            c->GotFocus.Connect([&heard, n] { heard.push_back(n + " GotFocus"); });
            c->LostFocus.Connect([&heard, n] { heard.push_back(n + " LostFocus"); });
            c->Validate.Connect([&heard, &cancel, n](bool& no) {
                heard.push_back(n + " Validate");
                if (n == "bbEXE") no = cancel;
            });
        }
        auto focused = [&] { return d->ActiveControl() ? d->ActiveControl()->Name() : std::string("nothing"); };
        auto tab = [&](const char* modifiers, vb::Control& active, vb::Control* shows,
                       const std::vector<std::string>& expected) {
            heard.clear();
            x::Key("Tab", modifiers);
            // A Tab that leaves the focus where it was shows only in what is heard.
            Pump([&] { return heard.size() >= expected.size(); });
            EXPECT_TRUE(FocusOn(*d, active, shows)) << modifiers << " Tab: " << focused();
            EXPECT_EQ(heard, expected) << modifiers << " Tab to " << active.Name();
            stayed = stayed && x::Viewable(win);
        };
        const QWidget* box = bx::screen::WidgetOf(d->txtEXE);
        x::Click(box, Middle(box));
        ASSERT_TRUE(FocusOn(*d, d->txtEXE));
        tab("", d->bbEXE, &button,
            {"txtEXE Validate", "txtEXE LostFocus", "cmdButton GotFocus", "bbEXE GotFocus"});
        tab("", d->chkVisible, nullptr,
            {"bbEXE Validate", "cmdButton LostFocus", "bbEXE LostFocus", "chkVisible GotFocus"});
        tab("Shift", d->bbEXE, &button,
            {"chkVisible Validate", "chkVisible LostFocus", "cmdButton GotFocus", "bbEXE GotFocus"});
        // The browse button's Validate keeps the focus.
        cancel = true;
        tab("", d->bbEXE, &button, {"bbEXE Validate"});
        cancel = false;
        tab("Shift", d->txtEXE, nullptr,
            {"bbEXE Validate", "cmdButton LostFocus", "bbEXE LostFocus", "txtEXE GotFocus"});
        // Disabled, it takes no focus: Tab goes on to the next control.
        d->bbEXE.SetEnabled(false);
        tab("", d->chkVisible, nullptr, {"txtEXE Validate", "txtEXE LostFocus", "chkVisible GotFocus"});
        tab("Shift", d->txtEXE, nullptr, {"chkVisible Validate", "chkVisible LostFocus", "txtEXE GotFocus"});
        d->bbEXE.SetEnabled(true);
        tab("", d->bbEXE, &button,
            {"txtEXE Validate", "txtEXE LostFocus", "cmdButton GotFocus", "bbEXE GotFocus"});
        x::Click(bx::screen::WidgetOf(d->CancelButton), Middle(bx::screen::WidgetOf(d->CancelButton)));
    });
    EXPECT_TRUE(done);
    EXPECT_TRUE(stayed) << "the setup dialog left the screen";
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));
}

// The number a text field shows (either decimal mark).
double Shown(const QWidget* w) {
    std::string t = qobject_cast<const QLineEdit*>(w)->text().toStdString();
    for (char& c : t)
        if (c == ',') c = '.';
    return vb::Val(t);
}

// The value each of the device's fields is stored as, from what the
// enhancement dialog's controls show on the screen.
std::map<std::string, std::string> StoredFormOfScreen(BXEnhanc::frmEnhance& f) {
    auto w = [&](const char* name) { return bx::screen::WidgetOf(f.Ctl(name)); };
    auto checked = [&](const char* name) {
        return qobject_cast<QCheckBox*>(w(name))->checkState() == Qt::Checked ? "1" : "0";
    };
    auto slider = [&](const char* name) {
        return qobject_cast<QSlider*>(bx::screen::WidgetOfWindow(f.Slider(name).Trackbar()))->value();
    };
    auto size = [&](const char* name) {  // "5 x 5"
        return std::to_string(std::lround(vb::Val(qobject_cast<QComboBox*>(w(name))->currentText().toStdString())));
    };
    auto scaled = [&](const char* name, double by) { return std::to_string(std::lround(Shown(w(name)) * by)); };
    return {{"Brightness", scaled("txtB", 1)},
            {"Contrast", scaled("txtC", 1)},
            {"Gamma", scaled("txtG", 100)},
            {"LowCut", scaled("txtLow", 10)},
            {"HighCut", scaled("txtHigh", 10)},
            {"EQ", checked("chkEQ")},
            {"Stretch", checked("chkStretch")},
            {"NR", checked("chkNR")},
            {"NRSize", size("cboNRSize")},
            {"NRThreshold", std::to_string(slider("sldNRThreshold"))},
            {"EdgeEnhance", checked("chkEE")},
            {"EESize", size("cboEESize")},
            {"EEThreshold", std::to_string(slider("sldEEThreshold"))},
            {"EEAmount", std::to_string(slider("sldEEAmount") * 10)}};
}

TEST_F(SetupDialogOnTheScreen, EnhancementDialogStoresWhatTheScreenShowed) {
    enum { kSetup, kEnhance, kBack, kDone } stage = kSetup;
    int device = 0;
    std::map<std::string, std::string> shown;
    QSize model;
    int keyed = -1;
    std::string label;  // the slider's value as its label showed it
    RunSetup([&] {
        QWidget* win = nullptr;
        if (stage == kSetup) {
            frmSetup* d = OnScreen<frmSetup>("frmSetup", &win);
            if (!d) return;
            stage = kEnhance;
            ASSERT_TRUE(d->SelectedDevice());
            device = d->SelectedDevice()->DeviceID;
            OpenEnhancement(*d);
        } else if (stage == kEnhance) {
            auto* f = OnScreen<BXEnhanc::frmEnhance>("frmEnhance", &win);
            if (!f) return;
            stage = kBack;
            BXEnhanc::cSlider& amount = f->Slider("sldEEAmount");
            if (!amount.Enabled()) {
                QWidget* chkEE = bx::screen::WidgetOf(f->Ctl("chkEE"));
                x::Click(chkEE, QPoint(8, chkEE->height() / 2));
                ASSERT_TRUE(Pump([&] { return amount.Enabled(); }));
            }
            auto* slider = qobject_cast<QSlider*>(bx::screen::WidgetOfWindow(amount.Trackbar()));
            ASSERT_NE(slider, nullptr);
            ASSERT_TRUE(Pump([&] { return slider->isEnabled(); }));
            const int before = amount.Value();
            const int target = before > 50 ? 20 : 80;
            x::Drag(slider, x::ThumbAt(slider, before), x::ThumbAt(slider, target));
            EXPECT_TRUE(Pump([&] { return std::abs(slider->value() - target) <= 3; })) << slider->value();
            EXPECT_TRUE(Pump([&] { return amount.Value() == slider->value(); }));
            // The slider the drag gave the focus steps by keys: a line with
            // the arrows, a page (20) with the page keys.
            ASSERT_EQ(f->ActiveControl(), &amount);
            keyed = amount.Value() + 2 - 20 - 1;
            x::Key("Right");
            x::Key("Right");
            x::Key("Prior");
            x::Key("Left");
            EXPECT_TRUE(Pump([&] { return amount.Value() == keyed && slider->value() == keyed; }))
                << amount.Value() << " " << slider->value() << " wanted " << keyed;
            EXPECT_EQ(f->Ctl("lblEEAmount").Caption(), std::to_string(keyed));
            // The wheel over it steps it as the Up and Down keys do, a line
            // a notch: three notches down, one up.
            x::Wheel(slider, Middle(slider), -3);
            x::Wheel(slider, Middle(slider), 1);
            keyed += 2;
            EXPECT_TRUE(Pump([&] { return amount.Value() == keyed && slider->value() == keyed; }))
                << amount.Value() << " " << slider->value() << " wanted " << keyed;
            EXPECT_EQ(f->Ctl("lblEEAmount").Caption(), std::to_string(keyed));
            label = qobject_cast<QLabel*>(bx::screen::WidgetOf(f->Ctl("lblEEAmount")))->text().toStdString();

            x::Resize(win, 400, 300);
            const QSize least(568 - f->BorderWidthTwips() / 15, 497 - f->BorderHeightTwips() / 15);
            EXPECT_TRUE(Pump([&] { return x::SizeOf(win) == least; }))
                << x::SizeOf(win).width() << "x" << x::SizeOf(win).height();
            EXPECT_TRUE(x::Viewable(win));
            shown = StoredFormOfScreen(*f);
            model = QSize(f->Width() / vb::Screen().TwipsPerPixelX(), f->Height() / vb::Screen().TwipsPerPixelY());
            QWidget* ok = bx::screen::WidgetOf(f->Ctl("OKButton"));
            x::Click(ok, Middle(ok));
        } else if (stage == kBack) {
            if (g::IsFormLoaded("frmEnhance")) return;
            frmSetup* d = OnScreen<frmSetup>("frmSetup", &win);
            if (!d) return;
            stage = kDone;
            QWidget* cancel = bx::screen::WidgetOf(d->CancelButton);
            x::Click(cancel, Middle(cancel));
        }
    });
    ASSERT_EQ(stage, kDone);
    EXPECT_FALSE(g::IsFormLoaded("frmSetup"));

    // Where the enhancement object keeps the host's plugins' settings.
    std::string company;
    com::CreateObjectAs<BXConn::Conn>("BXConn.Conn")->GetHostInfo(&company, nullptr);
    const std::string key = "SOFTWARE\\" + company + "\\Plugins\\" + g::sOEMName + "\\Enhancements";
    ASSERT_EQ(shown.size(), 14u);
    EXPECT_EQ(shown["EdgeEnhance"], "1");
    EXPECT_EQ(shown["EEAmount"], std::to_string(keyed * 10));
    EXPECT_EQ(label, std::to_string(keyed));
    for (const auto& [name, value] : shown)
        EXPECT_EQ(GetSz(HKEY_LOCAL_MACHINE, key, std::to_string(device) + "_" + name), value) << name;
    // The size stored is the minimum the window kept, not the one asked.
    EXPECT_EQ(model, QSize(568, 497));
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, key, "DlgWidth"), "568");
    EXPECT_EQ(GetSz(HKEY_CURRENT_USER, key, "DlgHeight"), "497");
}

// The enhancement dialog opened from the setup dialog, with the focus in a
// number field that a click put there and a value typed: Return presses OK,
// which stores what the screen showed, and Escape cancels, storing nothing;
// the window stays shown until the key and goes with it. Each case is a
// test of its own, on a plugin just started: with no host window the
// plugin's watchdog closes every form at its second tick, which several
// setup flows in a row reach on a loaded machine.
struct KeyInField {
    const char* field;
    const char* typed;
    const char* value;  // the device value it is stored as
    const char* storedAs;
    const char* key;
    bool ok;
};
void PrintTo(const KeyInField& k, std::ostream* os) { *os << k.key << " in " << k.field; }
class EnhancementDialogKeyOnTheScreen : public SetupDialogOnTheScreen,
                                        public ::testing::WithParamInterface<KeyInField> {};

TEST_P(EnhancementDialogKeyOnTheScreen, ReturnAndEscapeInANumberFieldOfTheEnhancementDialog) {
    const KeyInField& k = GetParam();
    std::string company;
    com::CreateObjectAs<BXConn::Conn>("BXConn.Conn")->GetHostInfo(&company, nullptr);
    const std::string key = "SOFTWARE\\" + company + "\\Plugins\\" + g::sOEMName + "\\Enhancements";
    enum { kSetup, kEnhance, kBack, kDone } stage = kSetup;
    int device = 0;
    std::map<std::string, std::string> shown, before;
    bool stayed = false, gone = false, okPressed = !k.ok;
    auto stored = [&] {
        std::map<std::string, std::string> all;
        for (const auto& [name, value] : shown)
            all[name] = GetSz(HKEY_LOCAL_MACHINE, key, std::to_string(device) + "_" + name);
        all["DlgWidth"] = GetSz(HKEY_CURRENT_USER, key, "DlgWidth");
        all["DlgHeight"] = GetSz(HKEY_CURRENT_USER, key, "DlgHeight");
        return all;
    };
    RunSetup([&] {
        QWidget* win = nullptr;
        if (stage == kSetup) {
            frmSetup* d = OnScreen<frmSetup>("frmSetup", &win);
            if (!d) return;
            stage = kEnhance;
            ASSERT_TRUE(d->SelectedDevice());
            device = d->SelectedDevice()->DeviceID;
            OpenEnhancement(*d);
        } else if (stage == kEnhance) {
            auto* f = OnScreen<BXEnhanc::frmEnhance>("frmEnhance", &win);
            if (!f) return;
            stage = kBack;
            // The cuts are open while the histogram stretch is on.
            vb::Control& stretch = f->Ctl("chkStretch");
            if (stretch.Value().ToInteger() != vb::vbChecked) {
                QWidget* box = bx::screen::WidgetOf(stretch);
                x::Click(box, QPoint(8, box->height() / 2));
                ASSERT_TRUE(Pump([&] { return stretch.Value().ToInteger() == vb::vbChecked; }));
            }
            vb::Control& field = f->Ctl(k.field);
            auto* line = qobject_cast<QLineEdit*>(bx::screen::WidgetOf(field));
            ASSERT_NE(line, nullptr);
            ASSERT_TRUE(Pump([&] { return line->isEnabled(); }));
            x::Click(line, Middle(line));
            ASSERT_TRUE(FocusOn(*f, field));
            x::Key("a", "Control");
            x::Type(std::string(k.typed) + "x");  // the field's filter drops the letter
            EXPECT_TRUE(Pump([&] { return field.Text() == k.typed && line->text() == QString(k.typed); }))
                << field.Text();
            shown = StoredFormOfScreen(*f);
            before = stored();
            stayed = x::Viewable(win) && f->Visible();
            x::Key(k.key);
            gone = Pump([&] { return !f->Visible() && !x::Viewable(win); });
            okPressed = f->OKPressed;
        } else if (stage == kBack) {
            if (g::IsFormLoaded("frmEnhance")) return;
            frmSetup* d = OnScreen<frmSetup>("frmSetup", &win);
            if (!d) return;
            stage = kDone;
            QWidget* cancel = bx::screen::WidgetOf(d->CancelButton);
            x::Click(cancel, Middle(cancel));
        }
    });
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(gone);
    EXPECT_EQ(okPressed, k.ok);
    ASSERT_EQ(stage, kDone);
    ASSERT_EQ(shown.size(), 14u);
    const std::map<std::string, std::string> after = stored();
    if (k.ok) {
        EXPECT_EQ(shown[k.value], k.storedAs);
        for (const auto& [name, value] : shown) EXPECT_EQ(after.at(name), value) << name;
    } else {
        EXPECT_EQ(shown[k.value], k.storedAs);
        EXPECT_NE(before.at(k.value), k.storedAs);  // what was typed is not what is stored
        EXPECT_EQ(after, before);
    }
}

const KeyInField kKeysInFields[] = {{"txtG", "2.5", "Gamma", "250", "Return", true},
                                    {"txtG", "3.5", "Gamma", "350", "Escape", false},
                                    {"txtHigh", "1.5", "HighCut", "15", "Return", true},
                                    {"txtHigh", "0.7", "HighCut", "7", "Escape", false}};
INSTANTIATE_TEST_SUITE_P(SetupDialogOnTheScreen, EnhancementDialogKeyOnTheScreen, ::testing::ValuesIn(kKeysInFields),
                         [](const ::testing::TestParamInfo<KeyInField>& i) {
                             return std::string(i.param.key) + "In" + i.param.field;
                         });

}  // namespace
