#include "platform/forms/form.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

#include <deque>

#include "platform/com/runtime.h"
#include "platform/forms/commctrl.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/listview.h"
#include "platform/forms/updown.h"
#include "platform/forms/usercontrol.h"
#include "platform/forms/user.h"
#include "platform/win32/message.h"
#include "platform/win32/monitor.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"

namespace vb {

namespace {

using com::Variant;

struct Loaded {
    Form* form;
    std::shared_ptr<Form> keep;  // the collection holds a form while it is loaded
};
thread_local std::vector<Loaded> t_forms;
thread_local Form* t_active = nullptr;
thread_local HWND t_appWindow = 0;

// Keys queued by SendKeys, delivered one per posted message to whatever
// form is active when the message is handled.
struct QueuedKey {
    int16_t keyCode = 0;
    int16_t shift = 0;
    char ch = 0;  // a character that no key code stands for
};
thread_local std::deque<QueuedKey> t_keys;
constexpr UINT WM_BX_SENDKEYS = 0x7F02;

void DeliverKey() {
    if (t_keys.empty()) return;
    QueuedKey k = t_keys.front();
    t_keys.pop_front();
    Form* f = t_active;
    if (!f || !f->IsLoaded() || !f->Visible()) return;
    if (k.keyCode)
        f->UserKey(k.keyCode, k.shift);
    else if (Control* c = f->FocusedControl())
        c->UserType(std::string(1, k.ch));
}

// The hidden application window that owns every form of the thread.
HWND AppWindow() {
    if (!t_appWindow || !IsWindow(t_appWindow))
        t_appWindow = bx::CreateWindowWithProc(0, "ThunderRT6Main", AppTitle().c_str(), WS_POPUP, 0, 0, 0, 0, 0,
                                               [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                                   if (m == WM_BX_SENDKEYS) {
                                                       DeliverKey();
                                                       return 0;
                                                   }
                                                   return DefWindowProcA(h, m, w, l);
                                               });
    return t_appWindow;
}

bool NamedKey(const std::string& name, int16_t* code) {
    static const struct {
        const char* name;
        int16_t code;
    } kKeys[] = {{"TAB", vbKeyTab},       {"ENTER", vbKeyReturn}, {"ESC", vbKeyEscape}, {"ESCAPE", vbKeyEscape},
                 {"BS", vbKeyBack},       {"BACKSPACE", vbKeyBack}, {"BKSP", vbKeyBack}, {"F5", vbKeyF5}};
    for (const auto& k : kKeys) {
        if (::strcasecmp(k.name, name.c_str()) == 0) {
            *code = k.code;
            return true;
        }
    }
    return false;
}

[[noreturn]] void Fail(int32_t number, const char* description) { com::Raise(number, "", description); }

std::unique_ptr<Control> MakeControl(ControlKind kind, const std::string& name, Form* form) {
    switch (kind) {
    case ControlKind::ListView: return std::make_unique<ListView>(name, form);
    case ControlKind::UpDown: return std::make_unique<UpDown>(name, form);
    default: return std::make_unique<Control>(kind, name, form);
    }
}

// A user control hears that it goes before it is destroyed.
void Retire(Control* c) {
    if (auto* u = dynamic_cast<UserControl*>(c)) u->Terminate();
}

// The inner part of a user control that takes the focus given to it, which
// then has the keys (a browse button's button): its first that can take it
// now. The user control itself when none of its parts is of a kind that
// takes the focus; nullptr when such parts are there but none can take it
// now (a disabled browse button), so the control takes no focus. Any other
// control takes it itself.
Control* FocusTakerOf(Control* c);

// A tab stop the focus can reach now: visible and enabled, inside
// containers that are all visible and enabled; a user control only through
// one of its parts.
bool Reachable(const Control& c) {
    if (!c.HasProperty("TabStop") || !c.Get("TabStop").ToBool() || !c.Visible() || !c.Enabled()) return false;
    for (const Control* up = c.Container(); up; up = up->Container())
        if ((up->HasProperty("Visible") && !up->Visible()) || (up->HasProperty("Enabled") && !up->Enabled()))
            return false;
    return FocusTakerOf(const_cast<Control*>(&c)) != nullptr;
}

Control* FocusTakerOf(Control* c) {
    auto* u = dynamic_cast<UserControl*>(c);
    if (!u) return c;
    bool parts = false;
    for (Control* inner : u->InnerControls()) {
        if (Reachable(*inner)) return inner;
        parts = parts || inner->HasProperty("TabStop");
    }
    return parts ? nullptr : c;
}

// The control the form sees as active while `c` has the focus: an inner
// part's user control, which holds the part's place in the tab order.
Control* ActiveOf(Control* c) {
    for (Control* up = c ? c->Container() : nullptr; up; up = up->Container())
        if (auto* u = dynamic_cast<UserControl*>(up)) {
            const std::vector<Control*> parts = u->InnerControls();
            if (std::find(parts.begin(), parts.end(), c) != parts.end()) return u;
        }
    return c;
}

// Restores a counter when a modal loop ends, also by an exception.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

}  // namespace

Form::Form(std::string name) : Control(ControlKind::Form, std::move(name), this) {}

Form::~Form() {
    if (FormObserver* o = CurrentFormObserver()) o->FormGone(*this);
    silent_ = true;  // the derived form is gone: no more events of its own
    if (loaded_) TearDown();
    *alive_ = nullptr;
    for (const auto& c : controls_) Retire(c.get());
    controls_.clear();
}

void Form::RaiseInitialize() {
    if (initialized_) return;
    initialized_ = true;
    OnInitialize.Raise();
}

// ---- design ------------------------------------------------------------------

void Form::Adopt(std::unique_ptr<Control> control, Control* container) {
    if (control->form_ != this) Fail(com::errInvalidProcedureCall, "Invalid procedure call or argument");
    if (container && (container->form_ != this || container == control.get()))
        Fail(errInvalidPropertyValue, "Invalid property value");
    control->container_ = container;
    if (control->HasProperty("TabIndex")) {
        int16_t next = 0;
        for (const auto& c : controls_)
            if (c->HasProperty("TabIndex")) next = std::max<int16_t>(next, static_cast<int16_t>(c->TabIndex() + 1));
        control->Store("TabIndex", next);
    }
    controls_.push_back(std::move(control));
    NotifyFormChanged(this);
    Control* c = controls_.back().get();
    if (loaded_ && c->kind_ == ControlKind::Timer) c->UpdateTimer();
}

Control& Form::Add(ControlKind kind, const std::string& name, Control* container, int16_t index) {
    if (kind == ControlKind::Form) Fail(com::errInvalidProcedureCall, "Invalid procedure call or argument");
    if (Find(name, index)) Fail(errObjectAlreadyLoaded, "Object already loaded");
    // A name is either one control or an array, not both.
    for (const auto& c : controls_)
        if (vb::SameText(c->name_, name) && ((c->index_ < 0) != (index < 0)))
            Fail(errObjectAlreadyLoaded, "Object already loaded");
    if (kind == ControlKind::UserControl) Fail(com::errInvalidProcedureCall, "Invalid procedure call or argument");
    auto c = MakeControl(kind, name, this);
    c->index_ = index;
    Control& ref = *c;
    Adopt(std::move(c), container);
    return ref;
}

Control& Form::AddObject(const std::string& progId, const std::string& name, Control* container, int16_t index,
                         const PropertyBag* bag) {
    if (Find(name, index)) Fail(errObjectAlreadyLoaded, "Object already loaded");
    for (const auto& c : controls_)
        if (vb::SameText(c->name_, name) && ((c->index_ < 0) != (index < 0)))
            Fail(errObjectAlreadyLoaded, "Object already loaded");
    std::unique_ptr<UserControl> c = CreateControl(progId, name, this);
    c->index_ = index;
    UserControl& ref = *c;
    Adopt(std::move(c), container);
    if (bag)
        ref.Load(*bag);
    else
        ref.InitNew();
    return ref;
}

void Form::SetClientSize(int32_t width, int32_t height) {
    Move(Left(), Top(), width + BorderWidthTwips(), height + BorderHeightTwips());
}

// ---- controls -----------------------------------------------------------------

Control* Form::Find(std::string_view name, int16_t index) const {
    for (const auto& c : controls_)
        if (vb::SameText(c->name_, name) && c->index_ == index) return c.get();
    return nullptr;
}

Control& Form::Ctl(std::string_view name) const {
    if (Control* c = Find(name)) return *c;
    for (const auto& c : controls_)
        if (vb::SameText(c->name_, name)) Fail(errObjectNotAnArray, "Object not an array");
    com::Raise(com::errNotSupported);
}

Control& Form::Ctl(std::string_view name, int16_t index) const {
    if (index < 0) return Ctl(name);
    if (Control* c = Find(name, index)) return *c;
    Fail(errControlArrayElementMissing, ("Control array element '" + std::to_string(index) + "' doesn't exist").c_str());
}

std::vector<Control*> Form::Controls() const {
    std::vector<Control*> out;
    out.reserve(controls_.size());
    for (const auto& c : controls_) out.push_back(c.get());
    return out;
}

Control& Form::LoadControl(std::string_view name, int16_t index) {
    if (index < 0) Fail(errInvalidPropertyValue, "Invalid property value");
    Control* tmpl = nullptr;
    for (const auto& c : controls_) {
        if (!vb::SameText(c->name_, name)) continue;
        if (c->index_ < 0) Fail(errObjectNotAnArray, "Object not an array");
        if (c->index_ == index) Fail(errObjectAlreadyLoaded, "Object already loaded");
        if (c->designTime_ && (!tmpl || c->index_ < tmpl->index_)) tmpl = c.get();
    }
    if (!tmpl) com::Raise(com::errNotSupported);
    if (auto* u = dynamic_cast<UserControl*>(tmpl)) {
        // A new member of a user control takes the lowest member's saved properties.
        std::unique_ptr<UserControl> c = CreateControl(u->ProgID(), tmpl->name_, this);
        c->CopyDesignFrom(*tmpl);
        c->index_ = index;
        c->designTime_ = false;
        PropertyBag bag;
        u->Save(bag);
        UserControl& ref = *c;
        Adopt(std::move(c), tmpl->container_);
        ref.Load(bag);
        return ref;
    }
    auto c = MakeControl(tmpl->kind_, tmpl->name_, this);
    c->CopyDesignFrom(*tmpl);
    c->index_ = index;
    c->designTime_ = false;
    Control& ref = *c;
    Adopt(std::move(c), tmpl->container_);
    return ref;
}

void Form::UnloadControl(std::string_view name, int16_t index) {
    Control& c = Ctl(name, index);
    if (c.designTime_) Fail(errCantUnloadDesignControl, "Can't unload controls created at design time");
    if (ActiveOf(focus_) == &c) focus_ = nullptr;
    NotifyFormChanged(this);
    for (auto it = controls_.begin(); it != controls_.end(); ++it) {
        if (it->get() == &c) {
            Retire(it->get());
            controls_.erase(it);
            return;
        }
    }
}

// ---- geometry ------------------------------------------------------------------

int32_t Form::BorderWidthTwips() const {
    switch (Get("BorderStyle").ToInteger()) {
    case vbBSNone: return 0;
    case vbSizable:
    case vbSizableToolWindow: return 8 * kTwipsPerPixel;
    default: return 6 * kTwipsPerPixel;
    }
}

int32_t Form::BorderHeightTwips() const {
    switch (Get("BorderStyle").ToInteger()) {
    case vbBSNone: return 0;
    case vbSizable: return (8 + 19) * kTwipsPerPixel;
    case vbFixedToolWindow: return (6 + 17) * kTwipsPerPixel;
    case vbSizableToolWindow: return (8 + 17) * kTwipsPerPixel;
    default: return (6 + 19) * kTwipsPerPixel;
    }
}

void Form::SyncFromWindow() const {
    if (!loaded_ || !hwnd_) return;
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return;
    auto* self = const_cast<Form*>(this);
    if (r.left != pushed_.left) self->Store("Left", r.left * kTwipsPerPixel);
    if (r.top != pushed_.top) self->Store("Top", r.top * kTwipsPerPixel);
    if (r.right - r.left != pushed_.right - pushed_.left) self->Store("Width", (r.right - r.left) * kTwipsPerPixel);
    if (r.bottom - r.top != pushed_.bottom - pushed_.top)
        self->Store("Height", (r.bottom - r.top) * kTwipsPerPixel);
    self->pushed_ = r;
}

int32_t Form::Left() const {
    SyncFromWindow();
    return FindProp("Left")->ToLong();
}
int32_t Form::Top() const {
    SyncFromWindow();
    return FindProp("Top")->ToLong();
}
int32_t Form::Width() const {
    SyncFromWindow();
    return FindProp("Width")->ToLong();
}
int32_t Form::Height() const {
    SyncFromWindow();
    return FindProp("Height")->ToLong();
}

void Form::PushGeometry() {
    if (!loaded_ || !hwnd_) return;
    int x = ToPixels(FindProp("Left")->ToLong()), y = ToPixels(FindProp("Top")->ToLong());
    int w = std::max(0, ToPixels(FindProp("Width")->ToLong())), h = std::max(0, ToPixels(FindProp("Height")->ToLong()));
    SetWindowPos(hwnd_, 0, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return;
    pushed_ = r;
    // The window may have kept a size of its own (its minimum tracking size).
    if (r.right - r.left != w) Store("Width", (r.right - r.left) * kTwipsPerPixel);
    if (r.bottom - r.top != h) Store("Height", (r.bottom - r.top) * kTwipsPerPixel);
}

void Form::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
    SyncFromWindow();
    const int32_t oldW = FindProp("Width")->ToLong(), oldH = FindProp("Height")->ToLong();
    Store("Left", left);
    Store("Top", top);
    if (width >= 0) Store("Width", width);
    if (height >= 0) Store("Height", height);
    if (loaded_) placedByCode_ = true;
    PushGeometry();
    if (loaded_ && (FindProp("Width")->ToLong() != oldW || FindProp("Height")->ToLong() != oldH)) OnResize.Raise();
}

void Form::Changed(const std::string& key, const Variant& old) {
    auto is = [&](const char* n) { return ::strcasecmp(key.c_str(), n) == 0; };
    if (is("Left") || is("Top") || is("Width") || is("Height")) {
        if ((is("Width") || is("Height")) && FindProp(key)->ToLong() < 0) {
            Store(key, old);
            Fail(errInvalidPropertyValue, "Invalid property value");
        }
        if (loaded_ && (is("Left") || is("Top"))) placedByCode_ = true;
        // Where something else moved or sized the window, the other three
        // values follow it; only the one written here is the code's.
        const Variant written = *FindProp(key);
        Store(key, old);
        SyncFromWindow();
        Store(key, written);
        PushGeometry();
        if (loaded_ && (is("Width") || is("Height")) && !(FindProp(key)->operator==(old))) OnResize.Raise();
        return;
    }
    if (is("Caption")) {
        if (hwnd_) SetWindowTextA(hwnd_, FindProp("Caption")->ToString().c_str());
        return;
    }
    if (is("Visible")) {
        bool v = FindProp("Visible")->ToBool();
        Store("Visible", old);
        if (v)
            Show(vbModeless);
        else
            Hide();
        return;
    }
    if (is("Enabled") && hwnd_) {
        LONG st = GetWindowLongA(hwnd_, GWL_STYLE);
        st = FindProp("Enabled")->ToBool() ? (st & ~static_cast<LONG>(WS_DISABLED)) : (st | static_cast<LONG>(WS_DISABLED));
        SetWindowLongA(hwnd_, GWL_STYLE, st);
    }
}

// ---- life cycle -------------------------------------------------------------------

HWND Form::hWnd() {
    if (!loaded_) Load();
    return hwnd_;
}

void Form::Load() {
    if (loaded_) return;
    RaiseInitialize();
    DWORD style = 0, ex = 0;
    switch (Get("BorderStyle").ToInteger()) {
    case vbBSNone: style = WS_POPUP; break;
    case vbSizable: style = WS_OVERLAPPEDWINDOW; break;
    case vbFixedDialog: style = WS_CAPTION | WS_SYSMENU | WS_DLGFRAME; break;
    case vbFixedToolWindow:
    case vbSizableToolWindow:
        style = WS_CAPTION | WS_SYSMENU;
        ex |= WS_EX_TOOLWINDOW;
        break;
    default: style = WS_CAPTION | WS_SYSMENU; break;
    }
    if (Get("BorderStyle").ToInteger() == vbSizable) {
        if (!Get("MinButton").ToBool()) style &= ~WS_MINIMIZEBOX;
        if (!Get("MaxButton").ToBool()) style &= ~WS_MAXIMIZEBOX;
    }
    if (!Get("Enabled").ToBool()) style |= WS_DISABLED;
    ex |= Get("ShowInTaskbar").ToBool() ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    HWND owner = AppWindow();
    hwnd_ = bx::CreateWindowWithProc(
        ex, windowClass_.c_str(), FindProp("Caption")->ToString().c_str(), style, ToPixels(FindProp("Left")->ToLong()),
        ToPixels(FindProp("Top")->ToLong()), ToPixels(FindProp("Width")->ToLong()), ToPixels(FindProp("Height")->ToLong()), owner,
        [alive = alive_](HWND h, UINT m, WPARAM w, LPARAM l) {
            return *alive ? (*alive)->WindowProc(h, m, w, l) : DefWindowProcA(h, m, w, l);
        });
    if (!hwnd_) com::Raise(7, "", "Out of memory");
    GetWindowRect(hwnd_, &pushed_);
    loaded_ = true;
    ++loads_;
    NotifyFormChanged(this);
    shownSinceLoad_ = false;
    placedByCode_ = false;
    t_forms.push_back({this, weak_from_this().lock()});
    for (const auto& c : controls_)
        if (c->kind_ == ControlKind::Timer) c->UpdateTimer();
    OnLoad.Raise();
}

void Form::Show(int16_t modal, Form* owner) {
    auto keep = weak_from_this().lock();
    if (!loaded_) Load();
    if (!loaded_) return;  // the Load handler unloaded it
    if (modal == vbModal && (Visible() || modalDepth_ > 0))
        Fail(400, "Form already displayed; can't show modally");
    if (owner && owner != this) SetWindowLongA(hwnd_, GWL_HWNDPARENT, static_cast<LONG>(owner->hWnd()));
    if (!shownSinceLoad_ && !placedByCode_) {
        int16_t pos = Get("StartUpPosition").ToInteger();
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (pos == vbStartUpOwner && owner && owner->loaded_) GetWindowRect(owner->hwnd_, &area);
        if (pos == vbStartUpOwner || pos == vbStartUpScreen) {
            Store("Left", (area.left + area.right) * kTwipsPerPixel / 2 - FindProp("Width")->ToLong() / 2);
            Store("Top", (area.top + area.bottom) * kTwipsPerPixel / 2 - FindProp("Height")->ToLong() / 2);
            PushGeometry();
        }
    }
    const bool wasVisible = FindProp("Visible")->ToBool();
    Store("Visible", true);
    if (!wasVisible) ShowWindow(hwnd_, SW_SHOW);
    if (!shownSinceLoad_) {
        shownSinceLoad_ = true;
        OnResize.Raise();
    }
    if (!loaded_) return;
    Activate();
    if (!focus_) {
        Control* first = nullptr;
        for (const auto& c : controls_) {
            if (!Reachable(*c)) continue;
            if (!first || c->TabIndex() < first->TabIndex()) first = c.get();
        }
        if (first) FocusMoved(first);
    }
    if (!loaded_ || !Visible()) return;
    // The user acts once what was queued before the form appeared has run.
    PostMessageA(hwnd_, WM_BX_FORM_SHOWN, modal == vbModal ? 1 : 0, 0);
    if (modal != vbModal) return;

    DepthGuard guard(modalDepth_);
    while (loaded_ && FindProp("Visible")->ToBool()) {
        MSG m;
        BOOL r = GetMessageA(&m, 0, 0, 0);
        if (r == 0) {  // WM_QUIT ends every modal loop; the outer loop sees it again
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (r < 0) break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

void Form::Hide() {
    auto keep = weak_from_this().lock();
    if (!loaded_) Load();
    if (!loaded_ || !FindProp("Visible")->ToBool()) return;
    Store("Visible", false);
    CloseLists();
    ShowWindow(hwnd_, SW_HIDE);
    LoseActivation();
}

void Form::CloseLists() {
    for (const auto& c : controls_)
        if (c->droppedDown_) c->SetDroppedDown(false);
}

bool Form::UnloadWith(int16_t unloadMode) {
    if (!loaded_) return true;
    if (unloading_) return false;
    auto keep = weak_from_this().lock();
    int16_t cancel = 0;
    OnQueryUnload.Raise(cancel, unloadMode);
    if (cancel != 0 || !loaded_) return !loaded_;
    cancel = 0;
    OnUnload.Raise(cancel);
    if (cancel != 0 || !loaded_) return !loaded_;
    TearDown();
    return true;
}

void Form::TearDown() {
    unloading_ = true;
    if (FindProp("Visible")->ToBool()) {
        Store("Visible", false);
        LoseActivation();
    }
    if (t_active == this) t_active = nullptr;
    CloseLists();
    focus_ = nullptr;
    // Members loaded at run time go with the form.
    for (const auto& c : controls_)
        if (!c->designTime_) Retire(c.get());
    controls_.erase(std::remove_if(controls_.begin(), controls_.end(),
                                   [](const std::unique_ptr<Control>& c) { return !c->designTime_; }),
                    controls_.end());
    for (const auto& c : controls_) {
        c->hwnd_ = 0;  // destroyed with the form's window
        c->timerId_ = 0;
    }
    HWND h = hwnd_;
    hwnd_ = 0;
    loaded_ = false;
    shownSinceLoad_ = false;
    placedByCode_ = false;
    if (h && IsWindow(h)) ::DestroyWindow(h);
    unloading_ = false;
    NotifyFormChanged(this);
    std::shared_ptr<Form> last;
    for (auto it = t_forms.begin(); it != t_forms.end(); ++it) {
        if (it->form == this) {
            last = std::move(it->keep);
            t_forms.erase(it);
            break;
        }
    }
    // `last` may be the final reference: nothing of this form is touched after it.
}

void Form::Activate() {
    if (t_active == this) return;
    Form* previous = t_active;
    t_active = this;
    if (previous) previous->OnDeactivate.Raise();
    if (hwnd_) SetForegroundWindow(hwnd_);
    OnActivate.Raise();
}

void Form::LoseActivation() {
    if (t_active != this) return;
    t_active = nullptr;
    if (!silent_) OnDeactivate.Raise();
    // The owner, else the latest other visible form, becomes active.
    HWND owner = hwnd_ ? GetWindow(hwnd_, GW_OWNER) : 0;
    Form* next = nullptr;
    for (auto it = t_forms.rbegin(); it != t_forms.rend(); ++it) {
        Form* f = it->form;
        if (f == this || !f->loaded_ || !f->FindProp("Visible")->ToBool()) continue;
        if (f->hwnd_ == owner) {
            next = f;
            break;
        }
        if (!next) next = f;
    }
    if (next) next->Activate();
}

Control* Form::ActiveControl() const { return ActiveOf(focus_); }

void Form::FocusMoved(Control* to) {
    // As on the desktop, a user control passes the focus on to its part that
    // takes it; the form sees the user control, whose own events come as the
    // focus enters and leaves it, not as it moves between its parts.
    if (to && to != focus_ && ActiveOf(focus_) == to) return;  // already inside it
    if (to && !(to = FocusTakerOf(to))) return;
    Control* from = focus_;
    if (from == to) return;
    Control* const fromOuter = ActiveOf(from);
    Control* const toOuter = ActiveOf(to);
    const bool inside = fromOuter == toOuter;  // between the parts of one user control
    Control* const left = inside ? from : fromOuter;
    Control* const entered = inside ? to : toOuter;
    // The move goes on after each of its handlers while what it moves
    // between is still there: the controls left and entered (a user control
    // with its parts) and the form, in the load it began in. A handler that
    // unloaded any of them ends it, reading nothing of what went; one that
    // unloaded another control changes nothing of it. The focus stays where
    // the unload left it.
    auto keep = weak_from_this().lock();
    std::vector<std::weak_ptr<const void>> ends{Life()};
    for (Control* c : {from, fromOuter, to, toOuter})
        if (c) ends.push_back(c->Life());
    const unsigned load = loads_;
    auto there = [&] {
        for (const auto& e : ends)
            if (e.expired()) return false;
        return loaded_ && loads_ == load;  // the form itself is still there (the first token)
    };
    if (left && entered) {
        const Variant* cv = entered->FindProp("CausesValidation");
        if (!cv || cv->ToBool()) {
            bool cancel = false;
            left->Validate.Raise(cancel);
            if (cancel || !there()) return;
        }
    }
    focus_ = to;
    NotifyFormChanged(this);
    if (from && from->droppedDown_) from->SetDroppedDown(false);
    if (from) {
        from->LostFocus.Raise();
        if (!there()) return;
    }
    if (!inside && fromOuter != from) {
        fromOuter->LostFocus.Raise();
        if (!there()) return;
    }
    if (to) {
        to->GotFocus.Raise();
        if (!there()) return;
    }
    if (!inside && toOuter != to) toOuter->GotFocus.Raise();
}

// ---- the user ----------------------------------------------------------------------

Control* Form::DefaultButton() const {
    for (const auto& c : controls_)
        if (c->kind_ == ControlKind::CommandButton && c->Get("Default").ToBool() && c->Enabled() && c->Visible())
            return c.get();
    return nullptr;
}

Control* Form::CancelButton() const {
    for (const auto& c : controls_)
        if (c->kind_ == ControlKind::CommandButton && c->Get("Cancel").ToBool() && c->Enabled() && c->Visible())
            return c.get();
    return nullptr;
}

void Form::ClickDefault(bool cancel) {
    Control* b = cancel ? CancelButton() : DefaultButton();
    if (b) b->Click.Raise();
}

void Form::UserKey(int16_t keyCode, int16_t shift) {
    auto keep = weak_from_this().lock();
    if (!loaded_ || !Enabled()) return;
    Control* target = focus_;
    if (keyCode == vbKeyTab && !(shift & (vbCtrlMask | vbAltMask))) {
        // The dialog manager takes Tab: no control or form hears it.
        FocusNext((shift & vbShiftMask) != 0);
        return;
    }
    // The dialog manager takes Enter and Escape too, for the default and
    // cancel buttons, before the control or the form hears them: a key
    // filter that swallows control characters cannot keep a dialog open. A
    // command button takes them itself (Enter clicks it), an open drop-down
    // list closes on them, and Ctrl+Enter is a multi-line box's line break.
    if ((keyCode == vbKeyReturn || keyCode == vbKeyEscape) && !(shift & vbAltMask) && target &&
        target->kind_ != ControlKind::CommandButton && !target->droppedDown_ &&
        !(keyCode == vbKeyReturn && (shift & vbCtrlMask) && target->kind_ == ControlKind::TextBox &&
          target->FindProp("MultiLine")->ToBool())) {
        if (Control* b = keyCode == vbKeyReturn ? DefaultButton() : CancelButton()) {
            b->Click.Raise();
            return;
        }
    }
    const bool preview = Get("KeyPreview").ToBool();
    int16_t kc = keyCode;
    if (preview || !target) KeyDown.Raise(kc, shift);
    if (kc != 0 && target && loaded_) target->KeyDown.Raise(kc, shift);
    if (kc == 0 || !loaded_) return;
    // Enter and Escape close an open list and go no further.
    const bool listOpen = target && target->droppedDown_;
    bool taken = false;
    if (target) taken = target->UserEditKey(kc, shift) || target->UserListKey(kc, shift);
    if (!loaded_) return;
    // A control holding a trackbar (a slider) lets it take its keys, as the
    // trackbar itself has the focus on the desktop.
    if (target && !taken && !(shift & vbAltMask))
        if (HWND bar = bx::TrackbarIn(target->WindowIfMade())) SendMessageA(bar, WM_KEYDOWN, static_cast<WPARAM>(kc), 0);
    if (!loaded_) return;

    int16_t ka = 0;
    if (kc == vbKeyReturn || kc == vbKeyEscape || kc == vbKeyBack || kc == vbKeyTab || kc == ' ')
        ka = kc;
    else if (kc >= '0' && kc <= '9')
        ka = kc;
    else if (kc >= 'A' && kc <= 'Z')
        ka = (shift & vbShiftMask) ? kc : static_cast<int16_t>(kc + ('a' - 'A'));
    // Ctrl with a letter is its control character; Alt with one types nothing.
    if (kc >= 'A' && kc <= 'Z' && (shift & vbCtrlMask)) ka = static_cast<int16_t>(kc - 'A' + 1);
    if (shift & vbAltMask) ka = 0;
    if (listOpen && taken && (kc == vbKeyReturn || kc == vbKeyEscape)) ka = 0;
    // Ctrl+Enter is the line feed, which a multi-line text box takes as a
    // line break; elsewhere it is Enter.
    if (ka == vbKeyReturn && (shift & vbCtrlMask) && target && target->kind_ == ControlKind::TextBox &&
        target->FindProp("MultiLine")->ToBool())
        ka = '\n';
    if (ka != 0) {
        if (preview || !target) KeyPress.Raise(ka);
        if (ka != 0 && target && loaded_) target->KeyPress.Raise(ka);
        if (ka != 0 && loaded_) {
            if (ka == vbKeyReturn) {
                if (target && target->kind_ == ControlKind::CommandButton)
                    target->UserClick();
                else
                    ClickDefault(false);
            } else if (ka == vbKeyEscape) {
                ClickDefault(true);
            } else if (ka == ' ' && target &&
                       (target->kind_ == ControlKind::CheckBox || target->kind_ == ControlKind::OptionButton ||
                        target->kind_ == ControlKind::CommandButton)) {
                target->UserClick();
            } else if (ka == ' ' && target && target->kind_ == ControlKind::ListBox &&
                       target->Get("Style").ToLong() == vbListBoxCheckbox) {
                if (target->ListIndex() >= 0) target->UserCheck(target->ListIndex());
            } else if (target && (target->kind_ == ControlKind::TextBox || target->kind_ == ControlKind::ComboBox) &&
                       ka != vbKeyTab) {
                // Typed into the focused box (without raising KeyPress twice).
                target->TypeIntoBox(ka);
            }
        }
    }
    if (!loaded_) return;
    kc = keyCode;
    if (preview || !target) KeyUp.Raise(kc, shift);
    if (kc != 0 && target && loaded_ && focus_ == target) target->KeyUp.Raise(kc, shift);
}

void Form::FocusNext(bool backwards) {
    std::vector<Control*> stops;
    for (const auto& c : controls_)
        if (Reachable(*c)) stops.push_back(c.get());
    if (stops.empty()) return;
    // Tab order: TabIndex, then creation order.
    std::stable_sort(stops.begin(), stops.end(),
                     [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
    auto it = std::find(stops.begin(), stops.end(), ActiveOf(focus_));
    Control* next;
    if (it == stops.end())
        next = backwards ? stops.back() : stops.front();
    else if (backwards)
        next = it == stops.begin() ? stops.back() : *(it - 1);
    else
        next = it + 1 == stops.end() ? stops.front() : *(it + 1);
    FocusMoved(next);
}

void Form::UserClose() { UnloadWith(vbFormControlMenu); }

void Form::PopupMenu(Control& menu) {
    if (menu.kind_ != ControlKind::Menu || menu.form_ != this) Fail(com::errInvalidProcedureCall, "Invalid procedure call or argument");
    Control* item = bx::CurrentUser().ChooseMenuItem(*this, menu);
    if (item && item->kind_ == ControlKind::Menu && item->container_ == &menu && item->Enabled() && item->Visible())
        item->Click.Raise();
}

LRESULT Form::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        UnloadWith(vbFormControlMenu);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            UnloadWith(vbFormControlMenu);
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_TIMER:
        for (const auto& c : controls_) {
            if (c->kind_ == ControlKind::Timer && c->timerId_ == wParam) {
                if (c->Enabled() && c->Get("Interval").ToLong() > 0) c->Timer.Raise();
                break;
            }
        }
        return 0;
    case WM_BX_FORM_SHOWN:
        if (loaded_ && FindProp("Visible")->ToBool()) bx::CurrentUser().FormShown(*this, wParam != 0);
        return 0;
    case WM_KEYDOWN:
        UserKey(static_cast<int16_t>(wParam & 0xFFFF), 0);
        return 0;
    case WM_CHAR:
        if (focus_) focus_->UserType(std::string(1, static_cast<char>(wParam & 0xFF)));
        return 0;
    case WM_DESTROY:
        // Destroyed from outside (with its owner): the form is gone without events.
        if (loaded_ && !unloading_ && hwnd == hwnd_) {
            hwnd_ = 0;
            TearDown();
        }
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---- the thread's forms and the screen -------------------------------------------

void SendKeys(const std::string& keys, bool wait) {
    std::vector<QueuedKey> parsed;
    int16_t shift = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        char c = keys[i];
        QueuedKey k;
        if (c == '+') {
            shift |= vbShiftMask;
            continue;
        }
        if (c == '{') {
            size_t close = keys.find('}', i + 2);
            if (close == std::string::npos) com::Raise(com::errInvalidProcedureCall);
            std::string name = keys.substr(i + 1, close - i - 1);
            if (!NamedKey(name, &k.keyCode)) {
                if (name.size() != 1) com::Raise(com::errInvalidProcedureCall);
                k.ch = name[0];
            }
            i = close;
        } else if (c == '~') {
            k.keyCode = vbKeyReturn;
        } else {
            k.ch = c;
        }
        k.shift = shift;
        shift = 0;
        parsed.push_back(k);
    }
    HWND app = AppWindow();
    for (const auto& k : parsed) {
        t_keys.push_back(k);
        PostMessageA(app, WM_BX_SENDKEYS, 0, 0);
    }
    if (wait) bx::PumpUntil([] { return t_keys.empty(); }, 10000);
}

std::vector<Form*> Forms() {
    std::vector<Form*> out;
    for (const auto& l : t_forms) out.push_back(l.form);
    return out;
}

void Load(Form& form) { form.Load(); }

bool Unload(Form& form) { return form.Unload(); }

int32_t ScreenObject::Width() const { return GetSystemMetrics(SM_CXSCREEN) * kTwipsPerPixel; }
int32_t ScreenObject::Height() const { return GetSystemMetrics(SM_CYSCREEN) * kTwipsPerPixel; }
Form* ScreenObject::ActiveForm() const { return t_active; }

ScreenObject& Screen() {
    static thread_local ScreenObject screen;
    return screen;
}

}  // namespace vb
