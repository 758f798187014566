/*
 * Exercises the control model behind a form: which properties a kind lacks, how values convert,
 * how labels measure themselves, how control arrays grow and shrink, and when events fire. A test
 * builds its own Form, adds controls by kind and name, then works through the references Add
 * returns, so no state passes between tests. Expected errors are compared by number, mostly
 * through ErrorOf. The property bag is tested by itself, without a form.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/com/error.h"
#include "platform/forms/form.h"
#include "platform/forms/propertybag.h"
#include "platform/testing/expect_error.h"

namespace {

using vb::Control;
using vb::ControlKind;
using vb::Form;

using bx::testing::ErrorOf;

struct MissingProperty {
    ControlKind kind;
    const char* property;
};

class PropertyMissing : public ::testing::TestWithParam<MissingProperty> {};

// Asking, reading and writing must agree about a property the kind lacks: HasProperty says no, and
// both Get and Set raise 438 rather than giving an empty value or ignoring the write.
TEST_P(PropertyMissing, RaisesObjectDoesNotSupport) {
    Form form("frmProps");
    Control& c = form.Add(GetParam().kind, "ctl");
    EXPECT_FALSE(c.HasProperty(GetParam().property));
    // Spelled out instead of using ErrorOf because the description is checked along with the
    // number. FAIL catches a read that returns quietly.
    try {
        c.Get(GetParam().property);
        FAIL() << "read of " << GetParam().property << " did not raise";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, 438);
        EXPECT_EQ(e.Description, "Object doesn't support this property or method");
    }
    EXPECT_EQ(ErrorOf([&] { c.Set(GetParam().property, 1); }), 438);
}

// The first two rows are a pair: a label has a Caption and no Text, a text box the reverse. The
// last row tries a made-up name, which must fail in the same way.
INSTANTIATE_TEST_SUITE_P(Kinds, PropertyMissing,
                         ::testing::Values(MissingProperty{ControlKind::Label, "Text"},
                                           MissingProperty{ControlKind::TextBox, "Caption"},
                                           MissingProperty{ControlKind::Timer, "Visible"},
                                           MissingProperty{ControlKind::Timer, "Width"},
                                           MissingProperty{ControlKind::Line, "Left"},
                                           MissingProperty{ControlKind::Shape, "Enabled"},
                                           MissingProperty{ControlKind::Frame, "TabStop"},
                                           MissingProperty{ControlKind::CommandButton, "ListIndex"},
                                           MissingProperty{ControlKind::Menu, "Font"},
                                           MissingProperty{ControlKind::Label, "NoSuchThing"}));

TEST(Control, TypedAccessorsAndListsFollowTheSameRules) {
    Form form("frmProps");
    Control& label = form.Add(ControlKind::Label, "lblStatus");
    Control& timer = form.Add(ControlKind::Timer, "pollTimer");
    EXPECT_EQ(ErrorOf([&] { (void)label.Text(); }), 438);
    EXPECT_EQ(ErrorOf([&] { label.AddItem("x"); }), 438);
    EXPECT_EQ(ErrorOf([&] { (void)timer.Font(); }), 438);
    EXPECT_EQ(ErrorOf([&] { (void)label.Index(); }), 343);  // not in a control array
    Control& list = form.Add(ControlKind::ListBox, "lstDevices");
    // ListCount follows from the entries, so the list box has it but refuses a write: 383, not the
    // 438 of a missing property.
    EXPECT_EQ(ErrorOf([&] { list.Set("ListCount", 3); }), 383);
    EXPECT_EQ(ErrorOf([&] { list.SetListIndex(0); }), 380);  // empty list
    EXPECT_EQ(ErrorOf([&] { (void)list.ItemData(0); }), 381);
    // Reading the text past the end gives an empty string, where ItemData on the same empty list
    // raises 381.
    EXPECT_EQ(list.List(5), "");
}

TEST(Control, PropertiesKeepTheirKindAndNamesIgnoreCase) {
    Form form("frmProps");
    Control& t = form.Add(ControlKind::Timer, "pollTimer");
    // Tag holds text, so the number 7 is stored as "7"; the two spellings reach the same property.
    t.Set("TAG", 7);
    EXPECT_TRUE(t.Get("tag").IsString());
    EXPECT_EQ(t.Tag(), "7");
    // Interval converts in the other direction: the text "250" becomes the Long 250, and text that
    // is no number raises 13.
    t.Set("interval", "250");
    EXPECT_EQ(t.Get("Interval").VarType(), com::vbLong);
    EXPECT_EQ(t.Get("Interval").ToLong(), 250);
    EXPECT_EQ(ErrorOf([&] { t.Set("Interval", "abc"); }), 13);
}

TEST(Control, TypeNames) {
    Form form("frmSetup");
    EXPECT_EQ(form.TypeName(), "frmSetup");
    EXPECT_EQ(form.Add(ControlKind::CheckBox, "chkVisible").TypeName(), "CheckBox");
    EXPECT_EQ(form.Add(ControlKind::CommandButton, "OKButton").TypeName(), "CommandButton");
    EXPECT_EQ(form.Add(ControlKind::Menu, "mnuExit").TypeName(), "Menu");
}

// ---- word-wrapped labels -----------------------------------------------------

struct Wrap {
    const char* font;
    double size;
    int32_t width;
    std::string caption;
    int lines;
    // Height of one line in twips: 195 is 13 pixels, 225 is 15 and 240 is 16.
    int lineTwips;
};

class WrappedLabel : public ::testing::TestWithParam<Wrap> {};

// AutoSize goes on last, so turning it on must measure with the font, width and caption already
// set. Segoe UI fits 14 characters in 100 pixels: "aaaa bbbb cccc" fills the first line, "dddd
// eeee" goes to the second, and the height is 2 * 225 = 450. A word longer than a line is cut, 45
// letters giving 20, 20 and 5, and an empty caption still takes one line.
TEST_P(WrappedLabel, TakesTheHeightOfItsWrappedLines) {
    const Wrap& w = GetParam();
    Form form("frmDlgBox");
    Control& label = form.Add(ControlKind::Label, "msgLabel");
    label.Font().Name = w.font;
    label.Font().Size = w.size;
    label.SetWidth(w.width);
    label.Set("WordWrap", true);
    label.Set("UseMnemonic", false);
    label.SetCaption(w.caption);
    label.Set("AutoSize", true);
    EXPECT_EQ(label.Width(), w.width);  // word wrap keeps the width
    EXPECT_EQ(label.Height(), w.lines * w.lineTwips);
}

// 1500 twips are 100 pixels: 20 characters of 5 pixels, 14 of 7.
INSTANTIATE_TEST_SUITE_P(
    Fonts, WrappedLabel,
    ::testing::Values(Wrap{"MS Sans Serif", 8, 1500, "short", 1, 195},
                      Wrap{"MS Sans Serif", 8, 1500, "aaaa bbbb cccc dddd eeee", 2, 195},
                      Wrap{"Segoe UI", 9, 1500, "aaaa bbbb cccc dddd eeee", 2, 225},
                      Wrap{"Segoe UI", 9, 1500, "aaaa bbbb cccc dddd eeee ffff gggg", 3, 225},
                      Wrap{"MS Shell Dlg 2", 8, 1500, std::string(45, 'x'), 3, 195},
                      Wrap{"MS Sans Serif", 8, 1500, "one\r\ntwo\r\n\r\nfour", 4, 195},
                      Wrap{"MS Sans Serif", 8, 1500, "", 1, 195},
                      Wrap{"Arial", 10, 1500, "aaaa bbbb cccc dddd", 2, 240}));

TEST(Label, RemeasuresWhenCaptionWidthOrFontChange) {
    Form form("frmDlgBox");
    Control& label = form.Add(ControlKind::Label, "msgLabel");
    label.SetWidth(1500);
    label.Set("WordWrap", true);
    label.Set("AutoSize", true);
    label.SetCaption(std::string(30, 'a'));  // 20 per line: 2 lines
    EXPECT_EQ(label.Height(), 390);
    label.SetWidth(3000);  // 40 per line
    EXPECT_EQ(label.Height(), 195);
    label.Font().Name = "Segoe UI";
    label.Font().Size = 9;
    // The font was edited in place through its own fields, and this call reports the edit to the
    // label. At 28 per line the 30 letters need two lines again, now 2 * 225 = 450.
    label.FontChanged();  // 200 px / 7 = 28 per line
    EXPECT_EQ(label.Height(), 450);
}

TEST(Label, WithoutWordWrapTakesTheWidthOfItsLongestLine) {
    Form form("frmMain");
    Control& label = form.Add(ControlKind::Label, "lblStatus");
    label.Set("AutoSize", true);
    label.SetCaption("Stat&us\r\nok");  // the mnemonic "&" takes no room
    EXPECT_EQ(label.Width(), 6 * 5 * 15);
    EXPECT_EQ(label.Height(), 2 * 195);
    // Without mnemonics the "&" is drawn as a character, so the width must grow at once to 7 * 5 *
    // 15 = 525.
    label.Set("UseMnemonic", false);
    EXPECT_EQ(label.Width(), 7 * 5 * 15);
}

// ---- control arrays ----------------------------------------------------------

TEST(ControlArray, MemberLoadedFromTheTemplateCopiesItsSettingsAndStartsHidden) {
    Form form("frmGenDialog");
    Control& frame = form.Add(ControlKind::Frame, "fraItems");
    // The last argument gives the control an index, which makes "Text" an array with member 0 as
    // the template for later ones.
    Control& tmpl = form.Add(ControlKind::TextBox, "Text", &frame, 0);
    tmpl.Move(120, 420, 5565, 315);
    tmpl.SetTag("3005");
    tmpl.Set("MaxLength", 12);
    tmpl.Font().Name = "Segoe UI";
    tmpl.SetVisible(false);
    // Added after the template, so the tab order check below can tell a new place at the end from
    // a copy of the template's.
    Control& other = form.Add(ControlKind::CommandButton, "OKButton");

    Control& one = form.LoadControl("Text", 1);
    EXPECT_EQ(one.Index(), 1);
    EXPECT_EQ(&form.Ctl("text", 1), &one);
    EXPECT_EQ(one.Left(), 120);
    EXPECT_EQ(one.Width(), 5565);
    EXPECT_EQ(one.Height(), 315);
    EXPECT_EQ(one.Tag(), "3005");
    EXPECT_EQ(one.Get("MaxLength").ToLong(), 12);
    EXPECT_EQ(one.Container(), &frame);
    EXPECT_FALSE(one.Visible());
    EXPECT_GT(one.TabIndex(), other.TabIndex());
    EXPECT_EQ(one.Font().Name, "Segoe UI");
    one.Font().Name = "Arial";  // its own font object
    EXPECT_EQ(tmpl.Font().Name, "Segoe UI");
    one.SetTop(900);
    EXPECT_EQ(tmpl.Top(), 420);

    // The refusals differ by cause: 360 for an index already loaded, 343 for a name that is no
    // array, 340 for a member that does not exist, 362 for unloading a member that was not loaded
    // at run time.
    EXPECT_EQ(ErrorOf([&] { form.LoadControl("Text", 1); }), 360);
    EXPECT_EQ(ErrorOf([&] { form.LoadControl("OKButton", 1); }), 343);
    EXPECT_EQ(ErrorOf([&] { form.Ctl("Text"); }), 343);  // an array needs an index
    EXPECT_EQ(ErrorOf([&] { form.Ctl("Text", 2); }), 340);
    EXPECT_EQ(ErrorOf([&] { form.UnloadControl("Text", 0); }), 362);
    form.UnloadControl("Text", 1);
    EXPECT_EQ(form.Find("Text", 1), nullptr);
}

TEST(ControlArray, MembersLoadedAtRunTimeGoWhenTheFormUnloads) {
    auto form = vb::NewForm<Form>("frmGenDialog");
    form->Add(ControlKind::Label, "Label", nullptr, 0);
    form->Load();
    // Member 0 was there before Load and stays; 1 and 2 came after it, and Unload takes them away,
    // so the count goes from 3 to 1.
    form->LoadControl("Label", 1);
    form->LoadControl("Label", 2);
    EXPECT_EQ(form->Controls().size(), 3u);
    form->Unload();
    EXPECT_EQ(form->Controls().size(), 1u);
    EXPECT_NE(form->Find("Label", 0), nullptr);
}

// ---- values, lists and events ---------------------------------------------------

TEST(Control, CheckBoxAndOptionButtonValuesRaiseClick) {
    Form form("frmSetup");
    Control& chk = form.Add(ControlKind::CheckBox, "chkPEnh");
    int clicks = 0;
    chk.Click.Connect([&] { ++clicks; });
    // Click follows a change of value, whether from code or from the user: 0 to 1 counts, 1 to 1
    // does not, and UserClick turns 1 back to 0 for the second click.
    chk.SetValue(int16_t{1});
    chk.SetValue(int16_t{1});  // unchanged: no click
    chk.UserClick();
    EXPECT_EQ(chk.Value().ToLong(), 0);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(ErrorOf([&] { chk.SetValue(int16_t{3}); }), 380);

    Control& a = form.Add(ControlKind::OptionButton, "optA");
    Control& b = form.Add(ControlKind::OptionButton, "optB");
    a.SetValue(true);
    b.UserClick();
    EXPECT_FALSE(a.Value().ToBool());
    EXPECT_TRUE(b.Value().ToBool());
}

TEST(Control, SortedComboKeepsItemDataWithItsEntry) {
    Form form("frmGenDialog");
    Control& cbo = form.Add(ControlKind::ComboBox, "DropdownListSorted");
    cbo.Set("Style", vb::vbComboDropdownList);
    cbo.Set("Sorted", true);
    cbo.Clear();
    for (auto [text, data] : {std::pair{"pear", 3}, {"Apple", 1}, {"banana", 2}}) {
        cbo.AddItem(text);
        // NewIndex is where sorting put the entry just added, so the data must be set before the
        // next AddItem. "pear" goes in at 0, "Apple" at 0 and "banana" at 1, and "pear" ends at 2
        // still holding its 3.
        cbo.SetItemData(cbo.NewIndex(), data);
    }
    EXPECT_EQ(cbo.List(0), "Apple");
    EXPECT_EQ(cbo.List(1), "banana");
    EXPECT_EQ(cbo.ItemData(2), 3);
    int clicks = 0;
    cbo.Click.Connect([&] { ++clicks; });
    cbo.UserChoose(1);
    EXPECT_EQ(cbo.Text(), "banana");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ErrorOf([&] { cbo.SetText("cherry"); }), 383);  // a drop-down list shows only its entries
    cbo.SetListIndex(-1);
    EXPECT_EQ(cbo.Text(), "");
}

TEST(Control, CheckedListBoxKeepsChecksApartFromTheSelection) {
    Form form("frmSetup");
    Control& lst = form.Add(ControlKind::ListBox, "lstDevices");
    lst.Set("Style", vb::vbListBoxCheckbox);
    for (auto n : {"Sensor 1", "Sensor 2", "Sensor 3"}) lst.AddItem(n);
    lst.SetSelected(0, true);
    lst.SetSelected(2, true);
    lst.SetListIndex(1);
    EXPECT_TRUE(lst.Selected(0));
    EXPECT_FALSE(lst.Selected(1));
    EXPECT_TRUE(lst.Selected(2));
    EXPECT_EQ(lst.Text(), "Sensor 2");
    // The selection stays with its entry: "Sensor 2" moves from 1 to 0 when the entry above it
    // goes.
    lst.RemoveItem(0);
    EXPECT_EQ(lst.ListIndex(), 0);
    EXPECT_EQ(lst.ListCount(), 2);
}

TEST(Control, TextBoxTypingHonoursMaxLengthAndRaisesChange) {
    Form form("frmDialog");
    Control& t = form.Add(ControlKind::TextBox, "Text1");
    t.SetText("");
    t.Set("MaxLength", 3);
    int changes = 0;
    // Connected after SetText, so only typing is counted: "a", "b" and "c" raise Change once each,
    // and "d" and "e" are dropped without an event.
    t.Change.Connect([&] { ++changes; });
    t.UserType("abcde");
    EXPECT_EQ(t.Text(), "abc");
    EXPECT_EQ(changes, 3);
    t.UserType("\b");
    EXPECT_EQ(t.Text(), "ab");
}

TEST(Control, OnlyOneDefaultButton) {
    Form form("frmSetup");
    Control& ok = form.Add(ControlKind::CommandButton, "OKButton");
    Control& other = form.Add(ControlKind::CommandButton, "cmdOther");
    ok.Set("Default", true);
    other.Set("Default", true);
    EXPECT_FALSE(ok.Get("Default").ToBool());
    EXPECT_EQ(form.DefaultButton(), &other);
}

// ---- property bags -------------------------------------------------------------

TEST(PropertyBag, WritesOnlyValuesThatDifferFromTheDefaultAndReadsAnyCase) {
    vb::PropertyBag bag;
    // The last argument is the default. Of these six calls only InitDir, Font and FolderOnly
    // differ from it, hence the count of 3 below.
    bag.WriteProperty("BorderStyle", int16_t{1}, int16_t{1});
    bag.WriteProperty("Flags", int32_t{4}, int32_t{4});
    bag.WriteProperty("InitDir", "C:\\Windows", "");
    // A font object never equals the text default: it is always written.
    bag.WriteProperty("Font", com::Variant(std::make_shared<vb::StdFont>()), "Arial Black");
    bag.WriteProperty("Caption", "", "");
    bag.WriteProperty("FolderOnly", false, true);
    EXPECT_FALSE(bag.Contains("BorderStyle"));
    EXPECT_FALSE(bag.Contains("Flags"));
    EXPECT_FALSE(bag.Contains("caption"));
    EXPECT_EQ(bag.Contents().size(), 3u);
    EXPECT_EQ(bag.Contents().count("initdir"), 1u);  // stored in lower case
    EXPECT_EQ(bag.ReadProperty("INITDIR", "").ToString(), "C:\\Windows");
    EXPECT_FALSE(bag.ReadProperty("folderonly", true).ToBool());
    EXPECT_EQ(bag.ReadProperty("Flags", int32_t{4}).ToLong(), 4);  // missing: the default
    // A text "4" is not the number 4: it is written.
    bag.WriteProperty("Flags", "4", int32_t{4});
    EXPECT_TRUE(bag.Contains("flags"));
    // Writing the default again removes an earlier value.
    bag.WriteProperty("InitDir", "", "");
    EXPECT_FALSE(bag.Contains("InitDir"));
}

}  // namespace
