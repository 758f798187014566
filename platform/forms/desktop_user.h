// The user of a desktop as a program of its own. A program that plays the
// person at the screen for every process of the desktop (a scripted user of
// an end-to-end test, or a tool) opens a DesktopUserAgent: a window of class
// kDesktopUserClass. A program that installs a DesktopUser (SetUser) asks
// that window, across processes, what a person would be asked (message
// boxes, file-open dialogs) and tells it each form it shows; the agent then
// acts on those forms as a person would (clicks, typing, choosing in lists,
// the close box) through the program's relay window. Without an agent on the
// desktop a DesktopUser answers as HeadlessUser does.
//
// Everything crosses as WM_COPYDATA records of length-prefixed fields, each
// read against the record's real length; a relay obeys only the agent's
// process, and an agent reads answers only from the process it asked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/user.h"
#include "platform/win32/types.h"

namespace bx {

inline constexpr const char* kDesktopUserClass = "BXDesktopUser";
// The registered message by which a program tells the agent that it showed
// a form (wParam its relay window, lParam the form's window).
UINT FormShownNote();

// What a person sees of one control of a shown form.
struct RemoteControl {
    std::string name;
    int16_t index = -1;               // place in a control array, -1 outside one
    std::string text;                 // Text of text and combo boxes, else Caption
    std::string value;                // Value as text ("" when the kind has none)
    bool enabled = false;
    bool visible = false;
    int32_t listIndex = -1;
    std::vector<std::string> list;    // entries of list and combo boxes
    std::vector<bool> selected;       // list boxes: selection (check marks)
};

// A shown form as the agent sees it.
struct RemoteForm {
    HWND relay = 0;  // the showing program's relay window
    HWND form = 0;   // the form's own window
    bool modal = false;
    std::string name;
    std::string caption;
    bool visible = false;
    std::vector<RemoteControl> controls;
    // The control of that name (any letter case) and index, or nullptr.
    const RemoteControl* Find(const std::string& control, int16_t index = -1) const;
};

// Installed by a program (SetUser) so that a desktop's agent, when there is
// one, answers for the person at the screen.
class DesktopUser : public HeadlessUser {
public:
    DesktopUser();
    ~DesktopUser() override;
    DesktopUser(const DesktopUser&) = delete;
    DesktopUser& operator=(const DesktopUser&) = delete;

    int MessageBox(const MessageBoxRequest& box) override;
    void FormShown(vb::Form& form, bool modal) override;
    std::vector<std::string> OpenFile(const OpenFileRequest& request) override;

private:
    HWND Agent() const;
    HWND Relay();
    LRESULT RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND relay_ = 0;
    int actions_ = 0;                   // agent actions running now (nested)
    std::string state_;                 // the acted-on form's state, as hex text
    HWND asked_ = 0;                    // the agent whose answer is awaited
    std::vector<std::string> answer_;   // the files it answered
};

// The person at the screen for the other processes of this desktop.
class DesktopUserAgent {
public:
    DesktopUserAgent();
    ~DesktopUserAgent();
    DesktopUserAgent(const DesktopUserAgent&) = delete;
    DesktopUserAgent& operator=(const DesktopUserAgent&) = delete;

    HWND Window() const { return hwnd_; }

    // Scripts. A form of that name (any letter case) shown next runs `act`
    // while its program waits; an unscripted form is only recorded. The next
    // message box is answered with `button`, unscripted ones with their
    // default. The next file-open dialog chooses `files`; unscripted ones
    // are cancelled.
    void OnForm(std::string formName, std::function<void(RemoteForm&)> act);
    void AnswerNextBox(int button);
    void AnswerNextOpenFile(std::vector<std::string> files);

    // What happened, in order.
    std::vector<RemoteForm> forms;
    std::vector<MessageBoxRequest> boxes;
    std::vector<OpenFileRequest> openFiles;

    // Acts on a shown form as a person would: "click" (a button, a check
    // box, a menu item), "type" (characters into a text box), "choose" (the
    // list entry `arg`), "check" / "uncheck" (the list box entry `arg`),
    // "mouseup" (mouse button `arg` released over the control), "close" (the
    // form's close box; no control), "refresh" (nothing; no control). False when the program refused (no such
    // form or control) or is gone. Afterwards `form` holds the form's state
    // (not visible once the form went).
    bool Act(RemoteForm& form, const std::string& action, const std::string& control = {},
             const std::string& arg = {}, int16_t index = -1);
    // Reads the form's state again.
    bool Refresh(RemoteForm& form);

private:
    LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Shown(RemoteForm& f);
    HWND hwnd_ = 0;
    struct FormAct {
        std::string name;
        std::function<void(RemoteForm&)> act;
    };
    std::deque<FormAct> formActs_;
    std::deque<int> boxAnswers_;
    std::deque<std::vector<std::string>> fileAnswers_;
};

}  // namespace bx
