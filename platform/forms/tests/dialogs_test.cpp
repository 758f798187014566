/*
 * Checks the message box, sound, help, file and folder dialogs with a user played by a script. The
 * fixture's UserScope makes that user current, so a call made through a Win32 function or a vb
 * object takes the next queued answer and leaves a record. Hence the pattern: queue the answer,
 * make the call, then check both what it returned and what was recorded. A manual clock makes the
 * recorded times exact, and the default button table puts a HeadlessUser in front instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/win32/clock.h"
#include "platform/win32/message.h"

namespace {

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { bx::SetClock(&clock); }
    // The clock is a member, so the global pointer to it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { bx::SetClock(nullptr); }
    bx::ManualClock clock;
    bx::ScriptedUser user;
    bx::UserScope scope{user};
};

TEST_F(DialogTest, ScriptedMessageBoxAnswerAndRecordedSound) {
    user.AnswerNextBox(IDYES);
    EXPECT_EQ(MessageBoxA(0x1234, "Save images to disk??", "Plugin", MB_YESNO | MB_ICONQUESTION), IDYES);
    // Unscripted: the box's default button.
    EXPECT_EQ(MessageBoxA(0, "Again?", "Plugin", MB_YESNO | MB_DEFBUTTON2), IDNO);
    clock.Advance(10000);
    EXPECT_TRUE(PlaySoundA("SystemExclamation", 0, SND_ASYNC));

    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[0].box.owner, 0x1234u);
    EXPECT_EQ(user.boxes[0].box.text, "Save images to disk??");
    EXPECT_EQ(user.boxes[0].box.caption, "Plugin");
    EXPECT_EQ(user.boxes[0].box.type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(user.boxes[1].answer, IDNO);
    ASSERT_EQ(user.sounds.size(), 1u);
    EXPECT_EQ(user.sounds[0].sound, "SystemExclamation");
    EXPECT_EQ(user.sounds[0].flags, SND_ASYNC);
    EXPECT_EQ(user.sounds[0].timeMs, 10000);
}

TEST_F(DialogTest, AnswerThatIsNoButtonOfTheBoxIsAScriptError) {
    user.AnswerNextBox(IDYES);
    // ScriptedUser is strict: an answer the box has no button for throws, where DesktopUserAgent
    // falls back on the box's default.
    EXPECT_THROW(MessageBoxA(0, "Fine?", "t", MB_OK), std::logic_error);
}

TEST_F(DialogTest, MessageBoxLetsPendingMessagesRunWhileItIsOpen) {
    bool ran = false;
    HWND w = bx::CreateWindowWithProc(0, "Pending", "", WS_POPUP, 0, 0, 0, 0, 0,
                                      [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
                                          if (m == WM_APP) ran = true;
                                          return 0;
                                      });
    // Posted and not sent, so the message waits in the queue until the open box pumps it.
    PostMessageA(w, WM_APP, 0, 0);
    bool ranBeforeAnswer = false;
    // The answer is a function run while the box is open. It copies ran at that moment, as a check
    // after the box closed could not tell when the message was handled.
    user.AnswerNextBox([&](const bx::MessageBoxRequest&) {
        ranBeforeAnswer = ran;
        return IDOK;
    });
    vb::MsgBox("Done", vb::vbOKOnly, std::string("Title"));
    EXPECT_TRUE(ranBeforeAnswer);
    DestroyWindow(w);
}

struct DefaultCase {
    UINT type;
    int expected;
};

class DefaultButton : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultButton, HeadlessUserTakesTheDefaultAndWritesTheTextToStandardError) {
    bx::HeadlessUser headless;
    // This inner scope replaces the fixture's scripted user until the test ends.
    bx::UserScope s(headless);
    ::testing::internal::CaptureStderr();
    int answer = MessageBoxA(0, "Sensor drivers not properly installed or configured!", "Brixola", GetParam().type);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, GetParam().expected);
    EXPECT_NE(err.find("Sensor drivers not properly installed or configured!"), std::string::npos);
    EXPECT_NE(err.find("Brixola"), std::string::npos);
}

// The MB_DEFBUTTON flag counts the buttons in their order: the third of Yes, No, Cancel is Cancel.
// A Yes/No box has no third, so the first one is taken.
INSTANTIATE_TEST_SUITE_P(Types, DefaultButton,
                         ::testing::Values(DefaultCase{MB_OK | MB_ICONEXCLAMATION, IDOK},
                                           DefaultCase{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                                           DefaultCase{MB_YESNO, IDYES},
                                           DefaultCase{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                                           DefaultCase{MB_YESNO | MB_DEFBUTTON3, IDYES},  // past the last button
                                           DefaultCase{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
                                           DefaultCase{MB_RETRYCANCEL, IDRETRY}));

TEST_F(DialogTest, HelpCallsAreRecordedWithTheirTimeAndAnswered) {
    user.AnswerNextHelp(0);
    user.AnswerNextHelp(0x4321);
    clock.Advance(5);
    EXPECT_EQ(HtmlHelpA(7, "plugin_en.chm", HH_HELP_CONTEXT, 20), 0u);
    EXPECT_EQ(HtmlHelpA(7, "plugin_en.chm", HH_HELP_CONTEXT, 0), 0x4321u);
    ASSERT_EQ(user.helps.size(), 2u);
    EXPECT_EQ(user.helps[0].file, "plugin_en.chm");
    EXPECT_EQ(user.helps[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(user.helps[0].data, 20u);
    EXPECT_EQ(user.helps[1].timeMs, 5);
}

TEST_F(DialogTest, OpenFileFillsTheBufferOrReportsItTooSmallWithoutOverrun) {
    user.AnswerNextOpenFile({"C:\\data\\image.tif"});
    char buf[64] = {};
    // What the buffer holds on entry is the file name the dialog proposes, and it is recorded as
    // fileName.
    std::strcpy(buf, "start.tif");
    OPENFILENAMEA ofn;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = sizeof buf;
    ofn.lpstrInitialDir = "C:\\data";
    // Pairs of label and pattern separated by nulls, with an empty string at the end; the request
    // keeps them joined by bars.
    ofn.lpstrFilter = "Images\0*.tif\0All\0*.*\0";
    ofn.Flags = OFN_EXPLORER;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(buf, "C:\\data\\image.tif");
    // Offsets count from the start of the path: "C:\data\" is 8 characters, and "image." adds 6,
    // which puts the extension at 14.
    EXPECT_EQ(ofn.nFileOffset, 8);
    EXPECT_EQ(ofn.nFileExtension, 14);
    ASSERT_EQ(user.openFiles.size(), 1u);
    EXPECT_EQ(user.openFiles[0].initialDir, "C:\\data");
    EXPECT_EQ(user.openFiles[0].fileName, "start.tif");
    EXPECT_EQ(user.openFiles[0].filter, "Images|*.tif|All|*.*");

    // Two files of one folder: the folder, then the names.
    user.AnswerNextOpenFile({"C:\\d\\a.tif", "C:\\d\\b.tif"});
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    // The length is passed because the text contains nulls: 4 for the folder, then 1, 5, 1 and 5
    // make 16.
    EXPECT_EQ(std::string(buf, 16), std::string("C:\\d\0a.tif\0b.tif\0\0", 16));

    // In a drive's root the folder keeps its backslash, as the system gives it.
    user.AnswerNextOpenFile({"C:\\a.tif", "C:\\b.tif"});
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(buf, 15), std::string("C:\\\0a.tif\0b.tif\0\0", 15));

    // Too small: nothing past nMaxFile is written.
    user.AnswerNextOpenFile({"C:\\a\\very\\long\\folder\\name\\image.tif"});
    char small[24];
    std::memset(small, 'z', sizeof small);
    ofn.lpstrFile = small;
    // The buffer has 24 bytes but 16 are declared, so the last 8 "z" would show a write past the
    // limit.
    ofn.nMaxFile = 16;
    ofn.Flags = OFN_EXPLORER;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    for (size_t i = 16; i < sizeof small; ++i) EXPECT_EQ(small[i], 'z');

    // Cancel.
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    // An extended error of 0 is how a caller tells a cancel from a failure, since both return
    // false.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(DialogTest, CommonDialogKeepsTheRawResultAndRaisesOnlyWhenAsked) {
    auto dlg = com::CreateObjectAs<vb::CommonDialog>("MSComDlg.CommonDialog");
    dlg->InitDir = "C:\\Windows\\SYSTEM32";
    dlg->Flags = static_cast<int32_t>(OFN_EXPLORER | OFN_ALLOWMULTISELECT);
    dlg->MaxFileSize = 32000;
    user.AnswerNextOpenFile({"C:\\x\\one.raw", "C:\\x\\two.raw"});
    dlg->ShowOpen();
    // FileName keeps the nulls between folder and names, so callers must split it themselves: 4 +
    // 1 + 7 + 1 + 7 = 20.
    EXPECT_EQ(dlg->FileName, std::string("C:\\x\0one.raw\0two.raw", 20));
    EXPECT_EQ(user.openFiles.back().initialDir, "C:\\Windows\\SYSTEM32");

    dlg->FileName = "kept";
    dlg->ShowOpen();  // cancelled
    EXPECT_EQ(dlg->FileName, "kept");
    dlg->CancelError = true;
    try {
        dlg->ShowOpen();
        FAIL() << "no error on cancel";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, vb::cdlCancel);
    }
    dlg->MaxFileSize = 8;
    user.AnswerNextOpenFile({"C:\\much\\too\\long.tif"});
    try {
        dlg->ShowOpen();
        FAIL() << "no error for a small buffer";
    } catch (const com::Error& e) {
        EXPECT_EQ(e.Number, vb::cdlBufferTooSmall);
    }
}

// State the test shares with its callback, passed as a pointer in lParam: what the callback heard,
// and how it should answer.
struct Browse {
    std::vector<std::string> log;
    bool disallow = false;
    bool keepOpen = false;
};

int CALLBACK_Browse(HWND dialog, UINT msg, LPARAM lParam, LPARAM data) {
    auto* b = bx::LParamAs<Browse>(data);
    if (!b) return 0;
    switch (msg) {
    case BFFM_INITIALIZED: {
        b->log.push_back("init");
        std::string start = "C:\\start";
        bx::PtrParam p(start.c_str());
        // The 1 says that the parameter is a path string and not an item list. The message is
        // sent, so the local string outlives its use.
        SendMessageA(dialog, BFFM_SETSELECTIONA, 1, p);
        break;
    }
    case BFFM_SELCHANGED: {
        char path[MAX_PATH] = {};
        SHGetPathFromIDListA(bx::LParamAs<ITEMIDLIST>(lParam), path);
        b->log.push_back(std::string("sel ") + path);
        bx::PtrParam p(path);
        SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, p);
        if (b->disallow) SendMessageA(dialog, BFFM_ENABLEOK, 0, 0);
        break;
    }
    case BFFM_VALIDATEFAILEDA:
        b->log.push_back(std::string("invalid ") + bx::LParamAs<const char>(lParam));
        // Nonzero keeps the dialog open after an invalid path, zero lets it close.
        return b->keepOpen ? 1 : 0;
    }
    return 0;
}

TEST_F(DialogTest, FolderBrowserRunsItsCallbackAndReturnsTheChoice) {
    Browse b;
    bx::PtrParam data(&b);
    char display[MAX_PATH] = "junk";
    BROWSEINFOA bi;
    bi.hwndOwner = 0;
    bi.pszDisplayName = display;
    bi.lpszTitle = "Pick";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
    bi.lpfn = CALLBACK_Browse;
    bi.lParam = data;
    std::string statusSeen;
    user.AnswerNextFolder([&](bx::FolderBrowserSession& s) {
        EXPECT_EQ(s.selection, "C:\\start");  // set by the callback at start
        // Select runs the callback, which sends the path back as status text before the next line
        // reads it.
        s.Select("C:\\images");
        statusSeen = s.status;
        EXPECT_TRUE(s.TypeInvalid("Path invalid: ??") == false);
        // The returned path is selected as well, which adds the last "sel" line to the log.
        return std::string("C:\\images\\2024");
    });
    LPITEMIDLIST list = SHBrowseForFolderA(&bi);
    ASSERT_NE(list, nullptr);
    char path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListA(list, path));
    EXPECT_STREQ(path, "C:\\images\\2024");
    EXPECT_STREQ(display, "2024");
    ILFree(list);
    EXPECT_EQ(statusSeen, "C:\\images");
    EXPECT_EQ(b.log, (std::vector<std::string>{"init", "sel C:\\images", "invalid Path invalid: ??",
                                               "sel C:\\images\\2024"}));
    ASSERT_EQ(user.folders.size(), 1u);
    EXPECT_EQ(user.folders[0].title, "Pick");

    // A callback that disables OK leaves the user nothing to confirm.
    b.disallow = true;
    // Selecting this path runs the callback, which disables OK, so the result is null and the
    // display name is emptied.
    user.AnswerNextFolder(std::string("C:\\no"));
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
    EXPECT_STREQ(display, "");
}

}  // namespace
