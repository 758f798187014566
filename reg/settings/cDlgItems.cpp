/*
 * Builds a dialog at run time from a list of item descriptions, shows it and carries the user's
 * input back into those items. Add collects the items; ShowTheDialog numbers them from 1, and
 * Build uses that number as control array index while stacking the controls downwards along a
 * running bottom edge y. The buttons and the form's height follow from the final y. After OK,
 * ReadBack finds the controls through the same numbers. COM errors on the way become the result
 * sdr_Error.
 */
#include "reg/settings/cDlgItems.h"

#include <functional>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/listview.h"
#include "platform/win32/message.h"
#include "reg/desktop/UIHelper.h"
#include "reg/settings/frmGenDialog.h"
#include "reg/settings/modGlobal.h"

namespace BXreg {

namespace {

com::ClassRegistrar g_items("BXreg.cDlgItems", com::FactoryOf<cDlgItems>());
com::ClassRegistrar g_item("BXreg.cDlgItem", com::FactoryOf<cDlgItem>());

// These distances are added to the running bottom edge: above an item, above a pure label, above
// the buttons and below them.
constexpr int32_t kItemGap = 60;
constexpr int32_t kLabelItemGap = 90;
constexpr int32_t kButtonGap = 160;
constexpr int32_t kBottomMargin = 160;
constexpr int32_t kMaxRows = 32768;

// Runs one step; a permission error (70) is passed over and the work goes on.
void Step(const std::function<void()>& step) {
    // The rest of the failing step is skipped, so settings that shouldn't depend on each other get
    // a step each. Other errors pass on and end ShowTheDialog with sdr_Error.
    try {
        step();
    } catch (const com::Error& e) {
        if (e.Number != com::errPermissionDenied) throw;
    }
}

// The item data of an entry: its text's leading number, rounded halves to even.
int32_t ItemDataOf(const com::Variant& cell) { return vb::CLng(vb::Val(vb::CStr(cell))); }

// The rows of an entries array, or none when the value holds no array.
int32_t RowCount(const com::Variant& arr) {
    if (!vb::IsArray(arr)) return 0;
    const int32_t ub = vb::UBound(arr, 1);
    // Added in 64 bits, as the largest 32-bit bound plus one would overflow. The highest accepted
    // bound is 32767, which gives 32768 rows.
    if (int64_t{ub} + 1 > kMaxRows) com::Raise(com::errOverflow);
    return ub + 1;
}

// The built controls of one item, kept with the item they were built for.
struct Built {
    // Shared ownership keeps the item alive for ReadBack, even if it leaves the collection while
    // the dialog is open.
    std::shared_ptr<cDlgItem> item;
    // The type at build time. ReadBack goes by it, so changing the item's ControlType meanwhile
    // can't send it to a control that was never made.
    int32_t kind = -1;
    int16_t n = 0;
};

// Fills a list from an array with the text in column 0 and the number in column 1, then selects an
// entry. An index of -2 asks for the entry whose number equals lSelectedItemData.
void FillDropDown(vb::Control& list, const cDlgItem& item, int32_t kind) {
    const com::Variant arr = item.sArrValue();
    const int32_t rows = RowCount(arr);
    for (int32_t r = 0; r < rows; ++r) {
        list.AddItem(vb::CStr(arr.At(r, 0)));
        const int32_t data = ItemDataOf(arr.At(r, 1));
        // A sorted list may place the entry anywhere, so NewIndex and not r tells where it landed.
        list.SetItemData(list.NewIndex(), data);
        // Both sorted kinds look for the number whatever the index says, while the plain list does
        // so only for -2. If several rows match, a later one replaces the earlier choice.
        const bool byData = kind != dct_DropDownList || item.lSelectedIndex() == -2;
        if (byData && data == item.lSelectedItemData()) list.SetListIndex(list.NewIndex());
    }
    const int32_t sel = item.lSelectedIndex();
    if (kind == dct_DropDownList && sel != -2) list.SetListIndex(sel);
    // For the combo an index other than -2 overrides the match by number: -1 clears selection and
    // text, and 0 or more selects that position in sorted order.
    if (kind == dct_DropDownComboSorted) {
        if (sel == -1) {
            list.SetListIndex(-1);
            list.SetText("");
        } else if (sel >= 0) {
            list.SetListIndex(sel);
        }
    }
}

// Each row's number is stored in its key behind a "K", so 17 becomes "K17". ReadBack depends on
// this form, as it drops the first character to get the number back.
void FillListView(vb::ListView& lv, const cDlgItem& item) {
    const com::Variant arr = item.sArrValue();
    const int32_t rows = RowCount(arr);
    auto items = lv.ListItemsOf();
    for (int32_t r = 0; r < rows; ++r) {
        auto entry = items.Add({}, "K" + vb::CStr(arr.At(r, 1)), vb::CStr(arr.At(r, 0)));
        if (item.lSelectedIndex() == -2 && vb::Val(vb::Mid(entry->Key(), 2)) == item.lSelectedItemData())
            entry->SetSelected(true);
    }
    // -1 asks for no selection.
    if (item.lSelectedIndex() != -2 && item.lSelectedIndex() != -1)
        items.Item(int32_t{item.lSelectedIndex() + 1})->SetSelected(true);
}

void SizeColumns(vb::ListView& lv) {
    auto cols = lv.ColumnHeadersOf();
    const int32_t count = cols.Count();
    const HWND h = lv.hWnd();
    for (int32_t c = 0; c <= count; ++c)
        SendMessageA(h, vb::LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), vb::LVSCW_AUTOSIZE_USEHEADER);
    // The header-based sizing stretches the last column over the remaining width, and 60 units are
    // then taken off again.
    if (count > 0) {
        auto last = cols.Item(count);
        last->SetWidth(last->Width() - 60);
    }
}

// Places the caption label and the control of a text, list or list view
// item; returns the control's bottom.
int32_t PlaceUnderLabel(vb::Control& label, vb::Control& ctl, int32_t y) {
    // With y = 1000 and a label 200 high, the label starts at 1060 and the control at 1260.
    label.SetTop(y + kItemGap);
    ctl.SetTop(label.Top() + label.Height());
    return ctl.Top() + ctl.Height();
}

// Creates the controls for one item and moves y to the new bottom edge. Controls are loaded hidden
// and shown once they are set up. The known types load a label under the item's number even when
// it stays hidden, because ShowTheDialog takes the tab position from the last item's label.
void Build(frmGenDialog& f, const Built& b, int32_t& y) {
    const cDlgItem& item = *b.item;
    const int16_t n = b.n;
    switch (b.kind) {
    case dct_Text:
    case dct_MultiLineText: {
        vb::Control& label = f.LoadMember("Label", n);
        vb::Control& text = f.LoadMember(b.kind == dct_Text ? "Text" : "TextML", n);
        label.SetTop(y + kItemGap);
        text.SetTop(label.Top() + label.Height());
        // One step for each property, so that a refused text doesn't also cost the length limit or
        // the size.
        Step([&] { text.SetText(item.sTextValue()); });
        Step([&] { text.Set("MaxLength", item.MaxLength()); });
        Step([&] { text.SetEnabled(item.bEnabled()); });
        // A height of 0 keeps the one the form's template control has; the width below works the
        // same way.
        Step([&] { if (item.lHeight() != 0) text.SetHeight(item.lHeight()); });
        Step([&] { if (item.lWidth() != 0) text.SetWidth(item.lWidth()); });
        Step([&] { label.SetCaption(item.sLabel()); });
        label.SetVisible(true);
        text.SetVisible(true);
        text.Set("TabStop", true);
        // Taken after the height was set, so a taller multi-line box pushes the next item down.
        y = text.Top() + text.Height();
        break;
    }
    case dct_DropDownList:
    case dct_DropDownListSorted:
    case dct_DropDownComboSorted: {
        vb::Control& label = f.LoadMember("Label", n);
        const char* name = b.kind == dct_DropDownList         ? "DropdownList"
                           : b.kind == dct_DropDownListSorted ? "DropdownListSorted"
                                                              : "DropdownComboSorted";
        vb::Control& list = f.LoadMember(name, n);
        PlaceUnderLabel(label, list, y);
        Step([&] { label.SetCaption(item.sLabel()); });
        label.SetVisible(true);
        list.Clear();
        // Not wrapped in a step: an error while filling, a permission error included, ends the
        // whole dialog.
        FillDropDown(list, item, b.kind);
        Step([&] { list.SetEnabled(item.bEnabled()); });
        list.SetVisible(true);
        list.Set("TabStop", true);
        y = list.Top() + list.Height();
        break;
    }
    case dct_CommandButton: {
        vb::Control& label = f.LoadMember("Label", n);
        (void)label;  // kept hidden
        vb::Control& button = f.LoadMember("CommandButton", n);
        button.SetTop(y + kItemGap);
        Step([&] { button.SetCaption(item.sLabel()); });
        Step([&] { button.SetEnabled(item.bEnabled()); });
        Step([&] { if (item.lHeight() != 0) button.SetHeight(item.lHeight()); });
        Step([&] { if (item.lWidth() != 0) button.SetWidth(item.lWidth()); });
        button.SetVisible(true);
        button.Set("TabStop", true);
        y = button.Top() + button.Height();
        break;
    }
    case dct_Checkbox: {
        vb::Control& box = f.LoadMember("Checkbox", n);
        vb::Control& label = f.LoadMember("Label", n);
        label.SetTop(y + kItemGap);  // kept hidden
        box.SetTop(y + kItemGap);
        Step([&] { box.SetCaption(item.sLabel()); });
        // The text carries the state: "1" is checked, "2" is grayed and anything else, empty text
        // included, is unchecked.
        const double v = vb::Val(item.sTextValue());
        box.SetValue(int16_t{v == 1 ? vb::vbChecked : v == 2 ? vb::vbGrayed : vb::vbUnchecked});
        box.SetVisible(true);
        box.Set("TabStop", true);
        // The gap isn't counted here. With y = 1000 and a box 300 high, the box covers 1060 to
        // 1360 and the next item's 60 gap starts from 1300, so it begins at 1360.
        y = y + box.Height();
        break;
    }
    case dct_label: {
        vb::Control& label = f.LoadMember("Label", n);
        label.SetTop(y + kLabelItemGap);
        Step([&] { label.SetCaption(item.sLabel()); });
        Step([&] { label.SetHeight(item.lHeight()); });
        Step([&] { if (item.lWidth() > 0) label.SetWidth(item.lWidth()); });
        label.SetVisible(true);
        y = y + label.Height();
        break;
    }
    case dct_Listbox: {
        vb::Control& label = f.LoadMember("Label", n);
        auto& lv = static_cast<vb::ListView&>(f.LoadMember("ListView", n));
        Step([&] { lv.SetHeight(item.lHeight()); });
        lv.ShowBorder(true);
        lv.Set("FullRowSelect", true);
        lv.Set("MultiSelect", false);
        lv.Set("View", vb::lvwReport);
        PlaceUnderLabel(label, lv, y);
        Step([&] { label.SetCaption(item.sLabel()); });
        label.SetVisible(true);
        lv.ListItemsOf().Clear();
        // Report view shows its rows in columns, so one untitled column has to exist before the
        // rows are added and sized.
        lv.ColumnHeadersOf().Add({}, {}, "");
        FillListView(lv, item);
        Step([&] { lv.SetEnabled(item.bEnabled()); });
        lv.SetVisible(true);
        SizeColumns(lv);
        lv.Set("TabStop", true);
        y = lv.Top() + lv.Height();
        break;
    }
    default:
        break;  // no control, no space
    }
}

// Copies a control's final state into its item. Pure labels and unknown types have nothing to
// return and fall through to the default.
void ReadBack(frmGenDialog& f, const Built& b) {
    cDlgItem& item = *b.item;
    const int16_t n = b.n;
    switch (b.kind) {
    case dct_Text: item.sTextValue(f.Ctl("Text", n).Text()); break;
    case dct_MultiLineText: item.sTextValue(f.Ctl("TextML", n).Text()); break;
    case dct_DropDownList:
    case dct_DropDownListSorted: {
        vb::Control& list = f.Ctl(b.kind == dct_DropDownList ? "DropdownList" : "DropdownListSorted", n);
        // -1 means that nothing is chosen; the item then gets empty text and the number 0, and the
        // list isn't asked for an entry that doesn't exist.
        const int32_t li = list.ListIndex();
        item.lSelectedIndex(li);
        item.sTextValue(li < 0 ? std::string() : list.List(li));
        item.lSelectedItemData(li < 0 ? 0 : list.ItemData(li));
        break;
    }
    case dct_DropDownComboSorted: {
        vb::Control& combo = f.Ctl("DropdownComboSorted", n);
        const int32_t li = combo.ListIndex();
        item.lSelectedIndex(li);
        // Taken from the edit field, so typed text that matches no entry is kept, with index -1
        // and number 0 beside it.
        item.sTextValue(combo.Text());
        item.lSelectedItemData(li < 0 ? 0 : combo.ItemData(li));
        break;
    }
    case dct_Listbox: {
        auto& lv = static_cast<vb::ListView&>(f.Ctl("ListView", n));
        auto sel = lv.SelectedItem();
        if (!sel) {
            item.lSelectedIndex(-1);
            item.sTextValue("");
            // With no row selected the number is -1 here, where the drop-down lists give 0.
            item.lSelectedItemData(-1);
        } else {
            // List view rows count from 1, whereas the item's index counts from 0.
            item.lSelectedIndex(sel->Index() - 1);
            item.lSelectedItemData(vb::CLng(vb::Val(vb::Mid(sel->Key(), 2))));
            item.sTextValue(sel->Text());
        }
        break;
    }
    // Gives "0", "1" or "2", the same form in which Build reads the initial state.
    case dct_Checkbox: item.sTextValue(std::to_string(f.Ctl("Checkbox", n).Value().ToInteger())); break;
    case dct_CommandButton: item.lSelectedItemData(vb::CLng(vb::Val(f.Ctl("CommandButton", n).Tag()))); break;
    default: break;
    }
}

// Pumps messages, sleeping while none arrive, until the form is hidden or
// gone; a quit message ends the wait and stays queued for the outer loop.
void WaitWhileShown(vb::Form& f) {
    auto over = [&] {
        MSG m;
        return !f.IsLoaded() || !f.Visible() || PeekMessageA(&m, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE);
    };
    // PumpUntil gives up after an hour, so the loop starts it again; the wait itself has no time
    // limit.
    while (!bx::PumpUntil(over, 60 * 60 * 1000)) {
    }
}

// Closes and releases the form on every way out of the call.
struct FormCloser {
    // Shares ownership, so the form exists until both closing attempts have been made.
    std::shared_ptr<frmGenDialog> form;
    ~FormCloser() {
        if (!form) return;
        // Exceptions are swallowed because one leaving a destructor would end the program.
        try {
            if (form->IsLoaded()) form->Unload();
        } catch (...) {
        }
        try {
            // A handler that refused the close must not keep the form alive.
            if (form->IsLoaded()) form->UnloadWith(vb::vbAppWindows);
        } catch (...) {
        }
    }
};

}  // namespace

// Adds an item and returns it, so the caller can set what has no parameter here, such as lWidth or
// lSelectedItemData, and read the results after the dialog.
std::shared_ptr<cDlgItem> cDlgItems::Add(int32_t ControlType, const std::string& sLabel, int32_t MaxLength,
                                         const std::string& sTextValue, const com::Variant& sArrValue, bool bEnabled,
                                         int32_t lSelectedIndex, int32_t lHeight, const std::string& sKey) {
    auto item = std::make_shared<cDlgItem>();
    item->ControlType(ControlType);
    item->sLabel(sLabel);
    item->MaxLength(MaxLength);
    item->sTextValue(sTextValue);
    item->bEnabled(bEnabled);
    item->lSelectedIndex(lSelectedIndex);
    item->sArrValue(sArrValue);
    item->lHeight(lHeight);
    // An empty key means that the item can be reached by position only.
    if (!sKey.empty())
        mCol.Add(item, sKey);
    else
        mCol.Add(item);
    return item;
}

// Returns once the dialog is finished, in modeless use too. OwnerHwnd may be 0, in which case no
// owner is set.
int32_t cDlgItems::ShowTheDialog(int16_t iModal, int32_t OwnerHwnd) {
    // Declared outside the try block, so the form is still open for reading back and gets closed
    // on the error return as well.
    FormCloser closer;
    try {
        closer.form = vb::NewForm<frmGenDialog>();
        frmGenDialog& f = *closer.form;
        Step([&] { f.Load(); });
        // An empty title or button text keeps the caption the form already has.
        Step([&] { if (!mvarlblTitle.empty()) f.SetCaption(mvarlblTitle); });
        Step([&] { if (!mvarlblOK.empty()) f.Ctl("OKButton").SetCaption(mvarlblOK); });
        Step([&] { if (!mvarlblCancel.empty()) f.Ctl("CancelButton").SetCaption(mvarlblCancel); });

        // Each control is read back into the item it was built for, whatever
        // the collection holds by then.
        std::vector<Built> built;
        int32_t n = 0;
        int32_t y = 0;
        for (auto it = mCol.begin(); it != mCol.end(); ++it) {
            // Control array indexes are 16 bits wide, so the count is checked before it is
            // narrowed.
            if (++n > INT16_MAX) com::Raise(com::errOverflow);
            Built b{*it, (*it)->ControlType(), static_cast<int16_t>(n)};
            Build(f, b, y);
            built.push_back(b);
        }

        vb::Control& ok = f.Ctl("OKButton");
        vb::Control& cancel = f.Ctl("CancelButton");
        Step([&] {
            // Puts the buttons behind the last item: with its label at 9, OK gets 11 and Cancel
            // 12. Without items n is 0 and the form's own Label 0 serves as the starting point.
            const int32_t tab = f.Ctl("Label", static_cast<int16_t>(n)).TabIndex();
            ok.SetTabIndex(vb::CInt(tab + 2));
            cancel.SetTabIndex(vb::CInt(tab + 3));
        });
        Step([&] {
            ok.SetTop(y + kButtonGap);
            cancel.SetTop(ok.Top());
        });
        // Height minus ScaleHeight is the share of border and title bar. With 3000 and 2600 that
        // is 400; an OK button at 2000 that is 375 high then gives 400 + 2000 + 375 + 160 = 2935.
        Step([&] { f.SetHeight(f.Height() - f.ScaleHeight() + ok.Top() + ok.Height() + kBottomMargin); });
        f.bStopClose = false;
        Step([&] {
            // With OK alone, the button moves into Cancel's place and bStopClose is set on the
            // form.
            if (mvarButtonsShown == dbOK) {
                cancel.SetVisible(false);
                f.bStopClose = true;
                ok.SetLeft(cancel.Left());
                ok.SetEnabled(false);
            } else if (mvarButtonsShown == dbNone) {
                ok.SetVisible(false);
                // The inner area now ends where the buttons begin. Cancel isn't hidden, but it has
                // the same top as OK and so lies below the visible edge.
                f.SetHeight(f.Height() - f.ScaleHeight() + ok.Top());
            }
        });

        // Has to follow the building of the items, since the helper formats the controls the form
        // holds at that moment.
        Step([&] {
            UIHelper helper;
            com::Variant target(std::static_pointer_cast<com::Object>(closer.form));
            helper.SetOSDlgFont(target);
        });
        // Centred only now because the height is final from here on.
        Step([&] { modGlobal::CentreWindowOnMonitor(OwnerHwnd, static_cast<int32_t>(f.hWnd())); });
        Step([&] { vb::SendKeys("{Tab}"); });

        if (iModal == vb::vbModal) {
            // The owner is set before a modal Show, which returns only when the dialog is over.
            // What SetWindowOwner returns is kept and handed back to it before this function ends.
            if (OwnerHwnd != 0)
                Step([&] { mvarOwnerHwnd = modGlobal::SetWindowOwner(static_cast<int32_t>(f.hWnd()), OwnerHwnd); });
            f.Show(vb::vbModal);
        } else {
            f.Show(vb::vbModeless);
            if (OwnerHwnd != 0)
                Step([&] { mvarOwnerHwnd = modGlobal::SetWindowOwner(static_cast<int32_t>(f.hWnd()), OwnerHwnd); });
            // A modeless Show returns at once, so the waiting is done here.
            WaitWhileShown(f);
        }

        int32_t result = sdr_Cancel;
        // A form that was unloaded has no controls left to read, so it counts as cancelled and the
        // items stay unchanged.
        if (f.IsLoaded() && f.OKPressed) {
            // A step for each item, so a permission error on one doesn't lose the input of the
            // others.
            for (const Built& b : built) Step([&] { ReadBack(f, b); });
            result = sdr_ok;
        }
        if (f.IsLoaded()) Step([&] { modGlobal::SetWindowOwner(static_cast<int32_t>(f.hWnd()), mvarOwnerHwnd); });
        return result;
    } catch (const com::Error&) {
        // Only COM errors end here; other exceptions reach the caller. Items that were read back
        // before the error keep their new values.
        return sdr_Error;
    }
}

}  // namespace BXreg
