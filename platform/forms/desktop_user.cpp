/*
 * Lets a user in another process, the agent, answer a program's message boxes and file dialogs and
 * act on its forms, all through window messages between two hidden windows. The program's side
 * finds the agent by window class on each request and falls back to the headless answers when
 * there is none. Requests and actions travel as WM_COPYDATA records written by Writer and taken
 * apart by Reader in the same field order. After each action on a loaded form the relay keeps that
 * form's state as hex, and the agent fetches it with WM_GETTEXT, so an action is two sends: first
 * the action, then the state. Sends nest: while the program waits for the agent's answer, its
 * relay still takes the agent's actions and files.
 */
#include "platform/forms/desktop_user.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/usercontrol.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

namespace bx {

namespace {

// Record codes (dwData of WM_COPYDATA).
constexpr ULONG_PTR kFormShown = 1;    // program -> agent: a form was shown
constexpr ULONG_PTR kMessageBox = 2;   // program -> agent: answer is the button
constexpr ULONG_PTR kOpenFile = 3;     // program -> agent: the files come back as kFiles
constexpr ULONG_PTR kFiles = 4;        // agent -> relay
constexpr ULONG_PTR kAction = 10;      // agent -> relay

// Fields: a 32-bit little-endian length, then that many bytes.
class Writer {
public:
    // Numbers travel as decimal text inside an ordinary field, so -1 becomes a length of 2
    // followed by "-1", and Reader::Num parses it back.
    void Num(int64_t v) { Str(std::to_string(v)); }
    void Str(const std::string& s) {
        const uint32_t n = static_cast<uint32_t>(s.size());
        // Low byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        bytes_ += s;
    }
    const std::string& bytes() const { return bytes_; }
    // Returns what the receiving window procedure returned. The record only points at bytes_,
    // which is enough because SendMessageA does not return before the receiver is done with it.
    // `from` arrives as wParam, which both receivers check against the sending process.
    LRESULT Send(HWND to, ULONG_PTR code, HWND from) const {
        COPYDATASTRUCT cds;
        cds.dwData = code;
        cds.cbData = static_cast<DWORD>(bytes_.size());
        cds.lpData = const_cast<char*>(bytes_.data());
        PtrParam p(&cds);
        return SendMessageA(to, WM_COPYDATA, from, p);
    }

private:
    std::string bytes_;
};

// Reads the fields in the order they were written, without trusting their lengths. A failed read
// clears ok_ for good, and at_ never passes n_, so the subtractions n_ - at_ cannot wrap.
class Reader {
public:
    // Null data counts as an empty record whatever its size says, so the first read fails instead
    // of touching the pointer.
    Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), n_(data ? size : 0) {}
    bool Str(std::string& out) {
        if (n_ - at_ < 4) return ok_ = false;
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(p_[at_ + static_cast<size_t>(i)]) << (8 * i);
        at_ += 4;
        // The length is compared with what remains; adding it to at_ first could overflow where
        // size_t has 32 bits.
        if (len > n_ - at_) return ok_ = false;
        out.assign(reinterpret_cast<const char*>(p_ + at_), len);
        at_ += len;
        return true;
    }
    bool Num(int64_t& out) {
        std::string s;
        // Twenty characters are enough for the longest 64-bit value, -9223372036854775808.
        if (!Str(s) || s.empty() || s.size() > 20) return ok_ = false;
        char* end = nullptr;
        out = std::strtoll(s.c_str(), &end, 10);
        // The whole field must be a number: "12x" stops the parse at the x and fails.
        if (end != s.c_str() + s.size()) return ok_ = false;
        return true;
    }
    // Checks the range before narrowing, so the cast keeps the value; on failure `out` keeps what
    // it had.
    template <class T>
    bool Int(T& out, int64_t lo, int64_t hi) {
        int64_t v = 0;
        if (!Num(v) || v < lo || v > hi) return ok_ = false;
        out = static_cast<T>(v);
        return true;
    }
    bool ok() const { return ok_; }
    // True when nothing is left over. Callers test it last, so a record with extra bytes at its
    // end is refused like one that is too short.
    bool done() const { return at_ == n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The form state travels as the relay's window text: hex digits, so that it
// holds no NUL.
std::string ToHex(const std::string& bytes) {
    // High half first: the byte 0x4A becomes "4a".
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Takes just the lower-case digits that ToHex writes. When it returns false, `out` may hold the
// bytes decoded up to the bad digit.
bool FromHex(const std::string& hex, std::string& out) {
    if (hex.size() % 2 != 0) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

constexpr int64_t kMaxHwnd = 0xFFFFFFFFLL;
constexpr WPARAM kStateChars = 32u << 10;
// Upper limit for the counts a record may claim, so that a bad count is refused before any loop
// runs on it.
constexpr int64_t kMaxItems = 100000;

// Null for any other message, which the window procedures then pass to DefWindowProcA.
const COPYDATASTRUCT* CopyData(UINT msg, LPARAM lParam) {
    return msg == WM_COPYDATA ? LParamAs<COPYDATASTRUCT>(lParam) : nullptr;
}

// Gives 0 for a null handle or a window that is gone.
DWORD ProcessOf(HWND h) {
    DWORD pid = 0;
    if (h) GetWindowThreadProcessId(h, &pid);
    return pid;
}

bool IsListKind(vb::ControlKind k) { return k == vb::ControlKind::ListBox || k == vb::ControlKind::ComboBox; }

// The order of fields here is the format that ReadForm expects; change both together. A null or
// unloaded form is still written in full, with an empty caption, not visible and no controls,
// which is how the agent learns that a form went away.
void WriteForm(Writer& w, HWND relay, vb::Form* form, HWND formWnd, bool modal, const std::string& name) {
    w.Num(relay);
    w.Num(formWnd);
    w.Num(modal ? 1 : 0);
    w.Str(name);
    const bool shown = form && form->IsLoaded() && form->Visible();
    w.Str(form && form->IsLoaded() ? form->Caption() : std::string());
    w.Num(shown ? 1 : 0);
    std::vector<vb::Control*> controls;
    if (form && form->IsLoaded()) controls = form->Controls();
    w.Num(static_cast<int64_t>(controls.size()));
    for (vb::Control* c : controls) {
        w.Str(c->Name());
        // -1 stands for a control outside an array, because Index() raises an error for one.
        w.Num(c->IsArrayMember() ? c->Index() : -1);
        std::string text;
        if (c->Kind() == vb::ControlKind::TextBox || c->Kind() == vb::ControlKind::ComboBox)
            text = c->Text();
        else if (c->HasProperty("Caption"))
            text = c->Caption();
        w.Str(text);
        w.Str(c->HasProperty("Value") ? c->Value().ToString() : std::string());
        // Reading a property the kind lacks raises error 438, so each is looked up first. A
        // control without Enabled or Visible is reported as enabled or visible.
        w.Num(!c->HasProperty("Enabled") || c->Enabled() ? 1 : 0);
        w.Num(!c->HasProperty("Visible") || c->Visible() ? 1 : 0);
        const bool list = IsListKind(c->Kind());
        // The list calls also raise 438 for other kinds, so those get list index -1 and an entry
        // count of 0.
        w.Num(list ? c->ListIndex() : -1);
        const int32_t count = list ? c->ListCount() : 0;
        w.Num(count);
        for (int32_t i = 0; i < count; ++i) {
            w.Str(c->List(i));
            w.Num(c->Kind() == vb::ControlKind::ListBox && c->Selected(i) ? 1 : 0);
        }
    }
}

// Returns false on the first field that is missing or out of range, and also when bytes remain.
// `f` may be half filled by then, so its contents count only after true.
bool ReadForm(Reader& r, RemoteForm& f) {
    int64_t n = 0;
    int64_t flag = 0;
    if (!r.Int(f.relay, 0, kMaxHwnd) || !r.Int(f.form, 0, kMaxHwnd) || !r.Num(flag)) return false;
    f.modal = flag != 0;
    if (!r.Str(f.name) || !r.Str(f.caption) || !r.Num(flag)) return false;
    f.visible = flag != 0;
    if (!r.Int(n, 0, kMaxItems)) return false;
    f.controls.clear();
    for (int64_t i = 0; i < n; ++i) {
        RemoteControl c;
        int64_t enabled = 0, visible = 0, count = 0;
        if (!r.Str(c.name) || !r.Int(c.index, -1, 32767) || !r.Str(c.text) || !r.Str(c.value) || !r.Num(enabled) ||
            !r.Num(visible) || !r.Int(c.listIndex, -1, kMaxItems) || !r.Int(count, 0, kMaxItems))
            return false;
        c.enabled = enabled != 0;
        c.visible = visible != 0;
        for (int64_t k = 0; k < count; ++k) {
            std::string entry;
            int64_t sel = 0;
            if (!r.Str(entry) || !r.Num(sel)) return false;
            // The two vectors grow together: selected[k] belongs to list[k].
            c.list.push_back(std::move(entry));
            c.selected.push_back(sel != 0);
        }
        f.controls.push_back(std::move(c));
    }
    return r.ok() && r.done();
}

// Looks the handle up among the loaded forms of this program instead of relying on the one the
// agent sent, so a form unloaded in the meantime gives nullptr.
vb::Form* LoadedForm(HWND hwnd) {
    for (vb::Form* f : vb::Forms())
        if (f && f->IsLoaded() && f->hWnd() == hwnd) return f;
    return nullptr;
}

int32_t ToIndex(const std::string& s) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The whole text must be a number from -1 to 1000000; "" and "3x" raise an error, which
    // RelayProc catches and reports as an action not done.
    if (s.empty() || end != s.c_str() + s.size() || v < -1 || v > 1000000) com::Raise(com::errInvalidProcedureCall);
    return static_cast<int32_t>(v);
}

// One action of the agent on a form of this thread.
bool Perform(vb::Form& form, const std::string& action, const std::string& control, int16_t index,
             const std::string& arg) {
    // Does nothing to the form: RelayProc stores the state after every action, and that is all a
    // refresh needs.
    if (action == "refresh") return true;
    // Handled before the control lookup because closing needs no control name.
    if (action == "close") {
        form.UserClose();
        return true;
    }
    vb::Control* c = form.Find(control, index);
    if (!c) return false;
    if (action == "click") {
        if (auto* u = dynamic_cast<vb::UserControl*>(c)) {
            // A person clicks the button inside the user control.
            if (!u->Enabled() || !u->Visible()) return false;
            // The first command button found takes the click; a user control without one reports
            // the action as not done.
            for (vb::Control* inner : u->InnerControls()) {
                if (inner->Kind() == vb::ControlKind::CommandButton) {
                    inner->UserClick();
                    return true;
                }
            }
            return false;
        }
        c->UserClick();
    } else if (action == "type") {
        c->UserType(arg);
    } else if (action == "choose") {
        c->UserChoose(ToIndex(arg));
    } else if (action == "check" || action == "uncheck") {
        // SetSelected writes the state directly rather than acting as the user, so a disabled
        // control is turned away here.
        if (!c->Enabled()) return false;
        c->SetSelected(ToIndex(arg), action == "check");
    } else if (action == "mouseup") {
        int16_t button = static_cast<int16_t>(ToIndex(arg));
        int16_t shift = 0;
        float x = 0, y = 0;
        // Event arguments are passed by reference, so they have to be variables.
        c->MouseUp.Raise(button, shift, x, y);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Names match in any letter case, and the index must match too, with -1 for a control outside an
// array. The pointer leads into `controls` and is good only until that vector changes, as it does
// when Act replaces the form's state.
const RemoteControl* RemoteForm::Find(const std::string& control, int16_t index) const {
    for (const auto& c : controls)
        if (::strcasecmp(c.name.c_str(), control.c_str()) == 0 && c.index == index) return &c;
    return nullptr;
}

// ---- the program's side ------------------------------------------------------------

UINT FormShownNote() { return RegisterWindowMessageA("BXDesktopUserFormShown"); }

DesktopUser::DesktopUser() = default;

DesktopUser::~DesktopUser() {
    // The window's procedure captures this object, so the window must not outlive it.
    if (relay_ && IsWindow(relay_)) DestroyWindow(relay_);
}

HWND DesktopUser::Agent() const { return FindWindowA(kDesktopUserClass, nullptr); }

// Made on first use, and made again if the window has been destroyed since.
HWND DesktopUser::Relay() {
    if (!relay_ || !IsWindow(relay_))
        relay_ = CreateWindowWithProc(0, "BXDesktopUserRelay", "", WS_POPUP, 0, 0, 0, 0, 0,
                                      [this](HWND h, UINT m, WPARAM w, LPARAM l) { return RelayProc(h, m, w, l); });
    return relay_;
}

int DesktopUser::MessageBox(const MessageBoxRequest& box) {
    const HWND agent = Agent();
    if (!agent) return HeadlessUser::MessageBox(box);
    Writer w;
    w.Num(box.owner);
    w.Num(box.type);
    w.Str(box.text);
    w.Str(box.caption);
    const LRESULT answer = w.Send(agent, kMessageBox, Relay());
    // Only a button the box has counts; anything else is its default.
    for (int b : MessageBoxButtons(box.type))
        if (answer == b) return b;
    return MessageBoxDefault(box.type);
}

void DesktopUser::FormShown(vb::Form& form, bool modal) {
    const HWND agent = Agent();
    if (!agent) {
        HeadlessUser::FormShown(form, modal);
        return;
    }
    if (actions_ == 0) {
        // Shown on the program's own account: the agent may be sending to
        // this program just now, so it is told by a posted note and asks for
        // the form itself; no two sends cross.
        PostMessageA(agent, FormShownNote(), Relay(), static_cast<LPARAM>(form.hWnd()));
        return;
    }
    // Shown by the agent's own action, which waits for it: it hears at once.
    Writer w;
    WriteForm(w, Relay(), &form, form.hWnd(), modal, form.Name());
    w.Send(agent, kFormShown, Relay());
}

std::vector<std::string> DesktopUser::OpenFile(const OpenFileRequest& request) {
    const HWND agent = Agent();
    if (!agent) return HeadlessUser::OpenFile(request);
    Writer w;
    w.Num(request.owner);
    w.Str(request.initialDir);
    w.Str(request.filter);
    w.Num(request.filterIndex);
    w.Str(request.title);
    w.Num(request.flags);
    w.Str(request.defaultExt);
    w.Str(request.fileName);
    // Files are accepted only from the agent named here and only while the send below is waiting.
    // They arrive as a separate kFiles record that RelayProc handles during that send, so answer_
    // is filled by the time it returns, or still empty if no files came.
    asked_ = agent;
    answer_.clear();
    w.Send(agent, kOpenFile, Relay());
    asked_ = 0;
    std::vector<std::string> files;
    files.swap(answer_);
    // A single choice unless the dialog allows several.
    if (!(request.flags & OFN_ALLOWMULTISELECT) && files.size() > 1) files.resize(1);
    return files;
}

LRESULT DesktopUser::RelayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETTEXT) {
        // The state after the agent's last action, for the agent only.
        const HWND agent = Agent();
        char* buf = LParamAs<char>(lParam);
        if (!agent || MessageSenderProcessId() != ProcessOf(agent) || !buf || wParam == 0) return 0;
        // wParam counts the closing NUL, so at most wParam - 1 characters are copied; the test for
        // 0 above keeps that subtraction from wrapping.
        const size_t n = std::min<size_t>(state_.size(), static_cast<size_t>(wParam) - 1);
        std::memcpy(buf, state_.data(), n);
        buf[n] = 0;
        return static_cast<LRESULT>(n);
    }
    const COPYDATASTRUCT* cds = CopyData(msg, lParam);
    if (!cds) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const HWND agent = Agent();
    // Only the desktop's agent acts through the relay, and it says who it is.
    if (!agent || static_cast<HWND>(wParam) != agent || MessageSenderProcessId() != ProcessOf(agent)) return 0;
    Reader r(cds->lpData, cds->cbData);
    if (cds->dwData == kFiles) {
        // Refuses files nobody is waiting for: asked_ is 0 outside OpenFile.
        if (agent != asked_) return 0;
        int64_t n = 0;
        std::vector<std::string> files;
        if (!r.Int(n, 0, kMaxItems)) return 0;
        for (int64_t i = 0; i < n; ++i) {
            std::string f;
            if (!r.Str(f)) return 0;
            files.push_back(std::move(f));
        }
        if (!r.done()) return 0;
        // Stored only once the whole record has been read, so a damaged one leaves no partial
        // list.
        answer_ = std::move(files);
        return 1;
    }
    if (cds->dwData != kAction) return 0;
    HWND formWnd = 0;
    std::string action, control, arg;
    int16_t index = -1;
    if (!r.Int(formWnd, 1, kMaxHwnd) || !r.Str(action) || !r.Str(control) || !r.Int(index, -1, 32767) ||
        !r.Str(arg) || !r.done())
        return 0;
    vb::Form* form = LoadedForm(formWnd);
    if (!form) return 0;
    // Copied now because the action may unload the form, and the state written afterwards still
    // needs its name.
    std::string name = form->Name();
    // Holds a share of the form, if it has shared owners, so that it is not destroyed while
    // Perform is still running on it.
    auto keep = form->weak_from_this().lock();
    bool done = false;
    // While this is above 0, FormShown sends to the waiting agent directly instead of posting a
    // note. It is a count because actions can nest: an action shows a form, and the agent acts on
    // that form before the first action returns.
    ++actions_;
    try {
        done = Perform(*form, action, control, index, arg);
    } catch (const com::Error&) {
        done = false;
    }
    --actions_;
    // The form's state after the action, also when it went; the agent reads
    // it as this window's text once the action returned, so no send crosses
    // the agent's own.
    Writer w;
    vb::Form* still = LoadedForm(formWnd);
    WriteForm(w, Relay(), still, formWnd, still && still->IsModal(), name);
    state_ = ToHex(w.bytes());
    // A modal loop that waits for its form to go looks again once a message
    // of its own arrives: the action may have hidden or unloaded the form.
    PostMessageA(Relay(), WM_NULL, 0, 0);
    return done ? 1 : 0;
}

// ---- the agent ---------------------------------------------------------------------------

DesktopUserAgent::DesktopUserAgent() {
    hwnd_ = CreateWindowWithProc(0, kDesktopUserClass, "Desktop user", WS_POPUP, 0, 0, 0, 0, 0,
                                 [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Proc(h, m, w, l); });
}

DesktopUserAgent::~DesktopUserAgent() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

// Queues one action for the next form shown with this name; an empty name fits any form.
void DesktopUserAgent::OnForm(std::string formName, std::function<void(RemoteForm&)> act) {
    formActs_.push_back({std::move(formName), std::move(act)});
}

void DesktopUserAgent::AnswerNextBox(int button) { boxAnswers_.push_back(button); }

void DesktopUserAgent::AnswerNextOpenFile(std::vector<std::string> files) { fileAnswers_.push_back(std::move(files)); }

void DesktopUserAgent::Shown(RemoteForm& f) {
    // Records the form as it was when shown; what the action below does to `f` does not reach this
    // copy.
    forms.push_back(f);
    for (auto it = formActs_.begin(); it != formActs_.end(); ++it) {
        if (it->name.empty() || ::strcasecmp(it->name.c_str(), f.name.c_str()) == 0) {
            // Taken out of the queue before it runs, since it may show another form and so
            // re-enter this method, or queue further actions. Either would make the iterator
            // unusable, which is also why the loop ends right after.
            auto act = std::move(it->act);
            formActs_.erase(it);
            act(f);
            break;
        }
    }
}

LRESULT DesktopUserAgent::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == FormShownNote()) {
        // A program's note that it showed a form: its state comes on asking.
        RemoteForm f;
        f.relay = static_cast<HWND>(wParam);
        f.form = static_cast<HWND>(lParam);
        if (!IsWindow(f.relay) || !IsWindow(f.form)) return 0;
        Act(f, "refresh");
        // If the form went away before the note was handled, Act leaves it not visible and it is
        // not recorded.
        if (f.visible && !f.name.empty()) Shown(f);
        return 0;
    }
    const COPYDATASTRUCT* cds = CopyData(msg, lParam);
    if (!cds) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const HWND relay = static_cast<HWND>(wParam);
    // The relay named as the sender must belong to the process that sent.
    if (!relay || ProcessOf(relay) != MessageSenderProcessId()) return 0;
    Reader r(cds->lpData, cds->cbData);
    switch (cds->dwData) {
    case kFormShown: {
        RemoteForm f;
        // The relay written in the record must be the window that sent it, since later actions go
        // to f.relay.
        if (!ReadForm(r, f) || f.relay != relay) return 0;
        Shown(f);
        return 1;
    }
    case kMessageBox: {
        MessageBoxRequest box;
        int64_t type = 0;
        if (!r.Int(box.owner, 0, kMaxHwnd) || !r.Int(type, 0, 0xFFFFFFFFLL) || !r.Str(box.text) ||
            !r.Str(box.caption) || !r.done())
            return 0;
        box.type = static_cast<UINT>(type);
        boxes.push_back(box);
        // Queued answers are used in the order they were given; with none left, the box gets its
        // default button.
        if (boxAnswers_.empty()) return MessageBoxDefault(box.type);
        const int answer = boxAnswers_.front();
        boxAnswers_.pop_front();
        return answer;
    }
    case kOpenFile: {
        OpenFileRequest q;
        if (!r.Int(q.owner, 0, kMaxHwnd) || !r.Str(q.initialDir) || !r.Str(q.filter) ||
            !r.Int(q.filterIndex, 0, 0xFFFFFFFFLL) || !r.Str(q.title) || !r.Int(q.flags, 0, 0xFFFFFFFFLL) ||
            !r.Str(q.defaultExt) || !r.Str(q.fileName) || !r.done())
            return 0;
        openFiles.push_back(q);
        std::vector<std::string> files;
        if (!fileAnswers_.empty()) {
            files = std::move(fileAnswers_.front());
            fileAnswers_.pop_front();
        }
        Writer w;
        w.Num(static_cast<int64_t>(files.size()));
        for (const auto& f : files) w.Str(f);
        // Sent back while the program still waits in its own send, so the files reach it before
        // this procedure returns.
        w.Send(relay, kFiles, hwnd_);
        return static_cast<LRESULT>(files.size());
    }
    default:
        return 0;
    }
}

// Returns whether the action was done and, separately, brings `form` up to date. Closing a form
// can therefore return true and leave `form` not visible.
bool DesktopUserAgent::Act(RemoteForm& form, const std::string& action, const std::string& control,
                           const std::string& arg, int16_t index) {
    if (!form.relay || !IsWindow(form.relay)) {
        form.visible = false;
        return false;
    }
    Writer w;
    w.Num(form.form);
    w.Str(action);
    w.Str(control);
    w.Num(index);
    w.Str(arg);
    const LRESULT done = w.Send(form.relay, kAction, hwnd_);
    std::vector<char> text(kStateChars + 1, '\0');
    bx::PtrParam p(text.data());
    const LRESULT n = SendMessageA(form.relay, WM_GETTEXT, kStateChars, p);
    std::string bytes;
    RemoteForm state;
    if (n > 0 && FromHex(std::string(text.data(), static_cast<size_t>(n)), bytes)) {
        Reader r(bytes.data(), bytes.size());
        // The relay keeps one state for all its forms, so the handles are compared to make sure
        // this one belongs to the form acted on. It is read into a separate object so that a bad
        // record does not spoil `form`.
        if (ReadForm(r, state) && state.relay == form.relay && state.form == form.form) {
            form = std::move(state);
            return done == 1;
        }
    }
    // Without a usable state the form counts as gone; its other fields keep their last known
    // values.
    form.visible = false;
    return done == 1;
}

bool DesktopUserAgent::Refresh(RemoteForm& form) { return Act(form, "refresh") || form.visible; }

}  // namespace bx
