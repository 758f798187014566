/*
 * Keeps a list's entries and columns in one shared ListState, which the control and the collection
 * objects it hands out all hold. Entries and columns point back to that state weakly, so one kept
 * by a caller after removal, or after the list is gone, simply finds no owner. User clicks and
 * moving keys both end in UserChoose, which selects before it raises ItemClick. Column width
 * messages sent to the window reach the same state through ControlProc.
 */
#include "platform/forms/listview.h"

#include <algorithm>

#include "platform/com/runtime.h"
#include "platform/forms/form.h"
#include "platform/win32/window.h"

namespace vb {

// Lives as long as the control or any collection object still holds it, so it can outlast the
// control; code that needs the control must test view first.
struct ListState {
    ListView* view = nullptr;  // cleared when the control goes
    std::vector<std::shared_ptr<ListItem>> items;
    std::vector<std::shared_ptr<ColumnHeader>> columns;
};

namespace {

[[noreturn]] void Fail(int32_t number) {
    const char* text = number == errLvKeyNotUnique      ? "Key is not unique in collection"
                       : number == errLvIndexOutOfBounds ? "Index out of bounds"
                       : number == errLvKeyNotFound      ? "Element not found"
                                                         : "";
    com::Raise(number, "", text);
}

// Turns a caller's position or key into an index from 0, or raises. The variant's type decides:
// the string "2" is looked up as a key, the number 2 gives index 1. Entries without a key are
// skipped, so an empty string matches nothing.
template <class T>
size_t Locate(const std::vector<std::shared_ptr<T>>& v, const com::Variant& indexOrKey) {
    if (indexOrKey.IsString()) {
        const std::string key = indexOrKey.ToString();
        for (size_t i = 0; i < v.size(); ++i)
            if (!v[i]->Key().empty() && SameText(v[i]->Key(), key)) return i;
        Fail(errLvKeyNotFound);
    }
    const int32_t i = indexOrKey.ToLong();
    if (i < 1 || i > static_cast<int32_t>(v.size())) Fail(errLvIndexOutOfBounds);
    return static_cast<size_t>(i - 1);
}

// Checks key and position before anything is changed, so a failed Add leaves the list as it was.
// With three entries the positions 1 to 4 are accepted: 2 gives index 1, and 4 gives 3, which
// appends.
template <class T>
size_t InsertAt(const std::vector<std::shared_ptr<T>>& v, const com::Variant& index, const com::Variant& key) {
    if (!key.IsEmpty()) {
        const std::string k = key.ToString();
        for (const auto& e : v)
            if (!e->Key().empty() && SameText(e->Key(), k)) Fail(errLvKeyNotUnique);
    }
    if (index.IsEmpty()) return v.size();
    const int32_t i = index.ToLong();
    if (i < 1 || i > static_cast<int32_t>(v.size()) + 1) Fail(errLvIndexOutOfBounds);
    return static_cast<size_t>(i - 1);
}

// The position is searched for on each call instead of being stored, so inserting or removing
// other entries leaves no number to update.
template <class T>
int32_t PositionOf(const std::weak_ptr<ListState>& owner, const T* self, std::vector<std::shared_ptr<T>> ListState::*list) {
    auto s = owner.lock();
    if (!s) return 0;
    const auto& v = (*s).*list;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == self) return static_cast<int32_t>(i + 1);
    return 0;
}

// The form of the list hears that its entries or columns changed.
void Touch(const ListState* s) {
    if (s && s->view) NotifyFormChanged(s->view->Parent());
}

}  // namespace

// ---- entries --------------------------------------------------------------------

int32_t ListItem::Index() const { return PositionOf(owner_, this, &ListState::items); }

// Clearing the others comes before setting this one, since the loop runs over this entry too.
// Deselecting leaves the other entries alone, and an entry without a list changes just its own
// flag.
void ListItem::SetSelected(bool v) {
    auto s = owner_.lock();
    if (v && s && s->view && !s->view->Get("MultiSelect").ToBool())
        for (const auto& e : s->items) e->selected_ = false;
    selected_ = v;
    Touch(s.get());
}

std::shared_ptr<ListItem> ListItems::Add(const com::Variant& index, const com::Variant& key, const std::string& text) {
    const size_t at = InsertAt(s_->items, index, key);
    auto item = std::make_shared<ListItem>();
    item->owner_ = s_;
    item->key_ = key.IsEmpty() ? std::string() : key.ToString();
    item->text_ = text;
    s_->items.insert(s_->items.begin() + static_cast<std::ptrdiff_t>(at), item);
    Touch(s_.get());
    return item;
}

void ListItems::Clear() {
    // The owner links are cut before the entries are dropped, because a caller may still hold some
    // of them.
    for (auto& e : s_->items) e->owner_.reset();
    s_->items.clear();
    Touch(s_.get());
}

int32_t ListItems::Count() const { return static_cast<int32_t>(s_->items.size()); }

std::shared_ptr<ListItem> ListItems::Item(const com::Variant& indexOrKey) const {
    return s_->items[Locate(s_->items, indexOrKey)];
}

void ListItems::Remove(const com::Variant& indexOrKey) {
    const size_t i = Locate(s_->items, indexOrKey);
    s_->items[i]->owner_.reset();
    s_->items.erase(s_->items.begin() + static_cast<std::ptrdiff_t>(i));
    Touch(s_.get());
}

// ---- columns ----------------------------------------------------------------------

void ColumnHeader::SetWidth(int32_t twips) {
    if (twips < 0) com::Raise(errInvalidPropertyValue, "", "Invalid property value");
    width_ = twips;
}

int32_t ColumnHeader::Index() const { return PositionOf(owner_, this, &ListState::columns); }

std::shared_ptr<ColumnHeader> ColumnHeaders::Add(const com::Variant& index, const com::Variant& key,
                                                 const std::string& text, int32_t widthTwips) {
    const size_t at = InsertAt(s_->columns, index, key);
    auto col = std::make_shared<ColumnHeader>();
    col->owner_ = s_;
    col->key_ = key.IsEmpty() ? std::string() : key.ToString();
    col->text_ = text;
    // A negative width, the default argument, keeps the column's initial 1440 twips.
    if (widthTwips >= 0) col->width_ = widthTwips;
    s_->columns.insert(s_->columns.begin() + static_cast<std::ptrdiff_t>(at), col);
    return col;
}

void ColumnHeaders::Clear() {
    for (auto& c : s_->columns) c->owner_.reset();
    s_->columns.clear();
}

int32_t ColumnHeaders::Count() const { return static_cast<int32_t>(s_->columns.size()); }

std::shared_ptr<ColumnHeader> ColumnHeaders::Item(const com::Variant& indexOrKey) const {
    return s_->columns[Locate(s_->columns, indexOrKey)];
}

// ---- the control ---------------------------------------------------------------------

ListView::ListView(std::string name, Form* form)
    : Control(ControlKind::ListView, std::move(name), form), state_(std::make_shared<ListState>()) {
    state_->view = this;
    font_ = std::make_shared<StdFont>();
    Store("Font", com::Variant());
    Store("ForeColor", static_cast<int32_t>(0x80000008u));
    Store("BackColor", static_cast<int32_t>(0x80000005u));
    Store("Width", int32_t{2415});
    Store("Height", int32_t{1455});
    Store("View", int32_t{lvwIcon});
    Store("FullRowSelect", false);
    Store("MultiSelect", false);
    Store("HideSelection", true);
    Store("HideColumnHeaders", false);
    Store("LabelEdit", int32_t{0});
    Store("Sorted", false);
    Store("BorderStyle", int16_t{1});
}

// Clears both ways back to the control: the window procedure looks at alive_, entries and
// collections at the state's view.
ListView::~ListView() {
    *alive_ = nullptr;
    state_->view = nullptr;
}

void ListView::CopyDesignFrom(const Control& tmpl) {
    Control::CopyDesignFrom(tmpl);
    // Entries and columns are run-time contents: a new member starts empty.
}

std::shared_ptr<ListItem> ListView::SelectedItem() const {
    for (const auto& e : state_->items)
        if (e->Selected()) return e;
    return nullptr;
}

void ListView::UserChoose(int32_t index) {
    if (!Enabled() || !Visible()) return;
    // Raises when the position is outside the list. The local pointer keeps the entry alive even
    // if an ItemClick handler removes it.
    auto item = ListItemsOf().Item(index);
    item->SetSelected(true);
    ItemClick.Raise(item);
}

// Returns true when the key belongs to the list, even if the selection is already at the edge and
// nothing moves; false leaves the key unused.
bool ListView::UserListKey(int16_t keyCode, int16_t shift) {
    const auto n = static_cast<int32_t>(state_->items.size());
    if (!Enabled() || !Visible() || (shift & vbAltMask) || n == 0) return false;
    // A page is the rows the list shows, less the one kept in view; the
    // report view's header takes a row.
    const int32_t line = std::max(1, MetricsOf(Font()).lineHeight) * kTwipsPerPixel;
    const bool header = Get("View").ToLong() == lvwReport && !Get("HideColumnHeaders").ToBool();
    // With 16-pixel lines and a height of 1455 twips, (1455 - 60) / 240 gives 5 rows, 4 below a
    // report header, so a page moves 3 entries.
    const int32_t rows = std::max<int32_t>(1, (Height() - 4 * kTwipsPerPixel) / line - (header ? 1 : 0));
    const int32_t page = std::max<int32_t>(1, rows - 1);
    auto selected = SelectedItem();
    // Without a selection the start is -1: Down lands on the first entry, and Up gives -2, which
    // the clamp also brings to the first.
    const int32_t at = selected ? selected->Index() - 1 : -1;
    int32_t to;
    switch (keyCode) {
    case vbKeyUp: to = at - 1; break;
    case vbKeyDown: to = at + 1; break;
    case vbKeyHome: to = 0; break;
    case vbKeyEnd: to = n - 1; break;
    case vbKeyPageUp: to = at - page; break;
    case vbKeyPageDown: to = at + page; break;
    default: return false;
    }
    to = std::clamp(to, int32_t{0}, n - 1);
    // ItemClick is raised just for a real move, so Up on the first entry stays silent.
    if (to != at) UserChoose(to + 1);
    return true;
}

std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> ListView::ControlProc() {
    // Captures the shared alive_ cell and not the control itself, so a window that outlives the
    // control falls through to the default procedure.
    return [alive = alive_](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (*alive && m == LVM_SETCOLUMNWIDTH) return (*alive)->SetColumnWidth(w, l);
        if (*alive && m == LVM_GETCOLUMNWIDTH) {
            if (w >= (*alive)->state_->columns.size()) return 0;
            return ToPixels((*alive)->state_->columns[w]->Width());
        }
        return DefWindowProcA(h, m, w, l);
    };
}

// Widths arrive in pixels and are stored in twips: 100 becomes 1500. Negative values other than
// the two automatic ones are refused with FALSE and change nothing.
LRESULT ListView::SetColumnWidth(WPARAM column, LPARAM width) {
    auto& cols = state_->columns;
    if (column >= cols.size()) return FALSE;
    auto& col = cols[column];
    if (width != LVSCW_AUTOSIZE && width != LVSCW_AUTOSIZE_USEHEADER) {
        if (static_cast<int32_t>(width) < 0) return FALSE;
        col->width_ = static_cast<int32_t>(width) * kTwipsPerPixel;
        return TRUE;
    }
    // The widest text of the column plus a margin on each side, in pixels.
    constexpr int32_t kMargin = 12;
    int32_t px = 0;
    // Entries carry a single text, shown in the first column, so an automatic width for a later
    // column starts from 0 and may be just the margin.
    if (column == 0)
        for (const auto& e : state_->items) px = std::max(px, TextWidthTwips(e->Text(), Font()) / kTwipsPerPixel);
    if (width == LVSCW_AUTOSIZE_USEHEADER) {
        px = std::max(px, TextWidthTwips(col->Text(), Font()) / kTwipsPerPixel);
        px += kMargin;
        // The last column takes what is left of the list's inner width.
        if (column + 1 == cols.size()) {
            int32_t used = 0;
            // Sums the columns before the last. In a bordered list 2415 twips wide (161 pixels,
            // 157 inside) with a first column of 96, the last gets at least 61; wider header text
            // still wins.
            for (size_t i = 0; i + 1 < cols.size(); ++i) used += ToPixels(cols[i]->Width());
            const int32_t inner = ToPixels(Width()) - (Get("BorderStyle").ToLong() ? 4 : 0);
            px = std::max(px, inner - used);
        }
    } else {
        px += kMargin;
    }
    col->width_ = px * kTwipsPerPixel;
    return TRUE;
}

}  // namespace vb
