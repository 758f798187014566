// A person's mouse and keys sent through the X server reach the model as
// on a desktop: a text box edits at a caret with a selection, Space works
// the focused check box, a check mark clicked in a check list stays, the
// mouse's press, release, move and double-click reach the control under
// it (or what lies below a control that declines the hit), a sizable
// window dragged below its minimum size takes that size again, and Escape
// or a close from the frame answers only a message box that has an answer
// for it, at once. The window stays mapped in X's own view throughout.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <chrono>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/screen/renderer.h"
#include "platform/forms/screen/tests/support/display.h"
#include "platform/forms/screen/tests/support/xserver.h"
#include "platform/forms/screen/tests/support/xwindows.h"
#include "platform/forms/usercontrol.h"
#include "platform/win32/message.h"
#include "platform/win32/subclass.h"
#include "platform/win32/userinput.h"

using namespace screentest;
using vb::ControlKind;

namespace {

constexpr int32_t kTw = vb::kTwipsPerPixel;

QWidget* W(const vb::Control& c) { return bx::screen::WidgetOf(c); }

// Pumps until the condition holds (false when the time is up).
template <class F>
bool Until(F done, int ms = 3000) {
    bx::screen::Flush();
    return bx::PumpUntil([&] {
        bx::screen::Flush();
        return done();
    }, ms);
}

// The point of a line edit at which a click puts the caret before `pos`.
QPoint PointOfPosition(QLineEdit* line, int pos) {
    for (int x = 0; x < line->width(); ++x)
        if (line->cursorPositionAt(QPoint(x, line->height() / 2)) == pos) return QPoint(x, line->height() / 2);
    return QPoint(-1, -1);
}

TEST(XInput, TextBoxEditsWithTheDesktopsKeysAndTheCaretWhereClicked) {
    NEED_SCREEN();
    auto f = NewTestForm("frmXEdit", 320, 120);
    vb::Control& text = f->Add(ControlKind::TextBox, "txtEdit");
    text.Move(10 * kTw, 10 * kTw, 280 * kTw, 26 * kTw);
    text.SetText("");
    vb::Control& other = f->Add(ControlKind::TextBox, "txtOther");
    other.Move(10 * kTw, 60 * kTw, 280 * kTw, 26 * kTw);
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(x::WaitViewable(win));
    auto* line = qobject_cast<QLineEdit*>(W(text));
    ASSERT_NE(line, nullptr);

    x::Click(line, QPoint(5, line->height() / 2));
    x::Type("hello world");
    ASSERT_TRUE(Until([&] { return text.Text() == "hello world"; })) << text.Text();
    struct Step {
        const char* what;
        const char* key;
        const char* modifiers;
        const char* typed;
        std::string text;
        int32_t selStart, selLength;
    };
    const Step steps[] = {
        {"Home", "Home", "", "X", "Xhello world", 1, 0},
        {"End and BackSpace", "End", "", nullptr, "Xhello world", 12, 0},
        {"BackSpace", "BackSpace", "", nullptr, "Xhello worl", 11, 0},
        {"Left", "Left", "", nullptr, "Xhello worl", 10, 0},
        {"Delete", "Delete", "", nullptr, "Xhello wor", 10, 0},
        {"Shift+Left selects", "Left", "Shift", nullptr, "Xhello wor", 9, 1},
        {"Shift+Home selects to the start", "Home", "Shift", nullptr, "Xhello wor", 0, 10},
        {"Right ends the selection", "Right", "", nullptr, "Xhello wor", 10, 0},
        {"Ctrl+A selects all", "a", "Control", nullptr, "Xhello wor", 0, 10},
        {"typing replaces the selection", nullptr, "", "new", "new", 3, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key) x::Key(s.key, s.modifiers);
        if (s.typed) x::Type(s.typed);
        EXPECT_TRUE(Until([&] {
            return text.Text() == s.text && text.Get("SelStart").ToLong() == s.selStart &&
                   text.Get("SelLength").ToLong() == s.selLength;
        })) << text.Text() << " " << text.Get("SelStart").ToLong() << "+" << text.Get("SelLength").ToLong();
        // The screen shows the model's text and selection.
        EXPECT_EQ(line->text().toStdString(), s.text);
        EXPECT_EQ(line->selectionLength(), s.selLength);
    }

    // The caret goes where the text is clicked.
    text.SetText("abcdef");
    bx::screen::Flush();
    const QPoint third = PointOfPosition(line, 3);
    ASSERT_GE(third.x(), 0);
    x::Click(line, third);
    x::Type("-");
    EXPECT_TRUE(Until([&] { return text.Text() == "abc-def"; })) << text.Text();
    x::Click(line, QPoint(line->width() - 4, line->height() / 2));
    x::Type("!");
    EXPECT_TRUE(Until([&] { return text.Text() == "abc-def!"; })) << text.Text();
    // A drag selects; typing replaces what it selected.
    x::Drag(line, PointOfPosition(line, 1), PointOfPosition(line, 4));
    EXPECT_TRUE(Until([&] { return text.Get("SelStart").ToLong() == 1 && text.Get("SelLength").ToLong() == 3; }))
        << text.Get("SelStart").ToLong() << "+" << text.Get("SelLength").ToLong();
    x::Type("B");
    EXPECT_TRUE(Until([&] { return text.Text() == "aBdef!"; })) << text.Text();
    // A click in the other box moves the focus; its keys are its own.
    x::Click(W(other), QPoint(W(other)->width() - 4, 10));
    x::Key("a", "Control");
    x::Key("Delete");
    EXPECT_TRUE(Until([&] { return other.Text().empty(); })) << other.Text();
    EXPECT_EQ(text.Text(), "aBdef!");
    EXPECT_TRUE(x::Viewable(win));
    f->Unload();
}

TEST(XInput, SpaceTogglesTheFocusedCheckBoxAndCheckMarksStay) {
    NEED_SCREEN();
    auto f = NewTestForm("frmXChecks", 320, 200);
    vb::Control& chk = f->Add(ControlKind::CheckBox, "chkOn");
    chk.Move(10 * kTw, 10 * kTw, 150 * kTw, 24 * kTw);
    vb::Control& lst = f->Add(ControlKind::ListBox, "lstChecks");
    lst.Set("Style", vb::vbListBoxCheckbox);
    lst.Move(10 * kTw, 50 * kTw, 200 * kTw, 100 * kTw);
    for (const char* s : {"Sensor 1", "Sensor 2", "Sensor 3"}) lst.AddItem(s);
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(x::WaitViewable(win));

    x::Click(W(chk), QPoint(8, W(chk)->height() / 2));
    EXPECT_TRUE(Until([&] { return chk.Value().ToInteger() == vb::vbChecked; }));
    x::Key("space");
    EXPECT_TRUE(Until([&] { return chk.Value().ToInteger() == vb::vbUnchecked; }));
    x::Key("space");
    EXPECT_TRUE(Until([&] { return chk.Value().ToInteger() == vb::vbChecked; }));

    auto* list = qobject_cast<QListWidget*>(W(lst));
    ASSERT_NE(list, nullptr);
    bx::screen::Flush();
    const QRect row = list->visualItemRect(list->item(1));
    // The check mark sits at the entry's left.
    x::Click(list->viewport(), QPoint(row.left() + 10, row.center().y()));
    EXPECT_TRUE(Until([&] { return lst.Selected(1); }));
    x::Settle(200);
    EXPECT_TRUE(lst.Selected(1));  // it stays
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_FALSE(lst.Selected(0));
    EXPECT_EQ(lst.ListIndex(), 1);
    x::Key("space");
    EXPECT_TRUE(Until([&] { return !lst.Selected(1); }));
    EXPECT_TRUE(x::Viewable(win));
    f->Unload();
}

// A user control that declines every hit while it is switched off.
class Panel : public vb::UserControl {
public:
    Panel(std::string name, vb::Form* form) : UserControl("Panel", std::move(name), form) {}
    bool on = true;
    bool HitTest(float, float) const override { return on; }
};

TEST(XInput, MouseReachesTheControlUnderIt) {
    NEED_SCREEN();
    auto f = NewTestForm("frmXMouse", 320, 200);
    vb::Control& label = f->Add(ControlKind::Label, "lblLink");
    label.Move(10 * kTw, 10 * kTw, 150 * kTw, 30 * kTw);
    auto& panel = f->AddUserControl(std::make_unique<Panel>("pnlOff", f.get()));
    panel.InitNew();
    panel.Move(10 * kTw, 100 * kTw, 150 * kTw, 60 * kTw);
    std::vector<std::string> log;
    auto record = [&log](vb::Control& c, const std::string& who) {
        c.MouseDown.Connect([&log, who](int16_t& b, int16_t&, float&, float&) { log.push_back(who + " down " + std::to_string(b)); });
        c.MouseUp.Connect([&log, who](int16_t& b, int16_t&, float&, float&) { log.push_back(who + " up " + std::to_string(b)); });
        c.DblClick.Connect([&log, who] { log.push_back(who + " dblclick"); });
        c.Click.Connect([&log, who] { log.push_back(who + " click"); });
    };
    record(label, "label");
    record(panel, "panel");
    record(*f, "form");
    float movedX = -1, movedY = -1;
    label.MouseMove.Connect([&](int16_t&, int16_t&, float& x, float& y) {
        movedX = x;
        movedY = y;
    });
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(x::WaitViewable(win));

    x::MoveTo(W(label), QPoint(20, 12));
    EXPECT_TRUE(Until([&] { return movedX >= 0; }));
    EXPECT_EQ(movedX, 20 * kTw);  // twips from the label's corner
    EXPECT_EQ(movedY, 12 * kTw);
    x::Click(W(label), QPoint(20, 12));
    x::Settle(50);
    x::Click(W(label), QPoint(20, 12), 3);
    x::Settle(50);
    x::DoubleClick(W(label), QPoint(30, 12));
    x::Settle(50);
    x::Click(win, QPoint(250, 60), 3);  // the form's own surface
    x::Settle(50);
    x::Click(W(panel), QPoint(20, 20), 3);
    x::Settle(50);
    x::Settle(600);  // not a double-click with the press before
    panel.on = false;  // now the panel lets the mouse through to the form
    x::Click(W(panel), QPoint(20, 20), 3);
    const std::vector<std::string> expected = {
        "label down 1", "label up 1", "label click",                                       // a click
        "label down 2", "label up 2",                                                      // no Click for the right button
        "label down 1", "label up 1", "label click", "label dblclick", "label up 1",       // a double-click
        "form down 2",  "form up 2",                                                       // the form's own surface
        "panel down 2", "panel up 2",                                                      // the panel takes the hit
        "form down 2",  "form up 2"};                                                      // ... until it declines it
    EXPECT_TRUE(Until([&] { return log.size() >= expected.size(); }));
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(x::Viewable(win));
    f->Unload();
}

// The window asks for at least 300 x 250 (outer) pixels.
struct Minimum : SSubTmr::ISubclass {
    SSubTmr::EMsgResponse MsgResponse() override { return SSubTmr::emrConsume; }
    void SetMsgResponse(SSubTmr::EMsgResponse) override {}
    LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM l) override {
        bx::LParamAs<MINMAXINFO>(l)->ptMinTrackSize = {300, 250};
        return 0;
    }
};

TEST(XInput, ASizableWindowResizedBelowItsMinimumTakesTheMinimum) {
    NEED_SCREEN();
    auto f = NewTestForm("frmXSize", 400, 320);
    f->Set("BorderStyle", vb::vbSizable);
    f->Load();
    Minimum minimum;
    ASSERT_TRUE(SSubTmr::AttachMessage(&minimum, f->hWnd(), WM_GETMINMAXINFO));
    QWidget* win = ShowOnScreen(*f);
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(x::WaitViewable(win));
    const int borderW = f->BorderWidthTwips() / kTw, borderH = f->BorderHeightTwips() / kTw;
    const QSize least(300 - borderW, 250 - borderH);

    x::Resize(win, 200, 150);
    EXPECT_TRUE(Until([&] { return x::SizeOf(win) == least; })) << x::SizeOf(win).width() << "x" << x::SizeOf(win).height();
    EXPECT_EQ(f->Width(), 300 * kTw);
    EXPECT_EQ(f->Height(), 250 * kTw);
    // Above the minimum the user's size is taken.
    x::Resize(win, 420, 300);
    EXPECT_TRUE(Until([&] { return f->ScaleWidth() == 420 * kTw && f->ScaleHeight() == 300 * kTw; }))
        << f->ScaleWidth() << "x" << f->ScaleHeight();
    EXPECT_EQ(x::SizeOf(win), QSize(420, 300));
    EXPECT_TRUE(x::Viewable(win));
    SSubTmr::DetachMessage(&minimum, f->hWnd(), WM_GETMINMAXINFO);
    f->Unload();
}

// Counts the offers of an Escape key press (or of a close, with `close`) to
// the widgets of a window; the window has handled it once the loop that
// offered it turns again.
class EscapeSeen : public QObject {
public:
    explicit EscapeSeen(const QWidget* window, bool close) : window_(window), close_(close) {
        qApp->installEventFilter(this);
    }
    ~EscapeSeen() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(obj);
        const bool seen = close_ ? e->type() == QEvent::Close
                                 : e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
        if (seen && w && w->window() == window_) ++count;
        return false;
    }

private:
    const QWidget* window_;
    bool close_;
};

// What became of a message box of that type once it was on the screen and
// the person pressed Escape or closed it from its frame (`close`).
struct BoxOutcome {
    bool acted = false;  // the Escape or close was sent
    int offers = 0;      // times the box was offered it
    bool stayed = false; // the box was still there after it, and Enter answered it
    bool rescued = false;  // the call had not returned 5 s after the box went
    int answer = 0;
    std::chrono::steady_clock::duration took{};  // from the act to the call's return
};

BoxOutcome Answered(UINT type, bool close) {
    using Clock = std::chrono::steady_clock;
    BoxOutcome out;
    std::unique_ptr<EscapeSeen> seen;
    Clock::time_point actedAt{};
    // Each look acts and returns: a loop of its own would take the wake of
    // the box's wait, which then waits on. A box that went posts nothing, so
    // the wait has only its own wake to return by.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox* box = ShownTopLevel<QMessageBox>();
        if (out.acted && !box) {
            // A wait that missed its wake would never return: ended here,
            // long after the second it had, so the test can say so.
            if (!out.rescued && Clock::now() - actedAt > std::chrono::seconds(5)) {
                out.rescued = true;
                PostMessageA(0, WM_NULL, 0, 0);
            }
            return;
        }
        if (!box || !x::Viewable(box)) return;
        if (!seen) {
            seen = std::make_unique<EscapeSeen>(box, close);
            actedAt = Clock::now();
            if (close) {
                out.acted = x::CloseFromFrame(box);
                EXPECT_TRUE(out.acted) << "the box takes no close from a window manager";
            } else {
                x::MoveTo(box, QPoint(box->width() / 2, 4));
                x::Key("Escape");
                out.acted = true;
            }
        } else if (seen->count > 0 && !out.stayed) {
            // The box has handled it and is still here.
            out.stayed = true;
            x::Key("Return");
        }
    });
    look.start();
    out.answer = MessageBoxA(0, "Save images to disk??", "Plugin", type);
    out.took = Clock::now() - actedAt;
    look.stop();
    out.offers = seen ? seen->count : 0;
    return out;
}

// A table of boxes each answered so: the answer, and whether the box stayed
// on the screen after it (Enter then answered it). A box that went returned
// at once, though nothing else came to the thread.
struct BoxCase {
    const char* what;
    UINT type;
    bool stays;
    int answer;
};

void ExpectAnswers(const std::vector<BoxCase>& cases, bool close) {
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BoxOutcome o = Answered(c.type, close);
        ASSERT_TRUE(o.acted);
        EXPECT_GT(o.offers, 0);
        EXPECT_EQ(o.stayed, c.stays);
        EXPECT_EQ(o.answer, c.answer);
        EXPECT_FALSE(o.rescued);
        if (!c.stays) {
            EXPECT_LT(o.took, std::chrono::seconds(1))
                << std::chrono::duration_cast<std::chrono::milliseconds>(o.took).count() << " ms";
        }
        EXPECT_EQ(ShownTopLevel<QMessageBox>(), nullptr);
    }
}

// Escape on a message box: a box with a Cancel button, or of one button,
// takes it as that button's answer; one without (Yes/No, the plugin's "Save
// images to disk??", and Abort/Retry/Ignore) stays on the screen, as the
// desktop's does, and its keys answer it: Enter its default button.
TEST(XInput, EscapeAnswersOnlyAMessageBoxThatHasAnAnswerForIt) {
    NEED_SCREEN();
    ExpectAnswers({{"Yes/No", MB_YESNO | MB_ICONQUESTION, true, IDYES},
                   {"Abort/Retry/Ignore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, true, IDRETRY},
                   {"Yes/No/Cancel", MB_YESNOCANCEL | MB_ICONQUESTION, false, IDCANCEL},
                   {"OK", MB_OK, false, IDOK}},
                  false);
}

// A message box closed from its frame (the close box or Alt+F4: the window
// manager's WM_DELETE_WINDOW) answers as Escape does: Cancel where it has
// one, OK on an OK box; a box with neither stays on the screen and its keys
// answer it. The call returns at once, though nothing else comes to the
// thread.
TEST(XInput, AMessageBoxClosedFromItsFrameAnswersAsEscapeAndReturnsAtOnce) {
    NEED_SCREEN();
    ExpectAnswers({{"OK", MB_OK | MB_ICONINFORMATION, false, IDOK},
                   {"OK/Cancel", MB_OKCANCEL, false, IDCANCEL},
                   {"Yes/No", MB_YESNO | MB_ICONQUESTION, true, IDYES},
                   {"Yes/No/Cancel", MB_YESNOCANCEL | MB_ICONQUESTION, false, IDCANCEL},
                   {"Abort/Retry/Ignore", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, true, IDRETRY},
                   {"Retry/Cancel", MB_RETRYCANCEL, false, IDCANCEL}},
                  true);
}

}  // namespace
