/*
 * Writes small language and help files into a program folder, loads them with Initlanguage and
 * checks the lookups, message boxes, translated forms and help calls that follow. The table, the
 * translation mode and the help file's name are globals of the language module, so what a lookup
 * answers depends on the last load and on the mode now set. A test sets the mode or the OEM name
 * before the load that is to use it. Message boxes and help calls go to a ScriptedUser, which
 * records them for comparison while its UserScope is in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/paths.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "plugins/capture/tests/support/capture_fixture.h"

namespace {

using capture_test::ProgramFolder;
namespace lang = modLAnguageSelector;

// Spelled out apart from mdlGlobal::kProductName: if that name changes, Initlanguage looks for
// other files than these tests write, and they fail.
const std::string kProduct = "Brixola Sensor Plugin";

// Follows the same pattern as the loader's ProductFile, e.g. "Brixola Sensor Plugin_Test.lan".
std::string Lan(const std::string& language) { return kProduct + "_" + language + ".lan"; }

// The texts of the recorded boxes in the order they were shown, so one comparison covers number,
// order and wording; an empty list means the load was quiet.
std::vector<std::string> BoxTexts(const bx::ScriptedUser& user) {
    std::vector<std::string> texts;
    for (const auto& b : user.boxes) texts.push_back(b.box.text);
    return texts;
}

// A language file's bytes and what a load of it gives.
struct LanCase {
    const char* name;
    std::string bytes;
    std::map<int32_t, std::string> texts;  // lookups and their answers
    // Counted in the first pass, before any number is converted, so it includes entries behind a
    // line that stops the load. In LeadingBlankStopsTheLoad it is 3, although just the first entry
    // was stored.
    int32_t count;                         // entries counted
    // The expected message boxes in order; empty when the load must stay quiet.
    std::vector<std::string> messages;
};

class LanFile : public ::testing::TestWithParam<LanCase> {};

TEST_P(LanFile, LoadsItsEntries) {
    const LanCase& c = GetParam();
    ProgramFolder program("Lan");
    // The file of the requested language exists, so the fallback to English plays no part in these
    // cases.
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("Test")), c.bytes));
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    lang::Initlanguage("Test");
    EXPECT_EQ(lang::iTextCount, c.count);
    for (const auto& [n, text] : c.texts) EXPECT_EQ(lang::GetText(n), text) << "text " << n;
    EXPECT_EQ(BoxTexts(user), c.messages);
    // Whatever box a bad line brings must carry the application's title and a lone OK button.
    for (const auto& b : user.boxes) {
        EXPECT_EQ(b.box.caption, vb::AppTitle());
        EXPECT_EQ(b.box.type, MB_OK);
    }
}

// The number is what stands before the first blank. " 3140 Cancel" has its first blank at position
// 0, so a mere blank is converted and gives error 13, which quotes the line. 99999999999 does not
// fit in 32 bits and gives error 6, without the line. Either error ends the load but keeps the
// entries before it; the slots behind keep number 0, so 5050 or 3140 finds nothing. "3041 " is an
// entry with an empty text, while "3021" without a blank is none.
INSTANTIATE_TEST_SUITE_P(
    Table, LanFile,
    ::testing::Values(
        LanCase{"CommentsAndBlanks", ";3000 comment\r\n#3010 hash\r\n\r\n3130 OK\r\n", {{3130, "OK"}, {3000, ""}, {3010, ""}}, 1, {}},
        LanCase{"SecondBlankStaysInText", "3020  Visible\r\n", {{3020, " Visible"}}, 1, {}},
        LanCase{"NoBlankIsNoEntry", "3021\r\n3130 OK\r\n", {{3021, ""}, {3130, "OK"}}, 1, {}},
        LanCase{"TextTakenLiterally", "3040 \"Sensor\" options\\n \t\r\n3041 \r\n",
                {{3040, "\"Sensor\" options\\n \t"}, {3041, ""}}, 2, {}},
        LanCase{"EarlierDuplicateWins", "3130 First\r\n3140 Cancel\r\n3130 Second\r\n",
                {{3130, "First"}, {3140, "Cancel"}}, 3, {}},
        LanCase{"Unsorted", "6000 OK\r\n1020 Default\r\n", {{1020, "Default"}, {6000, "OK"}}, 2, {}},
        LanCase{"AnsiBytesKept", "3140 Avbryt \xe5\xe4\xf6 \x80\r\n", {{3140, "Avbryt \xe5\xe4\xf6 \x80"}}, 1, {}},
        LanCase{"LineFeedsAlone", "3130 OK\n3140 Cancel", {{3130, "OK"}, {3140, "Cancel"}}, 2, {}},
        LanCase{"FractionRounded", "3130.6 OK\r\n", {{3131, "OK"}, {3130, ""}}, 1, {}},
        LanCase{"LeadingBlankStopsTheLoad", "3130 OK\r\n 3140 Cancel\r\n5050 Close\r\n",
                {{3130, "OK"}, {3140, ""}, {5050, ""}}, 3,
                {"Initlanguage: 13 Type mismatch\r\nCaused when reading the following line: \r\n 3140 Cancel"}},
        LanCase{"NumberThatIsNoNumber", "3130 OK\r\nabc Text\r\n", {{3130, "OK"}}, 2,
                {"Initlanguage: 13 Type mismatch\r\nCaused when reading the following line: \r\nabc Text"}},
        LanCase{"NumberTooLarge", "3130 OK\r\n99999999999 Big\r\n3140 Cancel\r\n", {{3130, "OK"}, {3140, ""}}, 3,
                {"Initlanguage: 6 Overflow"}}),
    [](const ::testing::TestParamInfo<LanCase>& info) { return std::string(info.param.name); });

TEST(Language, TranslationModeShowsTheNumbers) {
    ProgramFolder program("Tra");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n3131 \r\n"));
    // Must be set before the load, because the number is put in front of the text when the text is
    // stored.
    lang::bTranslationMode = true;
    lang::Initlanguage("English");
    EXPECT_EQ(lang::GetText(3130), "3130* OK");
    // An empty text is stored as number and star, without the blank that separates a real text.
    EXPECT_EQ(lang::GetText(3131), "3131*");
    EXPECT_EQ(lang::GetText(3135), "3135");
    // 3100 and 3000 are missing like 3135, but a number ending in "00" is not echoed.
    EXPECT_EQ(lang::GetText(3100), "");
    EXPECT_EQ(lang::GetText(3000), "");
    // Switched off, lookups of missing numbers are empty again at once.
    lang::bTranslationMode = false;
    EXPECT_EQ(lang::GetText(3135), "");
    // The stored text keeps its number until the next load; switching the mode off changes just
    // the answer for missing numbers.
    EXPECT_EQ(lang::GetText(3130), "3130* OK");
}

// With iTextCount at 0, GetText returns before it looks at the translation mode, so 3135 is not
// echoed as it would be with a loaded table. The test makes no load itself and needs the count to
// be 0 when it starts.
TEST(Language, EmptyTableAnswersNothing) {
    ProgramFolder program("Empty");
    lang::bTranslationMode = true;
    EXPECT_EQ(lang::GetText(3135), "");
}

TEST(Language, MissingLanguageLoadsEnglishQuietly) {
    ProgramFolder program("Fallback");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n"));
    std::string language = "Deutsch";
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    // The first read raises 53, and the loop retries with the English file without a box.
    // Initlanguage switches its own copy of the language name, so the caller's string stays
    // "Deutsch".
    lang::Initlanguage(language);
    EXPECT_EQ(language, "Deutsch");
    EXPECT_EQ(lang::GetText(3130), "OK");
    EXPECT_TRUE(user.boxes.empty());
}

TEST(Language, MissingEnglishIsReportedAndForgetsTheOldNumbers) {
    ProgramFolder program("NoEnglish");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("Svenska")), "3130 Ok\r\n"));
    lang::Initlanguage("Svenska");
    ASSERT_EQ(lang::GetText(3130), "Ok");
    // Now neither the Swedish nor the English file exists: the first miss switches to English, and
    // the second is the one reported, hence the English name in the box.
    std::filesystem::remove(bx::HostPath(program.File(Lan("Svenska"))));

    bx::ScriptedUser user;
    bx::UserScope scope(user);
    lang::Initlanguage("Svenska");
    EXPECT_EQ(BoxTexts(user),
              std::vector<std::string>{"Initlanguage: 53 Brixola Sensor Plugin_English.lan File not found"});
    // The numbers were set to 0 before the file was read. iTextCount is still 1 from the earlier
    // load, so the lookup does search the table but finds no 3130.
    EXPECT_EQ(lang::GetText(3130), "");
}

TEST(Language, FileWithoutEntriesIsReportedAndAnswersNothing) {
    ProgramFolder program("NoEntries");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n"));
    lang::Initlanguage("English");
    ASSERT_EQ(lang::GetText(3130), "OK");
    // A comment, an empty line and a number without a blank: none is an entry, so the count is 0
    // and error 9 is shown.
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "; nothing here\r\n\r\n3130\r\n"));

    bx::ScriptedUser user;
    bx::UserScope scope(user);
    lang::Initlanguage("English");
    EXPECT_EQ(BoxTexts(user), std::vector<std::string>{"Initlanguage: 9 Subscript out of range"});
    EXPECT_EQ(lang::iTextCount, 0);
    EXPECT_EQ(lang::GetText(3130), "");
    // The failed load left the old text "OK" in place under number 0. The count of 0 is what keeps
    // a lookup of 0 from answering it.
    EXPECT_EQ(lang::GetText(0), "");
}

TEST(Language, ANewLoadReplacesTheWholeTable) {
    ProgramFolder program("Reload");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n3140 Cancel\r\n"));
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("Svenska")), "3140 Avbryt\r\n"));
    lang::Initlanguage("English");
    // The table is sized anew to one entry, so 3130 from the English load must not show through
    // where the Swedish file lacks it.
    lang::Initlanguage("Svenska");
    EXPECT_EQ(lang::iTextCount, 1);
    EXPECT_EQ(lang::GetText(3140), "Avbryt");
    EXPECT_EQ(lang::GetText(3130), "");
}

// The language file shipped beside the program holds the texts that the
// program's forms and messages are known by.
TEST(Language, ShippedEnglishFileHoldsTheProgramsTexts) {
    ProgramFolder program("Shipped");
    // Sends the load to the folder of the shipped files; it has to come before Initlanguage, which
    // asks AppPath for the folder.
    mdlGlobal::SetAppPath(bx::WindowsPath(bx::testing::ProgramDir()));
    ASSERT_TRUE(std::filesystem::exists(bx::testing::ProgramDir() + "/" + Lan("English")));
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    lang::Initlanguage("English");
    EXPECT_TRUE(user.boxes.empty());

    // These texts must match to the letter, so rewording one in the shipped file means changing it
    // here too.
    const std::map<int32_t, std::string> given = {
        {1020, "Default"},
        {1030, "IO"},
        {1040, "Pan"},
        {1050, "Ceph"},
        {3005, "Apply plugin enhancements"},
        {3006, "Bitdepth of delivered image"},
        {3010, "Plugin Options"},
        {3020, "Plugin Window Visible"},
        {3021, "Help"},
        {3040, "Sensor options"},
        {3046, "Device options"},
        {3120, "About..."},
        {3130, "OK"},
        {3140, "Cancel"},
        {4000, "Dialog Caption"},
        {6000, "OK"},
        {5030, "DLL info:"},
        {5040, "&System Info..."},
        {5050, "OK"},
    };
    for (const auto& [n, text] : given) EXPECT_EQ(lang::GetText(n), text) << "text " << n;

    // For these it is enough that a text exists; the wording is free. Numbers such as 31301 are
    // tooltips: the tag 3130 with a 1 appended.
    const int32_t inUse[] = {10201, 10301, 10401, 10501, 2020, 2030, 2100, 2110, 2120, 2130, 2140, 2150,
                             2200,  3000,  30051, 30201, 30211, 31201, 31301, 31401, 3042, 3045, 60001,
                             50401, 50501, 5100};
    for (int32_t n : inUse) EXPECT_NE(lang::GetText(n), "") << "text " << n;
}

TEST(Translate, FormAndControlsByTheirTags) {
    ProgramFolder program("Translate");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")),
                                        "3000 Setup\r\n3006 Bitdepth\r\n3005 Enhance\r\n30051 Enhance tip\r\n"
                                        "3130 OK\r\n31301 Save\r\n30201 Visible tip\r\n3040 Sensors\r\n"
                                        "3042 8 bits\r\n7000 Picture\r\n"));
    lang::Initlanguage("English");

    // The controls are added in the order the pass visits them, which matters for the last two:
    // the picture box must come before Label9.
    vb::Form form("frmSetup");
    form.SetTag("3000");
    auto& label = form.Add(vb::ControlKind::Label, "Label7");
    label.SetTag("3006");
    auto& untagged = form.Add(vb::ControlKind::Label, "Label2");
    untagged.SetCaption("Name");
    // A tag of "0" counts as no tag, so the caption set here survives.
    auto& zero = form.Add(vb::ControlKind::Label, "Label3");
    zero.SetTag("0");
    zero.SetCaption("Corner color");
    auto& check = form.Add(vb::ControlKind::CheckBox, "chkPEnh");
    check.SetTag("3005");
    auto& ok = form.Add(vb::ControlKind::CommandButton, "OKButton");
    ok.SetTag("3130");
    // There is no text 3999. Unlike a form, which keeps its caption when its text is missing, a
    // button has its caption emptied.
    auto& missing = form.Add(vb::ControlKind::CommandButton, "cmdHelp");
    missing.SetTag("3999");
    // A text box takes just the tooltip, from 30201. Its content, which starts out as the
    // control's name, must not be overwritten.
    auto& text = form.Add(vb::ControlKind::TextBox, "txtEXE");
    text.SetTag("3020");
    auto& frame = form.Add(vb::ControlKind::Frame, "fraSensorOptions");
    frame.SetTag("3040");
    // Text 3042 exists, yet the combo box must keep its own text.
    auto& combo = form.Add(vb::ControlKind::ComboBox, "cboBits");
    combo.SetTag("3042");
    auto& timer = form.Add(vb::ControlKind::Timer, "pollTimer");
    timer.SetTag("1");
    // A picture box has no caption: the pass ends there.
    auto& picture = form.Add(vb::ControlKind::PictureBox, "Picture1");
    picture.SetTag("7000");
    // Its tag has a text in the file, so the early end of the pass is the one thing that can leave
    // this caption untouched.
    auto& after = form.Add(vb::ControlKind::Label, "Label9");
    after.SetTag("3006");
    after.SetCaption("untouched");

    modLAnguageSelector::TranslateControls(form);
    EXPECT_EQ(form.Caption(), "Setup");
    EXPECT_EQ(label.Caption(), "Bitdepth");
    EXPECT_EQ(untagged.Caption(), "Name");
    EXPECT_EQ(zero.Caption(), "Corner color");
    EXPECT_EQ(check.Caption(), "Enhance");
    EXPECT_EQ(check.ToolTipText(), "Enhance tip");
    EXPECT_EQ(ok.Caption(), "OK");
    EXPECT_EQ(ok.ToolTipText(), "Save");
    EXPECT_EQ(missing.Caption(), "");
    EXPECT_EQ(text.ToolTipText(), "Visible tip");
    EXPECT_EQ(text.Text(), "txtEXE");
    EXPECT_EQ(frame.Caption(), "Sensors");
    EXPECT_EQ(combo.Text(), "cboBits");
    EXPECT_EQ(after.Caption(), "untouched");
}

TEST(Translate, MissingFormTextKeepsTheCaptionAndBadTagsEndThePass) {
    ProgramFolder program("Translate2");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3006 Bitdepth\r\n6000 OK\r\n4 Four\r\n"));
    lang::Initlanguage("English");

    vb::Form form("frmDlgBox");
    form.SetCaption("Dialog Caption");
    // The file has no text 4000, so the form keeps the caption set above.
    form.SetTag("4000");
    auto& first = form.Add(vb::ControlKind::Label, "lbl1");
    first.SetTag("3006");
    auto& notNumber = form.Add(vb::ControlKind::Label, "lbl2");
    // "abc" cannot be converted to a number, and the error ends the pass: lbl1 stays translated,
    // lbl2 keeps its initial caption and OKButton is not reached.
    notNumber.SetTag("abc");
    auto& after = form.Add(vb::ControlKind::CommandButton, "OKButton");
    after.SetTag("6000");
    after.SetCaption("before");
    modLAnguageSelector::TranslateControls(form);
    EXPECT_EQ(form.Caption(), "Dialog Caption");
    EXPECT_EQ(first.Caption(), "Bitdepth");
    EXPECT_EQ(notNumber.Caption(), "lbl2");
    EXPECT_EQ(after.Caption(), "before");

    // A menu item outside a control array has no index: the pass ends.
    vb::Form menus("frmMenus");
    auto& top = menus.Add(vb::ControlKind::Menu, "mnuPopUp");
    top.SetTag("1");
    // A menu item takes its text by its index, here 4, and not by its tag: the file holds "4 Four"
    // but no text 1.
    auto& item = menus.Add(vb::ControlKind::Menu, "mnuItem", nullptr, 4);
    item.SetTag("1");
    auto& label = menus.Add(vb::ControlKind::Label, "lbl");
    label.SetTag("3006");
    // Leaves out mnuPopUp, so the pass gets through the indexed item and on to the label.
    modLAnguageSelector::TranslateControls(std::vector<vb::Control*>{&item, &label});
    EXPECT_EQ(item.Caption(), "Four");
    EXPECT_EQ(label.Caption(), "Bitdepth");
    // Resets the label so that the next pass would show if it reached it. That pass starts with
    // mnuPopUp and ends there.
    label.SetCaption("x");
    modLAnguageSelector::TranslateControls(menus.Controls());
    EXPECT_EQ(top.Caption(), "mnuPopUp");
    EXPECT_EQ(label.Caption(), "x");
}

TEST(Translate, TranslationModeLeavesTheFormCaptionAlone) {
    ProgramFolder program("Translate3");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n"));
    lang::bTranslationMode = true;
    lang::Initlanguage("English");
    vb::Form form("frmSetup");
    form.SetCaption("Dialog Caption");
    // 3000 is missing and ends in "00", so the lookup answers "" even in translation mode and the
    // form's caption stays.
    form.SetTag("3000");
    auto& ok = form.Add(vb::ControlKind::CommandButton, "OKButton");
    ok.SetTag("3130");
    auto& cancel = form.Add(vb::ControlKind::CommandButton, "CancelButton");
    cancel.SetTag("3140");
    modLAnguageSelector::TranslateControls(form);
    EXPECT_EQ(form.Caption(), "Dialog Caption");
    EXPECT_EQ(ok.Caption(), "3130* OK");
    // The tooltip number 31301 is missing from the file, so the number itself is shown, as 3140 is
    // for the Cancel button's caption.
    EXPECT_EQ(ok.ToolTipText(), "31301");
    EXPECT_EQ(cancel.Caption(), "3140");
}

// Which help files exist and the one chosen for OEM "Acme", language "Deutsch".
struct HelpCase {
    const char* name;
    std::vector<std::string> files;
    // The bare file name without its folder, or "" when none of the four candidates exists.
    std::string chosen;
};

class HelpChoice : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpChoice, FollowsTheFourSteps) {
    ProgramFolder program(std::string("Help") + GetParam().name);
    // Gives the text load something to fall back on, as there is no German language file. The help
    // names are built before that fallback, so they still use "Deutsch".
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n"));
    for (const auto& f : GetParam().files) ASSERT_TRUE(capture_test::WriteFile(program.File(f), "chm"));
    // Must precede Initlanguage, which builds the first two candidate names from it.
    mdlGlobal::sOEMName = "Acme";
    lang::Initlanguage("Deutsch");
    EXPECT_EQ(lang::sHelpFile, GetParam().chosen);
}

// In the order Initlanguage tries them, so the lowest index present must win. Built from kProduct
// during static initialisation, so it has to stay below it.
const std::string kAllHelp[] = {"Acme_Deutsch.chm", "Acme_English.chm", kProduct + "_Deutsch.chm",
                                kProduct + "_English.chm"};

// The cases drop candidates from the front one at a time. Files of another OEM or another
// language, such as Other_Deutsch.chm and Acme_Svenska.chm, must not be picked.
INSTANTIATE_TEST_SUITE_P(
    Table, HelpChoice,
    ::testing::Values(
        HelpCase{"All", {kAllHelp[0], kAllHelp[1], kAllHelp[2], kAllHelp[3]}, kAllHelp[0]},
        HelpCase{"OemEnglish", {kAllHelp[1], kAllHelp[2], kAllHelp[3]}, kAllHelp[1]},
        HelpCase{"ProductLanguage", {kAllHelp[2], kAllHelp[3]}, kAllHelp[2]},
        HelpCase{"ProductEnglish", {kAllHelp[3], "Other_Deutsch.chm"}, kAllHelp[3]},
        HelpCase{"OemLanguageOnly", {kAllHelp[0]}, kAllHelp[0]},
        HelpCase{"None", {"Acme_Svenska.chm"}, ""}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

TEST(Help, TopicOpensThroughTheHelpViewerOnlyWhenTheFileIsThere) {
    ProgramFolder program("HelpCall");
    ASSERT_TRUE(capture_test::WriteFile(program.File(Lan("English")), "3130 OK\r\n"));
    ASSERT_TRUE(capture_test::WriteFile(program.File(kProduct + "_English.chm"), "chm"));
    // With the OEM name equal to the product name, the OEM's English candidate is already the file
    // written above.
    mdlGlobal::sOEMName = kProduct;
    lang::Initlanguage("English");
    ASSERT_EQ(lang::sHelpFile, kProduct + "_English.chm");

    const std::string before = vb::CurDir();
    // Initlanguage looked in the program folder, but ShowHelpContext resolves the bare name
    // against the current directory, so the test has to go there first.
    vb::ChDir(program.path());
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    user.AnswerNextHelp(static_cast<HWND>(0x77));
    EXPECT_EQ(lang::ShowHelpContext(static_cast<HWND>(0x99), 20), static_cast<HWND>(0x77));
    ASSERT_EQ(user.helps.size(), 1u);
    EXPECT_EQ(user.helps[0].owner, static_cast<HWND>(0x99));
    EXPECT_EQ(user.helps[0].file, kProduct + "_English.chm");
    EXPECT_EQ(user.helps[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(user.helps[0].data, 20u);

    // Elsewhere the name resolves to nothing, and nothing is called.
    vb::ChDir(before);
    EXPECT_EQ(lang::ShowHelpContext(static_cast<HWND>(0x99), 20), static_cast<HWND>(0));
    // Back in the right folder, an empty name alone must be enough to stop the call.
    lang::sHelpFile.clear();
    vb::ChDir(program.path());
    EXPECT_EQ(lang::ShowHelpContext(static_cast<HWND>(0x99), 20), static_cast<HWND>(0));
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    vb::ChDir(before);
    // Still the one call from above: both refused attempts returned 0 without reaching the help
    // viewer.
    EXPECT_EQ(user.helps.size(), 1u);
}

}  // namespace
