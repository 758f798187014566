// The desktop's user: a program with a DesktopUser shows a form, asks a
// message box and a file-open dialog, and the agent answers and acts. Both
// ends are in this process here; the host peer's tests run them across two.
#include "platform/forms/desktop_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace {

using vb::Control;
using vb::ControlKind;

// A form with the controls the tests act on. Either button notes its name in pressed and hides the
// form, and hiding is what lets a modal Show return.
class Dialog : public vb::Form {
public:
    Dialog()
        : vb::Form("frmAsk"),
          txt(Add(ControlKind::TextBox, "txtName")),
          lst(Add(ControlKind::ListBox, "lstItems")),
          chk(Add(ControlKind::CheckBox, "chkOn")),
          ok(Add(ControlKind::CommandButton, "OKButton")),
          cancel(Add(ControlKind::CommandButton, "CancelButton")) {
        SetCaption("Ask");
        lst.Set("Style", vb::vbListBoxCheckbox);
        for (const char* s : {"a", "b", "c"}) lst.AddItem(s);
        ok.Set("Default", true);
        cancel.Set("Cancel", true);
        ok.Click.Connect([this] {
            pressed = "ok";
            Hide();
        });
        cancel.Click.Connect([this] {
            pressed = "cancel";
            Hide();
        });
        lst.MouseUp.Connect([this](int16_t& b, int16_t&, float&, float&) { lastButton = b; });
    }
    // References to controls the form holds. They are initialised in this order, not in the order
    // of the constructor's list, so the two should be kept alike.
    Control& txt;
    Control& lst;
    Control& chk;
    Control& ok;
    Control& cancel;
    std::string pressed;
    int lastButton = 0;
};

class DesktopUserTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Forms unload newest first. The bound of ten keeps a form that refuses to unload from
        // hanging the run.
        for (int i = 0; i < 10 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
    }
    bx::DesktopUser user;
    // Declared after user, because the scope refers to it and must be destroyed first.
    bx::UserScope scope{user};
};

// With no agent the modal Show still returns, because the default button is pressed; the box gives
// its default and the file dialog comes back empty, as if cancelled.
TEST_F(DesktopUserTest, WithoutAnAgentItAnswersAsNoOneAtTheScreen) {
    auto d = vb::NewForm<Dialog>();
    d->Show(vb::vbModal);
    EXPECT_EQ(d->pressed, "ok");  // the default button
    EXPECT_EQ(MessageBoxA(0, "Sure?", "t", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_TRUE(bx::CurrentUser().OpenFile({}).empty());
}

TEST_F(DesktopUserTest, TheAgentSeesTheFormAndActsOnItAsAPerson) {
    bx::DesktopUserAgent agent;
    auto d = vb::NewForm<Dialog>();
    d->txt.SetText("old");
    std::vector<std::string> steps;
    // Forms are matched by name without regard to case. The handler runs while the modal Show
    // below is waiting, so it has to be registered before Show.
    agent.OnForm("FRMASK", [&](bx::RemoteForm& f) {
        EXPECT_TRUE(f.modal);
        EXPECT_TRUE(f.visible);
        EXPECT_EQ(f.caption, "Ask");
        ASSERT_NE(f.Find("txtName"), nullptr);
        EXPECT_EQ(f.Find("txtName")->text, "old");
        ASSERT_NE(f.Find("lstItems"), nullptr);
        EXPECT_EQ(f.Find("lstItems")->list, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(f.Find("nothing"), nullptr);

        // Typing adds to the text already there. Act brings f up to date too, so the same object
        // can be read after each action.
        EXPECT_TRUE(agent.Act(f, "type", "txtName", "!x"));
        EXPECT_EQ(f.Find("txtName")->text, "old!x");
        EXPECT_TRUE(agent.Act(f, "check", "lstItems", "2"));
        EXPECT_EQ(f.Find("lstItems")->selected, (std::vector<bool>{false, false, true}));
        EXPECT_TRUE(agent.Act(f, "choose", "lstItems", "1"));
        EXPECT_EQ(f.Find("lstItems")->listIndex, 1);
        EXPECT_TRUE(agent.Act(f, "click", "chkOn"));
        EXPECT_EQ(f.Find("chkOn")->value, "1");
        // The argument is the mouse button, which reaches the form's MouseUp handler and ends in
        // lastButton.
        EXPECT_TRUE(agent.Act(f, "mouseup", "lstItems", "2"));
        // Refused: no such control, a bad argument, an unknown action.
        EXPECT_FALSE(agent.Act(f, "click", "nothing"));
        EXPECT_FALSE(agent.Act(f, "choose", "lstItems", "two"));
        EXPECT_FALSE(agent.Act(f, "dance", "lstItems"));
        EXPECT_TRUE(f.visible);
        // This must be the last action: the click hides the form, which ends the modal Show.
        EXPECT_TRUE(agent.Act(f, "click", "OKButton"));
        EXPECT_FALSE(f.visible);
    });
    d->Show(vb::vbModal);
    EXPECT_EQ(d->pressed, "ok");
    EXPECT_EQ(d->txt.Text(), "old!x");
    EXPECT_TRUE(d->lst.Selected(2));
    EXPECT_EQ(d->lastButton, 2);
    ASSERT_EQ(agent.forms.size(), 1u);
    EXPECT_EQ(agent.forms[0].name, "frmAsk");
}

TEST_F(DesktopUserTest, BoxesAndFileDialogsAreAnsweredByTheAgent) {
    bx::DesktopUserAgent agent;
    agent.AnswerNextBox(IDYES);
    EXPECT_EQ(MessageBoxA(0, "Save?", "Plugin", MB_YESNO | MB_DEFBUTTON2), IDYES);
    // A button the box does not have counts as its default.
    agent.AnswerNextBox(IDRETRY);
    EXPECT_EQ(MessageBoxA(0, "Go on?", "Plugin", MB_OKCANCEL), IDOK);
    // Each scripted answer serves one box, so this third box finds none and takes its default.
    EXPECT_EQ(MessageBoxA(0, "Unscripted", "Plugin", MB_YESNO | MB_DEFBUTTON2), IDNO);
    ASSERT_EQ(agent.boxes.size(), 3u);
    EXPECT_EQ(agent.boxes[0].text, "Save?");
    EXPECT_EQ(agent.boxes[0].caption, "Plugin");
    EXPECT_EQ(agent.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));

    bx::OpenFileRequest q;
    q.initialDir = "C:\\Data";
    q.title = "Pick";
    agent.AnswerNextOpenFile({"C:\\Data\\a.raw", "C:\\Data\\b.raw"});
    // Without OFN_ALLOWMULTISELECT just the first of the two scripted files comes back.
    EXPECT_EQ(bx::CurrentUser().OpenFile(q), (std::vector<std::string>{"C:\\Data\\a.raw"}));
    q.flags = OFN_ALLOWMULTISELECT;
    agent.AnswerNextOpenFile({"C:\\Data\\a.raw", "C:\\Data\\b.raw"});
    EXPECT_EQ(bx::CurrentUser().OpenFile(q).size(), 2u);
    // No answer is left: the result is empty as after a cancel, but the request is still recorded.
    EXPECT_TRUE(bx::CurrentUser().OpenFile(q).empty());
    ASSERT_EQ(agent.openFiles.size(), 3u);
    EXPECT_EQ(agent.openFiles[0].initialDir, "C:\\Data");
    EXPECT_EQ(agent.openFiles[0].title, "Pick");
}

TEST_F(DesktopUserTest, RecordsThatDoNotHoldWhatTheySayAreRefused) {
    bx::DesktopUserAgent agent;
    HWND me = bx::CreateWindowWithProc(0, "Stranger", "", WS_POPUP, 0, 0, 0, 0, 0,
                                       [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); });
    // A field is a four-byte length, lowest byte first, then the text. Only the first byte is
    // filled, which is enough for these short values: "Text" becomes 04 00 00 00 and its four
    // letters.
    auto field = [](const std::string& v) {
        std::string out(4, '\0');
        out[0] = static_cast<char>(v.size());
        return out + v;
    };
    // 5 + 5 + 8 + 11 = 29 bytes. Dropping the last one leaves a caption that claims 7 bytes with 6
    // there.
    const std::string box = field("0") + field("0") + field("Text") + field("Caption");
    struct Case {
        const char* what;
        ULONG_PTR code;
        std::string bytes;
    } cases[] = {
        {"empty box", 2, ""},
        {"length past the end", 2, box.substr(0, box.size() - 1)},
        {"bytes left over", 2, box + "x"},
        {"not a number", 2, field("z") + field("0") + field("Text") + field("Caption")},
        {"unknown code", 77, box},
    };
    for (const auto& c : cases) {
        COPYDATASTRUCT cds;
        cds.dwData = c.code;
        cds.cbData = static_cast<DWORD>(c.bytes.size());
        cds.lpData = const_cast<char*>(c.bytes.data());
        bx::PtrParam p(&cds);
        // The agent answers 0 to a refused record and keeps nothing of it, so boxes stays empty.
        EXPECT_EQ(SendMessageA(agent.Window(), WM_COPYDATA, me, p), 0) << c.what;
    }
    EXPECT_TRUE(agent.boxes.empty());
    // The same record whole is a box, answered with its default.
    COPYDATASTRUCT cds;
    cds.dwData = 2;
    cds.cbData = static_cast<DWORD>(box.size());
    cds.lpData = const_cast<char*>(box.data());
    bx::PtrParam p(&cds);
    // Both numbers in the record are 0, so the type is MB_OK and the default is IDOK.
    EXPECT_EQ(SendMessageA(agent.Window(), WM_COPYDATA, me, p), IDOK);
    ASSERT_EQ(agent.boxes.size(), 1u);
    EXPECT_EQ(agent.boxes[0].text, "Text");
    DestroyWindow(me);
}

}  // namespace
