// Headless forms: a form owns its controls (by name and control-array
// index) and, while loaded, a window on the desktop, so SetWindowPos,
// topmost, SetParent, owners and monitors apply to it. Show modal runs a
// nested message loop until the form is hidden or unloaded; window messages,
// timers and whatever else is posted to the thread run inside it.
//
// The life-cycle events carry an "On" prefix (OnLoad, OnUnload, ...) so that
// they do not clash with the methods of the same name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/propertybag.h"

namespace vb {

// Show.
inline constexpr int16_t vbModeless = 0;
inline constexpr int16_t vbModal = 1;

// UnloadMode of QueryUnload.
inline constexpr int16_t vbFormControlMenu = 0;
inline constexpr int16_t vbFormCode = 1;
inline constexpr int16_t vbAppWindows = 2;
inline constexpr int16_t vbAppTaskManager = 3;
inline constexpr int16_t vbFormMDIForm = 4;
inline constexpr int16_t vbFormOwner = 5;

// BorderStyle of forms.
inline constexpr int16_t vbBSNone = 0;
inline constexpr int16_t vbFixedSingle = 1;
inline constexpr int16_t vbSizable = 2;
inline constexpr int16_t vbFixedDialog = 3;
inline constexpr int16_t vbFixedToolWindow = 4;
inline constexpr int16_t vbSizableToolWindow = 5;

// StartUpPosition.
inline constexpr int16_t vbStartUpManual = 0;
inline constexpr int16_t vbStartUpOwner = 1;
inline constexpr int16_t vbStartUpScreen = 2;
inline constexpr int16_t vbStartUpWindowsDefault = 3;

// MousePointer.
inline constexpr int16_t vbDefault = 0;
inline constexpr int16_t vbArrow = 1;
inline constexpr int16_t vbHourglass = 11;

// The private message through which a shown form tells the user that it
// appeared, once the messages queued before it have run.
inline constexpr UINT WM_BX_FORM_SHOWN = 0x7F01;

class Form : public Control, public std::enable_shared_from_this<Form> {
public:
    explicit Form(std::string name);
    ~Form() override;

    std::string TypeName() const override { return name_; }

    // ---- design -----------------------------------------------------------
    // Adds a control; `container` is a frame, picture box or menu of this
    // form (nullptr: the form itself). With `index` >= 0 the control is
    // member `index` of the control array `name`.
    Control& Add(ControlKind kind, const std::string& name, Control* container = nullptr,
                 int16_t index = -1);
    // Adds a user control made by the caller (its form must be this one).
    template <class T>
    T& AddUserControl(std::unique_ptr<T> control, Control* container = nullptr) {
        T& ref = *control;
        Adopt(std::unique_ptr<Control>(std::move(control)), container);
        return ref;
    }
    // Places a control of a registered control class (429 when the ProgID
    // is unknown): its properties come from `bag` (ReadProperties) or, with
    // none, it starts new (InitProperties); then it hears its size.
    Control& AddObject(const std::string& progId, const std::string& name, Control* container = nullptr,
                       int16_t index = -1, const PropertyBag* bag = nullptr);
    // The ambient UserMode the form gives its user controls (True: running).
    bool UserMode() const { return userMode_; }
    void SetUserMode(bool running) { userMode_ = running; }
    // Sets the outer size from a client (inner) size.
    void SetClientSize(int32_t width, int32_t height);
    // The class name of the form's window (before the first load).
    void SetWindowClass(std::string className) { windowClass_ = std::move(className); }

    // ---- controls ---------------------------------------------------------
    // The control of that name (438 when there is none; 343 for a control
    // array, which needs an index).
    Control& Ctl(std::string_view name) const;
    Control& operator[](std::string_view name) const { return Ctl(name); }
    // Member `index` of a control array (340 when it does not exist).
    Control& Ctl(std::string_view name, int16_t index) const;
    Control* Find(std::string_view name, int16_t index = -1) const;
    // Every control in creation order (members loaded at run time last).
    std::vector<Control*> Controls() const;
    // Loads member `index` of a control array from the array's lowest
    // member: 360 when it exists, 343 when `name` is no array.
    Control& LoadControl(std::string_view name, int16_t index);
    // Unloads a member loaded at run time (362 for a design member).
    void UnloadControl(std::string_view name, int16_t index);

    // ---- life cycle -------------------------------------------------------
    void Load();
    bool IsLoaded() const { return loaded_; }
    // Shows the form (loading it first). Modal: returns when the form is
    // hidden or unloaded; a WM_QUIT met meanwhile ends the wait and is put
    // back for the outer loop. `owner` owns the form's window.
    void Show(int16_t modal = vbModeless, Form* owner = nullptr);
    void Hide();
    // QueryUnload (vbFormCode), Unload, then the window goes; false when a
    // handler cancelled.
    bool Unload() { return UnloadWith(vbFormCode); }
    bool UnloadWith(int16_t unloadMode);
    HWND hWnd() override;
    // The control that has the focus, as the form's code sees it: a user
    // control while one of its inner parts has it.
    Control* ActiveControl() const;
    // The control that has the focus and takes the keys: the active control
    // or the inner part of it that has the focus.
    Control* FocusedControl() const { return focus_; }
    bool IsModal() const { return modalDepth_ > 0; }

    // ---- the user ---------------------------------------------------------
    // A key pressed while the form is active: KeyDown and KeyPress go to
    // the form first with KeyPreview, then to the control with the focus;
    // the focused control takes its own keys (a text box's editing keys, a
    // list's moving keys, a slider's steps: Control::UserEditKey,
    // Control::UserListKey, the trackbar it holds); Enter clicks the focused
    // or default button, Escape the cancel button (while a drop-down list is
    // open, both only close it); Ctrl+Enter in a multi-line text box types a
    // line break; other characters are typed into the focused text or combo
    // box. From a focused control other than a command button, Enter and
    // Escape click the default and cancel button (when there is one) before
    // any key event, as the desktop's dialog manager takes them: no key
    // filter of the control or form sees them.
    void UserKey(int16_t keyCode, int16_t shift = 0);
    // The close box (QueryUnload with vbFormControlMenu).
    void UserClose();
    // Tab (or Shift+Tab): the focus moves to the next (previous) visible,
    // enabled tab stop, inside visible and enabled containers, in tab order
    // (TabIndex, then creation order), wrapping around; a Tab key the user
    // presses does the same. A user control given the focus passes it on to
    // its first inner part that can take it (one with no such part now is
    // passed by); from there Tab goes on from the user control's place.
    void FocusNext(bool backwards = false);
    // The default or cancel button, when one is enabled and visible.
    Control* DefaultButton() const;
    Control* CancelButton() const;
    // Shows a menu as a popup; the user may pick one of its items.
    void PopupMenu(Control& menu);

    // ---- events -----------------------------------------------------------
    com::Event<> OnInitialize;
    com::Event<> OnLoad;
    com::Event<> OnActivate;
    com::Event<> OnDeactivate;
    com::Event<> OnResize;
    com::Event<int16_t, int16_t> OnQueryUnload;  // Cancel, UnloadMode
    com::Event<int16_t> OnUnload;                // Cancel
    com::Event<> OnTerminate;

    // Geometry read from the window when something else moved it.
    int32_t Left() const override;
    int32_t Top() const override;
    int32_t Width() const override;
    int32_t Height() const override;
    void Move(int32_t left, int32_t top, int32_t width = -1, int32_t height = -1) override;

    // Outer minus inner size, in twips, of the form's border style.
    int32_t BorderWidthTwips() const;
    int32_t BorderHeightTwips() const;

    // Raises OnInitialize once (NewForm does it after construction).
    void RaiseInitialize();

protected:
    void Changed(const std::string& key, const com::Variant& old) override;

private:
    friend class Control;
    void Adopt(std::unique_ptr<Control> control, Control* container);
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void SyncFromWindow() const;
    void PushGeometry();
    void Activate();
    void LoseActivation();
    void TearDown();
    void ClickDefault(bool cancel);
    void FocusMoved(Control* to);
    void CloseLists();

    std::vector<std::unique_ptr<Control>> controls_;
    // The window procedure reaches the form through this cell, cleared when
    // the form goes, so a window that outlives it never calls into it.
    std::shared_ptr<Form*> alive_ = std::make_shared<Form*>(this);
    bool loaded_ = false;
    bool unloading_ = false;
    bool silent_ = false;
    bool initialized_ = false;
    bool shownSinceLoad_ = false;
    bool placedByCode_ = false;
    int modalDepth_ = 0;
    HWND hwnd_ = 0;
    RECT pushed_{};  // the window rectangle last written, in pixels
    Control* focus_ = nullptr;
    unsigned loads_ = 0;  // loads so far: a handler that unloaded the form is seen after a new load too
    std::string windowClass_ = "ThunderRT6FormDC";
    UINT nextTimerId_ = 1;
    bool userMode_ = true;
};

// A new form object: OnInitialize runs after construction, OnTerminate when
// the last reference goes (a loaded form is held by the Forms collection).
template <class T, class... A>
std::shared_ptr<T> NewForm(A&&... args) {
    std::shared_ptr<T> f(new T(std::forward<A>(args)...), [](T* p) {
        try {
            p->OnTerminate.Raise();
        } catch (...) {
        }
        delete p;
    });
    f->RaiseInitialize();
    return f;
}

// Queues key presses for the active form of this thread, as the user's
// typing would arrive: "{Tab}", "{Enter}" or "~", "{Esc}", "{BS}", "{F5}",
// "+" for Shift before the next key, other characters typed as they are.
// Each key goes to the form that is active when the loop reaches it; with
// `wait` the call pumps messages until every key was handled.
void SendKeys(const std::string& keys, bool wait = false);

// The loaded forms of this thread, in load order.
std::vector<Form*> Forms();
void Load(Form& form);
bool Unload(Form& form);

// The screen: size in twips (15 twips per pixel), the mouse pointer, the
// active form.
class ScreenObject {
public:
    int32_t Width() const;
    int32_t Height() const;
    int32_t TwipsPerPixelX() const { return kTwipsPerPixel; }
    int32_t TwipsPerPixelY() const { return kTwipsPerPixel; }
    int16_t MousePointer() const { return mousePointer_; }
    void SetMousePointer(int16_t v) { mousePointer_ = v; }
    Form* ActiveForm() const;

private:
    int16_t mousePointer_ = vbDefault;
};
ScreenObject& Screen();

}  // namespace vb
