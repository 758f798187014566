/*
 * Supplies the answers the platform needs from a user, either fixed ones or ones taken from a
 * script. Callers go through CurrentUser(), which reads one process-wide atomic pointer and falls
 * back to the screenless user when it is null. The scripted user holds separate queues of answers,
 * so an answer must be queued before the call it serves. Each answer serves one call, oldest
 * first, except that acts for forms are also matched by name.
 */
#include "platform/forms/user.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/win32/clock.h"

namespace bx {

namespace {

std::atomic<User*> g_user{nullptr};

HeadlessUser& Headless() {
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static HeadlessUser user;
    return user;
}

bool NameMatches(const std::string& wanted, const std::string& name) {
    return wanted.empty() || ::strcasecmp(wanted.c_str(), name.c_str()) == 0;
}

// A modal form without a screen is left as its default (else cancel) button would.
void LeaveWithDefault(vb::Form& form) {
    vb::Control* b = form.DefaultButton();
    if (!b) b = form.CancelButton();
    // With neither button nothing is clicked, so something else has to end the form's loop.
    if (b) b->UserClick();
}

}  // namespace

std::vector<int> MessageBoxButtons(UINT type) {
    // The mask drops the icon and default-button bits, so MB_YESNO combined with MB_ICONQUESTION
    // still selects the MB_YESNO case.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    // Covers MB_OK and unknown types. The list is therefore never empty, which MessageBoxDefault
    // needs for buttons[0].
    default: return {IDOK};
    }
}

int MessageBoxDefault(UINT type) {
    auto buttons = MessageBoxButtons(type);
    // The shift turns the MB_DEFBUTTONn bits into a zero-based index. MB_DEFBUTTON2 is 0x100 and
    // gives 1, so an MB_YESNO box yields IDNO; MB_DEFBUTTON4 gives 3, past its two buttons, and
    // yields IDYES.
    size_t n = (type & MB_DEFMASK) >> 8;
    return n < buttons.size() ? buttons[n] : buttons[0];
}

User& CurrentUser() {
    User* u = g_user.load();
    return u ? *u : Headless();
}

void SetUser(User* user) { g_user.store(user); }

// The old pointer is read before it is replaced. Nested scopes must end in reverse order, or a
// stale user is put back.
UserScope::UserScope(User& user) : previous_(g_user.load()) { SetUser(&user); }
UserScope::~UserScope() { SetUser(previous_); }

// ---- no screen ----------------------------------------------------------------

int HeadlessUser::MessageBox(const MessageBoxRequest& box) {
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    std::fflush(stderr);
    return MessageBoxDefault(box.type);
}

void HeadlessUser::FormShown(vb::Form& form, bool modal) {
    if (modal) LeaveWithDefault(form);
}

vb::Control* HeadlessUser::ChooseMenuItem(vb::Form&, vb::Control&) { return nullptr; }

std::vector<std::string> HeadlessUser::OpenFile(const OpenFileRequest&) { return {}; }

std::string HeadlessUser::BrowseForFolder(FolderBrowserSession&) { return {}; }

HWND HeadlessUser::HtmlHelp(HWND, const std::string&, UINT, uint32_t) { return 0; }

bool HeadlessUser::PlaySound(const std::string&, DWORD) { return true; }

// ---- scripted -------------------------------------------------------------------

void ScriptedUser::AnswerNextBox(int button) {
    // The check waits inside the function because the box's type, and so its valid buttons, is
    // known only when the box arrives.
    boxAnswers_.push_back([button](const MessageBoxRequest& box) {
        auto valid = MessageBoxButtons(box.type);
        for (int b : valid)
            if (b == button) return button;
        throw std::logic_error("scripted answer " + std::to_string(button) + " is no button of the box \"" +
                               box.text + "\"");
    });
}

void ScriptedUser::AnswerNextBox(std::function<int(const MessageBoxRequest&)> answer) {
    boxAnswers_.push_back(std::move(answer));
}

void ScriptedUser::OnForm(std::string formName, std::function<void(vb::Form&)> act) {
    formActs_.push_back({std::move(formName), std::move(act)});
}

void ScriptedUser::PressOnForm(std::string formName, std::string control) {
    OnForm(std::move(formName), [control](vb::Form& f) { f.Ctl(control).UserClick(); });
}

void ScriptedUser::AnswerNextMenu(std::string itemName) { menuAnswers_.push_back(std::move(itemName)); }

void ScriptedUser::AnswerNextOpenFile(std::vector<std::string> files) { fileAnswers_.push_back(std::move(files)); }

void ScriptedUser::AnswerNextFolder(std::string path) {
    folderAnswers_.push_back([path](FolderBrowserSession&) { return path; });
}

void ScriptedUser::AnswerNextFolder(std::function<std::string(FolderBrowserSession&)> act) {
    folderAnswers_.push_back(std::move(act));
}

void ScriptedUser::AnswerNextHelp(HWND window) { helpAnswers_.push_back(window); }

int ScriptedUser::MessageBox(const MessageBoxRequest& box) {
    int answer = MessageBoxDefault(box.type);
    if (!boxAnswers_.empty()) {
        // The answer leaves the queue before it runs, so a box opened from inside it takes the
        // next answer.
        auto f = std::move(boxAnswers_.front());
        boxAnswers_.pop_front();
        answer = f(box);
    }
    // Recorded once answered: a nested box is listed before the outer one, and an answer that
    // throws leaves no record.
    boxes.push_back({box, answer, MonotonicMs()});
    return answer;
}

void ScriptedUser::FormShown(vb::Form& form, bool modal) {
    // Recorded before the act runs, so forms that the act shows are listed after this one.
    forms.push_back({form.Name(), form.Caption(), modal, MonotonicMs()});
    for (auto it = formActs_.begin(); it != formActs_.end(); ++it) {
        if (NameMatches(it->formName, form.Name())) {
            // The act is moved out and its entry erased before the call, because it may show
            // another form or queue more acts, which would invalidate the iterator.
            auto act = std::move(it->act);
            formActs_.erase(it);
            act(form);
            // One act per showing; further acts for the same name wait for the next time.
            return;
        }
    }
}

vb::Control* ScriptedUser::ChooseMenuItem(vb::Form& form, vb::Control& menu) {
    menus.push_back(menu.Name());
    if (menuAnswers_.empty()) return nullptr;
    std::string name = std::move(menuAnswers_.front());
    menuAnswers_.pop_front();
    // Only direct children of this menu qualify. When no name matches, the answer is used up and
    // the result is the same as choosing nothing.
    for (vb::Control* c : form.Controls())
        if (c->Container() == &menu && ::strcasecmp(c->Name().c_str(), name.c_str()) == 0) return c;
    return nullptr;
}

std::vector<std::string> ScriptedUser::OpenFile(const OpenFileRequest& request) {
    openFiles.push_back(request);
    if (fileAnswers_.empty()) return {};
    auto files = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return files;
}

std::string ScriptedUser::BrowseForFolder(FolderBrowserSession& session) {
    // The selection is copied before the answer runs, since the answer can change it through the
    // session.
    FolderCall call{session.owner, session.title, session.flags, session.root, session.selection, {}};
    if (!folderAnswers_.empty()) {
        auto f = std::move(folderAnswers_.front());
        folderAnswers_.pop_front();
        call.answer = f(session);
    }
    folders.push_back(call);
    return call.answer;
}

HWND ScriptedUser::HtmlHelp(HWND owner, const std::string& file, UINT command, uint32_t data) {
    helps.push_back({owner, file, command, data, MonotonicMs()});
    if (helpAnswers_.empty()) return 0;
    HWND h = helpAnswers_.front();
    helpAnswers_.pop_front();
    return h;
}

bool ScriptedUser::PlaySound(const std::string& sound, DWORD flags) {
    sounds.push_back({sound, flags, MonotonicMs()});
    return true;
}

}  // namespace bx
