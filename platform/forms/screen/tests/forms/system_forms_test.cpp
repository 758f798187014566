// The system's own forms on the screen, worked by a person's clicks and
// keys: the password prompt, the generated dialog, the plugin's message
// dialog and the browse button (a user control drawn through its inner
// controls, whose click opens the file dialog).
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QSlider>
#include <QTest>
#include <QStyle>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "browse/BrowseButton.h"
#include "enhance/frmEnhance.h"
#include "platform/forms/imaginghost.h"
#include "platform/forms/listview.h"
#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/screen/tests/support/xserver.h"
#include "platform/forms/usercontrol.h"
#include "platform/testing/registry_values.h"
#include "platform/win32/environment.h"
#include "platform/win32/registry.h"
#include "plugins/host_interface/frmDlgBox.h"
#include "reg/settings/Registry.h"
#include "reg/settings/cDlgItems.h"

using namespace screentest;
using com::Variant;

namespace {

// The person's turn: once a visible form of that name is on the screen,
// `act` runs (from inside whatever loop is waiting for the form).
class Turn {
public:
    Turn(std::string formName, std::function<void(vb::Form&, QWidget*)> act)
        : name_(std::move(formName)), act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    bool Done() const { return done_; }

private:
    void Look() {
        for (vb::Form* f : vb::Forms()) {
            if (f->Name() != name_ || !f->Visible()) continue;
            QWidget* w = bx::screen::WindowOf(*f);
            if (!w || !w->isVisible()) continue;
            timer_.stop();
            done_ = true;
            act_(*f, w);
            // The turn's own pumping may have taken the message that wakes
            // the form's loop (the form hidden meanwhile): it looks again.
            PostMessageA(0, WM_NULL, 0, 0);
            return;
        }
    }
    std::string name_;
    std::function<void(vb::Form&, QWidget*)> act_;
    QTimer timer_;
    bool done_ = false;
};

// Every visible control of the form (and of its user controls) is a widget
// where the model puts it, in a window of the form's inner size; it shows
// when it and all its containers are visible.
void ExpectModelLayout(vb::Form& f, QWidget* window) {
    EXPECT_EQ(window->size(), QSize(vb::ToPixels(f.ScaleWidth()), vb::ToPixels(f.ScaleHeight())));
    EXPECT_EQ(window->windowTitle().toStdString(), f.Caption());
    std::vector<vb::Control*> all = f.Controls();
    for (vb::Control* c : f.Controls())
        if (auto* u = dynamic_cast<vb::UserControl*>(c))
            for (vb::Control* inner : u->InnerControls()) all.push_back(inner);
    int shown = 0;
    for (vb::Control* c : all) {
        if (!c->HasProperty("Width") || !c->Visible()) continue;
        SCOPED_TRACE(c->Name());
        QWidget* w = bx::screen::WidgetOf(*c);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), QRect(vb::ToPixels(c->Left()), vb::ToPixels(c->Top()), vb::ToPixels(c->Width()),
                                       vb::ToPixels(c->Height())));
        bool visible = true;
        for (vb::Control* box = c->Container(); box; box = box->Container())
            if (box->HasProperty("Visible") && !box->Visible()) visible = false;
        EXPECT_EQ(w->isVisibleTo(window), visible);
        ++shown;
    }
    EXPECT_GT(shown, 0);
}

QWidget* W(vb::Control& c) { return bx::screen::WidgetOf(c); }

// A generated dialog of a text item "Name" and a list item "Pick" of two
// entries ("first" 10, "second" 20).
std::pair<std::shared_ptr<BXreg::cDlgItem>, std::shared_ptr<BXreg::cDlgItem>> NameAndPick(BXreg::cDlgItems& dlg) {
    Variant rows = Variant::Array(0, 1, 0, 1);
    rows.At(0, 0) = "first";
    rows.At(0, 1) = int32_t{10};
    rows.At(1, 0) = "second";
    rows.At(1, 1) = int32_t{20};
    auto name = dlg.Add(BXreg::dct_Text, "Name", 0, "", Variant(), true, 0);
    auto pick = dlg.Add(BXreg::dct_Listbox, "Pick", 0, "", rows, true, -1, 900);
    return {name, pick};
}

class SystemForms : public ::testing::Test {
protected:
    void TearDown() override {
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
    }
};

TEST_F(SystemForms, PasswordPromptTakesTheTypedPassword) {
    NEED_SCREEN();
    bx::testing::SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", "C:\\Frimlo");
    BXreg::Registry reg;
    Variant arr = Variant::Array(0, 0);
    Turn turn("frmDialog", [](vb::Form& f, QWidget* win) {
        ExpectModelLayout(f, win);
        EXPECT_EQ(win->windowTitle(), QStringLiteral("Enter password"));
        auto* first = qobject_cast<QLineEdit*>(W(f.Ctl("Text1")));
        auto* second = qobject_cast<QLineEdit*>(W(f.Ctl("Text2")));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->echoMode(), QLineEdit::Password);
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::keyClicks(first, "Secret9");
        QTest::mouseClick(second, Qt::LeftButton);
        QTest::keyClicks(second, "Secret9");
        EXPECT_EQ(f.Ctl("Text2").Text(), "Secret9");
        QTest::mouseClick(W(f.Ctl("OKButton")), Qt::LeftButton);
    });
    EXPECT_TRUE(reg.Prompt(BXreg::cdCustom, &arr));
    EXPECT_TRUE(turn.Done());
    EXPECT_EQ(arr.At(0).ToString(), "Secret9");
}

TEST_F(SystemForms, GeneratedDialogReadsBackWhatWasTypedAndChosen) {
    NEED_SCREEN();
    BXreg::cDlgItems dlg;
    const auto [name, pick] = NameAndPick(dlg);
    Turn turn("frmGenDialog", [](vb::Form& f, QWidget* win) {
        ExpectModelLayout(f, win);
        QWidget* text = W(f.Ctl("Text", 1));
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::keyClicks(text, "Oslo");
        // The list item is a list view: a click on its second entry.
        QWidget* list = W(f.Ctl("ListView", 2));
        ASSERT_NE(list, nullptr);
        auto* view = list->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
        ASSERT_NE(view, nullptr);
        bx::screen::Flush();
        auto* tree = qobject_cast<QAbstractItemView*>(list);
        ASSERT_NE(tree, nullptr);
        const QRect second = tree->visualRect(tree->model()->index(1, 0));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, second.center());
        QTest::mouseClick(W(f.Ctl("OKButton")), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), BXreg::sdr_ok);
    EXPECT_TRUE(turn.Done());
    EXPECT_EQ(name->sTextValue(), "Oslo");
    EXPECT_EQ(pick->lSelectedIndex(), 1);
    EXPECT_EQ(pick->lSelectedItemData(), 20);
}

TEST_F(SystemForms, MessageDialogShowsItsTextAndClosesOnOk) {
    NEED_SCREEN();
    Turn turn("frmDlgBox", [](vb::Form& f, QWidget* win) {
        ExpectModelLayout(f, win);
        auto* label = qobject_cast<QLabel*>(W(f.Ctl("msgLabel")));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("The image was saved."));
        // The text is drawn: the label's middle row is not all one colour.
        const QImage shot = Grab(win);
        const QRect r = label->geometry();
        std::set<QRgb> colours;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 1u);
        QTest::mouseClick(W(f.Ctl("OKButton")), Qt::LeftButton);
    });
    frmDlgBox::ShowDlg("The image was saved.", "Capture", 1, false);
    EXPECT_TRUE(turn.Done());
    EXPECT_TRUE(vb::Forms().empty());
}

TEST_F(SystemForms, BrowseButtonIsDrawnThroughItsInnerControlsAndOpensTheFileDialog) {
    NEED_SCREEN();
    std::filesystem::create_directories(bx::DriveCFolder() + "/Images");
    std::ofstream(bx::DriveCFolder() + "/Images/scan.tif") << "x";
    auto form = NewTestForm("frmHost", 300, 120);
    auto& bb = form->AddUserControl(std::make_unique<bxbrowse::BrowseButton>("brwImage", form.get()));
    bb.InitNew();
    bb.Move(20 * vb::kTwipsPerPixel, 20 * vb::kTwipsPerPixel, 90 * vb::kTwipsPerPixel, 30 * vb::kTwipsPerPixel);
    bb.SetInitDir("C:\\Images");
    std::string chosen;
    bb.FolderOrFileChanged.Connect([&](std::string&, std::string& file) { chosen = file; });
    QWidget* win = ShowOnScreen(*form);
    ASSERT_NE(win, nullptr);
    ExpectModelLayout(*form, win);
    QWidget* outer = W(bb);
    QWidget* button = W(bb.Inner("cmdButton"));
    ASSERT_TRUE(outer && button);
    EXPECT_TRUE(outer->isAncestorOf(button));

    bool dialogSeen = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QFileDialog* d = ShownTopLevel<QFileDialog>();
        if (!d) return;
        answer.stop();
        dialogSeen = true;
        d->selectFile(QString::fromStdString(bx::DriveCFolder() + "/Images/scan.tif"));
        QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
    });
    answer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(chosen, "C:\\Images\\scan.tif");
}

// The enhancement dialog: its sliders are sliders on the screen, a drag
// moves the model's slider and its value label; the raw preview shows the
// image it is given.
TEST_F(SystemForms, EnhancementDialogSlidersAndPreviewOnTheScreen) {
    NEED_SCREEN();
    const vb::NumberLocale saved = vb::GetNumberLocale();
    vb::SetNumberLocale({'.', ','});
    auto f = vb::NewForm<BXEnhanc::frmEnhance>();
    f->Load();
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ExpectModelLayout(*f, win);

    auto& raw = static_cast<vb::ImagingControl&>(f->Ctl("leadRaw"));
    QWidget* preview = W(raw);
    ASSERT_NE(preview, nullptr);
    const QImage before = Grab(preview);
    bx::lead::Bitmap ramp;
    ramp.width = 64;
    ramp.height = 64;
    ramp.bits = 8;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ramp.samples.push_back(static_cast<uint16_t>((x * 4 + y) & 0xFF));
    raw.Lead().SetImage(ramp);
    raw.SetProperty(bx::lead::dispid::PaintSizeMode, int16_t{vb::leadFitSizeMode});
    const QImage after = Grab(preview);
    EXPECT_NE(after, before);
    std::set<QRgb> levels;
    for (int x = 0; x < after.width(); ++x) levels.insert(after.pixel(x, after.height() / 2));
    EXPECT_GT(levels.size(), 20u);

    auto* slider = qobject_cast<QSlider*>(bx::screen::WidgetOfWindow(f->Slider("sldEEAmount").Trackbar()));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(W(f->Ctl("sldEEAmount"))->isAncestorOf(slider));
    EXPECT_EQ(slider->value(), 100);
    slider->setSliderDown(true);
    slider->setSliderPosition(37);
    slider->setSliderDown(false);
    EXPECT_EQ(f->Slider("sldEEAmount").Value(), 37);
    EXPECT_EQ(f->Ctl("lblEEAmount").Caption(), "37");
    bx::screen::Flush();
    EXPECT_EQ(qobject_cast<QLabel*>(W(f->Ctl("lblEEAmount")))->text(), QStringLiteral("37"));
    // Still loading (no refresh ran): a plain unload would be refused and
    // the form's refresh timer would outlive the test.
    f->UnloadNow();
    vb::SetNumberLocale(saved);
}

// ---- roads: each dialog used to the end with the mouse and keys sent
// through the X server, the window staying mapped in X's own view ----------

QPoint Middle(QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); }

// Pumps until the condition holds (false when the time is up).
template <class F>
bool Until(F done) {
    return bx::PumpUntil([&] {
        bx::screen::Flush();
        return done();
    }, 3000);
}

TEST_F(SystemForms, PasswordPromptRoadOnTheScreen) {
    NEED_SCREEN();
    bx::testing::SetSz(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath", "C:\\Frimlo");
    BXreg::Registry reg;
    Variant arr = Variant::Array(0, 0);
    bool stayed = false;
    Turn turn("frmDialog", [&](vb::Form& f, QWidget* win) {
        ASSERT_TRUE(x::WaitViewable(win));
        x::Click(W(f.Ctl("Text1")), Middle(W(f.Ctl("Text1"))));
        x::Type("Secrxt9");
        x::Key("Left");
        x::Key("Left");
        x::Key("BackSpace");  // the caret is inside the word: "Secrt9"
        x::Type("e");
        x::Click(W(f.Ctl("Text2")), Middle(W(f.Ctl("Text2"))));
        x::Type("Secret9");
        x::Settle(100);
        stayed = x::Viewable(win);
        EXPECT_EQ(f.Ctl("Text1").Text(), "Secret9");
        x::Click(W(f.Ctl("OKButton")), Middle(W(f.Ctl("OKButton"))));
    });
    EXPECT_TRUE(reg.Prompt(BXreg::cdCustom, &arr));
    EXPECT_TRUE(turn.Done());
    EXPECT_TRUE(stayed);
    EXPECT_EQ(arr.At(0).ToString(), "Secret9");
}

TEST_F(SystemForms, GeneratedDialogRoadOnTheScreen) {
    NEED_SCREEN();
    BXreg::cDlgItems dlg;
    const auto [name, pick] = NameAndPick(dlg);
    bool stayed = false;
    Turn turn("frmGenDialog", [&](vb::Form& f, QWidget* win) {
        ASSERT_TRUE(x::WaitViewable(win));
        QWidget* text = W(f.Ctl("Text", 1));
        x::Click(text, Middle(text));
        x::Type("Oslx");
        x::Key("BackSpace");
        x::Type("o");
        x::Key("Home");
        x::Key("Right", "Shift");
        x::Type("O");  // the selected first letter replaced
        auto* tree = qobject_cast<QAbstractItemView*>(W(f.Ctl("ListView", 2)));
        ASSERT_NE(tree, nullptr);
        bx::screen::Flush();
        const QRect second = tree->visualRect(tree->model()->index(1, 0));
        x::Click(tree->viewport(), second.center());
        x::Settle(100);
        stayed = x::Viewable(win);
        x::Click(W(f.Ctl("OKButton")), Middle(W(f.Ctl("OKButton"))));
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), BXreg::sdr_ok);
    EXPECT_TRUE(turn.Done());
    EXPECT_TRUE(stayed);
    EXPECT_EQ(name->sTextValue(), "Oslo");
    EXPECT_EQ(pick->lSelectedIndex(), 1);
    EXPECT_EQ(pick->lSelectedItemData(), 20);
}

// The generated dialog's list item, a list view, reached with Tab and
// moved with the desktop's keys; each entry reached is the selection the
// screen shows, in view, and Enter stores the last one as OK does.
TEST_F(SystemForms, GeneratedDialogListItemChosenByKeysOnTheScreen) {
    NEED_SCREEN();
    BXreg::cDlgItems dlg;
    constexpr int32_t kRows = 12;
    Variant rows = Variant::Array(0, kRows - 1, 0, 1);
    for (int32_t r = 0; r < kRows; ++r) {
        rows.At(r, 0) = "entry " + std::to_string(r);
        rows.At(r, 1) = int32_t{100 + r};
    }
    auto name = dlg.Add(BXreg::dct_Text, "Name", 0, "", Variant(), true, 0);
    auto pick = dlg.Add(BXreg::dct_Listbox, "Pick", 0, "", rows, true, -1, 1500);
    bool stayed = false;
    int32_t last = -1;
    Turn turn("frmGenDialog", [&](vb::Form& f, QWidget* win) {
        ASSERT_TRUE(x::WaitViewable(win));
        auto& lv = static_cast<vb::ListView&>(f.Ctl("ListView", 2));
        auto* tree = qobject_cast<QTreeWidget*>(W(lv));
        ASSERT_NE(tree, nullptr);
        QWidget* text = W(f.Ctl("Text", 1));
        x::Click(text, Middle(text));
        x::Key("Tab");
        ASSERT_TRUE(Until([&] { return f.ActiveControl() == &lv && QApplication::focusWidget() == tree; }));
        ASSERT_EQ(lv.SelectedItem(), nullptr);
        auto at = [&] { return lv.SelectedItem() ? lv.SelectedItem()->Index() - 1 : -1; };
        // The model's selection is the one the screen shows, in view.
        auto shown = [&](int32_t row) {
            QTreeWidgetItem* item = tree->topLevelItem(row);
            return at() == row && item && item->isSelected() && tree->selectedItems().size() == 1 &&
                   tree->viewport()->rect().intersects(tree->visualItemRect(item));
        };
        struct Step {
            const char* key;
            int32_t to;  // -1: a page from where it was
        } steps[] = {{"Down", 0}, {"Down", 1}, {"End", kRows - 1}, {"Up", kRows - 2}, {"Home", 0},
                     {"Next", -1}, {"Prior", 0}, {"Up", 0}, {"End", kRows - 1}, {"Next", kRows - 1},
                     {"Prior", -1}};
        int32_t page = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.key);
            const int32_t from = at();
            x::Key(step.key);
            int32_t to = step.to;
            if (to < 0) {
                // A page is more than a line, less than the list, the same both ways.
                ASSERT_TRUE(Until([&] { return at() != from; }));
                if (page == 0) page = std::abs(at() - from);
                EXPECT_GT(page, 1);
                EXPECT_LT(page, kRows - 1);
                to = std::strcmp(step.key, "Next") == 0 ? from + page : from - page;
            }
            EXPECT_TRUE(Until([&] { return shown(to); })) << "at " << at() << ", wanted " << to;
        }
        last = at();
        stayed = x::Viewable(win) && f.Visible();
        x::Key("Return");
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), BXreg::sdr_ok);
    EXPECT_TRUE(turn.Done());
    EXPECT_TRUE(stayed);
    ASSERT_GE(last, 0);
    EXPECT_EQ(pick->lSelectedIndex(), last);
    EXPECT_EQ(pick->lSelectedItemData(), 100 + last);
    EXPECT_EQ(pick->sTextValue(), "entry " + std::to_string(last));
    EXPECT_EQ(name->sTextValue(), "");
}

// Ctrl+Enter in the generated dialog's multi-line item types a line break
// and leaves the dialog shown; plain Enter is OK, which stores the text.
TEST_F(SystemForms, GeneratedDialogMultiLineItemTakesCtrlEnterAsALineBreak) {
    NEED_SCREEN();
    BXreg::cDlgItems dlg;
    auto notes = dlg.Add(BXreg::dct_MultiLineText, "Notes", 0, "", Variant(), true, 0);
    bool stayed = false;
    Turn turn("frmGenDialog", [&](vb::Form& f, QWidget* win) {
        ASSERT_TRUE(x::WaitViewable(win));
        vb::Control& ml = f.Ctl("TextML", 1);
        auto* edit = qobject_cast<QPlainTextEdit*>(W(ml));
        ASSERT_NE(edit, nullptr);
        x::Click(edit, Middle(edit));
        x::Type("one");
        x::Key("Return", "Control");
        x::Type("two");
        EXPECT_TRUE(Until([&] { return ml.Text() == "one\r\ntwo"; })) << ml.Text();
        EXPECT_TRUE(Until([&] { return edit->toPlainText() == QStringLiteral("one\ntwo"); }));
        stayed = x::Viewable(win) && f.Visible();
        x::Key("Return");
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), BXreg::sdr_ok);
    EXPECT_TRUE(turn.Done());
    EXPECT_TRUE(stayed);
    EXPECT_EQ(notes->sTextValue(), "one\r\ntwo");
}

// The enhancement dialog: Tab passes the sliders a check box disabled; a
// right-click over a disabled slider reaches the form (the slider declines
// the hit) and shows the data folder; Tab reaches an enabled slider, whose
// keys step it, and a drag of its thumb moves the model's slider; a resize
// below the minimum gives the minimum; OK closes it with OK pressed.
TEST_F(SystemForms, EnhancementDialogRoadOnTheScreen) {
    NEED_SCREEN();
    const vb::NumberLocale saved = vb::GetNumberLocale();
    vb::SetNumberLocale({'.', ','});
    auto f = vb::NewForm<BXEnhanc::frmEnhance>();
    f->Load();
    f->UpdatePreview();  // with no raw image: ends the loading state only
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(x::WaitViewable(win));
    auto pump = [](auto done) { return bx::PumpUntil([&] { bx::screen::Flush(); return done(); }, 3000); };

    BXEnhanc::cSlider& amount = f->Slider("sldEEAmount");
    QWidget* chkEE = W(f->Ctl("chkEE"));
    ASSERT_TRUE(amount.Enabled());
    x::Click(chkEE, QPoint(8, chkEE->height() / 2));
    ASSERT_TRUE(pump([&] { return !amount.Enabled(); }));
    // Tab passes the disabled list and sliders by, both ways.
    ASSERT_EQ(f->ActiveControl(), &f->Ctl("chkEE"));
    x::Key("Tab");
    EXPECT_TRUE(pump([&] { return f->ActiveControl() == &f->Ctl("chkEQ"); })) << f->ActiveControl()->Name();
    EXPECT_TRUE(pump([&] { return QApplication::focusWidget() == W(f->Ctl("chkEQ")); }));
    x::Key("Tab", "Shift");
    EXPECT_TRUE(pump([&] { return f->ActiveControl() == &f->Ctl("chkEE"); })) << f->ActiveControl()->Name();
    EXPECT_TRUE(x::Viewable(win));
    // The disabled slider declines the hit: its container hears it.
    std::vector<std::string> heard;
    amount.MouseUp.Connect([&](int16_t&, int16_t&, float&, float&) { heard.push_back("slider"); });
    amount.Container()->MouseUp.Connect([&](int16_t& b, int16_t&, float&, float&) {
        heard.push_back("container " + std::to_string(b));
    });
    x::Click(W(amount), Middle(W(amount)), 3);
    EXPECT_TRUE(pump([&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"container 2"});
    // A right-click on the form's own surface shows the data folder.
    QPoint surface(-1, -1);
    for (int y = win->height() - 3; y > 0 && surface.x() < 0; y -= 3)
        for (int xx = 3; xx < win->width(); xx += 3)
            if (!win->childAt(QPoint(xx, y))) {
                surface = QPoint(xx, y);
                break;
            }
    ASSERT_GE(surface.x(), 0);
    const bool shownBefore = f->Ctl("Text1").Visible();
    x::Click(win, surface, 3);
    EXPECT_TRUE(pump([&] { return f->Ctl("Text1").Visible() != shownBefore; }));

    x::Click(chkEE, QPoint(8, chkEE->height() / 2));
    ASSERT_TRUE(pump([&] { return amount.Enabled(); }));
    auto* slider = qobject_cast<QSlider*>(bx::screen::WidgetOfWindow(amount.Trackbar()));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(pump([&] { return slider->isEnabled(); }));
    // Tab reaches the slider again; it shows the focus and takes the keys.
    x::Key("Tab");
    x::Key("Tab");
    EXPECT_TRUE(pump([&] { return f->ActiveControl() == &amount; })) << f->ActiveControl()->Name();
    EXPECT_TRUE(pump([&] { return QApplication::focusWidget() == slider; }));
    x::Key("Home");
    x::Key("Next");
    EXPECT_TRUE(pump([&] { return amount.Value() == 20 && slider->value() == 20; })) << amount.Value();
    EXPECT_EQ(f->Ctl("lblEEAmount").Caption(), "20");
    const int before = amount.Value();
    const int target = before > 50 ? 20 : 80;
    x::Drag(slider, x::ThumbAt(slider, before), x::ThumbAt(slider, target));
    EXPECT_TRUE(pump([&] { return std::abs(amount.Value() - target) <= 3; })) << amount.Value();
    EXPECT_EQ(f->Ctl("lblEEAmount").Caption(), std::to_string(amount.Value()));

    x::Resize(win, 400, 300);
    const QSize least(568 - f->BorderWidthTwips() / 15, 497 - f->BorderHeightTwips() / 15);
    EXPECT_TRUE(pump([&] { return x::SizeOf(win) == least; })) << x::SizeOf(win).width() << "x" << x::SizeOf(win).height();
    EXPECT_EQ(f->Width(), 568 * 15);
    EXPECT_EQ(f->Height(), 497 * 15);
    EXPECT_TRUE(x::Viewable(win));

    QWidget* ok = W(f->Ctl("OKButton"));
    x::Click(ok, Middle(ok));
    EXPECT_TRUE(pump([&] { return !f->Visible(); }));
    EXPECT_TRUE(f->OKPressed);
    f->UnloadNow();
    vb::SetNumberLocale(saved);
}

}  // namespace
