// The link label's states. The test plays the system: it raises the label's
// mouse events for the pointer and for each change of the button state that
// synthesized input makes, as the window holding the press would get them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/com/classes.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/testing/expect_error.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/input.h"
#include "platform/win32/paths.h"
#include "reg/desktop/UILinkLabel.h"

using namespace BXreg;
using bx::testing::ErrorOf;

namespace {

// The link makes synthesized presses, the platform records them in its input journal, and Deliver
// turns the entries into events on the label. `seen_` is the position of the next entry to
// deliver; it is only valid for the current journal, so it goes back to 0 together with
// ResetInput.
class LinkLabelTest : public ::testing::Test {
public:  // the cases of a table act on the fixture
    void SetUp() override {
        bx::ResetInput();
        seen_ = 0;
        over_ = off_ = 0;
        form_ = vb::NewForm<vb::Form>("frmLinks");
        label_ = &form_->Add(vb::ControlKind::Label, "lblLink");
        label_->Move(120, 120, 1500, 300);
        form_->Load();
        link_ = com::CreateObjectAs<UILinkLabel>("BXreg.UILinkLabel");
        link_->SetLinkLabel(std::shared_ptr<com::Object>(form_, label_));
        link_->MouseOverLink.Connect([this] { ++over_; });
        link_->MouseOffLink.Connect([this] { ++off_; });
    }
    void TearDown() override {
        // The link goes first, so that it has given up any press it made before the check below
        // looks at the button.
        link_.reset();
        if (form_->IsLoaded()) form_->Unload();
        EXPECT_FALSE(LeftDown()) << "a synthesized press was left behind";
        bx::ResetInput();
    }

    // The high bit of the result tells whether the button is down now.
    static bool LeftDown() { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }

    // The button events that changes of the button state give the label.
    void Deliver() {
        for (;;) {
            // The journal is read anew in each round, because a handler raised below may
            // synthesize more input, and the loop must go on until that is delivered too. Moving
            // `seen_` on before the events are raised keeps an entry from being delivered twice.
            const auto journal = bx::InputJournal();
            if (seen_ >= journal.size()) return;
            const bx::InputAction a = journal[seen_++];
            if (a.kind != bx::InputAction::Mouse) continue;
            int16_t button = vb::vbLeftButton, shift = 0;
            float x = 0, y = 0;
            // The arguments are variables because an event hands them to its handlers by
            // reference.
            if (a.changed & MOUSEEVENTF_LEFTDOWN) label_->MouseDown.Raise(button, shift, x, y);
            if (a.changed & MOUSEEVENTF_LEFTUP) label_->MouseUp.Raise(button, shift, x, y);
        }
    }
    void MoveTo(float x, float y) {
        // While the link holds its press, the move reports the left button as down.
        int16_t button = LeftDown() ? vb::vbLeftButton : 0, shift = 0;
        label_->MouseMove.Raise(button, shift, x, y);
        Deliver();
    }
    // The user's own left button, as the hardware reports it.
    void UserClick() {
        // Press and release are delivered one at a time, so whatever the handlers do in answer to
        // the press comes before the release.
        mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        Deliver();
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        Deliver();
    }

    std::shared_ptr<vb::Form> form_;
    vb::Control* label_ = nullptr;
    std::shared_ptr<UILinkLabel> link_;
    size_t seen_ = 0;
    int over_ = 0, off_ = 0;
};

TEST_F(LinkLabelTest, HoverShowsTheLinkAndLeavingRestoresIt) {
    link_->SetDefaultProps();
    EXPECT_EQ(label_->ForeColor(), 0xCC6600);
    const HCURSOR hand = LoadCursorA(0, IDC_HAND);

    MoveTo(100, 100);
    EXPECT_TRUE(link_->Hovered());
    EXPECT_EQ(over_, 1);
    EXPECT_EQ(off_, 0);
    EXPECT_TRUE(label_->Font().Underline);
    EXPECT_FALSE(label_->Font().Bold);
    EXPECT_EQ(label_->ForeColor(), static_cast<int32_t>(0x8000000Du));
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_TRUE(LeftDown());  // the press that keeps the pointer with the label

    // The last point inside: the label is 1500 x 300, so x runs to 1499 and y to 299. Moving
    // within the label raises no second MouseOverLink, but the cursor is set again on each move,
    // twice in all.
    MoveTo(1499, 299);
    EXPECT_EQ(over_, 1);
    size_t cursorSets = 0;
    for (const auto& a : bx::InputJournal()) cursorSets += a.kind == bx::InputAction::Cursor && a.cursor == hand;
    EXPECT_EQ(cursorSets, 2u);

    MoveTo(1500, 100);  // the label's width is outside
    EXPECT_FALSE(link_->Hovered());
    EXPECT_EQ(off_, 1);
    EXPECT_FALSE(label_->Font().Underline);
    EXPECT_EQ(label_->ForeColor(), 0xCC6600);
    EXPECT_FALSE(LeftDown());
    // Still outside, so MouseOffLink is not raised a second time.
    MoveTo(-1, 5);
    EXPECT_EQ(off_, 1);
}

TEST_F(LinkLabelTest, ColoursAndBoldAreTheClientsToChoose) {
    link_->SetNormalColor(0x111111);
    link_->SetHoverColor(0x222222);
    link_->SetPressedColor(0x333333);
    link_->SetHoverBold(true);
    link_->SetHoverUnderline(false);
    MoveTo(10, 10);
    EXPECT_EQ(label_->ForeColor(), 0x222222);
    EXPECT_TRUE(label_->Font().Bold);
    EXPECT_FALSE(label_->Font().Underline);
    // A right-button press on the hovered link shows the pressed colour.
    int16_t right = vb::vbRightButton, shift = 0;
    float x = 10, y = 10;
    // Raised straight on the label and not through mouse_event, so the state of the left button
    // does not change.
    label_->MouseDown.Raise(right, shift, x, y);
    EXPECT_EQ(label_->ForeColor(), 0x333333);
    MoveTo(-5, -5);
    EXPECT_EQ(label_->ForeColor(), 0x111111);
    EXPECT_FALSE(label_->Font().Bold);
}

TEST_F(LinkLabelTest, LeftClickOpensTheLinkAndRightClickDoesNot) {
    const std::string dir = bx::testing::MakeTempDir("link");
    const std::string marker = dir + "/opened";
    const std::string script = dir + "/open.sh";
    // Opening the link runs this script, and the marker file it writes is the proof. It needs the
    // execute permission set below.
    std::ofstream(script) << "#!/bin/sh\necho opened > '" << marker << "'\n";
    chmod(script.c_str(), 0755);
    link_->SetLinkPath(bx::WindowsPath(script));
    // Message boxes go to this scripted user, so an error box would be recorded in `boxes` and not
    // wait for an answer.
    bx::ScriptedUser user;
    bx::UserScope scope(user);

    MoveTo(10, 10);
    int16_t right = vb::vbRightButton, shift = 0;
    float x = 10, y = 10;
    label_->MouseDown.Raise(right, shift, x, y);
    label_->MouseUp.Raise(right, shift, x, y);
    Deliver();
    EXPECT_FALSE(link_->Hovered());
    EXPECT_FALSE(LeftDown());

    // The right click ended the hover, so the pointer has to enter again before the left click.
    MoveTo(10, 10);
    UserClick();
    EXPECT_FALSE(link_->Hovered());
    EXPECT_EQ(label_->ForeColor(), 0xCC6600);
    EXPECT_FALSE(LeftDown());
    EXPECT_TRUE(user.boxes.empty());
    // The script runs in a process of its own and may finish later, so the test looks for the
    // marker every 10 ms, for up to about 10 seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(LinkLabelTest, PathThatCannotOpenShowsTheErrorBox) {
    struct Case {
        const char* name;
        std::string path;
        bool shellCalled;
    };
    for (const Case& c : {Case{"default blank", " ", true}, Case{"missing file", "C:\\no\\such\\page.htm", true},
                          Case{"empty", "", false}}) {
        SCOPED_TRACE(c.name);
        bx::ScriptedUser user;
        bx::UserScope scope(user);
        // The first case checks the path that a new link has by itself, so it must come first,
        // before another case sets one.
        if (std::string(c.name) != "default blank") link_->SetLinkPath(c.path);
        EXPECT_EQ(link_->LinkPath(), c.path);
        // A marker value: the box ends with the last error number, so finding 4242 there shows
        // that no shell call has replaced it.
        SetLastError(4242);
        MoveTo(10, 10);
        UserClick();
        // Each case has a new scripted user, so exactly one box is expected each time.
        ASSERT_EQ(user.boxes.size(), 1u);
        const auto& box = user.boxes[0].box;
        EXPECT_EQ(box.caption, "Execute Link Error");
        EXPECT_EQ(box.type, 0u);
        const std::string head = "Error Opening Link to " + c.path + "\r\n\r\n";
        // The assertion stops here on a different or shorter text, so the substr below starts
        // within the string.
        ASSERT_EQ(box.text.substr(0, head.size()), head);
        // Without a path the shell is never asked, so the last error stays.
        EXPECT_EQ(box.text.substr(head.size()) == "4242", !c.shellCalled);
    }
}

TEST_F(LinkLabelTest, NoPressIsLeftBehind) {
    struct Case {
        const char* name;
        std::function<void(LinkLabelTest&)> act;
    };
    const Case cases[] = {
        {"object released while hovered", [](LinkLabelTest& t) { t.link_.reset(); }},
        {"label replaced while hovered", [](LinkLabelTest& t) { t.link_->SetLinkLabel(nullptr); }},
        {"form unloaded while hovered", [](LinkLabelTest& t) { t.form_->Unload(); }},
        {"double-click, then the pointer leaves",
         [](LinkLabelTest& t) {
             // The click ends the hover, and the double-click then comes with no move in between.
             // A press made in answer to it must be gone once the pointer has left.
             t.UserClick();
             t.label_->DblClick.Raise();
             t.Deliver();
             t.MoveTo(-20, -20);
         }},
    };
    // The link keeps its blank default path here, so the click in the last case raises an error
    // box, which this user takes.
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new form and link. The checks in TearDown run between cases too,
        // and the test framework's own call covers the last one.
        TearDown();
        SetUp();
        MoveTo(10, 10);
        EXPECT_TRUE(LeftDown());
        c.act(*this);
        EXPECT_FALSE(LeftDown());
    }
}

TEST_F(LinkLabelTest, OnlyControlsCanBeTheLabel) {
    // A plain object is refused before anything changes, so the earlier label stays in place.
    EXPECT_EQ(ErrorOf([&] { link_->SetLinkLabel(std::make_shared<com::Object>()); }), 13);
    EXPECT_EQ(link_->LinkLabel().get(), label_);
    link_->SetLinkLabel(nullptr);
    EXPECT_EQ(link_->LinkLabel(), nullptr);
    EXPECT_EQ(ErrorOf([&] { link_->SetDefaultProps(); }), 91);
    // Without a label its events reach nothing.
    MoveTo(10, 10);
    EXPECT_EQ(over_, 0);
    EXPECT_FALSE(LeftDown());
}

}  // namespace
