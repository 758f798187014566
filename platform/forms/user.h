// The user: message boxes, shown forms, the file-open dialog, the folder
// browser, the help viewer and system sounds all reach one interface, whose
// process-wide current instance decides what the user does. Without a
// screen (the default) each message box's text goes to standard error and
// the box's default button is taken. Tests put a ScriptedUser in place to
// answer and to record every call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace vb {
class Form;
class Control;
}  // namespace vb

namespace bx {

struct MessageBoxRequest {
    HWND owner = 0;
    std::string text;
    std::string caption;
    UINT type = 0;
};

// The buttons of a message box of that type (MB_OK ...), left to right, as
// IDOK, IDCANCEL, ...; and the one its MB_DEFBUTTONn names (the first when
// n is past the last button).
std::vector<int> MessageBoxButtons(UINT type);
int MessageBoxDefault(UINT type);

struct OpenFileRequest {
    HWND owner = 0;
    std::string initialDir;
    std::string filter;
    uint32_t filterIndex = 0;
    std::string title;
    uint32_t flags = 0;
    std::string defaultExt;
    std::string fileName;  // the file name given at the start
};

// While the folder browser is open: what its callback has set (selection,
// status line, OK enabled) and what a user does in it.
class FolderBrowserSession {
public:
    virtual ~FolderBrowserSession() = default;
    HWND owner = 0;
    std::string title;
    uint32_t flags = 0;
    std::string root;        // "" for the desktop
    std::string selection;   // the selected folder
    std::string status;      // the status line
    bool okEnabled = true;
    // The user selects an item (the callback hears BFFM_SELCHANGED).
    virtual void Select(const std::string& path) = 0;
    // The user typed a name the browser rejects; true: the browser stays open.
    virtual bool TypeInvalid(const std::string& text) = 0;
};

class User {
public:
    virtual ~User() = default;
    // The button pressed (IDOK, IDYES, ...).
    virtual int MessageBox(const MessageBoxRequest& box) = 0;
    // A form was shown and the messages queued before it have run; a modal
    // form's loop waits until the user (or anything else) hides or unloads it.
    virtual void FormShown(vb::Form& form, bool modal) = 0;
    // A popup menu: the item chosen, or nullptr.
    virtual vb::Control* ChooseMenuItem(vb::Form& form, vb::Control& menu) = 0;
    // The chosen files (several only with OFN_ALLOWMULTISELECT); empty when cancelled.
    virtual std::vector<std::string> OpenFile(const OpenFileRequest& request) = 0;
    // The chosen folder's Windows path; "" when cancelled.
    virtual std::string BrowseForFolder(FolderBrowserSession& session) = 0;
    // The help viewer's window, or 0 when no help was shown.
    virtual HWND HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) = 0;
    virtual bool PlaySound(const std::string& sound, DWORD flags) = 0;
};

// The current user (the screenless one unless replaced). SetUser(nullptr)
// puts the screenless user back; the caller keeps ownership.
User& CurrentUser();
void SetUser(User* user);

// No screen: message boxes are written to standard error and answered with
// their default button; a modal form is left with its default button (when
// it has an enabled, visible one), else its cancel button; dialogs are
// cancelled; no help window; sounds are not played.
class HeadlessUser : public User {
public:
    int MessageBox(const MessageBoxRequest& box) override;
    void FormShown(vb::Form& form, bool modal) override;
    vb::Control* ChooseMenuItem(vb::Form& form, vb::Control& menu) override;
    std::vector<std::string> OpenFile(const OpenFileRequest& request) override;
    std::string BrowseForFolder(FolderBrowserSession& session) override;
    HWND HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) override;
    bool PlaySound(const std::string& sound, DWORD flags) override;
};

// A user that follows a script and records every call with the time of the
// platform clock. Unscripted message boxes take their default button,
// unscripted forms are left alone, unscripted dialogs are cancelled.
class ScriptedUser : public User {
public:
    struct BoxCall {
        MessageBoxRequest box;
        int answer = 0;
        int64_t timeMs = 0;
    };
    struct FormCall {
        std::string formName;
        std::string caption;
        bool modal = false;
        int64_t timeMs = 0;
    };
    struct SoundCall {
        std::string sound;
        DWORD flags = 0;
        int64_t timeMs = 0;
    };
    struct HelpCall {
        HWND owner = 0;
        std::string file;
        UINT command = 0;
        uint32_t data = 0;
        int64_t timeMs = 0;
    };
    struct FolderCall {
        HWND owner = 0;
        std::string title;
        uint32_t flags = 0;
        std::string root;
        std::string initialSelection;
        std::string answer;
    };

    // The next message box is answered with `button` (an ID... of its type;
    // another value raises std::logic_error when the box comes).
    void AnswerNextBox(int button);
    // ... or by a function that may pump messages while the box is open.
    void AnswerNextBox(std::function<int(const MessageBoxRequest&)> answer);
    // The next time a form of that name (any letter case; "" any form) is
    // shown, `act` runs inside its loop.
    void OnForm(std::string formName, std::function<void(vb::Form&)> act);
    // Clicks the button `control` on the next form of that name.
    void PressOnForm(std::string formName, std::string control);
    void AnswerNextMenu(std::string itemName);
    void AnswerNextOpenFile(std::vector<std::string> files);
    void AnswerNextFolder(std::string path);
    void AnswerNextFolder(std::function<std::string(FolderBrowserSession&)> act);
    void AnswerNextHelp(HWND window);

    int MessageBox(const MessageBoxRequest& box) override;
    void FormShown(vb::Form& form, bool modal) override;
    vb::Control* ChooseMenuItem(vb::Form& form, vb::Control& menu) override;
    std::vector<std::string> OpenFile(const OpenFileRequest& request) override;
    std::string BrowseForFolder(FolderBrowserSession& session) override;
    HWND HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) override;
    bool PlaySound(const std::string& sound, DWORD flags) override;

    std::vector<BoxCall> boxes;
    std::vector<FormCall> forms;
    std::vector<SoundCall> sounds;
    std::vector<HelpCall> helps;
    std::vector<OpenFileRequest> openFiles;
    std::vector<FolderCall> folders;
    std::vector<std::string> menus;  // the names of the menus popped up

private:
    std::deque<std::function<int(const MessageBoxRequest&)>> boxAnswers_;
    struct FormAct {
        std::string formName;
        std::function<void(vb::Form&)> act;
    };
    std::deque<FormAct> formActs_;
    std::deque<std::string> menuAnswers_;
    std::deque<std::vector<std::string>> fileAnswers_;
    std::deque<std::function<std::string(FolderBrowserSession&)>> folderAnswers_;
    std::deque<HWND> helpAnswers_;
};

// Installs a user for the lifetime of this object, restoring the previous one.
class UserScope {
public:
    explicit UserScope(User& user);
    ~UserScope();
    UserScope(const UserScope&) = delete;
    UserScope& operator=(const UserScope&) = delete;

private:
    User* previous_;
};

}  // namespace bx
