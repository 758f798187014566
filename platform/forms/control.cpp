/*
 * Holds a form's controls as tables of named properties whose default values also fix their types.
 * Set converts and checks a value, writes it and passes it to Changed, which brings windows,
 * timers and related properties into line and raises events. Store writes directly and tells just
 * the form observer, so Changed can adjust related properties without starting itself again. The
 * User methods imitate clicks, typing, the mouse and list keys on top of Set and the events.
 * Windows are created on demand by hWnd, which loads the form first.
 */
#include "platform/forms/control.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/win32/message.h"
#include "platform/win32/timer.h"
#include "platform/win32/window.h"

namespace vb {

namespace {

using com::Variant;

// System colours as the run-time stores them.
constexpr int32_t kButtonFace = static_cast<int32_t>(0x8000000Fu);
// The high bit marks the low byte as an index into the system colours, which makes these Longs
// negative.
constexpr int32_t kButtonText = static_cast<int32_t>(0x80000012u);
constexpr int32_t kWindowBack = static_cast<int32_t>(0x80000005u);
constexpr int32_t kWindowText = static_cast<int32_t>(0x80000008u);

// Gives texts for the property and control errors, and leaves other numbers to the common
// descriptions.
std::string Description(int32_t number) {
    switch (number) {
    case errInvalidPropertyValue: return "Invalid property value";
    case errInvalidPropertyArrayIndex: return "Invalid property array index";
    case errPropertyReadOnly: return "Property is read-only";
    case errObjectNotAnArray: return "Object not an array";
    case errObjectAlreadyLoaded: return "Object already loaded";
    case errCantUnloadDesignControl: return "Can't unload controls created at design time";
    default: return com::DefaultDescription(number);
    }
}

[[noreturn]] void Fail(int32_t number) { com::Raise(number, "", Description(number)); }

// Kinds listed here get a font object and the Font, ForeColor and BackColor properties in the
// constructor. Font, FontObject and SetFont raise for a control without a font object.
bool HasFont(ControlKind k) {
    switch (k) {
    case ControlKind::Form:
    case ControlKind::Label:
    case ControlKind::TextBox:
    case ControlKind::CommandButton:
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::Frame:
    case ControlKind::PictureBox:
        return true;
    default:
        return false;
    }
}

// Decides which kinds get TabStop and CausesValidation, and which ones SetFocus accepts.
bool Focusable(ControlKind k) {
    switch (k) {
    case ControlKind::TextBox:
    case ControlKind::CommandButton:
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::PictureBox:
    case ControlKind::UserControl:
    case ControlKind::ListView:
        return true;
    default:
        return false;
    }
}

// Kinds outside this set, such as Label and Image, have no window of their own, and hWnd answers 0
// for them.
bool Windowed(ControlKind k) {
    return Focusable(k) || k == ControlKind::Frame || k == ControlKind::Form || k == ControlKind::UpDown;
}

bool IsList(ControlKind k) { return k == ControlKind::ComboBox || k == ControlKind::ListBox; }

const char* KindName(ControlKind k) {
    switch (k) {
    case ControlKind::Form: return "Form";
    case ControlKind::Label: return "Label";
    case ControlKind::TextBox: return "TextBox";
    case ControlKind::CommandButton: return "CommandButton";
    case ControlKind::CheckBox: return "CheckBox";
    case ControlKind::OptionButton: return "OptionButton";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::Frame: return "Frame";
    case ControlKind::PictureBox: return "PictureBox";
    case ControlKind::Timer: return "Timer";
    case ControlKind::Menu: return "Menu";
    case ControlKind::Image: return "Image";
    case ControlKind::Line: return "Line";
    case ControlKind::Shape: return "Shape";
    case ControlKind::UserControl: return "UserControl";
    case ControlKind::ListView: return "ListView";
    case ControlKind::UpDown: return "UpDown";
    }
    return "";
}

}  // namespace

// Pixels of a twips value, rounded to the nearest pixel.
int32_t ToPixels(int32_t twips) {
    // Rounding is done by floor so that it stays regular below zero. With 15 twips to a pixel, 7
    // gives 0, 8 gives 1 and -8 gives -1.
    return static_cast<int32_t>(std::floor((static_cast<double>(twips) + 7.0) / kTwipsPerPixel));
}

// ---- font metrics ------------------------------------------------------------

FontMetrics MetricsOf(const StdFont& font) {
    struct Row {
        const char* name;
        double size;
        int avg;
        int line;
    };
    // Average character width and line height in pixels at 96 dots per inch.
    static const Row kTable[] = {
        {"MS Sans Serif", 8, 5, 13},  {"MS Sans Serif", 10, 7, 16}, {"MS Shell Dlg", 8, 5, 13},
        {"MS Shell Dlg 2", 8, 5, 13}, {"Tahoma", 8, 5, 13},         {"Segoe UI", 9, 7, 15},
        {"Arial", 8, 5, 14},          {"Arial", 9, 5, 15},          {"Arial", 10, 6, 16},
        {"Arial", 12, 7, 18},         {"Arial Black", 3, 2, 6},     {"Wingdings", 8, 7, 13},
    };
    FontMetrics m;
    bool found = false;
    for (const auto& r : kTable) {
        // The tolerance lets the usual 8.25 point size use the row for 8, since 0.25 is below
        // 0.26. Names match without regard to case.
        if (std::fabs(r.size - font.Size) < 0.26 && ::strcasecmp(r.name, font.Name.c_str()) == 0) {
            m.avgCharWidth = r.avg;
            m.lineHeight = r.line;
            found = true;
            break;
        }
    }
    if (!found) {  // proportional to the size in pixels
        // At 12 points this gives 16 pixels, hence a width of 7 (from 7.2) and a line of 19 (from
        // 19.2). The clamp keeps zero, negative or huge sizes from giving useless metrics.
        double px = std::clamp(font.Size, 1.0, 2048.0) * 96.0 / 72.0;
        m.avgCharWidth = std::max(1, static_cast<int>(std::lround(px * 0.45)));
        m.lineHeight = std::max(1, static_cast<int>(std::lround(px * 1.2)));
    }
    if (font.Bold) m.avgCharWidth += 1;
    return m;
}

namespace {

// Drops the access key marks as a caption shows them: "&Save && Exit" becomes "Save & Exit". A
// lone mark at the end disappears.
std::string StripMnemonic(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

}  // namespace

// An estimate from the byte count and the average character width, not a measurement. The product
// is taken in 64 bits and capped so that a very long line cannot overflow.
int32_t TextWidthTwips(const std::string& line, const StdFont& font) {
    int64_t px = static_cast<int64_t>(line.size()) * MetricsOf(font).avgCharWidth;
    return static_cast<int32_t>(std::min<int64_t>(px * kTwipsPerPixel, INT32_MAX));
}

// Splits the text into paragraphs at CR, LF or CR LF and, when wrapping, fills lines word by word.
// The result has at least one line even for an empty text, which gives an empty label the height
// of one line.
std::vector<std::string> LayoutText(const std::string& text, const StdFont& font, int32_t widthTwips,
                                    bool wrap, bool mnemonic) {
    const std::string shown = mnemonic ? StripMnemonic(text) : text;
    std::vector<std::string> paragraphs;
    std::string cur;
    for (size_t i = 0; i < shown.size(); ++i) {
        char c = shown[i];
        if (c == '\r' || c == '\n') {
            paragraphs.push_back(cur);
            cur.clear();
            // The LF of a CR LF pair is skipped, otherwise it would add an empty paragraph.
            if (c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // The last paragraph has no break after it and is added even when empty, so "a" followed by a
    // break gives two lines.
    paragraphs.push_back(cur);
    if (!wrap) return paragraphs;

    const int avg = MetricsOf(font).avgCharWidth;
    // With 15 twips to a pixel, 1215 twips are 81 pixels, or 16 characters of 5 pixels. The
    // minimum of 1 keeps the breaking of long words below from looping without progress.
    const size_t perLine = static_cast<size_t>(std::max(1, (std::max(0, widthTwips) / kTwipsPerPixel) / avg));
    std::vector<std::string> lines;
    for (const auto& para : paragraphs) {
        std::string line;
        size_t pos = 0;
        bool any = false;
        // The test includes the end position, so an empty paragraph or a trailing space still
        // yields an empty last word.
        while (pos <= para.size()) {
            size_t sp = para.find(' ', pos);
            std::string word = para.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
            std::string candidate = line.empty() ? word : line + " " + word;
            if (candidate.size() <= perLine) {
                line = candidate;
            } else {
                if (!line.empty()) {
                    lines.push_back(line);
                    any = true;
                }
                line = word;
                // With 4 characters to a line, "abcdefghij" gives "abcd" and "efgh", and "ij"
                // stays open for the next word.
                while (line.size() > perLine) {  // a word longer than a line is broken
                    lines.push_back(line.substr(0, perLine));
                    any = true;
                    line.erase(0, perLine);
                }
            }
            if (sp == std::string::npos) break;
            pos = sp + 1;
        }
        // An empty paragraph keeps its one line, but no blank line is added after text already
        // written: "abcd " at 4 to a line gives just "abcd".
        if (!line.empty() || !any) lines.push_back(line);
    }
    return lines;
}

// ---- Control ---------------------------------------------------------------

bool Control::Less::operator()(std::string_view a, std::string_view b) const {
    // Names that differ only in case compare as equal, so a property is found in whatever case it
    // is asked for. When one name begins the other, the shorter sorts first.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast matters because tolower is undefined for negative char values.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

// The names stored here are the properties the control has: Get and Set refuse a name missing from
// the table. The type of each default counts as much as its value, because Set converts later
// values to it, so int16_t and int32_t must not be swapped carelessly.
Control::Control(ControlKind kind, std::string name, Form* form)
    : kind_(kind), name_(std::move(name)), form_(form) {
    const bool geometry = kind != ControlKind::Line && kind != ControlKind::Menu;
    const bool visual = kind != ControlKind::Timer;
    Store("Tag", "");
    if (geometry) {
        Store("Left", int32_t{0});
        Store("Top", int32_t{0});
        if (kind != ControlKind::Timer) {
            Store("Width", int32_t{1215});
            Store("Height", int32_t{375});
        }
    }
    // A form starts hidden, and other visual kinds start visible.
    if (visual) Store("Visible", kind != ControlKind::Form ? true : false);
    if (kind != ControlKind::Line && kind != ControlKind::Shape) Store("Enabled", true);
    if (geometry && visual && kind != ControlKind::Shape && kind != ControlKind::Form) {
        Store("ToolTipText", "");
        Store("MousePointer", int16_t{0});
    }
    if (Focusable(kind)) {
        Store("TabStop", true);
        Store("CausesValidation", true);
    }
    if (Focusable(kind) || kind == ControlKind::Label || kind == ControlKind::Frame) Store("TabIndex", int16_t{0});
    if (HasFont(kind)) {
        font_ = std::make_shared<StdFont>();
        // An Empty placeholder that makes the name known, as with ScaleWidth, ListCount, NewIndex
        // and the Text of a list box. Get works out the real value.
        Store("Font", Variant());
        bool textColours = kind == ControlKind::TextBox || IsList(kind);
        Store("ForeColor", textColours ? kWindowText : kButtonText);
        Store("BackColor", textColours ? kWindowBack : kButtonFace);
    }
    switch (kind) {
    case ControlKind::Form:
        Store("Caption", name_);
        // Replaces the general 1215 by 375 stored above, since a form passes through that branch
        // too.
        Store("Width", int32_t{4800});
        Store("Height", int32_t{3600});
        Store("ScaleWidth", Variant());
        Store("ScaleHeight", Variant());
        Store("BorderStyle", int16_t{2});
        Store("KeyPreview", false);
        Store("MousePointer", int16_t{0});
        Store("ControlBox", true);
        Store("MinButton", true);
        Store("MaxButton", true);
        Store("ShowInTaskbar", true);
        Store("StartUpPosition", int16_t{3});
        Store("WindowState", int16_t{0});
        Store("Icon", Variant::Nothing());
        Store("AutoRedraw", false);
        break;
    case ControlKind::Label:
        Store("Caption", name_);
        Store("AutoSize", false);
        Store("WordWrap", false);
        Store("Alignment", int16_t{0});
        Store("UseMnemonic", true);
        Store("BackStyle", int16_t{1});
        Store("BorderStyle", int16_t{0});
        break;
    case ControlKind::TextBox:
        Store("Text", name_);
        Store("MaxLength", int32_t{0});
        Store("PasswordChar", "");
        Store("MultiLine", false);
        Store("ScrollBars", int16_t{0});
        Store("Locked", false);
        Store("Alignment", int16_t{0});
        Store("BorderStyle", int16_t{1});
        // The caret starts behind the default text, which is the control's name.
        Store("SelStart", static_cast<int32_t>(name_.size()));
        Store("SelLength", int32_t{0});
        break;
    case ControlKind::CommandButton:
        Store("Caption", name_);
        Store("Default", false);
        Store("Cancel", false);
        Store("Value", false);
        Store("Style", int16_t{0});
        break;
    case ControlKind::CheckBox:
        Store("Caption", name_);
        Store("Value", int16_t{0});
        Store("Alignment", int16_t{0});
        Store("Style", int16_t{0});
        break;
    case ControlKind::OptionButton:
        Store("Caption", name_);
        Store("Value", false);
        Store("Alignment", int16_t{0});
        Store("Style", int16_t{0});
        break;
    case ControlKind::ComboBox:
        Store("Text", name_);
        Store("Style", int16_t{0});
        Store("Sorted", false);
        Store("ListIndex", int32_t{-1});
        Store("ListCount", Variant());
        Store("NewIndex", Variant());
        Store("Locked", false);
        break;
    case ControlKind::ListBox:
        Store("Text", Variant());
        Store("Style", int16_t{0});
        Store("Sorted", false);
        Store("ListIndex", int32_t{-1});
        Store("ListCount", Variant());
        Store("NewIndex", Variant());
        Store("MultiSelect", int16_t{0});
        Store("Columns", int16_t{0});
        break;
    case ControlKind::Frame:
        Store("Caption", name_);
        Store("BorderStyle", int16_t{1});
        break;
    case ControlKind::PictureBox:
        Store("BorderStyle", int16_t{1});
        Store("AutoRedraw", false);
        Store("AutoSize", false);
        Store("Align", int16_t{0});
        Store("ScaleWidth", Variant());
        Store("ScaleHeight", Variant());
        Store("Picture", Variant::Nothing());
        break;
    case ControlKind::Timer:
        Store("Interval", int32_t{0});
        break;
    case ControlKind::Menu:
        Store("Caption", name_);
        Store("Checked", false);
        Store("Visible", true);
        break;
    case ControlKind::Image:
        Store("Stretch", false);
        Store("BorderStyle", int16_t{0});
        Store("Picture", Variant::Nothing());
        break;
    case ControlKind::Line:
        Store("X1", int32_t{0});
        Store("Y1", int32_t{0});
        Store("X2", int32_t{0});
        Store("Y2", int32_t{0});
        Store("BorderColor", kWindowText);
        Store("BorderWidth", int16_t{1});
        Store("BorderStyle", int16_t{1});
        Store("Visible", true);
        break;
    case ControlKind::Shape:
        Store("Shape", int16_t{0});
        Store("FillColor", int32_t{0});
        Store("FillStyle", int16_t{1});
        Store("BorderColor", kWindowText);
        Store("BorderWidth", int16_t{1});
        Store("BorderStyle", int16_t{1});
        Store("BackStyle", int16_t{0});
        Store("BackColor", kWindowBack);
        break;
    // These kinds have no further defaults here. Define can add names to their table.
    case ControlKind::UserControl:
    case ControlKind::ListView:
    case ControlKind::UpDown:
        break;
    }
}

Control::~Control() {
    // The timer belongs to the form's window, so it is stopped only while the form is loaded and
    // that window exists.
    if (timerId_ && form_ && form_->loaded_ && form_->hwnd_) KillTimer(form_->hwnd_, timerId_);
    DestroyWindowIfAny();
}

void Control::DestroyWindowIfAny() {
    // A form's window is left alone here. IsWindow covers a child window that has already gone
    // together with its parent.
    if (hwnd_ && kind_ != ControlKind::Form && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    if (kind_ != ControlKind::Form) hwnd_ = 0;
}

std::string Control::TypeName() const {
    if (kind_ == ControlKind::UserControl && !userTypeName_.empty()) return userTypeName_;
    return KindName(kind_);
}

// The container decides which option buttons form one group and which window hWnd uses as parent
// when it creates one.
void Control::SetContainer(Control* container) {
    NotifyFormChanged(form_);
    if (container == this) Fail(errInvalidPropertyValue);
    container_ = container;
}

namespace {
// One observer per thread: changes made on another thread are not reported to it.
thread_local FormObserver* t_observer = nullptr;
}  // namespace

void SetFormObserver(FormObserver* observer) { t_observer = observer; }

FormObserver* CurrentFormObserver() { return t_observer; }

// Store and Set call this before they write, so an observer that reads the property during the
// call still finds the old value.
void NotifyFormChanged(Form* form) {
    if (t_observer && form) t_observer->FormChanged(*form);
}

// The raw write: no conversion, no range check and no call to Changed. It adds a name that is
// missing, which is how the constructor and Define build the table. Callers must pass the right
// type themselves.
void Control::Store(std::string_view name, Variant value) {
    NotifyFormChanged(form_);
    auto it = props_.find(name);
    if (it == props_.end())
        props_.emplace(std::string(name), std::move(value));
    else
        it->second = std::move(value);
}

const Variant* Control::FindProp(std::string_view name) const {
    auto it = props_.find(name);
    return it == props_.end() ? nullptr : &it->second;
}

void Control::Define(std::string_view name, Variant value) { Store(name, std::move(value)); }

bool Control::HasProperty(std::string_view name) const { return FindProp(name) != nullptr; }

// A negative index marks a control that is not part of a control array.
int16_t Control::Index() const {
    if (index_ < 0) Fail(errObjectNotAnArray);
    return index_;
}

// Looks the name up first, so an unknown property raises before anything is computed. Derived
// properties are worked out from the font, the list or the outer size, and the rest come from the
// table.
Variant Control::Get(std::string_view name) const {
    auto it = props_.find(name);
    if (it == props_.end()) com::Raise(com::errNotSupported);
    const Variant* v = &it->second;
    const std::string& key = it->first;
    auto is = [&](const char* n) { return ::strcasecmp(key.c_str(), n) == 0; };
    if (is("Font")) return Variant(font_);
    if (is("ListCount")) return static_cast<int32_t>(list_.size());
    if (is("NewIndex")) return newIndex_;
    if (is("ScaleWidth") || is("ScaleHeight")) {
        const bool w = is("ScaleWidth");
        int32_t outer = w ? Width() : Height();
        int32_t border = 0;
        if (kind_ == ControlKind::Form) {
            auto* f = static_cast<const Form*>(this);
            border = w ? f->BorderWidthTwips() : f->BorderHeightTwips();
        } else if (Get("BorderStyle").ToLong() == 1) {
            // The border takes four pixels in total off the outer size. The result below is held
            // at 0 for a control smaller than its border.
            border = 4 * kTwipsPerPixel;
        }
        return std::max<int32_t>(0, outer - border);
    }
    if (kind_ == ControlKind::ListBox && is("Text")) {
        // A list box has no text of its own: it answers with the current entry, or an empty text
        // when nothing is chosen.
        int32_t i = FindProp("ListIndex")->ToLong();
        return i >= 0 && i < static_cast<int32_t>(list_.size()) ? list_[static_cast<size_t>(i)].text : "";
    }
    return *v;
}

// The value is converted and checked before the table is written, so a refused value leaves the
// old one in place. Changed runs last and sees the new value, with the previous one passed beside
// it.
void Control::Set(std::string_view name, const Variant& value) {
    auto it = props_.find(name);
    if (it == props_.end()) com::Raise(com::errNotSupported);
    NotifyFormChanged(form_);
    const std::string key = it->first;
    auto is = [&](const char* n) { return ::strcasecmp(key.c_str(), n) == 0; };
    if (is("ListCount") || is("NewIndex") || is("ScaleWidth") || is("ScaleHeight") ||
        (kind_ == ControlKind::UpDown && is("Version")) ||
        (kind_ == ControlKind::ListBox && is("Text")))
        Fail(errPropertyReadOnly);
    if (is("Font")) {
        // A value that is no object raises a type mismatch in ToObject. Nothing, or an object
        // other than a font, is an invalid property value.
        auto f = std::dynamic_pointer_cast<StdFont>(value.ToObject());
        if (!f) Fail(errInvalidPropertyValue);
        SetFont(f);
        return;
    }
    // Keep the stored kind of the design default (a Long stays a Long, ...).
    Variant v = value;
    const Variant& old = it->second;
    // A text "120" written to Left is stored as the Long 120, while 70000 for an Integer property
    // such as Alignment overflows. Properties whose default is Empty or an object take the value
    // unchanged.
    switch (old.VarType()) {
    case com::vbInteger: v = value.ToInteger(); break;
    case com::vbLong: v = value.ToLong(); break;
    case com::vbDouble: v = value.ToDouble(); break;
    case com::vbBoolean: v = value.ToBool(); break;
    case com::vbString: v = value.ToString(); break;
    default: break;
    }
    if (kind_ == ControlKind::CheckBox && is("Value")) {
        int16_t n = v.ToInteger();
        if (n < 0 || n > 2) Fail(errInvalidPropertyValue);
    }
    if (IsList(kind_) && is("ListIndex")) {
        int32_t n = v.ToLong();
        // -1 means no entry is chosen, so it is valid even for an empty list.
        if (n < -1 || n >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyValue);
    }
    if (kind_ == ControlKind::ComboBox && is("Text") && FindProp("Style")->ToLong() == vbComboDropdownList) {
        // A drop-down list shows only its entries.
        std::string t = v.ToString();
        for (size_t i = 0; i < list_.size(); ++i) {
            if (vb::SameText(list_[i].text, t)) {
                // Choosing the entry through ListIndex also updates Text and raises Click if the
                // index changes.
                Set("ListIndex", static_cast<int32_t>(i));
                return;
            }
        }
        // A text that is no entry is refused, while an empty one clears the choice.
        if (!t.empty()) Fail(errPropertyReadOnly);
        Set("ListIndex", int32_t{-1});
        return;
    }
    if ((is("Width") || is("Height")) && v.ToLong() < 0 && kind_ != ControlKind::Form)
        Fail(errInvalidPropertyValue);
    // old refers to the table entry itself, so its value has to be copied before the next line
    // overwrites it.
    Variant previous = old;
    it->second = v;
    Changed(key, previous);
}

// Applies the consequences of a write that Set has already made. Related properties are adjusted
// with Store, which avoids recursion and extra events, and they are settled before an event is
// raised so that handlers see a consistent state.
void Control::Changed(const std::string& key, const Variant& old) {
    auto is = [&](const char* n) { return ::strcasecmp(key.c_str(), n) == 0; };
    // A copy, because a Store below may overwrite this same entry, as it does for a button's
    // Value.
    const Variant now = *FindProp(key);
    const bool same = now == old;

    if (is("Left") || is("Top") || is("Width") || is("Height") || is("Visible") || is("Enabled") ||
        is("Caption")) {
        // Nothing happens before the window exists, because hWnd reads the current values when it
        // creates it.
        if (hwnd_ && kind_ != ControlKind::Form) {
            if (is("Visible")) ShowWindow(hwnd_, now.ToBool() ? SW_SHOW : SW_HIDE);
            if (is("Caption")) SetWindowTextA(hwnd_, now.ToString().c_str());
            if (is("Left") || is("Top") || is("Width") || is("Height"))
                SetWindowPos(hwnd_, 0, ToPixels(Left()), ToPixels(Top()), ToPixels(Width()),
                             ToPixels(Height()), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // These properties affect the size of the text. The new size is written with Store, so setting
    // it does not lead back here.
    if (kind_ == ControlKind::Label &&
        (is("Caption") || is("AutoSize") || is("WordWrap") || is("Width") || is("UseMnemonic")))
        AutoSizeLabel();
    if (kind_ == ControlKind::Timer && (is("Enabled") || is("Interval"))) UpdateTimer();

    if (kind_ == ControlKind::CommandButton) {
        if (is("Value") && now.ToBool()) {
            // Writing True to a button's Value is a click. The value goes back to False first, so
            // the handler never finds it pressed.
            Store("Value", false);
            Click.Raise();
            return;
        }
        // At most one button on a form can be the Default and one the Cancel button, so setting
        // either takes the same property from the others.
        if ((is("Default") || is("Cancel")) && now.ToBool() && form_) {
            for (Control* c : form_->Controls())
                if (c != this && c->kind_ == ControlKind::CommandButton) c->Store(key, false);
        }
    }
    if (kind_ == ControlKind::CheckBox && is("Value") && !same) Click.Raise();
    if (kind_ == ControlKind::OptionButton && is("Value") && now.ToBool()) {
        // Option buttons in the same container exclude one another. The others are cleared without
        // a Click of their own and before this one raises its event.
        if (form_) {
            for (Control* c : form_->Controls())
                if (c != this && c->kind_ == ControlKind::OptionButton && c->container_ == container_)
                    c->Store("Value", false);
        }
        if (!same) Click.Raise();
    }
    if (IsList(kind_) && is("ListIndex") && !same) {
        int32_t i = now.ToLong();
        // The text follows the chosen entry, and index -1 empties it. Being stored directly it
        // raises no Change, so the user's choice is reported by Click alone.
        if (kind_ == ControlKind::ComboBox)
            Store("Text", i >= 0 ? list_[static_cast<size_t>(i)].text : std::string());
        if (kind_ == ControlKind::ListBox && FindProp("Style")->ToLong() == vbListBoxStandard) {
            // In the standard style the selection marks are reset to match the list index, leaving
            // at most one entry marked.
            for (size_t k = 0; k < list_.size(); ++k) list_[k].selected = static_cast<int32_t>(k) == i;
        }
        Click.Raise();
        return;
    }
    if (kind_ == ControlKind::ComboBox && is("Text") && !same) {
        // A written text picks the entry that equals it exactly, the last one if several do, or -1
        // if none does. The index is stored without a Click, and Change is raised instead.
        int32_t match = -1;
        for (size_t i = 0; i < list_.size(); ++i)
            if (list_[i].text == now.ToString()) match = static_cast<int32_t>(i);
        Store("ListIndex", match);
        Change.Raise();
        return;
    }
    if (kind_ == ControlKind::TextBox && is("Text")) {
        // Text written whole leaves the caret at its end.
        const auto n = static_cast<int32_t>(now.ToString().size());
        // The caret moves even when the text is unchanged, while Change needs a real difference.
        Store("SelStart", n);
        Store("SelLength", int32_t{0});
        caretAtStart_ = false;
        if (!same) Change.Raise();
        return;
    }
    // Keeps the selection inside the text: with 5 characters, a start of 4 and a length of 3 leave
    // a length of 1. The caret returns to the end of the selection.
    if (kind_ == ControlKind::TextBox && (is("SelStart") || is("SelLength"))) {
        const auto n = static_cast<int32_t>(FindProp("Text")->ToString().size());
        const int32_t s = std::clamp(FindProp("SelStart")->ToLong(), int32_t{0}, n);
        Store("SelStart", s);
        Store("SelLength", std::clamp(FindProp("SelLength")->ToLong(), int32_t{0}, n - s));
        caretAtStart_ = false;
    }
}

// Fits a label to its caption: the height follows the number of lines and, without wrapping, the
// width follows the longest line. With wrapping the width is an input and stays as set.
void Control::AutoSizeLabel() {
    if (!FindProp("AutoSize")->ToBool() || !font_) return;
    const bool wrap = FindProp("WordWrap")->ToBool();
    auto lines = LayoutText(FindProp("Caption")->ToString(), *font_, Width(), wrap, FindProp("UseMnemonic")->ToBool());
    const int32_t lineTwips = MetricsOf(*font_).lineHeight * kTwipsPerPixel;
    Store("Height", static_cast<int32_t>(std::min<size_t>(lines.size() * static_cast<size_t>(lineTwips), INT32_MAX)));
    if (!wrap) {
        int32_t w = 0;
        for (const auto& l : lines) w = std::max(w, TextWidthTwips(l, *font_));
        Store("Width", w);
    }
}

void Control::UpdateTimer() {
    // A timer needs the window of a loaded form. Until then the properties are just stored.
    if (!form_ || !form_->loaded_ || !form_->hwnd_) return;
    const bool run = FindProp("Enabled")->ToBool() && FindProp("Interval")->ToLong() > 0;
    if (run) {
        // The identifier is taken from the form once and kept after a stop. SetTimer with the same
        // window and identifier replaces the running timer, so a new interval does not start a
        // second one.
        if (!timerId_) timerId_ = form_->nextTimerId_++;
        SetTimer(form_->hwnd_, timerId_, static_cast<UINT>(FindProp("Interval")->ToLong()), nullptr);
    } else if (timerId_) {
        KillTimer(form_->hwnd_, timerId_);
    }
}

// A negative width or height means that size stays as it is.
void Control::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
    SetLeft(left);
    SetTop(top);
    if (width >= 0) SetWidth(width);
    if (height >= 0) SetHeight(height);
}

std::string Control::Text() const { return Get("Text").ToString(); }

StdFont& Control::Font() const {
    if (!font_) com::Raise(com::errNotSupported);
    return *font_;
}

std::shared_ptr<StdFont> Control::FontObject() const {
    if (!font_) com::Raise(com::errNotSupported);
    return font_;
}

void Control::SetFont(std::shared_ptr<StdFont> font) {
    NotifyFormChanged(form_);
    if (!font_) com::Raise(com::errNotSupported);
    if (!font) Fail(errInvalidPropertyValue);
    // The font object is shared with the caller, not copied, so one font given to two controls
    // serves both.
    font_ = std::move(font);
    FontChanged();
}

void Control::FontChanged() {
    NotifyFormChanged(form_);
    // An autosizing label must be measured again, because its line height and character width come
    // from the font.
    if (kind_ == ControlKind::Label) AutoSizeLabel();
}

// ---- lists -----------------------------------------------------------------

void Control::AddItem(const std::string& item, int32_t index) {
    NotifyFormChanged(form_);
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    if (index < -1 || index > static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    size_t at = index < 0 ? list_.size() : static_cast<size_t>(index);
    // Sorting applies when no position is given, and an explicit index wins over it. The new entry
    // goes after those that are equal without regard to case.
    if (index < 0 && FindProp("Sorted")->ToBool()) {
        at = 0;
        while (at < list_.size() && ::strcasecmp(list_[at].text.c_str(), item.c_str()) <= 0) ++at;
    }
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), Entry{item, 0, false});
    newIndex_ = static_cast<int32_t>(at);
    int32_t li = FindProp("ListIndex")->ToLong();
    // Keeps the same entry chosen: with index 2 chosen, an insertion at 1 makes it 3. Store is
    // used because the choice has not changed and no Click is due.
    if (li >= static_cast<int32_t>(at)) Store("ListIndex", li + 1);
}

void Control::RemoveItem(int32_t index) {
    NotifyFormChanged(form_);
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    list_.erase(list_.begin() + index);
    int32_t li = FindProp("ListIndex")->ToLong();
    // Removing the chosen entry clears the choice without a Click. A drop-down list also loses its
    // text, since it can show nothing but entries, while other combo boxes keep what they show.
    if (li == index) {
        Store("ListIndex", int32_t{-1});
        if (kind_ == ControlKind::ComboBox && FindProp("Style")->ToLong() == vbComboDropdownList) Store("Text", "");
    } else if (li > index) {
        // The chosen entry moved up by one place, so its index follows it.
        Store("ListIndex", li - 1);
    }
    newIndex_ = -1;
}

// The index is reset with Store, so emptying the list raises neither Click nor Change.
void Control::Clear() {
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    list_.clear();
    newIndex_ = -1;
    Store("ListIndex", int32_t{-1});
    if (kind_ == ControlKind::ComboBox) Store("Text", "");
}

int32_t Control::ListCount() const { return Get("ListCount").ToLong(); }

int32_t Control::NewIndex() const { return Get("NewIndex").ToLong(); }

std::string Control::List(int32_t index) const {
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    // Reading outside the list gives an empty text, while SetList, ItemData and Selected raise for
    // the same index.
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) return "";
    return list_[static_cast<size_t>(index)].text;
}

void Control::SetList(int32_t index, const std::string& item) {
    NotifyFormChanged(form_);
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    list_[static_cast<size_t>(index)].text = item;
}

int32_t Control::ItemData(int32_t index) const {
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    return list_[static_cast<size_t>(index)].data;
}

void Control::SetItemData(int32_t index, int32_t data) {
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    list_[static_cast<size_t>(index)].data = data;
}

bool Control::Selected(int32_t index) const {
    if (kind_ != ControlKind::ListBox) com::Raise(com::errNotSupported);
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    return list_[static_cast<size_t>(index)].selected;
}

void Control::SetSelected(int32_t index, bool selected) {
    NotifyFormChanged(form_);
    if (kind_ != ControlKind::ListBox) com::Raise(com::errNotSupported);
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) Fail(errInvalidPropertyArrayIndex);
    // With a single selection the mark and the list index are the same thing, so the change goes
    // through ListIndex and can raise Click. Clearing an entry that is not the chosen one does
    // nothing.
    if (FindProp("Style")->ToLong() == vbListBoxStandard && FindProp("MultiSelect")->ToLong() == 0) {
        // One selection: it is the list index.
        int32_t li = FindProp("ListIndex")->ToLong();
        if (selected)
            Set("ListIndex", index);
        else if (li == index)
            Set("ListIndex", int32_t{-1});
        return;
    }
    // With several selections or check boxes the marks are independent of the list index, and
    // changing one raises no event here.
    list_[static_cast<size_t>(index)].selected = selected;
}

// ---- windows, focus and the user ------------------------------------------

HWND Control::hWnd() {
    // Kinds without a window and controls without a form answer 0. Otherwise the window is created
    // on the first request and reused until it is destroyed.
    if (!Windowed(kind_) || !form_) return 0;
    // The form has to be loaded first, because its window is the parent of last resort below.
    if (!form_->loaded_) form_->Load();
    if (hwnd_ && IsWindow(hwnd_)) return hwnd_;
    HWND parent = container_ ? container_->hWnd() : form_->hWnd();
    // A container without a window of its own answers 0, and the form's window then takes its
    // place.
    if (!parent) parent = form_->hWnd();
    // A text box becomes "ThunderRT6TextBox", for example, while a user control uses its type name
    // as it stands.
    std::string cls = kind_ == ControlKind::UserControl ? TypeName() : "ThunderRT6" + TypeName();
    const Variant* cap = FindProp("Caption");
    std::string text = cap ? cap->ToString() : std::string();
    DWORD style = WS_CHILD | (Visible() ? WS_VISIBLE : 0) | (Enabled() ? 0 : WS_DISABLED);
    hwnd_ = bx::CreateWindowWithProc(0, cls.c_str(), text.c_str(), style, ToPixels(Left()), ToPixels(Top()),
                                     ToPixels(Width()), ToPixels(Height()), parent, ControlProc());
    return hwnd_;
}

void Control::SetFocus() {
    // Focus is refused with error 5 while the form is not loaded or shown, for kinds that cannot
    // take it, and for hidden or disabled controls.
    if (!form_ || !form_->loaded_ || !form_->Visible() || !Focusable(kind_) || !Visible() || !Enabled())
        com::Raise(com::errInvalidProcedureCall);
    form_->FocusMoved(this);
}

void Control::UserClick() {
    // Kinds without an Enabled property, such as Line and Shape, ignore clicks altogether.
    if (!FindProp("Enabled") || !Enabled()) return;
    if (const Variant* v = FindProp("Visible"); v && !v->ToBool()) return;
    switch (kind_) {
    case ControlKind::CheckBox:
        // A checked box becomes unchecked, and both other states become checked. The Click comes
        // from Changed, so it is not raised again here.
        Set("Value", int16_t{Get("Value").ToInteger() == vbChecked ? vbUnchecked : vbChecked});
        break;
    case ControlKind::OptionButton:
        // Clicking the option that is already chosen changes nothing and raises no Click.
        if (!Get("Value").ToBool()) Set("Value", true);
        break;
    default:
        Click.Raise();
        break;
    }
}

void Control::UserType(const std::string& text) {
    if (form_ && form_->loaded_ && form_->Visible() && Focusable(kind_) && form_->focus_ != this) {
        // Moving the focus runs handlers that may destroy this control. The weak pointer shows
        // that without touching a member of the object.
        const std::weak_ptr<const void> life = Life();
        SetFocus();
        if (life.expired()) return;  // a handler of the move unloaded this control
    }
    for (char ch : text) {
        // Going through unsigned char keeps the codes of bytes above 127 positive.
        int16_t ka = static_cast<unsigned char>(ch);
        // With KeyPreview the form sees the key before the control. Either handler may replace the
        // code, and setting it to 0 swallows the key, so the box receives what the handlers left.
        if (form_ && form_->Get("KeyPreview").ToBool()) {
            form_->KeyPress.Raise(ka);
            if (ka == 0) continue;
        }
        KeyPress.Raise(ka);
        if (ka == 0) continue;
        TypeIntoBox(ka);
    }
}

// The caret sits at one end of the selection: the start if it was extended backwards, otherwise
// the end. A control without SelStart answers 0.
int32_t Control::Caret() const {
    const Variant* start = FindProp("SelStart");
    if (!start) return 0;
    const auto n = static_cast<int32_t>(FindProp("Text")->ToString().size());
    const int32_t s = std::clamp(start->ToLong(), int32_t{0}, n);
    const int32_t l = std::clamp(FindProp("SelLength")->ToLong(), int32_t{0}, n - s);
    return caretAtStart_ ? s : s + l;
}

void Control::Select(int32_t start, int32_t length, bool caretAtStart) {
    if (kind_ != ControlKind::TextBox) com::Raise(com::errNotSupported);
    const auto n = static_cast<int32_t>(FindProp("Text")->ToString().size());
    start = std::clamp(start, int32_t{0}, n);
    length = std::clamp(length, int32_t{0}, n - start);
    NotifyFormChanged(form_);
    // Stored directly, because Changed would clear caretAtStart_ for a write to SelStart or
    // SelLength.
    Store("SelStart", start);
    Store("SelLength", length);
    // An empty selection has no separate ends, so the flag is kept false for it.
    caretAtStart_ = caretAtStart && length > 0;
}

void Control::TypeIntoBox(int16_t ka) {
    if (kind_ != ControlKind::TextBox && kind_ != ControlKind::ComboBox) return;
    if (kind_ == ControlKind::ComboBox && FindProp("Style")->ToLong() == vbComboDropdownList) return;
    if (const Variant* locked = FindProp("Locked"); locked && locked->ToBool()) return;
    const bool multi = kind_ == ControlKind::TextBox && FindProp("MultiLine")->ToBool();
    const bool lineBreak = ka == '\r' || ka == '\n';
    // Control codes are ignored except Backspace and, in a multi-line box, a line break.
    if (ka != vbKeyBack && ka < 32 && !(lineBreak && multi)) return;
    std::string t = FindProp("Text")->ToString();
    if (kind_ == ControlKind::ComboBox) {
        // A combo box keeps no caret: it edits at the end.
        if (ka == vbKeyBack) {
            if (t.empty()) return;
            t.pop_back();
        } else {
            t += static_cast<char>(ka);
        }
        Set("Text", t);
        return;
    }
    const auto n = static_cast<int32_t>(t.size());
    int32_t s = std::clamp(FindProp("SelStart")->ToLong(), int32_t{0}, n);
    int32_t l = std::clamp(FindProp("SelLength")->ToLong(), int32_t{0}, n - s);
    std::string insert;
    if (ka == vbKeyBack) {
        if (l == 0) {
            if (s == 0) return;
            // A line break goes as one.
            l = (s >= 2 && t.compare(static_cast<size_t>(s - 2), 2, "\r\n") == 0) ? 2 : 1;
            // Backspace without a selection becomes the removal of what stands before the caret:
            // after "ab" and a CR LF the caret is at 4, and the range becomes start 2, length 2.
            s -= l;
        }
    } else {
        insert = lineBreak ? std::string("\r\n") : std::string(1, static_cast<char>(ka));
        const int32_t max = FindProp("MaxLength")->ToLong();
        // The selected text is about to go, so it does not count against the limit. A line break
        // counts as two characters and is refused whole if it does not fit.
        if (max > 0 && n - l + static_cast<int32_t>(insert.size()) > max) return;
    }
    t.replace(static_cast<size_t>(s), static_cast<size_t>(l), insert);
    Set("Text", t);
    // Setting Text has moved the caret to the end, so it is put back behind the inserted
    // characters.
    Select(s + static_cast<int32_t>(insert.size()), 0);
}

// Answers true when the key belongs to the text box, even if it had nothing to do, and false when
// the caller may use it otherwise.
bool Control::UserEditKey(int16_t keyCode, int16_t shift) {
    if (kind_ != ControlKind::TextBox) return false;
    const std::string t = FindProp("Text")->ToString();
    const auto n = static_cast<int32_t>(t.size());
    const int32_t s = std::clamp(FindProp("SelStart")->ToLong(), int32_t{0}, n);
    const int32_t l = std::clamp(FindProp("SelLength")->ToLong(), int32_t{0}, n - s);
    // The anchor is the end of the selection that stays put while Shift moves the caret.
    const int32_t caret = caretAtStart_ ? s : s + l, anchor = caretAtStart_ ? s + l : s;
    const bool ctrl = (shift & vbCtrlMask) != 0, extend = (shift & vbShiftMask) != 0;
    // Recognises a CR LF starting at i, so that the caret and Delete treat the pair as one
    // character. Positions outside the text answer false.
    auto breakAt = [&](int32_t i) { return i >= 0 && i + 1 < n && t[static_cast<size_t>(i)] == '\r' && t[static_cast<size_t>(i) + 1] == '\n'; };
    int32_t to = caret;
    switch (keyCode) {
    case 'A':
        if (!ctrl || (shift & vbAltMask)) return false;
        Select(0, n);
        return true;
    case vbKeyHome:  // the start of the line (Ctrl: of the text)
        // Without Ctrl the search runs back from the caret to just behind the nearest LF, and the
        // first line falls back to 0.
        to = 0;
        if (!ctrl)
            for (int32_t i = caret; i > 0; --i)
                if (t[static_cast<size_t>(i) - 1] == '\n') {
                    to = i;
                    break;
                }
        break;
    case vbKeyEnd:
        // Without Ctrl the caret stops in front of the next CR LF, and on the last line it goes to
        // the end of the text.
        to = n;
        if (!ctrl)
            for (int32_t i = caret; i < n; ++i)
                if (breakAt(i)) {
                    to = i;
                    break;
                }
        break;
    case vbKeyLeft:
        // Without Shift the arrow drops the selection and goes to its left edge instead of moving
        // a character on.
        if (!extend && l > 0) to = s;
        else if (caret > 0) to = breakAt(caret - 2) ? caret - 2 : caret - 1;
        break;
    case vbKeyRight:
        if (!extend && l > 0) to = s + l;
        else if (caret < n) to = breakAt(caret) ? caret + 2 : caret + 1;
        break;
    case vbKeyDelete: {  // the selection, else the character after the caret
        // A locked box still takes the key but leaves its text alone.
        if (const Variant* locked = FindProp("Locked"); locked && locked->ToBool()) return true;
        if (l == 0 && caret >= n) return true;
        std::string after = t;
        const int32_t from = l > 0 ? s : caret;
        const int32_t count = l > 0 ? l : (breakAt(caret) ? 2 : 1);
        after.erase(static_cast<size_t>(from), static_cast<size_t>(count));
        Set("Text", after);
        // Needed after Set, which leaves the caret at the end of the text.
        Select(from, 0);
        return true;
    }
    default: return false;
    }
    // With the anchor at 5 and the caret moved to 2, this selects 3 characters from 2 with the
    // caret at the start, so the next Shift step continues from 2.
    if (extend)
        Select(std::min(anchor, to), std::abs(to - anchor), to < anchor);
    else
        Select(to, 0);
    return true;
}

bool Control::HitTest(float, float) const { return true; }

void Control::UserMouse(Mouse what, int16_t button, int16_t shift, float x, float y) {
    if (const Variant* e = FindProp("Enabled"); e && !e->ToBool()) return;
    switch (what) {
    case Mouse::Down: MouseDown.Raise(button, shift, x, y); break;
    case Mouse::Move: MouseMove.Raise(button, shift, x, y); break;
    case Mouse::DblClick:
        // Remembered until the next release, which then raises MouseUp but no Click.
        afterDblClick_ = true;
        DblClick.Raise();
        break;
    case Mouse::Up: {
        // The release that ends a double-click is no click of its own.
        const bool ending = afterDblClick_;
        // Cleared before the event, so the flag covers a single release even if the handler causes
        // more mouse input.
        afterDblClick_ = false;
        MouseUp.Raise(button, shift, x, y);
        if (ending) break;
        // Releases over other kinds raise no Click here. UserClick serves them.
        const bool surface = kind_ == ControlKind::Label || kind_ == ControlKind::Image ||
                             kind_ == ControlKind::PictureBox || kind_ == ControlKind::Frame ||
                             kind_ == ControlKind::Form;
        // A form is measured by its inner area, so a release over its border is no click.
        const float w = static_cast<float>(kind_ == ControlKind::Form ? ScaleWidth() : Width());
        const float h = static_cast<float>(kind_ == ControlKind::Form ? ScaleHeight() : Height());
        // The click is the release of the left button over the surface.
        if (surface && button == vbLeftButton && x >= 0 && y >= 0 && x < w && y < h) Click.Raise();
        break;
    }
    }
}

void Control::UserCheck(int32_t index) {
    if (kind_ != ControlKind::ListBox) com::Raise(com::errNotSupported);
    if (!Enabled() || index < 0 || index >= static_cast<int32_t>(list_.size())) return;
    // The mark changes before the list index, so a Click raised by the index change finds the new
    // state. A disabled list or an index outside it was ignored above without an error.
    SetSelected(index, !list_[static_cast<size_t>(index)].selected);
    Set("ListIndex", index);
}

void Control::UserChoose(int32_t index) {
    if (!IsList(kind_)) com::Raise(com::errNotSupported);
    if (!Enabled()) return;
    // An index outside the list raises in Set, and choosing the current entry again raises no
    // Click.
    Set("ListIndex", index);
}

bool Control::DroppedDown() const {
    if (kind_ != ControlKind::ComboBox) com::Raise(com::errNotSupported);
    return droppedDown_;
}

void Control::SetDroppedDown(bool open) {
    if (kind_ != ControlKind::ComboBox) com::Raise(com::errNotSupported);
    // A simple combo box shows its list permanently, so a request to open it counts as closed.
    open = open && FindProp("Style")->ToLong() != vbComboSimple;
    if (open == droppedDown_) return;
    NotifyFormChanged(form_);
    droppedDown_ = open;
}

// Answers true when the list used the key, so the caller knows whether the key is still free. An
// open drop-down is dealt with before the movement keys.
bool Control::UserListKey(int16_t keyCode, int16_t shift) {
    if (!IsList(kind_) || !Enabled()) return false;
    const int32_t style = FindProp("Style")->ToLong();
    const bool combo = kind_ == ControlKind::ComboBox;
    const bool dropDown = combo && style != vbComboSimple;
    const bool alt = (shift & vbAltMask) != 0;
    // F4 without Alt, or Alt with Up or Down, opens and closes the drop-down.
    if (dropDown && ((keyCode == vbKeyF4 && !alt) || (alt && (keyCode == vbKeyDown || keyCode == vbKeyUp)))) {
        SetDroppedDown(!droppedDown_);
        return true;
    }
    // Escape and Return are taken only while the list is open. Otherwise they fall through and are
    // left to the caller.
    if (droppedDown_ && (keyCode == vbKeyEscape || keyCode == vbKeyReturn)) {
        SetDroppedDown(false);
        return true;
    }
    const auto n = static_cast<int32_t>(list_.size());
    if (alt || n == 0) return false;
    // A combo box's own text field keeps Home, End and the page keys.
    const bool allKeys = !combo || style == vbComboDropdownList;
    // A page is the rows the list shows, less the one kept in view; a
    // drop-down list shows eight.
    int32_t rows = 8;
    if (!combo && font_) {
        const int32_t line = MetricsOf(*font_).lineHeight * kTwipsPerPixel;
        // With 15 twips to a pixel, a height of 1215 less 60 of border holds five lines of 195, so
        // a page is 4 rows.
        rows = std::max<int32_t>(1, (Height() - 4 * kTwipsPerPixel) / std::max<int32_t>(1, line));
    }
    const int32_t page = std::max<int32_t>(1, rows - 1);
    const int32_t at = ListIndex();
    int32_t to;
    switch (keyCode) {
    // With nothing chosen the index is -1: Up leads to -2, which the clamp below turns into 0, and
    // Down also reaches the first entry.
    case vbKeyUp: to = at - 1; break;
    case vbKeyDown: to = at + 1; break;
    case vbKeyHome:
        if (!allKeys) return false;
        to = 0;
        break;
    case vbKeyEnd:
        if (!allKeys) return false;
        to = n - 1;
        break;
    case vbKeyPageUp:
        if (!allKeys) return false;
        to = at - page;
        break;
    case vbKeyPageDown:
        if (!allKeys) return false;
        to = at + page;
        break;
    default: return false;
    }
    to = std::clamp(to, int32_t{0}, n - 1);
    // At either end the target equals the current entry, so no event is raised, but the key still
    // counts as used.
    if (to != at) UserChoose(to);
    return true;
}

// Copies the design properties directly into the table, so no events are raised. The list entries
// are not copied.
void Control::CopyDesignFrom(const Control& tmpl) {
    props_ = tmpl.props_;
    // A font object of its own keeps later font changes on the copy from reaching the template.
    if (tmpl.font_) font_ = std::make_shared<StdFont>(*tmpl.font_);
    container_ = tmpl.container_;
    userTypeName_ = tmpl.userTypeName_;
    // The copy starts hidden and, for an option button, not chosen, whatever the template's state
    // is.
    if (FindProp("Visible")) Store("Visible", false);
    if (kind_ == ControlKind::OptionButton) Store("Value", false);
    // The template's index refers to entries this control does not receive, so the choice is
    // reset.
    if (IsList(kind_)) Store("ListIndex", int32_t{-1});
}

}  // namespace vb
