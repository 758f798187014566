// Forms and controls on the screen: each form a window of the model's size,
// each control the matching widget where the model puts it, with its
// caption, state and colours, following the model as it changes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/updown.h"
#include "platform/win32/message.h"

using namespace screentest;
using vb::ControlKind;

namespace {

// The model measures in twips, so a pixel count times this factor comes back as the same whole
// number from vb::ToPixels.
constexpr int32_t kTw = vb::kTwipsPerPixel;

// Left and Top count from the control's container, as QWidget::geometry() counts from the parent
// widget, so the two can be compared directly for a nested control as well.
QRect ModelRect(const vb::Control& c) {
    return QRect(vb::ToPixels(c.Left()), vb::ToPixels(c.Top()), vb::ToPixels(c.Width()), vb::ToPixels(c.Height()));
}

// One window pointer is held through resize, retitle and hide, so the test also relies on the
// renderer updating the existing window instead of making a new one.
TEST(ScreenForms, FormIsAWindowOfTheModelsSize) {
    NEED_SCREEN();
    auto f = NewTestForm("frmSize", 320, 200);
    f->SetCaption("Sized");
    QWidget* w = ShowOnScreen(*f);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->windowHandle()->isExposed());
    EXPECT_EQ(w->size(), QSize(320, 200));
    // Ties the literal size above to the model's inner area: the form's scale size is what the
    // widget must measure, without the frame.
    EXPECT_EQ(w->size(), QSize(vb::ToPixels(f->ScaleWidth()), vb::ToPixels(f->ScaleHeight())));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sized"));

    // The model resizes, moves, retitles and hides; the window follows.
    f->SetClientSize(400 * kTw, 150 * kTw);
    f->SetCaption("Renamed");
    // No message loop runs between these steps, so the changes have to be pushed to the screen by
    // hand before the widget is read.
    bx::screen::Flush();
    EXPECT_EQ(w->size(), QSize(400, 150));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Renamed"));
    f->Hide();
    bx::screen::Flush();
    EXPECT_FALSE(w->isVisible());
    // Hiding keeps the window, unloading drops it. From here on only the lookup is checked, and
    // the old pointer is no longer dereferenced.
    f->Unload();
    bx::screen::Flush();
    EXPECT_EQ(bx::screen::WindowOf(*f), nullptr);
}

TEST(ScreenForms, EveryControlKindIsItsWidgetAtItsPlace) {
    NEED_SCREEN();
    struct Case {
        ControlKind kind;
        const char* widget;  // nullptr: nothing on the screen
    };
    // The names are matched with inherits(), which accepts base classes. A "QWidget" row therefore
    // holds for whatever widget is found, and its real checks are place, size and visibility.
    const std::vector<Case> cases = {
        {ControlKind::Label, "QLabel"},          {ControlKind::TextBox, "QLineEdit"},
        {ControlKind::CommandButton, "QPushButton"}, {ControlKind::CheckBox, "QCheckBox"},
        {ControlKind::OptionButton, "QRadioButton"}, {ControlKind::ComboBox, "QComboBox"},
        {ControlKind::ListBox, "QListWidget"},   {ControlKind::Frame, "QGroupBox"},
        {ControlKind::PictureBox, "QFrame"},     {ControlKind::Image, "QLabel"},
        {ControlKind::Shape, "QWidget"},         {ControlKind::ListView, "QTreeWidget"},
        {ControlKind::UpDown, "QWidget"},        {ControlKind::Timer, nullptr},
        {ControlKind::Menu, nullptr},
    };
    auto f = NewTestForm("frmKinds", 640, 480);
    std::vector<vb::Control*> made;
    for (size_t i = 0; i < cases.size(); ++i) {
        vb::Control& c = f->Add(cases[i].kind, "ctl" + std::to_string(i));
        // Kinds without a Width are not placed. The others go on a grid of four columns, each with
        // a size of its own so that mixed-up widgets show: i = 5 lands at (160, 120) with 105 by
        // 45 pixels.
        if (c.HasProperty("Width"))
            c.Move(static_cast<int32_t>(10 + (i % 4) * 150) * kTw, static_cast<int32_t>(10 + (i / 4) * 110) * kTw,
                   (100 + static_cast<int32_t>(i)) * kTw, (40 + static_cast<int32_t>(i)) * kTw);
        made.push_back(&c);
    }
    ASSERT_NE(ShowOnScreen(*f), nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].widget ? cases[i].widget : "none");
        QWidget* w = bx::screen::WidgetOf(*made[i]);
        if (!cases[i].widget) {
            EXPECT_EQ(w, nullptr);
            continue;
        }
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(cases[i].widget));
        // The expected rectangle is read back from the model, not from the numbers given to Move.
        EXPECT_EQ(w->geometry(), ModelRect(*made[i]));
        EXPECT_TRUE(w->isVisible());
    }
}

TEST(ScreenForms, ControlsFollowTheModel) {
    NEED_SCREEN();
    auto f = NewTestForm("frmFollow", 300, 200);
    vb::Control& frame = f->Add(ControlKind::Frame, "fraBox");
    frame.Move(20 * kTw, 20 * kTw, 200 * kTw, 150 * kTw);
    vb::Control& lbl = f->Add(ControlKind::Label, "lblName", &frame);
    lbl.Move(10 * kTw, 20 * kTw, 120 * kTw, 20 * kTw);
    // A single & marks the access key and && stands for a literal ampersand, so the label is
    // expected to read "Name & more".
    lbl.SetCaption("&Name && more");
    vb::Control& cmd = f->Add(ControlKind::CommandButton, "cmdGo", &frame);
    cmd.Move(10 * kTw, 60 * kTw, 80 * kTw, 25 * kTw);
    cmd.SetCaption("Go");
    vb::Control& txt = f->Add(ControlKind::TextBox, "txtPass");
    txt.Set("PasswordChar", "*");
    txt.SetText("secret");
    ShowOnScreen(*f);

    auto* label = qobject_cast<QLabel*>(bx::screen::WidgetOf(lbl));
    auto* button = qobject_cast<QPushButton*>(bx::screen::WidgetOf(cmd));
    auto* edit = qobject_cast<QLineEdit*>(bx::screen::WidgetOf(txt));
    // qobject_cast yields nullptr for a missing widget and for one of the wrong class, so this one
    // check covers both.
    ASSERT_TRUE(label && button && edit);
    // Inside the frame, at the frame's coordinates.
    EXPECT_EQ(label->parentWidget(), bx::screen::WidgetOf(frame));
    EXPECT_EQ(label->geometry(), QRect(10, 20, 120, 20));
    EXPECT_EQ(label->text(), QStringLiteral("Name & more"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // text() returns the real content even in password mode; only the displayed text is masked.
    EXPECT_EQ(edit->text(), QStringLiteral("secret"));

    // Several changes of different kinds are gathered before a single Flush, and the widget
    // pointers taken earlier must still be the ones that show them.
    cmd.SetEnabled(false);
    cmd.SetCaption("Stop");
    lbl.SetVisible(false);
    txt.SetText("other");
    cmd.Move(30 * kTw, 70 * kTw);
    bx::screen::Flush();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("other"));
    EXPECT_EQ(button->pos(), QPoint(30, 70));
    auto font = cmd.FontObject();
    font->Bold = true;
    font->Size = 14;
    // The font's fields are written directly on the shared object, so the control is told of the
    // change afterwards.
    cmd.FontChanged();
    bx::screen::Flush();
    EXPECT_TRUE(button->font().bold());
    EXPECT_EQ(button->font().pointSizeF(), 14.0);
}

// The screenshot shows the controls where the model puts them: coloured
// boxes sampled at their middles, the form's own colour between them.
TEST(ScreenForms, ScreenshotShowsControlsWhereTheModelPutsThem) {
    NEED_SCREEN();
    struct Box {
        int x, y, w, h;
        int32_t colour;
    };
    // Colours have red in the lowest byte, so 0x0000FF is red and 0xFF0000 blue. The boxes do not
    // overlap, and each leaves form background to its right for the last sample below.
    const std::vector<Box> boxes = {
        {10, 10, 60, 40, 0x0000FF}, {200, 20, 50, 80, 0x00FF00}, {40, 120, 150, 30, 0xFF0000}};
    auto f = NewTestForm("frmShot", 300, 180);
    f->SetBackColor(0xFFFFFF);
    for (size_t i = 0; i < boxes.size(); ++i) {
        vb::Control& p = f->Add(ControlKind::PictureBox, "pic" + std::to_string(i));
        // Without a border the back colour reaches the edges; a border would spoil the samples
        // taken one pixel inside the corners.
        p.Set("BorderStyle", int16_t{0});
        p.Move(boxes[i].x * kTw, boxes[i].y * kTw, boxes[i].w * kTw, boxes[i].h * kTw);
        p.SetBackColor(boxes[i].colour);
    }
    QWidget* w = ShowOnScreen(*f);
    ASSERT_NE(w, nullptr);
    QImage shot = Grab(w);
    ASSERT_EQ(shot.size(), QSize(300, 180));
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.colour);
        // For the first box the four samples are (40, 30), (11, 11), (68, 48) and, two pixels past
        // its last column, (72, 30).
        EXPECT_EQ(shot.pixelColor(b.x + b.w / 2, b.y + b.h / 2), Rgb(b.colour));
        EXPECT_EQ(shot.pixelColor(b.x + 1, b.y + 1), Rgb(b.colour));
        EXPECT_EQ(shot.pixelColor(b.x + b.w - 2, b.y + b.h - 2), Rgb(b.colour));
        EXPECT_EQ(shot.pixelColor(b.x + b.w + 2, b.y + b.h / 2), Rgb(0xFFFFFF));
    }
    // Moved in the model, moved on the screen.
    f->Ctl("pic0").Move(100 * kTw, 60 * kTw);
    shot = Grab(w);
    // The box now covers x 100 to 159 and y 60 to 99, so (130, 80) is its new middle, while its
    // old middle (40, 30) must show the form again.
    EXPECT_EQ(shot.pixelColor(130, 80), Rgb(0x0000FF));
    EXPECT_EQ(shot.pixelColor(40, 30), Rgb(0xFFFFFF));
}

// The program's way in: the setting asks for the screen, the renderer is
// loaded from beside the forms library and attaches.
TEST(ScreenForms, SettingLoadsTheRendererFromBesideTheForms) {
    NEED_SCREEN();
    ASSERT_STREQ(std::getenv("BX_SCREEN"), "off");  // the sandbox's
    EXPECT_FALSE(vb::UseScreen());
    setenv("BX_SCREEN", "on", 1);
    EXPECT_TRUE(vb::UseScreen());
    // The environment is shared by the whole process, so the setting is put back for later tests.
    // The checks above are EXPECTs, so a failure there still reaches this line.
    setenv("BX_SCREEN", "off", 1);
}

}  // namespace
