// The generated dialog: the item model, the layout of every item kind, the
// buttons, modal and modeless showing, the read-back and the failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/forms/form.h"
#include "platform/forms/listview.h"
#include "platform/forms/user.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "reg/settings/cDlgItems.h"
#include "reg/settings/frmGenDialog.h"

namespace {

using namespace BXreg;
using bx::testing::ErrorOf;
using com::Variant;

// Entries: rows of (text, item data).
Variant Entries(const std::vector<std::pair<std::string, Variant>>& rows) {
    // Bounds are inclusive, so three rows give an array of 0 to 2 by 0 to 1: column 0 holds the
    // text, column 1 the item data.
    Variant a = Variant::Array(0, static_cast<int32_t>(rows.size()) - 1, 0, 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        a.At(static_cast<int32_t>(r), 0) = rows[r].first;
        a.At(static_cast<int32_t>(r), 1) = rows[r].second;
    }
    return a;
}

// Holds the scripted user and the item list that most tests share. A test registers what the user
// does, then calls ShowTheDialog, which runs that script while the form is up and returns the
// result. Tests that loop over cases build a fresh cDlgItems per round, so one case cannot leave
// items for the next.
class GenDialog : public ::testing::Test {
protected:
    void TearDown() override {
        // Forms left over by a failed test would disturb the next one. The limit of 100 keeps a
        // form that refuses to unload from hanging the run.
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
    }
    // The user's turn while the dialog is shown.
    void WhenShown(std::function<void(frmGenDialog&)> act) {
        // The cast relies on the form name given to OnForm. ShowTheDialog waits for the dialog to
        // go away, so the script has to end by pressing a button, closing or hiding the form.
        user.OnForm("frmGenDialog", [act](vb::Form& f) { act(static_cast<frmGenDialog&>(f)); });
    }
    // Declared before scope, which is built from it; members are destroyed in reverse order, so
    // the scope ends while the user still exists.
    bx::ScriptedUser user;
    bx::UserScope scope{user};
    cDlgItems dlg;
};

// ---- the item model -----------------------------------------------------------

TEST_F(GenDialog, ItemsKeepOrderKeysAndTheCollectionErrors) {
    auto first = dlg.Add(dct_Text, "Name", 0, "", Variant(), true, 0, 0, "Name");
    // Keys compare without regard to case, so "NAME" collides with "Name"; the count below shows
    // that the refused item was not kept.
    EXPECT_EQ(ErrorOf([&] { dlg.Add(dct_Text, "Again", 0, "", Variant(), true, 0, 0, "NAME"); }), com::errDuplicateKey);
    EXPECT_EQ(dlg.Count(), 1);
    dlg.Add(dct_label, "", 0, "", Variant(), false, 0);
    // The key "5" belongs to the third item. As text it finds that item, while the number 5 is a
    // position and fails, because there are just three items.
    dlg.Add(dct_label, "", 0, "", Variant(), false, 0, 0, "5");
    EXPECT_EQ(dlg.Item(int32_t{1}), first);
    EXPECT_EQ(dlg.Item("name"), first);
    EXPECT_EQ(dlg.Item("5"), dlg.Item(int32_t{3}));
    // A position out of range and an unknown key raise different errors, and callers can tell them
    // apart.
    EXPECT_EQ(ErrorOf([&] { (void)dlg.Item(int32_t{5}); }), com::errSubscriptOutOfRange);
    EXPECT_EQ(ErrorOf([&] { (void)dlg.Item("none"); }), com::errInvalidProcedureCall);
    auto second = dlg.Item(int32_t{2});
    dlg.Remove(int32_t{1});
    // Positions start at 1 and close up after a removal, so the former second item now answers to
    // 1.
    EXPECT_EQ(dlg.Item(int32_t{1}), second);
    int walked = 0;
    for (auto it = dlg.begin(); it != dlg.end(); ++it) ++walked;
    EXPECT_EQ(walked, 2);
}

TEST_F(GenDialog, NewItemStartsAtItsInitialValuesAndAddCopiesTheArray) {
    cDlgItem fresh;
    EXPECT_EQ(fresh.ControlType(), dct_Text);
    EXPECT_FALSE(fresh.bEnabled());
    EXPECT_EQ(fresh.lSelectedIndex(), 0);
    EXPECT_TRUE(fresh.sArrValue().IsEmpty());
    Variant arr = Entries({{"a", int32_t{1}}});
    auto item = dlg.Add(dct_DropDownList, "L", 0, "", arr, true, 0, 300);
    // The item keeps its own copy of the array, so changing the caller's array after Add must not
    // reach it.
    arr.At(0, 0) = "changed";
    EXPECT_EQ(item->sArrValue().At(0, 0).ToString(), "a");
    EXPECT_EQ(item->lHeight(), 300);
    EXPECT_EQ(item->lWidth(), 0);
    auto obj = std::make_shared<com::Collection>();
    // Unlike the array given to Add, an object set through sArrValueRef is kept by reference: the
    // same object comes back.
    item->sArrValueRef(obj);
    EXPECT_EQ(item->sArrValue().AsObject(), obj);
    // Both classes must also be creatable by their registered names, as a COM client would do.
    EXPECT_NE(com::CreateObject("BXreg.cDlgItems"), nullptr);
    EXPECT_NE(com::CreateObject("BXreg.cDlgItem"), nullptr);
}

// ---- layout -------------------------------------------------------------------

struct Geometry {
    int32_t top, height;
};

// Expected numbers follow a running top that starts at 60. One text item: label 60 + 225 = 285,
// box 285 + 315 = 600, a gap of 60 gives 660, and the buttons sit 100 lower at 760. With no items
// that is 60 + 100 = 160. A check box adds no gap (60 + 285 = 345), and a label item is drawn 30
// below the running top, which moves on by its height alone (60 + 400 = 460).
TEST_F(GenDialog, LayoutOfEachKindAndTheButtons) {
    struct Case {
        const char* what;
        std::function<void(cDlgItems&)> add;
        // The number after the colon is the item's position in the list and also the control's
        // index, so an item of unknown kind still uses up a number: the text after it is Label:3.
        std::vector<std::pair<std::string, Geometry>> controls;  // "Name:n" -> top, height
        int32_t buttonsTop;
    };
    const Case cases[] = {
        {"one text item",
         [](cDlgItems& d) { d.Add(dct_Text, "Name", 0, "", Variant(), true, 0); },
         {{"Label:1", {60, 225}}, {"Text:1", {285, 315}}},
         760},
        {"a check box, then a text",
         [](cDlgItems& d) {
             d.Add(dct_Checkbox, "Check", 0, "1", Variant(), true, 0);
             d.Add(dct_Text, "Name", 0, "", Variant(), true, 0);
         },
         {{"Checkbox:1", {60, 285}}, {"Label:2", {345, 225}}, {"Text:2", {570, 315}}},
         1045},
        {"a label item of its own height, then a text",
         [](cDlgItems& d) {
             d.Add(dct_label, "Note", 0, "", Variant(), true, 0, 400);
             d.Add(dct_Text, "Name", 0, "", Variant(), true, 0);
         },
         {{"Label:1", {90, 400}}, {"Label:2", {460, 225}}, {"Text:2", {685, 315}}},
         1160},
        {"a command button of its own height, a multi-line text",
         [](cDlgItems& d) {
             d.Add(dct_CommandButton, "Go", 0, "", Variant(), true, 0, 500);
             d.Add(dct_MultiLineText, "Notes", 0, "", Variant(), true, 0);
         },
         {{"CommandButton:1", {60, 500}}, {"Label:2", {620, 225}}, {"TextML:2", {845, 405}}},
         1410},
        {"lists of each kind",
         [](cDlgItems& d) {
             d.Add(dct_DropDownList, "A", 0, "", Variant(), true, -1);
             d.Add(dct_DropDownListSorted, "B", 0, "", Variant(), true, 0);
             d.Add(dct_DropDownComboSorted, "C", 0, "", Variant(), true, -1);
             d.Add(dct_Listbox, "D", 0, "", Entries({{"x", int32_t{1}}}), true, 0, 900);
         },
         {{"DropdownList:1", {285, 288}},
          {"DropdownListSorted:2", {858, 315}},
          {"DropdownComboSorted:3", {1458, 288}},
          {"ListView:4", {2031, 900}}},
         3091},
        {"an unknown kind between two texts takes no space",
         [](cDlgItems& d) {
             d.Add(dct_Text, "A", 0, "", Variant(), true, 0);
             d.Add(9, "?", 0, "", Variant(), true, 0);
             d.Add(dct_Text, "B", 0, "", Variant(), true, 0);
         },
         {{"Text:1", {285, 315}}, {"Label:3", {660, 225}}},
         1360},
        {"no items", [](cDlgItems&) {}, {}, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cDlgItems d;
        c.add(d);
        // Without this flag a dialog that failed before showing would skip the checks inside the
        // script unnoticed.
        bool seen = false;
        WhenShown([&](frmGenDialog& f) {
            seen = true;
            for (const auto& [key, g] : c.controls) {
                SCOPED_TRACE(key);
                // Splits "Text:2" into the control name "Text" and the index 2.
                const auto colon = key.find(':');
                vb::Control& ctl = f.Ctl(key.substr(0, colon), static_cast<int16_t>(std::stoi(key.substr(colon + 1))));
                EXPECT_EQ(ctl.Top(), g.top);
                EXPECT_EQ(ctl.Height(), g.height);
                EXPECT_TRUE(ctl.Visible());
            }
            EXPECT_EQ(f.Ctl("OKButton").Top(), c.buttonsTop);
            EXPECT_EQ(f.Ctl("CancelButton").Top(), c.buttonsTop);
            // The client area ends 375 + 160 below the top of the buttons: for one text item 760 +
            // 375 + 160 = 1295, the height ButtonChoices expects as well.
            EXPECT_EQ(f.ScaleHeight(), c.buttonsTop + 375 + 160);
            EXPECT_EQ(f.ScaleWidth(), 5832);
            // Item numbers without a control of their own.
            for (int16_t n = 1; n <= static_cast<int16_t>(d.Count()); ++n)
                if (d.Item(int32_t{n})->ControlType() > dct_DropDownComboSorted) {
                    // Find gives null for a control that does not exist, which is the expected
                    // outcome here: an unknown kind gets no label either.
                    EXPECT_EQ(f.Find("Label", n), nullptr);
                }
            f.Ctl("CancelButton").UserClick();
        });
        EXPECT_EQ(d.ShowTheDialog(vb::vbModal), sdr_Cancel);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(vb::Forms().empty());
    }
}

TEST_F(GenDialog, ButtonChoices) {
    struct Case {
        int32_t buttons;
        bool okVisible, okEnabled, cancelVisible;
        int32_t okLeft;
        int32_t clientHeight;  // one text item
    };
    // With dbNone the Cancel button still counts as visible, but the client height of 760 ends
    // exactly where the button row starts, so it lies outside the view. OK alone moves right, from
    // 3210 to 4470, and starts disabled. The value 7 is no known choice and behaves like
    // dbOKcancel.
    const Case cases[] = {
        {dbOKcancel, true, true, true, 3210, 1295},
        {dbOK, true, false, false, 4470, 1295},
        {dbNone, false, true, true, 3210, 760},
        {7, true, true, true, 3210, 1295},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        cDlgItems d;
        d.ButtonsShown(c.buttons);
        d.lblTitle("Title");
        d.lblOK("Yes");
        d.Add(dct_Text, "Name", 0, "", Variant(), true, 0);
        WhenShown([&](frmGenDialog& f) {
            EXPECT_EQ(f.Caption(), "Title");
            EXPECT_EQ(f.Ctl("OKButton").Caption(), "Yes");
            // No cancel caption was set, so the default text must appear, while the OK caption was
            // replaced.
            EXPECT_EQ(f.Ctl("CancelButton").Caption(), "Cancel");
            EXPECT_EQ(f.Ctl("OKButton").Visible(), c.okVisible);
            EXPECT_EQ(f.Ctl("OKButton").Enabled(), c.okEnabled);
            EXPECT_EQ(f.Ctl("CancelButton").Visible(), c.cancelVisible);
            EXPECT_EQ(f.Ctl("OKButton").Left(), c.okLeft);
            EXPECT_EQ(f.ScaleHeight(), c.clientHeight);
            f.UserClose();  // the close box: refused while only OK is offered
            EXPECT_EQ(f.IsLoaded(), c.buttons == dbOK);
            if (f.IsLoaded()) f.UserKey(vb::vbKeyEscape);  // no cancel button to press
            // With OK alone neither the close box nor Escape ends the dialog, so the script hides
            // the form itself; otherwise ShowTheDialog would not return. Hiding without OK counts
            // as a cancel.
            if (f.IsLoaded()) f.Hide();
        });
        EXPECT_EQ(d.ShowTheDialog(vb::vbModal), sdr_Cancel);
        EXPECT_TRUE(vb::Forms().empty());
    }
}

TEST_F(GenDialog, OnlyOkChoosingASortedEntryEnablesOk) {
    dlg.ButtonsShown(dbOK);
    dlg.Add(dct_DropDownListSorted, "Pick", 0, "", Entries({{"b", int32_t{2}}, {"a", int32_t{1}}}), true, 0);
    // 99 matches neither entry, so the list opens without a choice and OK stays disabled until the
    // user picks one.
    dlg.Item(int32_t{1})->lSelectedItemData(99);
    WhenShown([](frmGenDialog& f) {
        vb::Control& ok = f.Ctl("OKButton");
        EXPECT_FALSE(ok.Enabled());
        // The control sorts its entries to a, b, so index 1 is "b", although "b" was row 0 of the
        // array. The index read back below is the sorted position too.
        f.Ctl("DropdownListSorted", 1).UserChoose(1);
        EXPECT_TRUE(ok.Enabled());
        ok.UserClick();
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), sdr_ok);
    EXPECT_EQ(dlg.Item(int32_t{1})->sTextValue(), "b");
    EXPECT_EQ(dlg.Item(int32_t{1})->lSelectedItemData(), 2);
    EXPECT_EQ(dlg.Item(int32_t{1})->lSelectedIndex(), 1);
}

// ---- values in and out ---------------------------------------------------------

TEST_F(GenDialog, InitialSelectionOfEachListKind) {
    // Sorted, the entries stand as a, b, c, d at 0 to 3; unsorted they keep the order c, a, d, b.
    // Data 7 occurs twice (c and b) to show which match wins, and the text "7.5" shows that item
    // data is converted to a whole number, here 8.
    const Variant rows = Entries({{"c", int32_t{7}}, {"a", "7.5"}, {"d", int32_t{3}}, {"b", int32_t{7}}});
    struct Case {
        const char* what;
        int32_t kind;
        // For the plain list, -2 selects by item data, -1 selects nothing and 0 or more is a
        // position. The sorted list goes by data whatever the position says. The sorted combo
        // looks for the data first, then -1 clears the match, -2 keeps it and a position replaces
        // it.
        int32_t selIndex, selData;
        const char* control;
        int32_t expectedIndex;  // in the control's (sorted) list
        const char* expectedText;
    };
    const Case cases[] = {
        {"list by data, last match wins", dct_DropDownList, -2, 7, "DropdownList", 3, "b"},
        {"list by position", dct_DropDownList, 2, 7, "DropdownList", 2, "d"},
        {"list with none", dct_DropDownList, -1, 7, "DropdownList", -1, ""},
        {"sorted list ignores the position", dct_DropDownListSorted, 2, 3, "DropdownListSorted", 3, "d"},
        {"sorted list by data 8 (7.5 rounds to even)", dct_DropDownListSorted, 0, 8, "DropdownListSorted", 0, "a"},
        {"combo -1 undoes the match", dct_DropDownComboSorted, -1, 3, "DropdownComboSorted", -1, ""},
        {"combo -2 keeps the match", dct_DropDownComboSorted, -2, 3, "DropdownComboSorted", 3, "d"},
        {"combo position", dct_DropDownComboSorted, 1, 3, "DropdownComboSorted", 1, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cDlgItems d;
        auto item = d.Add(c.kind, "L", 0, "", rows, true, c.selIndex);
        // Add has no parameter for the item data to select, so it is set on the returned item
        // before the dialog is shown.
        item->lSelectedItemData(c.selData);
        WhenShown([&](frmGenDialog& f) {
            vb::Control& list = f.Ctl(c.control, 1);
            EXPECT_EQ(list.ListIndex(), c.expectedIndex);
            EXPECT_EQ(list.Text(), c.expectedText);
            f.Ctl("OKButton").UserClick();
        });
        EXPECT_EQ(d.ShowTheDialog(vb::vbModal), sdr_ok);
        // OK replaces the requested selection with the actual one: the first case goes in as -2
        // and comes back as 3.
        EXPECT_EQ(item->lSelectedIndex(), c.expectedIndex);
        EXPECT_EQ(item->sTextValue(), c.expectedText);
    }
}

TEST_F(GenDialog, CheckBoxStatesInAndOut) {
    struct Case {
        const char* in;
        int16_t shown;
        const char* out;
    };
    // The text is compared as a number, so "1.0" ticks the box, but "1.5" is not rounded to a
    // state and leaves it clear. State 2 is the greyed box. The value written back is the plain
    // state, so "yes" returns as "0".
    const Case cases[] = {{"1", 1, "1"}, {"1.0", 1, "1"}, {"2", 2, "2"}, {"1.5", 0, "0"}, {"yes", 0, "0"}, {"", 0, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        cDlgItems d;
        auto item = d.Add(dct_Checkbox, "Check", 0, c.in, Variant(), false, 0);
        WhenShown([&](frmGenDialog& f) {
            EXPECT_EQ(f.Ctl("Checkbox", 1).Value().ToInteger(), c.shown);
            // The label control exists for this item but stays hidden.
            EXPECT_FALSE(f.Ctl("Label", 1).Visible());
            f.Ctl("OKButton").UserClick();
        });
        EXPECT_EQ(d.ShowTheDialog(vb::vbModal), sdr_ok);
        EXPECT_EQ(item->sTextValue(), c.out);
    }
}

TEST_F(GenDialog, TypedTextsComboTextAndListViewChoiceAreCopiedBackAfterOk) {
    // The 3 is the maximum length. The start text is longer and still appears whole; typing
    // "abcdef" into the emptied box stops at "abc".
    auto name = dlg.Add(dct_Text, "Name", 3, "a long start", Variant(), true, 0);
    auto notes = dlg.Add(dct_MultiLineText, "Notes", 0, "", Variant(), true, 0);
    auto combo = dlg.Add(dct_DropDownComboSorted, "City", 0, "", Entries({{"Oslo", int32_t{1}}}), true, -1);
    auto list = dlg.Add(dct_Listbox, "Pick", 0, "", Entries({{"first", int32_t{10}}, {"second", int32_t{20}}}), true,
                        -1, 900);
    auto label = dlg.Add(dct_label, "Just text", 0, "unchanged", Variant(), true, 0, 225);
    WhenShown([](frmGenDialog& f) {
        vb::Control& text = f.Ctl("Text", 1);
        EXPECT_EQ(text.Text(), "a long start");  // the limit applies to typing only
        text.SetText("");
        text.UserType("abcdef");
        f.Ctl("TextML", 2).UserType("line");
        // "Bergen" is not among the entries: the typed text comes back, with index -1 and item
        // data 0 because no entry stands behind it.
        f.Ctl("DropdownComboSorted", 3).UserType("Bergen");
        auto& lv = static_cast<vb::ListView&>(f.Ctl("ListView", 4));
        EXPECT_EQ(lv.SelectedItem(), nullptr);
        EXPECT_EQ(lv.ColumnHeadersOf().Count(), 1);
        // The list view counts rows from 1, while the index copied back counts from 0, so choosing
        // row 1 is read as 0 below.
        lv.UserChoose(1);
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), sdr_ok);
    EXPECT_EQ(name->sTextValue(), "abc");
    EXPECT_EQ(notes->sTextValue(), "line");
    EXPECT_EQ(combo->sTextValue(), "Bergen");
    EXPECT_EQ(combo->lSelectedIndex(), -1);
    EXPECT_EQ(combo->lSelectedItemData(), 0);
    EXPECT_EQ(list->lSelectedIndex(), 0);
    EXPECT_EQ(list->lSelectedItemData(), 10);
    EXPECT_EQ(list->sTextValue(), "first");
    // A label takes no input, so its text value must survive OK untouched.
    EXPECT_EQ(label->sTextValue(), "unchanged");
}

TEST_F(GenDialog, ListViewSelectsByDataAndReportsNoChoice) {
    auto byData = dlg.Add(dct_Listbox, "A", 0, "", Entries({{"x", int32_t{4}}, {"y", int32_t{5}}}), true, -2, 900);
    // With index -2 the list view looks for the row with data 5, which is "y".
    byData->lSelectedItemData(5);
    auto none = dlg.Add(dct_Listbox, "B", 0, "keep?", Entries({{"z", int32_t{1}}}), true, -1, 900);
    WhenShown([](frmGenDialog& f) {
        auto& a = static_cast<vb::ListView&>(f.Ctl("ListView", 1));
        ASSERT_NE(a.SelectedItem(), nullptr);
        EXPECT_EQ(a.SelectedItem()->Text(), "y");
        // Row keys are "K" followed by the item data. Two rows with equal data would therefore
        // share a key, which is the duplicate case among the failures below.
        EXPECT_EQ(a.SelectedItem()->Key(), "K5");
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), sdr_ok);
    EXPECT_EQ(byData->lSelectedIndex(), 1);
    EXPECT_EQ(none->lSelectedIndex(), -1);
    // Without a choice the list view reports data -1, where a combo reports 0, and the old text
    // "keep?" gives way to an empty one.
    EXPECT_EQ(none->lSelectedItemData(), -1);
    EXPECT_EQ(none->sTextValue(), "");
}

TEST_F(GenDialog, CommandButtonItemConfirmsAndMarksItself) {
    auto first = dlg.Add(dct_CommandButton, "First", 0, "", Variant(), true, 0);
    auto second = dlg.Add(dct_CommandButton, "Second", 0, "", Variant(), true, 0);
    dlg.ButtonsShown(dbOK);
    WhenShown([](frmGenDialog& f) {
        EXPECT_FALSE(f.Ctl("OKButton").Enabled());
        // A command button item closes the dialog with the OK result even while the OK button
        // itself is disabled. Item data 1 tells the caller which button was pressed; the others
        // hold 0.
        f.Ctl("CommandButton", 2).UserClick();
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), sdr_ok);
    EXPECT_EQ(first->lSelectedItemData(), 0);
    EXPECT_EQ(second->lSelectedItemData(), 1);
}

TEST_F(GenDialog, CancelAndCloseBoxCopyNothing) {
    auto name = dlg.Add(dct_Text, "Name", 0, "before", Variant(), true, 0);
    // Both rounds use the same item list, so this also shows that a cancelled dialog can be shown
    // again and still starts from "before".
    for (bool closeBox : {false, true}) {
        WhenShown([&](frmGenDialog& f) {
            f.Ctl("Text", 1).UserType("typed");
            if (closeBox)
                f.UserClose();
            else
                f.UserKey(vb::vbKeyEscape);
        });
        EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), sdr_Cancel);
        EXPECT_EQ(name->sTextValue(), "before");
        EXPECT_TRUE(vb::Forms().empty());
    }
}

TEST_F(GenDialog, TheQueuedTabMovesTheFocusToTheSecondControl) {
    dlg.Add(dct_Text, "A", 0, "", Variant(), true, 0);
    dlg.Add(dct_Text, "B", 0, "", Variant(), true, 0);
    std::string focused;
    WhenShown([&](frmGenDialog& f) {
        // Focus would normally start in the first text box; by the time the script runs, the
        // queued Tab has moved it on to the second. The name is stored and compared after the
        // dialog has ended.
        focused = f.ActiveControl() ? f.ActiveControl()->Name() + ":" + std::to_string(f.ActiveControl()->Index()) : "";
        // Tab order ends with OK, then Cancel.
        f.FocusNext();
        EXPECT_EQ(f.ActiveControl()->Name(), "OKButton");
        f.FocusNext();
        EXPECT_EQ(f.ActiveControl()->Name(), "CancelButton");
        f.Hide();
    });
    dlg.ShowTheDialog(vb::vbModal);
    EXPECT_EQ(focused, "Text:2");
}

// ---- modes, owner, failures -------------------------------------------------------

TEST_F(GenDialog, ModelessCallReturnsOnlyAfterTheDialogIsHiddenWhileOtherWindowsWork) {
    dlg.Add(dct_Text, "Name", 0, "", Variant(), true, 0);
    std::vector<std::string> log;
    // This window stands for the rest of the program. Its procedure presses OK, so the dialog can
    // end only if messages for other windows are still delivered while ShowTheDialog waits.
    HWND other = bx::CreateWindowWithProc(0, "Other", "", WS_POPUP, 0, 0, 0, 0, 0,
                                          [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                              if (m == WM_APP) {
                                                  log.push_back("other window ran");
                                                  for (vb::Form* f : vb::Forms())
                                                      if (f->Name() == "frmGenDialog") f->Ctl("OKButton").UserClick();
                                              }
                                              return DefWindowProcA(h, m, w, l);
                                          });
    WhenShown([&](frmGenDialog& f) {
        EXPECT_FALSE(f.IsModal());
        // Posted, not sent: the message waits in the queue until the script has returned and the
        // dialog's own waiting loop fetches it.
        PostMessageA(other, WM_APP, 0, 0);
    });
    // Without arguments the dialog is modeless, yet the call still returns the final result and
    // not at once.
    EXPECT_EQ(dlg.ShowTheDialog(), sdr_ok);
    EXPECT_EQ(log, std::vector<std::string>{"other window ran"});
    ASSERT_EQ(user.forms.size(), 1u);
    EXPECT_FALSE(user.forms[0].modal);
    DestroyWindow(other);
}

TEST_F(GenDialog, OwnerIsSetWhileShownAndPutBackAfterwards) {
    HWND owner = bx::CreateWindowWithProc(0, "Owner", "", WS_POPUP, 0, 0, 100, 100, 0, nullptr);
    // 1 shows the dialog modally and 0 modelessly; the owner has to be handled the same way in
    // both.
    for (int16_t modal : {int16_t{1}, int16_t{0}}) {
        SCOPED_TRACE(modal);
        cDlgItems d;
        HWND seenOwner = 0;
        WhenShown([&](frmGenDialog& f) {
            // Read inside the script, because the form and its window are gone once ShowTheDialog
            // returns.
            seenOwner = GetWindow(f.hWnd(), GW_OWNER);
            f.Ctl("OKButton").UserClick();
        });
        EXPECT_EQ(d.ShowTheDialog(modal, static_cast<int32_t>(owner)), sdr_ok);
        EXPECT_EQ(seenOwner, owner);
        EXPECT_NE(d.SavedOwner(), 0);  // the form's previous owner, kept for the next call
        // The saved value must be the owner from before the call. If the new owner were saved
        // instead, there would be nothing to put back.
        EXPECT_NE(d.SavedOwner(), static_cast<int32_t>(owner));
    }
    DestroyWindow(owner);
}

TEST_F(GenDialog, FailuresAreErrorResultsAndLeaveNoFormBehind) {
    struct Case {
        const char* what;
        std::function<void(cDlgItems&)> add;
    };
    Variant oneDim = Variant::Array(0, 1);
    // These fail while the form is being filled or laid out. A selection of 3 lies past the one
    // entry at 0, and 32768 as the last row is one more than a signed 16-bit integer holds. An
    // unknown kind fails as the last item, while the layout test shows one between two texts being
    // passed over.
    const Case cases[] = {
        {"one-dimensional entries", [&](cDlgItems& d) { d.Add(dct_DropDownList, "L", 0, "", oneDim, true, 0); }},
        {"entries without column 1",
         [](cDlgItems& d) { d.Add(dct_DropDownList, "L", 0, "", Variant::Array(0, 0, 0, 0), true, 0); }},
        {"selection past the entries",
         [](cDlgItems& d) { d.Add(dct_DropDownList, "L", 0, "", Entries({{"a", int32_t{1}}}), true, 3); }},
        {"negative width", [](cDlgItems& d) { d.Add(dct_Text, "T", 0, "", Variant(), true, 0)->lWidth(-5); }},
        {"negative label height", [](cDlgItems& d) { d.Add(dct_label, "T", 0, "", Variant(), true, 0, -1); }},
        {"unknown kind last", [](cDlgItems& d) { d.Add(dct_Text, "T", 0, "", Variant(), true, 0); d.Add(42, "?", 0, "", Variant(), true, 0); }},
        {"duplicate list view keys",
         [](cDlgItems& d) { d.Add(dct_Listbox, "L", 0, "", Entries({{"a", int32_t{1}}, {"b", int32_t{1}}}), true, 0, 900); }},
        {"too many rows",
         [](cDlgItems& d) { d.Add(dct_DropDownList, "L", 0, "", Variant::Array(0, 32768, 0, 1), true, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cDlgItems d;
        c.add(d);
        EXPECT_EQ(d.ShowTheDialog(vb::vbModal), sdr_Error);
        EXPECT_TRUE(vb::Forms().empty());
        // An empty record of shown forms proves that the error came before the dialog appeared, so
        // the user did not see a half-built one.
        EXPECT_TRUE(user.forms.empty());
    }
}

TEST_F(GenDialog, AHandlerThatRemovesAnItemCannotShiftTheReadBack) {
    auto first = dlg.Add(dct_Text, "First", 0, "", Variant(), true, 0);
    auto second = dlg.Add(dct_Text, "Second", 0, "", Variant(), true, 0);
    WhenShown([&](frmGenDialog& f) {
        f.Ctl("Text", 1).UserType("one");
        f.Ctl("Text", 2).UserType("two");
        // After this removal the second item stands at position 1. Copying values back by position
        // would put "one" into it and lose "two", so the read-back has to hold on to the items the
        // dialog was built from.
        dlg.Remove(int32_t{1});  // the client's own handler changes the list meanwhile
        f.Ctl("OKButton").UserClick();
    });
    EXPECT_EQ(dlg.ShowTheDialog(vb::vbModal), sdr_ok);
    // The removed item still receives its text; the test's own pointer keeps it alive for this
    // check.
    EXPECT_EQ(first->sTextValue(), "one");
    EXPECT_EQ(second->sTextValue(), "two");
}

}  // namespace
