// The list view control: entries (text, key, selection) under columns
// (header text, width in twips), shown in one of four views. Its window
// answers LVM_SETCOLUMNWIDTH, whose automatic widths measure the entries and
// the header with the control's font. A user picks an entry with UserChoose.
//
// Errors as the toolkit raises them: 35602 a key that another entry or
// column has (any letter case), 35600 a position outside the list, 35603 a
// key that no entry has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace vb {

inline constexpr int32_t errLvKeyNotUnique = 35602;
inline constexpr int32_t errLvIndexOutOfBounds = 35600;
inline constexpr int32_t errLvKeyNotFound = 35603;

// Views.
inline constexpr int32_t lvwIcon = 0;
inline constexpr int32_t lvwSmallIcon = 1;
inline constexpr int32_t lvwList = 2;
inline constexpr int32_t lvwReport = 3;

// LVM_SETCOLUMNWIDTH (wParam the column from 0, lParam the width in pixels
// or one of the automatic widths); TRUE when the column exists.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr LPARAM LVSCW_AUTOSIZE = static_cast<LPARAM>(-1);
inline constexpr LPARAM LVSCW_AUTOSIZE_USEHEADER = static_cast<LPARAM>(-2);

class ListView;
struct ListState;

class ListItem : public com::Object {
public:
    std::string Text() const { return text_; }
    void SetText(const std::string& v) { text_ = v; }
    std::string Key() const { return key_; }
    // Position from 1; 0 once the entry was removed.
    int32_t Index() const;
    bool Selected() const { return selected_; }
    // Selecting an entry of a list without MultiSelect clears the others.
    void SetSelected(bool v);

private:
    friend class ListItems;
    friend class ListView;
    std::weak_ptr<ListState> owner_;
    std::string text_, key_;
    bool selected_ = false;
};

class ColumnHeader : public com::Object {
public:
    std::string Text() const { return text_; }
    void SetText(const std::string& v) { text_ = v; }
    std::string Key() const { return key_; }
    int32_t Width() const { return width_; }  // twips
    // A negative width raises 380.
    void SetWidth(int32_t twips);
    int32_t Index() const;

private:
    friend class ColumnHeaders;
    friend class ListView;
    std::weak_ptr<ListState> owner_;
    std::string text_, key_;
    int32_t width_ = 1440;
};

// `index` and `key` are left out when Empty; `index` (from 1) places the new
// entry before the one at that position, Count + 1 at the end.
class ListItems {
public:
    explicit ListItems(std::shared_ptr<ListState> s) : s_(std::move(s)) {}
    std::shared_ptr<ListItem> Add(const com::Variant& index = {}, const com::Variant& key = {},
                                  const std::string& text = "");
    void Clear();
    int32_t Count() const;
    // A number is a position from 1, a text a key.
    std::shared_ptr<ListItem> Item(const com::Variant& indexOrKey) const;
    void Remove(const com::Variant& indexOrKey);

private:
    std::shared_ptr<ListState> s_;
};

class ColumnHeaders {
public:
    explicit ColumnHeaders(std::shared_ptr<ListState> s) : s_(std::move(s)) {}
    std::shared_ptr<ColumnHeader> Add(const com::Variant& index = {}, const com::Variant& key = {},
                                      const std::string& text = "", int32_t widthTwips = -1);
    void Clear();
    int32_t Count() const;
    std::shared_ptr<ColumnHeader> Item(const com::Variant& indexOrKey) const;

private:
    std::shared_ptr<ListState> s_;
};

// Properties (Get/Set by name as for every control): View (lvwIcon),
// FullRowSelect (False), MultiSelect (False), HideSelection (True),
// HideColumnHeaders (False), LabelEdit, Sorted (False), with the common
// geometry, Enabled, Visible, TabStop, TabIndex and Font.
class ListView : public Control {
public:
    ListView(std::string name, Form* form);
    ~ListView() override;

    ListItems ListItemsOf() const { return ListItems(state_); }
    ColumnHeaders ColumnHeadersOf() const { return ColumnHeaders(state_); }
    // The first selected entry, nullptr when none.
    std::shared_ptr<ListItem> SelectedItem() const;
    // Draws a border around the list (True) or none.
    void ShowBorder(bool on) { Set("BorderStyle", static_cast<int16_t>(on ? 1 : 0)); }

    // The user clicks the entry at that position (from 1): it becomes the
    // selection and ItemClick is raised. Nothing happens while disabled.
    void UserChoose(int32_t index) ;
    com::Event<std::shared_ptr<ListItem>> ItemClick;
    // The moving keys go from the first selected entry (from the top when
    // none is) and choose as a click does.
    bool UserListKey(int16_t keyCode, int16_t shift) override;

    void CopyDesignFrom(const Control& tmpl) override;

protected:
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> ControlProc() override;

private:
    LRESULT SetColumnWidth(WPARAM column, LPARAM width);
    std::shared_ptr<ListState> state_;
    std::shared_ptr<ListView*> alive_ = std::make_shared<ListView*>(this);
};

}  // namespace vb
