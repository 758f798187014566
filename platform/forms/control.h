// Headless controls of forms: one Control class whose kind decides which
// properties it has (a property the kind lacks raises error 438), with the
// design defaults of each kind, geometry in twips relative to the container,
// list contents for list and combo boxes, and the events the system handles.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/error.h"
#include "platform/com/events.h"
#include "platform/com/variant.h"
#include "platform/win32/types.h"

namespace vb {

class Form;

inline constexpr int32_t kTwipsPerPixel = 15;
// Pixels of a twips value, to the nearest pixel.
int32_t ToPixels(int32_t twips);

// Error numbers of the forms run-time.
inline constexpr int32_t errInvalidPropertyValue = 380;      // "Invalid property value"
inline constexpr int32_t errInvalidPropertyArrayIndex = 381;  // "Invalid property array index"
inline constexpr int32_t errPropertyReadOnly = 383;           // "'Item' property is read-only"
inline constexpr int32_t errControlArrayElementMissing = 340;
inline constexpr int32_t errObjectNotAnArray = 343;           // "Object not an array"
inline constexpr int32_t errObjectAlreadyLoaded = 360;
inline constexpr int32_t errCantUnloadDesignControl = 362;

enum class ControlKind {
    Form,
    Label,
    TextBox,
    CommandButton,
    CheckBox,
    OptionButton,
    ComboBox,
    ListBox,
    Frame,
    PictureBox,
    Timer,
    Menu,
    Image,
    Line,
    Shape,
    UserControl,
    ListView,  // platform/forms/listview.h
    UpDown,    // platform/forms/updown.h
};

// CheckBox values.
inline constexpr int16_t vbUnchecked = 0;
inline constexpr int16_t vbChecked = 1;
inline constexpr int16_t vbGrayed = 2;

// ComboBox and ListBox styles.
inline constexpr int16_t vbComboDropdown = 0;
inline constexpr int16_t vbComboSimple = 1;
inline constexpr int16_t vbComboDropdownList = 2;
inline constexpr int16_t vbListBoxStandard = 0;
inline constexpr int16_t vbListBoxCheckbox = 1;

// Mouse buttons and shift states.
inline constexpr int16_t vbLeftButton = 1;
inline constexpr int16_t vbRightButton = 2;
inline constexpr int16_t vbShiftMask = 1;
inline constexpr int16_t vbCtrlMask = 2;
inline constexpr int16_t vbAltMask = 4;

// Key codes.
inline constexpr int16_t vbKeyBack = 8;
inline constexpr int16_t vbKeyTab = 9;
inline constexpr int16_t vbKeyReturn = 13;
inline constexpr int16_t vbKeyEscape = 27;
inline constexpr int16_t vbKeyPageUp = 33;
inline constexpr int16_t vbKeyPageDown = 34;
inline constexpr int16_t vbKeyEnd = 35;
inline constexpr int16_t vbKeyHome = 36;
inline constexpr int16_t vbKeyLeft = 37;
inline constexpr int16_t vbKeyUp = 38;
inline constexpr int16_t vbKeyRight = 39;
inline constexpr int16_t vbKeyDown = 40;
inline constexpr int16_t vbKeyDelete = 46;
inline constexpr int16_t vbKeyF4 = 115;
inline constexpr int16_t vbKeyF5 = 116;

// The font object of a form or control (shared when assigned, as the
// run-time's font objects are).
class StdFont : public com::Object {
public:
    std::string Name = "MS Sans Serif";
    double Size = 8;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;
};

// The small font-metric model that measures texts: average character width
// and line height, in pixels, of a font name and size.
struct FontMetrics {
    int avgCharWidth = 0;
    int lineHeight = 0;
};
FontMetrics MetricsOf(const StdFont& font);

// Lines a text takes in `widthTwips` with word wrap (wrap) or only at line
// breaks (no wrap); "&" hidden as a mnemonic when `mnemonic`.
std::vector<std::string> LayoutText(const std::string& text, const StdFont& font, int32_t widthTwips,
                                    bool wrap, bool mnemonic);
// Width in twips of one line of text.
int32_t TextWidthTwips(const std::string& line, const StdFont& font);

// What a screen hears of the model, on the forms' own thread: something of
// a form changed (a property, a list, a picture, a control added or gone,
// the focus, loaded or not), or the form object is going.
class FormObserver {
public:
    virtual ~FormObserver() = default;
    virtual void FormChanged(Form& form) = 0;
    virtual void FormGone(Form& form) = 0;
};
// The observer of this thread's forms (nullptr: none, the default).
void SetFormObserver(FormObserver* observer);
FormObserver* CurrentFormObserver();
// Tells this thread's observer, if any, that `form` changed.
void NotifyFormChanged(Form* form);

class Control : public com::Object {
public:
    Control(ControlKind kind, std::string name, Form* form);
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlKind Kind() const { return kind_; }
    // The run-time's TypeName: "Label", "TextBox", ...; a form's own name;
    // a user control's type name.
    virtual std::string TypeName() const;
    Form* Parent() const { return form_; }
    Control* Container() const { return container_; }
    void SetContainer(Control* container);

    // Generic property access by name (any letter case). A property the kind
    // lacks raises 438; a read-only one raises 383 when written.
    com::Variant Get(std::string_view name) const;
    void Set(std::string_view name, const com::Variant& value);
    bool HasProperty(std::string_view name) const;

    // Typed access to the common properties (same rules as Get/Set).
    std::string Name() const { return name_; }
    // Position within a control array; 343 for a control outside one.
    int16_t Index() const;
    bool IsArrayMember() const { return index_ >= 0; }
    std::string Caption() const { return Get("Caption").ToString(); }
    void SetCaption(const std::string& v) { Set("Caption", v); }
    std::string Text() const;
    void SetText(const std::string& v) { Set("Text", v); }
    std::string Tag() const { return Get("Tag").ToString(); }
    void SetTag(const std::string& v) { Set("Tag", v); }
    std::string ToolTipText() const { return Get("ToolTipText").ToString(); }
    void SetToolTipText(const std::string& v) { Set("ToolTipText", v); }
    virtual int32_t Left() const { return Get("Left").ToLong(); }
    virtual int32_t Top() const { return Get("Top").ToLong(); }
    virtual int32_t Width() const { return Get("Width").ToLong(); }
    virtual int32_t Height() const { return Get("Height").ToLong(); }
    void SetLeft(int32_t v) { Set("Left", v); }
    void SetTop(int32_t v) { Set("Top", v); }
    void SetWidth(int32_t v) { Set("Width", v); }
    void SetHeight(int32_t v) { Set("Height", v); }
    // Moves and sizes in one step (a negative width or height keeps it).
    virtual void Move(int32_t left, int32_t top, int32_t width = -1, int32_t height = -1);
    int32_t ScaleWidth() const { return Get("ScaleWidth").ToLong(); }
    int32_t ScaleHeight() const { return Get("ScaleHeight").ToLong(); }
    bool Visible() const { return Get("Visible").ToBool(); }
    void SetVisible(bool v) { Set("Visible", v); }
    bool Enabled() const { return Get("Enabled").ToBool(); }
    void SetEnabled(bool v) { Set("Enabled", v); }
    com::Variant Value() const { return Get("Value"); }
    void SetValue(const com::Variant& v) { Set("Value", v); }
    int32_t ForeColor() const { return Get("ForeColor").ToLong(); }
    void SetForeColor(int32_t v) { Set("ForeColor", v); }
    int32_t BackColor() const { return Get("BackColor").ToLong(); }
    void SetBackColor(int32_t v) { Set("BackColor", v); }
    int16_t TabIndex() const { return Get("TabIndex").ToInteger(); }
    void SetTabIndex(int16_t v) { Set("TabIndex", v); }

    // The font object; 438 for a kind without one.
    StdFont& Font() const;
    std::shared_ptr<StdFont> FontObject() const;
    void SetFont(std::shared_ptr<StdFont> font);
    // Call after changing the font object's fields in place, so that an
    // automatically sized label measures again.
    void FontChanged();

    // Lists of combo and list boxes (438 for other kinds). Positions count
    // from 0; reading the text of a position outside the list gives "",
    // other accesses outside it raise 381.
    void AddItem(const std::string& item, int32_t index = -1);
    void RemoveItem(int32_t index);
    void Clear();
    int32_t ListCount() const;
    std::string List(int32_t index) const;
    void SetList(int32_t index, const std::string& item);
    int32_t ItemData(int32_t index) const;
    void SetItemData(int32_t index, int32_t data);
    // A list box's selection state (its check mark with check boxes).
    bool Selected(int32_t index) const;
    void SetSelected(int32_t index, bool selected);
    int32_t ListIndex() const { return Get("ListIndex").ToLong(); }
    void SetListIndex(int32_t v) { Set("ListIndex", v); }
    int32_t NewIndex() const;

    // The control's window, made when first asked for (0 for the kinds that
    // have none: labels, lines, shapes, images, timers, menus).
    virtual HWND hWnd();
    // The control's window when it was made, else 0 (never makes one).
    HWND WindowIfMade() const { return hwnd_; }
    // Gives the control the focus on its form (validating the control that
    // has it); error 5 when the form is not shown or the control cannot
    // take it.
    void SetFocus();
    // A token that lives exactly as long as the control: a weak reference
    // to it tells whether the control is still there after a handler ran,
    // also when a control made since has taken the gone one's address.
    std::weak_ptr<const void> Life() const { return life_; }

    // What a user does with the control: a click (a button's Click, a check
    // box toggled, an option chosen, a menu item picked), a typed character,
    // an entry chosen in a list.
    void UserClick();
    void UserType(const std::string& text);
    void UserChoose(int32_t index);
    // The mouse over the control, x and y in twips from its top-left
    // corner: MouseDown, MouseUp (then Click on a surface whose click is its
    // release: a label, image, picture box, frame or form), MouseMove,
    // DblClick. A disabled control hears nothing.
    enum class Mouse { Down, Up, Move, DblClick };
    void UserMouse(Mouse what, int16_t button, int16_t shift, float x, float y);
    // Whether a mouse hit there lies on the control; a user control may
    // decline it, and the hit then belongs to what lies below.
    virtual bool HitTest(float x, float y) const;
    // The check mark of entry `index` of a list box with check boxes,
    // toggled by the user (the entry becomes the list index).
    void UserCheck(int32_t index);
    // An editing key in a text box (Home, End, Left, Right with or without
    // Shift, Delete, Ctrl+A); true when the box took it.
    bool UserEditKey(int16_t keyCode, int16_t shift);
    // A key of a list box, combo box or list view, as the desktop's lists
    // take it: Up, Down, Home, End, PageUp and PageDown move the selection
    // (a combo box with a text field: Up and Down only), raising what a
    // click on the entry raises; F4, Alt+Down and Alt+Up open and close the
    // list of a drop-down combo box, Escape and Enter close an open one.
    // True when the control took the key.
    virtual bool UserListKey(int16_t keyCode, int16_t shift);
    // Whether the list of a drop-down combo box is open (false for other
    // combo boxes; 438 for other kinds). Opening it changes no selection;
    // the list closes when the focus leaves it or its form hides.
    bool DroppedDown() const;
    void SetDroppedDown(bool open);
    // One character typed into a text or combo box, at the caret over the
    // selection (Backspace removes the selection or the character before
    // the caret); nothing for a locked box, a drop-down list or past MaxLength.
    void TypeIntoBox(int16_t keyAscii);
    // The caret and selection of a text box: SelStart, SelLength, and
    // whether the caret is the selection's start (Shift+Left extends it
    // leftwards). Positions are clamped to the text.
    void Select(int32_t start, int32_t length, bool caretAtStart = false);
    int32_t Caret() const;

    // Events (arguments by reference, as the run-time passes them).
    com::Event<> Click;
    com::Event<> DblClick;
    com::Event<> Change;
    com::Event<> GotFocus;
    com::Event<> LostFocus;
    com::Event<bool> Validate;                   // Cancel
    com::Event<int16_t, int16_t> KeyDown;        // KeyCode, Shift
    com::Event<int16_t, int16_t> KeyUp;          // KeyCode, Shift
    com::Event<int16_t> KeyPress;                // KeyAscii
    com::Event<int16_t, int16_t, float, float> MouseDown;  // Button, Shift, X, Y
    com::Event<int16_t, int16_t, float, float> MouseMove;
    com::Event<int16_t, int16_t, float, float> MouseUp;
    com::Event<> Timer;

    // Design-time creation of control-array members: the new member copies
    // this control's properties (lists excepted), starts hidden and takes
    // the next tab position.
    virtual void CopyDesignFrom(const Control& tmpl);

protected:
    // The procedure of the control's window (nullptr: the default one).
    virtual std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> ControlProc() { return nullptr; }
    // Adds a property of a user control (or overrides a default).
    void Define(std::string_view name, com::Variant value);
    // Side effects of a property write (geometry, captions, timers, ...).
    virtual void Changed(const std::string& key, const com::Variant& old);
    void Store(std::string_view name, com::Variant value);
    const com::Variant* FindProp(std::string_view name) const;
    void AutoSizeLabel();
    void DestroyWindowIfAny();
    void UpdateTimer();

    friend class Form;

    struct Less {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    ControlKind kind_;
    std::string name_;
    int16_t index_ = -1;
    bool designTime_ = true;
    Form* form_;
    Control* container_ = nullptr;
    std::map<std::string, com::Variant, Less> props_;
    std::shared_ptr<StdFont> font_;
    struct Entry {
        std::string text;
        int32_t data = 0;
        bool selected = false;
    };
    std::vector<Entry> list_;
    int32_t newIndex_ = -1;
    HWND hwnd_ = 0;
    UINT timerId_ = 0;
    std::string userTypeName_;
    bool caretAtStart_ = false;
    bool afterDblClick_ = false;
    bool droppedDown_ = false;
    std::shared_ptr<const char> life_ = std::make_shared<const char>('\0');
};

}  // namespace vb
