// A person's input on the screen becomes the model's user actions: clicks,
// keys typed into fields, Tab, Enter and Escape, list choices, the up-down
// arrows and a trackbar's drag.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "platform/forms/commctrl.h"
#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/updown.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

using namespace screentest;
using vb::ControlKind;

namespace {

// Move takes twips, so layouts are written in pixels and multiplied by this. The positions given
// to the mouse calls are plain widget pixels and must not be scaled.
constexpr int32_t kTw = vb::kTwipsPerPixel;

// Runs a table of cases, each on its own form. The handler that counts clicks is connected before
// the form is shown, so it is in place when the one click arrives.
TEST(ScreenInput, ClicksReachTheModel) {
    NEED_SCREEN();
    struct Case {
        ControlKind kind;
        com::Variant after;  // Value after one click (Empty: a Click counted)
    };
    // The command button is judged by its Click count, as marked by the Empty variant. The other
    // two are judged by the Value the click leaves, vbChecked for the check box and True for the
    // option button.
    const std::vector<Case> cases = {{ControlKind::CommandButton, com::Variant()},
                                     {ControlKind::CheckBox, com::Variant(int16_t{vb::vbChecked})},
                                     {ControlKind::OptionButton, com::Variant(true)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        auto f = NewTestForm("frmClick", 200, 100);
        vb::Control& c = f->Add(k.kind, "ctl");
        c.Move(20 * kTw, 20 * kTw, 120 * kTw, 30 * kTw);
        int clicks = 0;
        c.Click.Connect([&] { ++clicks; });
        ASSERT_NE(ShowOnScreen(*f), nullptr);
        QWidget* w = bx::screen::WidgetOf(c);
        ASSERT_NE(w, nullptr);
        // The click lands near the left edge at half height, here (10, 15). Qt check boxes and
        // radio buttons react only over their indicator and label, so the middle of a 120 pixel
        // wide control with a short caption could miss.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, w->height() / 2));
        if (k.after.IsEmpty())
            EXPECT_EQ(clicks, 1);
        else
            EXPECT_EQ(c.Value(), k.after);
        f->Unload();
    }
}

TEST(ScreenInput, DisabledControlIgnoresTheClick) {
    NEED_SCREEN();
    auto f = NewTestForm("frmOff", 200, 100);
    vb::Control& chk = f->Add(ControlKind::CheckBox, "chk");
    chk.Move(10 * kTw, 10 * kTw, 120 * kTw, 30 * kTw);
    chk.SetEnabled(false);
    ShowOnScreen(*f);
    // The point (8, 15) is over the box itself, so an enabled check box would turn to checked
    // here. Only the disabled state keeps the value unchecked.
    QTest::mouseClick(bx::screen::WidgetOf(chk), Qt::LeftButton, Qt::NoModifier, QPoint(8, 15));
    EXPECT_EQ(chk.Value().ToInteger(), vb::vbUnchecked);
}

// Keys go to the control with the model's focus; the model types them, and
// the field shows the model's text.
TEST(ScreenInput, KeysTypeIntoTheFocusedFieldAndMoveTheFocus) {
    NEED_SCREEN();
    auto f = NewTestForm("frmKeys", 300, 150);
    vb::Control& name = f->Add(ControlKind::TextBox, "txtName");
    name.Move(10 * kTw, 10 * kTw, 200 * kTw, 25 * kTw);
    name.SetText("");
    vb::Control& code = f->Add(ControlKind::TextBox, "txtCode");
    code.Move(10 * kTw, 50 * kTw, 200 * kTw, 25 * kTw);
    code.SetText("");
    code.Set("MaxLength", int32_t{3});
    vb::Control& ok = f->Add(ControlKind::CommandButton, "cmdOK");
    // Default and Cancel let Enter and Escape press these buttons while the focus is in a text
    // box, which the end of the test relies on.
    ok.Set("Default", true);
    vb::Control& cancel = f->Add(ControlKind::CommandButton, "cmdCancel");
    cancel.Set("Cancel", true);
    int changes = 0, oks = 0, cancels = 0;
    // Connected after the SetText calls above, so the count covers typed changes alone.
    name.Change.Connect([&] { ++changes; });
    ok.Click.Connect([&] { ++oks; });
    cancel.Click.Connect([&] { ++cancels; });
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ASSERT_EQ(f->ActiveControl(), &name);
    EXPECT_EQ(win->focusWidget(), bx::screen::WidgetOf(name));

    QTest::keyClicks(bx::screen::WidgetOf(name), "Ab1-x");
    QTest::keyClick(bx::screen::WidgetOf(name), Qt::Key_Backspace);
    EXPECT_EQ(name.Text(), "Ab1-");
    // One Change for each key: five typed characters and one Backspace make 6.
    EXPECT_EQ(changes, 6);
    // The model's text is right at once, but the widget is compared only after a flush has brought
    // it up to date.
    bx::screen::Flush();
    EXPECT_EQ(qobject_cast<QLineEdit*>(bx::screen::WidgetOf(name))->text(), QStringLiteral("Ab1-"));

    // Tab: the model's focus moves, and the screen's with it.
    QTest::keyClick(win->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(f->ActiveControl(), &code);
    bx::screen::Flush();
    EXPECT_EQ(win->focusWidget(), bx::screen::WidgetOf(code));
    QTest::keyClicks(win->focusWidget(), "12345");
    EXPECT_EQ(code.Text(), "123");  // MaxLength holds
    // Qt reports Shift+Tab as the separate key Key_Backtab, so that key is sent along with the
    // Shift modifier.
    QTest::keyClick(win->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f->ActiveControl(), &name);

    // Both keys go to a text field, not to a button, so the counts below show that the form passed
    // them on to its default and cancel buttons.
    QTest::keyClick(win->focusWidget(), Qt::Key_Return);
    QTest::keyClick(win->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(cancels, 1);

    // A click into a field gives it the model's focus.
    QTest::mouseClick(bx::screen::WidgetOf(code), Qt::LeftButton);
    EXPECT_EQ(f->ActiveControl(), &code);
}

TEST(ScreenInput, ListChoiceAndUpDownArrows) {
    NEED_SCREEN();
    auto f = NewTestForm("frmList", 300, 200);
    vb::Control& lst = f->Add(ControlKind::ListBox, "lstItems");
    lst.Move(10 * kTw, 10 * kTw, 150 * kTw, 120 * kTw);
    for (const char* s : {"alpha", "beta", "gamma"}) lst.AddItem(s);
    int clicks = 0;
    lst.Click.Connect([&] { ++clicks; });
    // The cast gives access to UpClick and DownClick, and holds only while the kind passed to Add
    // is UpDown.
    auto& spin = static_cast<vb::UpDown&>(f->Add(ControlKind::UpDown, "udCount"));
    spin.Move(200 * kTw, 10 * kTw, 40 * kTw, 30 * kTw);
    int ups = 0, downs = 0;
    spin.UpClick.Connect([&] { ++ups; });
    spin.DownClick.Connect([&] { ++downs; });
    ShowOnScreen(*f);

    auto* list = qobject_cast<QListWidget*>(bx::screen::WidgetOf(lst));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("gamma"));
    // An item view receives its mouse events on the viewport, and visualItemRect is given in the
    // viewport's coordinates, so the two belong together.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(lst.ListIndex(), 2);
    EXPECT_EQ(clicks, 1);
    // The model's changes of the list show.
    lst.RemoveItem(0);
    // With "alpha" gone, row 0 is "beta" and two rows are left, which the widget must show after
    // the flush.
    lst.SetListIndex(0);
    bx::screen::Flush();
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);

    const auto arrows = bx::screen::WidgetOf(spin)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // Each arrow is clicked once and the first found once more, giving 3 events split 2 to 1. The
    // checks hold whichever arrow comes first in the search.
    for (QToolButton* a : arrows) QTest::mouseClick(a, Qt::LeftButton);
    QTest::mouseClick(arrows[0], Qt::LeftButton);
    EXPECT_EQ(ups + downs, 3);
    EXPECT_GE(ups, 1);
    EXPECT_GE(downs, 1);
}

// A trackbar made inside a control's window shows as a slider; dragging it
// moves the trackbar and its parent hears the scroll codes.
TEST(ScreenInput, TrackbarDragReachesTheParent) {
    NEED_SCREEN();
    auto f = NewTestForm("frmSlide", 300, 100);
    vb::Control& host = f->Add(ControlKind::PictureBox, "picHost");
    host.Move(10 * kTw, 10 * kTw, 260 * kTw, 40 * kTw);
    f->Load();
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES;
    // Registers the trackbar window class, which has to exist before CreateWindowExA can use its
    // name.
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    HWND parent = host.hWnd();
    std::vector<WORD> codes;
    const LONG previous = GetWindowLongA(parent, GWL_WNDPROC);
    // A trackbar reports to its parent with WM_HSCROLL, the scroll code being the low word of
    // wParam. The replacement procedure notes the code and passes every message on to the previous
    // one, so the host keeps working.
    SetWindowLongA(parent, GWL_WNDPROC, bx::WndProcToLong([&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       if (m == WM_HSCROLL) codes.push_back(static_cast<WORD>(w & 0xFFFF));
                       return CallWindowProcA(previous, h, m, w, l);
                   }));
    HWND tb = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, 5, 5, 240, 30, parent, 0, 0,
                              nullptr);
    ASSERT_NE(tb, 0u);
    // The range is packed into one value, minimum in the low word and maximum in the high word:
    // 0x0064 is 100 and 0x0000 is 0.
    SendMessageA(tb, TBM_SETRANGE, TRUE, static_cast<LPARAM>(0x00640000));  // 0 to 100
    SendMessageA(tb, TBM_SETPOS, TRUE, 20);
    host.SetTag("changed");  // the form hears of it
    ShowOnScreen(*f);

    // The trackbar is a bare window and not a control of the form, so its widget is looked up by
    // window handle.
    auto* slider = qobject_cast<QSlider*>(bx::screen::WidgetOfWindow(tb));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->parentWidget(), bx::screen::WidgetOf(host));
    // The trackbar was created in pixels relative to its parent, so the numbers match without the
    // twips factor.
    EXPECT_EQ(slider->geometry(), QRect(5, 5, 240, 30));
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 20);

    // Pressing, moving and releasing the slider stands for a whole drag. The release is what ends
    // the tracking, so TB_ENDTRACK must be the last code heard.
    slider->setSliderDown(true);
    slider->setSliderPosition(70);
    slider->setSliderDown(false);
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 70);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), TB_ENDTRACK);

    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 100);
    bx::screen::Flush();
    EXPECT_EQ(slider->value(), 100);
    // The replacement procedure holds references to codes and previous, so it is taken off while
    // both still exist.
    SetWindowLongA(parent, GWL_WNDPROC, previous);
}

}  // namespace
