/*
 * Drives the browse button through a real form while a scripted user answers the dialogs, and
 * checks which events reach the container and in what order. The shared fixture logs the button's
 * events as strings, so a test compares one list with the sequence it expects. Answers must be
 * queued before the call that opens the dialog, and the scripted user then holds a record of what
 * each dialog was given. Other tests cover saving and loading properties, focus moves during which
 * controls vanish, path splitting, and the fonts chosen by theme and system version.
 */
#include "browse/BrowseButton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/forms/form.h"
#include "platform/forms/user.h"
#include "platform/win32/environment.h"
#include "platform/win32/osversion.h"
#include "platform/win32/registry.h"

namespace {

using bxbrowse::BrowseButton;

// Gives each test a new form with one new button on it. The handlers connected here come before
// any that a test adds, so the log already has an event's entry when a test's own handler acts or
// fails.
class BrowseButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = vb::NewForm<vb::Form>("frmSetup");
        bb = &static_cast<BrowseButton&>(form->AddObject("BXBrowse.BrowseButton", "bbEXE"));
        bb->BeforeBrowse.Connect([this] { events.push_back("BeforeBrowse"); });
        bb->FolderOrFileChanged.Connect([this](std::string& folder, std::string& file) {
            events.push_back("FolderOrFileChanged(" + folder + "|" + file + ")");
        });
        bb->MultipleFilesSelected.Connect([this](std::string& folder, com::Variant& names) {
            std::string e = "MultipleFilesSelected(" + folder;
            // The names arrive as an array in a Variant, so the loop takes its bounds from the
            // array and does not assume that it starts at 0.
            for (int32_t i = names.LBound(); i <= names.UBound(); ++i) e += "|" + names.At(i).ToString();
            events.push_back(e + ")");
        });
        bb->Click.Connect([this] { events.push_back("Click"); });
    }
    void TearDown() override {
        // Unloads the newest form first. The limit of 100 rounds keeps a form that stays loaded
        // from hanging the test run.
        for (int i = 0; i < 100 && !vb::Forms().empty(); ++i) vb::Forms().back()->UnloadWith(vb::vbFormCode);
    }
    // Creates the file, and the folders above it, under the folder that stands for drive C, so
    // "dir/a.txt" becomes C:\dir\a.txt for the code under test.
    static void MakeFile(const std::string& underC) {
        const std::filesystem::path p = bx::DriveCFolder() + "/" + underC;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }

    // Declared before the scope that refers to it and before the form. Members are destroyed in
    // reverse order, so the scripted user outlives both.
    bx::ScriptedUser user;
    bx::UserScope scope{user};
    std::shared_ptr<vb::Form> form;
    BrowseButton* bb = nullptr;
    std::vector<std::string> events;
};

// A single choice raises both events, several choices raise only MultipleFilesSelected, and a
// cancel raises neither. In file mode the folder argument stays empty and the full path travels as
// the file name. Click comes last in each case.
TEST_F(BrowseButtonTest, FileModeReportsEachChoiceAsFullPaths) {
    struct Case {
        const char* what;
        bool multi;
        std::vector<std::string> answer;
        std::vector<std::string> events;
    } cases[] = {
        {"cancel", false, {}, {"BeforeBrowse", "Click"}},
        {"one file", false, {"C:\\dir\\a.txt"},
         {"BeforeBrowse", "FolderOrFileChanged(|C:\\dir\\a.txt)", "MultipleFilesSelected(|C:\\dir\\a.txt)", "Click"}},
        {"three in a folder", true, {"C:\\dir\\a.txt", "C:\\dir\\b.txt", "C:\\dir\\c.txt"},
         {"BeforeBrowse", "MultipleFilesSelected(|C:\\dir\\a.txt|C:\\dir\\b.txt|C:\\dir\\c.txt)", "Click"}},
        {"two in a drive's root", true, {"C:\\a.txt", "C:\\b.txt"},
         {"BeforeBrowse", "MultipleFilesSelected(|C:\\a.txt|C:\\b.txt)", "Click"}},
        {"one with multi-select on", true, {"C:\\a.txt"},
         {"BeforeBrowse", "FolderOrFileChanged(|C:\\a.txt)", "MultipleFilesSelected(|C:\\a.txt)", "Click"}},
    };
    for (const auto& c : cases) {
        events.clear();
        bb->SetFolderOnly(false);
        bb->SetMultiSelect(c.multi);
        // Sets a flag that neither expected value below contains, which shows that the browse puts
        // its own flags in place of the ones set here.
        bb->SetFlags(OFN_READONLY);
        // The cancel case queues no answer; the dialog still opens, as the check on openFiles
        // shows, but yields no file.
        if (!c.answer.empty()) user.AnswerNextOpenFile(c.answer);
        bb->Browse();
        EXPECT_EQ(events, c.events) << c.what;
        EXPECT_EQ(bb->Flags(), c.multi ? 0xC0200 : 0x80000) << c.what;
        ASSERT_FALSE(user.openFiles.empty());
        EXPECT_EQ(user.openFiles.back().flags, c.multi ? 0xC0200u : 0x80000u) << c.what;
        if (c.answer.empty()) {
            EXPECT_EQ(bb->FileName(), "") << c.what;
        }
    }
}

TEST_F(BrowseButtonTest, BeforeBrowseMaySetTheStartFolderAndAClickBrowsesToo) {
    bb->SetFolderOnly(false);
    // The dialog must read its start folder after BeforeBrowse has been raised, or this handler's
    // value would come too late to appear in initialDir.
    bb->BeforeBrowse.Connect([this] { bb->SetInitDir("C:\\Windows\\SYSTEM32"); });
    user.AnswerNextOpenFile({"C:\\Windows\\SYSTEM32\\calc.exe"});
    bb->Inner("cmdButton").UserClick();
    ASSERT_EQ(user.openFiles.size(), 1u);
    EXPECT_EQ(user.openFiles[0].initialDir, "C:\\Windows\\SYSTEM32");
    EXPECT_EQ(events[1], "FolderOrFileChanged(|C:\\Windows\\SYSTEM32\\calc.exe)");
    EXPECT_EQ(events.back(), "Click");
}

// Two different ways to stop a browse: with BrowseOn off, BeforeBrowse and Click are still raised
// but no dialog opens, while a disabled button raises nothing.
TEST_F(BrowseButtonTest, DisabledOrBrowseOffRaisesOnlyWhatItShould) {
    bb->SetBrowseOn(false);
    bb->Browse();
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeBrowse", "Click"}));
    EXPECT_TRUE(user.openFiles.empty());
    EXPECT_TRUE(user.folders.empty());

    events.clear();
    bb->SetBrowseOn(true);
    bb->SetEnabled(false);
    bb->Browse();
    bb->SetEnabled(true);
    // The qualified call disables the control itself and not the inner button, which was enabled
    // again just above. Either one being disabled must be enough to stop the browse.
    bb->vb::Control::SetEnabled(false);
    bb->Browse();
    EXPECT_TRUE(events.empty());
}

// Only an answer that names a file is split. C:\dir must come back whole with an empty file part,
// although a plain split at the last backslash would give "C:" and "dir". The file is therefore
// created first, so that both paths exist on the drive.
TEST_F(BrowseButtonTest, FolderModeSplitsFolderAndFile) {
    MakeFile("dir/a.txt");
    struct Case {
        bool showFiles;
        std::string answer;
        std::vector<std::string> events;
    } cases[] = {
        {true, "C:\\dir\\a.txt", {"BeforeBrowse", "FolderOrFileChanged(C:\\dir|a.txt)", "Click"}},
        {true, "C:\\dir", {"BeforeBrowse", "FolderOrFileChanged(C:\\dir|)", "Click"}},
        {true, "C:\\", {"BeforeBrowse", "FolderOrFileChanged(C:\\|)", "Click"}},
        {false, "C:\\dir", {"BeforeBrowse", "FolderOrFileChanged(C:\\dir|)", "Click"}},
        {true, "", {"BeforeBrowse", "Click"}},
    };
    for (const auto& c : cases) {
        events.clear();
        bb->SetFolderOnly(true);
        bb->SetShowFilesInFolderBrowse(c.showFiles);
        bb->SetFolderBrowseTitle("Pick one");
        bb->SetInitDir("C:\\dir");
        user.AnswerNextFolder(c.answer);
        bb->Browse();
        EXPECT_EQ(events, c.events) << c.answer;
        ASSERT_FALSE(user.folders.empty());
        const auto& call = user.folders.back();
        EXPECT_EQ(call.title, "Pick one");
        EXPECT_EQ(call.initialSelection, "C:\\dir");
        // 0x4D is what BrowseFlags builds from FileSystemOnly, StatusText and UseNewUI (0x9 | 0x4
        // | 0x40). Showing files adds 0x4000, giving 0x404D.
        EXPECT_EQ(call.flags, 0x4D | (c.showFiles ? 0x4000u : 0u));
        ASSERT_TRUE(bb->c);
    }
}

TEST_F(BrowseButtonTest, AFailingHandlerEndsTheBrowse) {
    bb->SetFolderOnly(false);
    bb->BeforeBrowse.Connect([] { com::Raise(5, "frmSetup", "bad call"); });
    try {
        bb->Browse();
        ADD_FAILURE() << "no error";
    } catch (const com::Error& e) {
        // The caller sees errBrowse as the number; the handler's own number, 5, survives only
        // inside the description.
        EXPECT_EQ(e.Number, -34);
        EXPECT_EQ(e.Source, "BrowseButton");
        EXPECT_EQ(e.Description, "BrowseButton.cmdbutton_Click error 5\r\nbad call");
    }
    // The fixture's handler logged its entry before the failing one ran. No Click follows, since
    // the error ended the sequence.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeBrowse"}));

    // The same failure on the user's click is shown to the user.
    events.clear();
    // A user's click has no caller to catch an error, so a message box appears and needs an answer
    // queued in advance.
    user.AnswerNextBox(IDOK);
    EXPECT_NO_THROW(bb->Inner("cmdButton").UserClick());
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text, "BrowseButton.cmdbutton_Click error 5\r\nbad call");
    EXPECT_EQ(user.boxes[0].box.caption, "BrowseButton");
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeBrowse"}));
}

TEST_F(BrowseButtonTest, PropertiesRoundTripThroughTheBag) {
    vb::PropertyBag fresh;
    bb->Save(fresh);
    // Defaults are not stored, except the font and FolderOnly False of a new one.
    std::vector<std::string> keys;
    for (const auto& [k, v] : fresh.Contents()) keys.push_back(k);
    // The bag's keys come back in lower case, and in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"folderonly", "font"}));

    bb->SetBackColor(0x123456);
    bb->SetForeColor(0x654321);
    bb->SetEnabled(false);
    bb->SetFolderOnly(true);
    bb->SetBackStyle(1);
    bb->SetBorderStyle(0);
    bb->SetInitDir("C:\\Images");
    bb->SetFilter("Images|*.tif");
    bb->SetFilterIndex(2);
    bb->SetFlags(0x80000);
    bb->SetDefaultExt("tif");
    bb->SetFileName("x.tif");
    bb->SetBrowseOn(false);
    bb->SetToolTipText("Pick an image");
    bb->SetCaption("Browse backlog");
    bb->SetFolderBrowseTitle("Where?");
    bb->SetShowFilesInFolderBrowse(true);
    bb->SetMultiSelect(true);
    vb::PropertyBag bag;
    bb->Save(bag);
    // Eighteen properties were set. FolderOnly drops out because True is its default, and the
    // font, which is stored without being set here, brings the count back to 18.
    EXPECT_EQ(bag.Contents().size(), 18u);  // FolderOnly True is the default

    auto& copy = static_cast<BrowseButton&>(form->AddObject("BXBrowse.BrowseButton", "bb2", nullptr, -1, &bag));
    EXPECT_EQ(copy.BackColor(), 0x123456);
    EXPECT_EQ(copy.ForeColor(), 0x654321);
    EXPECT_FALSE(copy.Enabled());
    EXPECT_TRUE(copy.FolderOnly());
    EXPECT_EQ(copy.BackStyle(), 1);
    EXPECT_EQ(copy.BorderStyle(), 0);
    EXPECT_EQ(copy.InitDir(), "C:\\Images");
    EXPECT_EQ(copy.Filter(), "Images|*.tif");
    EXPECT_EQ(copy.FilterIndex(), 2);
    EXPECT_EQ(copy.Flags(), 0x80000);
    EXPECT_EQ(copy.DefaultExt(), "tif");
    EXPECT_EQ(copy.FileName(), "x.tif");
    EXPECT_FALSE(copy.BrowseOn());
    EXPECT_EQ(copy.ToolTipText(), "Pick an image");
    EXPECT_EQ(copy.Inner("cmdButton").ToolTipText(), "Pick an image");
    EXPECT_EQ(copy.Caption(), "Browse backlog");
    EXPECT_EQ(copy.FolderBrowseTitle(), "Where?");
    EXPECT_TRUE(copy.ShowFilesInFolderBrowse());
    EXPECT_TRUE(copy.MultiSelect());

    // An empty bag loads the defaults, with the library's folder to start in.
    vb::PropertyBag empty;
    auto& blank = static_cast<BrowseButton&>(form->AddObject("BXBrowse.BrowseButton", "bb3", nullptr, -1, &empty));
    // Loading differs from creating: an empty bag gives FolderOnly True, while the newly created
    // button above had to store its False.
    EXPECT_TRUE(blank.FolderOnly());
    EXPECT_EQ(blank.Flags(), 4);
    EXPECT_EQ(blank.BorderStyle(), 1);
    EXPECT_FALSE(blank.InitDir().empty());
}

TEST_F(BrowseButtonTest, EveryLetTellsTheContainer) {
    // Creating the button may already have recorded changes, so only the entries added after this
    // point are compared.
    const std::size_t before = bb->ChangedProperties().size();
    bb->SetInitDir("C:\\x");
    bb->SetMultiSelect(true);
    bb->SetToolTipText("tip");
    bb->SetCaption("Go");
    const std::vector<std::string> told(bb->ChangedProperties().begin() + static_cast<std::ptrdiff_t>(before),
                                        bb->ChangedProperties().end());
    EXPECT_EQ(told, (std::vector<std::string>{"InitDir", "MultiSelect", "ToolTipText", "Caption"}));
}

// Keys pressed in either inner part reach the container's KeyDown, and the value the handler
// writes travels back, which is why k ends as 0. Once the button is disabled, the frame passes on
// neither keys nor clicks, so key 9 is missing from the list.
TEST_F(BrowseButtonTest, KeysAndClicksOfTheInnerPartsReachTheContainer) {
    std::vector<std::string> keys;
    bb->KeyDown.Connect([&](int16_t& k, int16_t&) {
        keys.push_back("down " + std::to_string(k));
        k = 0;  // a handler's change reaches the inner part
    });
    auto& cmd = bb->Inner("cmdButton");
    auto& pic = bb->Inner("PicContainer");
    int16_t k = 13, shift = 0;
    cmd.KeyDown.Raise(k, shift);
    EXPECT_EQ(k, 0);
    k = 32;
    pic.KeyDown.Raise(k, shift);
    pic.UserClick();
    bb->SetEnabled(false);
    k = 9;
    pic.KeyDown.Raise(k, shift);
    pic.UserClick();
    EXPECT_EQ(keys, (std::vector<std::string>{"down 13", "down 32"}));
    EXPECT_EQ(events, (std::vector<std::string>{"Click"}));  // the frame's click browses nothing
    EXPECT_TRUE(user.openFiles.empty());
    EXPECT_TRUE(user.folders.empty());
}

// A Validate handler of a browse button loaded at run time that unloads it:
// the focus moves on from a control that is gone, reading nothing of it.
TEST_F(BrowseButtonTest, AValidateHandlerThatUnloadsItsOwnButtonEndsTheMove) {
    // Index 0 makes the button the first element of a control array, from which LoadControl can
    // create further elements at run time. Only such loaded elements are unloaded here.
    form->AddObject("BXBrowse.BrowseButton", "bbArr", nullptr, 0);
    auto& loaded = static_cast<BrowseButton&>(form->LoadControl("bbArr", 1));
    vb::Control& next = form->Add(vb::ControlKind::TextBox, "txtNext");
    form->Show();
    loaded.SetVisible(true);
    loaded.SetFocus();
    ASSERT_EQ(form->ActiveControl(), &loaded);
    bool validated = false;
    loaded.Validate.Connect([&](bool&) {
        validated = true;
        form->UnloadControl("bbArr", 1);
    });
    int nextGot = 0;
    next.GotFocus.Connect([&] { ++nextGot; });
    // Moving the focus raises Validate on the button being left, whose handler unloads it. The
    // move stops there: no control is active and the text box gets no GotFocus. From here on the
    // reference to the loaded button must not be used.
    next.SetFocus();
    EXPECT_TRUE(validated);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    EXPECT_EQ(nextGot, 0);
    next.SetFocus();  // the next move goes as usual
    EXPECT_EQ(form->ActiveControl(), &next);
    EXPECT_EQ(nextGot, 1);
}

// Browse buttons loaded at run time, the focus moving from A to B: a
// handler of a button's own focus events that unloads A, B or the form ends
// the move there, reading nothing of what went; one that unloads another
// control changes nothing of it.
TEST_F(BrowseButtonTest, AFocusMoveBetweenButtonsEndsOnlyWhenOneOfThemOrTheFormIsGone) {
    // The order matters, because a Victim value also serves as the index into the victims array of
    // names below.
    enum Victim { Left, Entered, TheForm, Other };
    enum Result { Nowhere, OnA, OnB };
    struct Case {
        const char* handler;
        Victim victim;
        std::vector<std::string> events;
        Result focus;
    };
    // The outcome depends on how far the move has come. If B goes during A's Validate, A has not
    // lost the focus and keeps it; if B goes during A's LostFocus, the focus is nowhere. If A
    // itself goes during its LostFocus, B ends up active but its GotFocus is not raised.
    const std::vector<Case> cases = {
        {"A validate", Entered, {"A validate"}, OnA},
        {"A validate", Other, {"A validate", "A lost", "B got"}, OnB},
        {"A lost", Left, {"A validate", "A lost"}, OnB},
        {"A lost", Entered, {"A validate", "A lost"}, Nowhere},
        {"A lost", TheForm, {"A validate", "A lost"}, Nowhere},
        {"A lost", Other, {"A validate", "A lost", "B got"}, OnB},
        {"B got", Entered, {"A validate", "A lost", "B got"}, Nowhere},
        {"B got", Other, {"A validate", "A lost", "B got"}, OnB},
    };
    const char* const victims[] = {"A", "B", "the form", "another control"};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.handler) + " unloads " + victims[k.victim]);
        auto f = vb::NewForm<vb::Form>("frmMove");
        f->AddObject("BXBrowse.BrowseButton", "bbArr", nullptr, 0);
        f->Add(vb::ControlKind::TextBox, "txtArr", nullptr, 0);
        auto load = [&](const char* name, int16_t i) -> vb::Control& {
            vb::Control& c = f->LoadControl(name, i);
            c.SetVisible(true);
            return c;
        };
        vb::Control& a = load("bbArr", 1);
        vb::Control& b = load("bbArr", 2);
        load("txtArr", 1);
        std::vector<std::string> log;
        for (const auto& [c, name] : {std::pair<vb::Control*, std::string>{&a, "A"}, {&b, "B"}}) {
            // Copied into each handler, because the handlers run after the loop, when the list of
            // pairs is gone.
            const std::string who = name;
            c->Validate.Connect([&log, who](bool&) { log.push_back(who + " validate"); });
            c->LostFocus.Connect([&log, who] { log.push_back(who + " lost"); });
            c->GotFocus.Connect([&log, who] { log.push_back(who + " got"); });
        }
        bool acted = false;
        std::function<void()> act = [&] {
            // Acts once only, since a second run would try to unload something already gone.
            // Connecting the function copies it, but the flag is captured by reference, so the
            // copies share it.
            if (acted) return;
            acted = true;
            switch (k.victim) {
            case Left: f->UnloadControl("bbArr", 1); break;
            case Entered: f->UnloadControl("bbArr", 2); break;
            case TheForm: f->Unload(); break;
            case Other: f->UnloadControl("txtArr", 1); break;
            }
        };
        const std::string h = k.handler;
        if (h == "A validate")
            a.Validate.Connect([act](bool&) { act(); });
        else if (h == "A lost")
            a.LostFocus.Connect(act);
        else
            b.GotFocus.Connect(act);
        f->Show();
        a.SetFocus();
        ASSERT_EQ(f->ActiveControl(), &a);
        // Drops the entries made while A was getting the focus, so the log covers only the move
        // from A to B.
        log.clear();
        b.SetFocus();
        EXPECT_TRUE(acted);
        EXPECT_EQ(log, k.events);
        // The shared pointer keeps the form object alive after it is unloaded, so its state can
        // still be read here.
        EXPECT_EQ(f->IsLoaded(), k.victim != TheForm);
        EXPECT_EQ(f->ActiveControl(), k.focus == OnA ? &a : k.focus == OnB ? &b : nullptr);
        f->Unload();
    }
}

// The split drops a backslash but keeps a colon with the folder: "C:file" gives "C:" and "file". A
// path with neither separator gives two empty parts, so "file.txt" does not come back as a file
// name. The last case, at over 40000 characters, is far longer than MAX_PATH.
TEST_F(BrowseButtonTest, PathPartsHaveNoLengthLimit) {
    const std::string longFolder = "C:\\" + std::string(40000, 'd');
    struct Case {
        std::string path, folder, file;
    } cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir", "file.txt"},
        {"C:file", "C:", "file"},
        {"C:", "C:", ""},
        {"\\file", "", "file"},
        {"file.txt", "", ""},
        {longFolder + "\\f", longFolder, "f"},
    };
    for (const auto& c : cases) {
        // Failure messages show only the first 20 characters, which keeps the long case readable.
        EXPECT_EQ(bxbrowse::GetPFromS(c.path), c.folder) << c.path.substr(0, 20);
        EXPECT_EQ(bxbrowse::GetFFromS(c.path), c.file) << c.path.substr(0, 20);
    }
}

TEST_F(BrowseButtonTest, GlyphFontsFollowTheBorderStyle) {
    // No theme is set in the sandbox's settings.
    auto& cmd = bb->Inner("cmdButton");
    EXPECT_EQ(cmd.Caption(), "o o o");
    EXPECT_EQ(cmd.Font().Name, "Arial");
    EXPECT_DOUBLE_EQ(cmd.Font().Size, 2.5);
    EXPECT_TRUE(cmd.Font().Bold);
    bb->SetBorderStyle(0);
    EXPECT_EQ(cmd.Font().Name, "Arial black");
    EXPECT_DOUBLE_EQ(cmd.Font().Size, 3);
    EXPECT_EQ(bb->FrameAppearance(), 0);
    bb->SetBorderStyle(1);
    bb->SetWidth(324);
    int16_t b = 1, s = 0;
    float x = 0, y = 0;
    cmd.MouseDown.Raise(b, s, x, y);
    EXPECT_DOUBLE_EQ(cmd.Font().Size, 1.5);
    cmd.MouseUp.Raise(b, s, x, y);
    EXPECT_DOUBLE_EQ(cmd.Font().Size, 2.5);
    bb->SetCaption("Browse");
    EXPECT_EQ(cmd.Caption(), "Browse");
    EXPECT_FALSE(cmd.Font().Bold);
}

constexpr LONG kOk = ERROR_SUCCESS;

// Writes the value named ThemeActive whatever key is given, creating the key if needed. A failed
// assertion leaves only this helper, not the test that called it.
void SetString(HKEY hive, const std::string& key, const std::string& value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), kOk);
    // The size counts the terminating null, which a REG_SZ value is expected to include.
    ASSERT_EQ(RegSetValueExA(k, "ThemeActive", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              kOk);
    RegCloseKey(k);
}

TEST_F(BrowseButtonTest, AnActiveThemeComesFromTheMachineDefaultAndDropsTheFrame) {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager";
    EXPECT_FALSE(bxbrowse::ThemeActiveSetting());
    // Must be written before the next button is created, because the theme flag is worked out at
    // that moment; the fixture's own button was made without a theme.
    SetString(HKEY_LOCAL_MACHINE, key + "\\DefaultUserSettings", "1");
    auto& themed = static_cast<BrowseButton&>(form->AddObject("BXBrowse.BrowseButton", "bbThemed"));
    EXPECT_TRUE(bxbrowse::ThemeFlag());
    EXPECT_EQ(themed.FrameAppearance(), 0);
    EXPECT_EQ(themed.Inner("PicContainer").Get("BorderStyle").ToLong(), 0);
    EXPECT_EQ(themed.Inner("cmdButton").Font().Name, "Arial black");
    // The first check copied the value into the user's key.
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &k), kOk);
    char v[8] = {};
    DWORD n = sizeof v;
    EXPECT_EQ(RegQueryValueExA(k, "ThemeActive", nullptr, nullptr, reinterpret_cast<BYTE*>(v), &n), kOk);
    EXPECT_STREQ(v, "1");
    RegCloseKey(k);
    // The machine default is still "1", so the False below shows that the user's own value takes
    // precedence.
    SetString(HKEY_CURRENT_USER, key, "0");
    EXPECT_FALSE(bxbrowse::ThemeActiveSetting());
}

// The version flag is set by loading, so the button is created from a bag, even though it is
// empty. The expected font follows the system the test runs on: major version 6 gives Segoe UI at
// 9, and any other, such as 10, gives MS Shell Dlg 2 at 8.
TEST_F(BrowseButtonTest, ACaptionAfterALoadTakesTheSystemsDialogFont) {
    vb::PropertyBag bag;
    auto& loaded = static_cast<BrowseButton&>(form->AddObject("BXBrowse.BrowseButton", "bbLoaded", nullptr, -1, &bag));
    OSVERSIONINFOA v;
    ASSERT_TRUE(GetVersionExA(&v));
    const bool six = v.dwMajorVersion == 6;
    EXPECT_EQ(bxbrowse::Version6Flag(), six);
    loaded.SetCaption("Browse backlog");
    EXPECT_EQ(loaded.Inner("cmdButton").Font().Name, six ? "Segoe UI" : "MS Shell Dlg 2");
    EXPECT_DOUBLE_EQ(loaded.Inner("cmdButton").Font().Size, six ? 9 : 8);
    EXPECT_EQ(loaded.sFont, six ? "Segoe UI" : "MS Shell Dlg 2");
}

}  // namespace
