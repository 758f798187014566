/*
 * Tests cBrowseForFolder with a scripted user in place of a person. A test sets options or
 * handlers, may queue an answer, and calls BrowseForFolder. It then checks the returned path or
 * error, and what the user object recorded in its folders list. A shown dialog adds an entry
 * there, so an empty list means the call failed before showing one.
 */
#include "browse/cBrowseForFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/error.h"
#include "platform/com/classes.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/win32/environment.h"
#include "platform/win32/paths.h"

namespace {

using bxbrowse::cBrowseForFolder;

class FolderBrowserTest : public ::testing::Test {
protected:
    // The relative start folder "Sub" is resolved against the current directory, so C:\Data has to
    // exist and be current before a test body runs.
    void SetUp() override {
        std::filesystem::create_directories(bx::DriveCFolder() + "/Data/Sub");
        std::filesystem::create_directories(bx::DriveCFolder() + "/Data/Other");
        SetCurrentDirectoryA("C:\\Data");
    }
    // Returns a copy of the error so that several fields can be checked. If f raises nothing the
    // result is a default Error; other exception types pass through.
    template <class F>
    static com::Error ErrorOf(F f) {
        try {
            f();
        } catch (const com::Error& e) {
            return e;
        }
        return com::Error();
    }
    // Declaration order matters: scope refers to user, so user must be built before it and
    // destroyed after it.
    bx::ScriptedUser user;
    bx::UserScope scope{user};
    cBrowseForFolder b;
};

TEST_F(FolderBrowserTest, StartFolderIsSelectedAndReadsBackAbsolute) {
    b.InitialDir = "Sub";
    b.RootDir = "C:\\Data";
    b.Title = "Choose";
    user.AnswerNextFolder("C:\\Data\\Other");
    EXPECT_EQ(b.BrowseForFolder(), "C:\\Data\\Other");
    // The resolved start folder is written back: "Sub" under C:\Data becomes C:\Data\Sub. The
    // chosen folder does not replace it.
    EXPECT_EQ(b.InitialDir, "C:\\Data\\Sub");
    EXPECT_EQ(b.DisplayName().ToString(), "Other");
    ASSERT_EQ(user.folders.size(), 1u);
    EXPECT_EQ(user.folders[0].initialSelection, "C:\\Data\\Sub");
    EXPECT_EQ(user.folders[0].root, "C:\\Data");
    EXPECT_EQ(user.folders[0].title, "Choose");

    // Cancelled: "" and an empty display name; a folder the shell cannot
    // parse selects nothing.
    b.InitialDir = "C:\\Data\\missing";
    user.AnswerNextFolder("");
    EXPECT_EQ(b.BrowseForFolder(), "");
    EXPECT_EQ(b.DisplayName().ToString(), "");
    EXPECT_EQ(user.folders[1].initialSelection, "");
}

TEST_F(FolderBrowserTest, FlagsFollowTheOptions) {
    // The 0x9 expected for FileSystemOnly is two bits, 0x1 and 0x8; the other options listed set
    // one bit each.
    struct Case {
        void (*set)(cBrowseForFolder&);
        unsigned flags;
    } cases[] = {
        {[](cBrowseForFolder&) {}, 0u},
        {[](cBrowseForFolder& x) { x.EditBox = true; }, 0x10u},
        {[](cBrowseForFolder& x) { x.StatusText = true; }, 0x4u},
        {[](cBrowseForFolder& x) { x.FileSystemOnly = true; }, 0x9u},
        {[](cBrowseForFolder& x) { x.ValidateEditBox = true; }, 0x20u},
        {[](cBrowseForFolder& x) { x.UseNewUI = true; }, 0x40u},
        {[](cBrowseForFolder& x) { x.ShowFiles = true; }, 0x4000u},
    };
    for (const auto& c : cases) {
        // A new browser for each case keeps options from adding up: EditBox and then StatusText on
        // one object would give 0x14, not 0x4.
        cBrowseForFolder one;
        c.set(one);
        one.BrowseForFolder();
        EXPECT_EQ(user.folders.back().flags, c.flags);
    }
}

TEST_F(FolderBrowserTest, CallbacksRaiseTheEventsAndHandlersSteerTheBrowser) {
    std::vector<std::string> events;
    // Runs while the dialog is open, as SetStatus and SetFolder require. The first entry of seen
    // shows the effect: selection C:\Data\Sub, status ready.
    b.Initialized.Connect([&] {
        events.push_back("Initialized");
        b.SetStatus("ready");
        b.SetFolder("C:\\Data\\Sub");
    });
    b.SelectionChanged.Connect([&](std::string& path, bool& allowOk) {
        events.push_back("SelectionChanged " + path);
        if (path == "C:\\Data\\Other") allowOk = false;
    });
    // The handler's keepOpen comes back as the result of TypeInvalid: "Path invalid: keep me"
    // contains "keep" and gives true, "Path invalid: bad" gives false.
    b.ValidationFailed.Connect([&](std::string& text, bool& keepOpen) {
        events.push_back(text);
        keepOpen = text.find("keep") != std::string::npos;
    });
    std::vector<std::string> seen;
    // Acts as the user while BrowseForFolder is still running; returning an empty string cancels
    // the dialog.
    user.AnswerNextFolder([&](bx::FolderBrowserSession& s) {
        seen.push_back("selection " + s.selection + ", status " + s.status);
        s.Select("C:\\Data");
        seen.push_back("status " + s.status + (s.okEnabled ? ", ok" : ", no ok"));
        s.Select("C:\\Data\\Other");
        seen.push_back(s.okEnabled ? "ok" : "no ok");
        EXPECT_TRUE(s.TypeInvalid("keep me"));
        EXPECT_FALSE(s.TypeInvalid("bad"));
        seen.push_back("status " + s.status);
        return std::string();
    });
    EXPECT_EQ(b.BrowseForFolder(), "");
    EXPECT_EQ(events, (std::vector<std::string>{"Initialized", "SelectionChanged C:\\Data",
                                                "SelectionChanged C:\\Data\\Other", "Path invalid: keep me",
                                                "Path invalid: bad"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"selection C:\\Data\\Sub, status ready", "status C:\\Data, ok",
                                              "no ok", "status Path invalid: bad"}));
}

TEST_F(FolderBrowserTest, FailuresRaiseTheirErrors) {
    com::Error e = ErrorOf([&] { b.SetStatus("x"); });
    EXPECT_EQ(e.Number, 26002);
    EXPECT_EQ(e.Source, "BXBrowse.cBrowseForFolder");
    EXPECT_EQ(e.Description, "Operation invalid unless dialog is displayed.");
    EXPECT_EQ(ErrorOf([&] { b.SetFolder("C:\\Data"); }).Number, 26002);

    // A start folder longer than the browser's buffer fails without showing it.
    b.InitialDir = "C:\\" + std::string(300, 'x');
    e = ErrorOf([&] { b.BrowseForFolder(); });
    EXPECT_EQ(e.Number, bxbrowse::errPathBase + 206);
    EXPECT_EQ(e.Source, "BXBrowse.cBrowseForFolder");
    EXPECT_TRUE(user.folders.empty());

    // A root or a start folder the system rejects; the list already made
    // goes back to the shell.
    const std::pair<std::string, std::string> rejected[] = {
        {"\\\\server\\share", "C:\\Data"},
        {"C:\\Data", "\\\\server\\share"},
    };
    // Each pair joins one rejected path with an accepted one, so the root and the start folder are
    // each shown to be checked.
    for (const auto& [root, initial] : rejected) {
        b.RootDir = root;
        b.InitialDir = initial;
        e = ErrorOf([&] { b.BrowseForFolder(); });
        EXPECT_EQ(e.Number, bxbrowse::errPathBase + 123);
        EXPECT_EQ(e.Source, "BXBrowse.cBrowseForFolder");
    }
    EXPECT_TRUE(user.folders.empty());
}

TEST_F(FolderBrowserTest, SpecialFoldersAndTheProgId) {
    // Neither a shell folder without a file-system path nor an unknown number raises an error;
    // both give "".
    EXPECT_EQ(b.SpecialFolderLocation(bxbrowse::CSIDL_PRINTERS), "");
    EXPECT_EQ(b.SpecialFolderLocation(bxbrowse::CSIDL_WINDOWS), "C:\\Windows");
    EXPECT_EQ(b.SpecialFolderLocation(12345), "");
    auto made = std::dynamic_pointer_cast<cBrowseForFolder>(com::CreateObject("BXBrowse.cBrowseForFolder"));
    EXPECT_TRUE(made);
}

}  // namespace
