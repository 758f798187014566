/*
 * Turns the root and start paths into shell item lists, shows the shell's modal folder browser,
 * and turns the chosen item back into a path. While the dialog runs, its callback finds the object
 * through the token passed in lParam and raises the object's events, so client handlers run inside
 * BrowseForFolder. SetFolder and SetStatus work only during that time and raise an error
 * otherwise. The start folder's list is lent to the object for the callback and is freed, with the
 * shown state reset, on every way out.
 */
#include "browse/cBrowseForFolder.h"

#include <cstring>
#include <memory>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/errortext.h"
#include "platform/win32/message.h"
#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/shellparse.h"
#include "platform/win32/userinput.h"

namespace bxbrowse {

namespace {

com::ClassRegistrar g_class("BXBrowse.cBrowseForFolder", com::FactoryOf<cBrowseForFolder>());

const char* const kSource = "BXBrowse.cBrowseForFolder";
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// Every item list the class obtains goes back to the shell on every way out.
struct ListFree {
    void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, ListFree>;

// Answers "" for a null list as well as for an item that has no file system path, so a cancel and
// a virtual folder look the same to the caller.
std::string PathFromPidl(const ITEMIDLIST* list) {
    char path[MAX_PATH] = {};
    if (!list || !SHGetPathFromIDListA(list, path)) return {};
    return std::string(path, ::strnlen(path, sizeof path));
}

// The system code is added to the base, so 206 is raised as -2147192298. If the system has no text
// for the code, n is 0 and the description is empty.
[[noreturn]] void RaisePathError(DWORD code) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    com::Raise(errPathBase + static_cast<int32_t>(code), kSource, std::string(text, n));
}

// The item list of a path, which is replaced by its absolute form. A path
// whose absolute form does not fit the buffer fails, as one the system
// rejects does.
ItemList ListFromPath(std::string& path) {
    char full[MAX_PATH] = {};
    // Clears any code left by an earlier call; a failure that sets none is then reported as an
    // invalid name.
    SetLastError(0);
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0) RaisePathError(GetLastError() ? GetLastError() : ERROR_INVALID_NAME);
    // On success n leaves out the terminator, so it is at most 259. A larger value is the size the
    // buffer would have needed, and full holds no usable path.
    if (n >= sizeof full) RaisePathError(ERROR_FILENAME_EXCED_RANGE);
    path.assign(full, n);
    LPITEMIDLIST list = nullptr;
    // A path the shell cannot parse gives a null list, not an error. BrowseForFolder then goes on
    // without that root or start folder.
    if (bx::ParseDisplayName(path, &list) != S_OK) return nullptr;
    return ItemList(list);
}

// FileSystemOnly, StatusText and UseNewUI together give 0x9 | 0x4 | 0x40 = 0x4D; ShowFiles adds
// 0x4000.
UINT BrowseFlags(const cBrowseForFolder& b) {
    UINT f = 0;
    if (b.EditBox) f |= BIF_EDITBOX;
    if (b.StatusText) f |= BIF_STATUSTEXT;
    if (b.FileSystemOnly) f |= BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    if (b.ValidateEditBox) f |= BIF_VALIDATE;
    if (b.UseNewUI) f |= BIF_NEWDIALOGSTYLE;
    if (b.ShowFiles) f |= BIF_BROWSEINCLUDEFILES;
    return f;
}

void SendStatus(HWND window, const std::string& text) {
    bx::PtrParam token(text.c_str());
    SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, token);
}

}  // namespace

cBrowseForFolder::cBrowseForFolder() { DebugMsg("cBrowseForFolder:Initialize"); }

cBrowseForFolder::~cBrowseForFolder() {
    ILFree(initialList_);
    DebugMsg("cBrowseForFolder:Terminate");
}

void cBrowseForFolder::DebugMsg(const std::string&) {}

std::string cBrowseForFolder::SpecialFolderLocation(int32_t eFolder) const {
    LPITEMIDLIST raw = nullptr;
    SHGetSpecialFolderLocation(hwndOwner, eFolder, &raw);
    ItemList list(raw);
    return PathFromPidl(list.get());
}

std::string cBrowseForFolder::BrowseForFolder() {
    ItemList root;
    // Conversion happens before anything is shown, so a rejected path raises with no dialog open.
    // It also leaves RootDir, and InitialDir below, in absolute form.
    if (!RootDir.empty()) root = ListFromPath(RootDir);
    ItemList initial;
    if (!InitialDir.empty()) initial = ListFromPath(InitialDir);

    char display[MAX_PATH] = {};
    BROWSEINFOA info;
    info.hwndOwner = hwndOwner;
    info.pidlRoot = root.get();
    info.pszDisplayName = display;
    info.lpszTitle = Title.c_str();
    info.ulFlags = BrowseFlags(*this);
    info.lpfn = &cBrowseForFolder::BrowseCallbackProc;
    bx::PtrParam self(this);
    info.lParam = self;

    // The callback reaches the start folder through the object while shown.
    initialList_ = initial.release();
    struct Reset {
        cBrowseForFolder& b;
        ~Reset() {
            b.dialog_ = 0;
            b.shown_ = false;
            ILFree(b.initialList_);
            b.initialList_ = nullptr;
        }
    } reset{*this};
    // Must be set before the call, because handlers that use SetFolder or SetStatus run inside it.
    shown_ = true;
    ItemList chosen(SHBrowseForFolderA(&info));
    displayName_.assign(display, ::strnlen(display, sizeof display));
    return PathFromPidl(chosen.get());
}

void cBrowseForFolder::SetFolder(const std::string& sPath) {
    if (!shown_) com::Raise(errNotDisplayed, kSource, "Operation invalid unless dialog is displayed.");
    std::string path = sPath;
    ItemList list = ListFromPath(path);
    bx::PtrParam token(list.get());
    SendMessageA(dialog_, BFFM_SETSELECTIONA, 0, list ? token.value() : 0);
    SetFocus(dialog_);
}

void cBrowseForFolder::SetStatus(const std::string& sText) {
    if (!shown_) com::Raise(errNotDisplayed, kSource, "Operation invalid unless dialog is displayed.");
    SendStatus(dialog_, sText);
}

int cBrowseForFolder::BrowseCallbackProc(HWND window, UINT message, LPARAM lParam, LPARAM data) {
    auto* b = data ? bx::LParamAs<cBrowseForFolder>(data) : nullptr;
    switch (message) {
    case BFFM_INITIALIZED:
        if (b) {
            if (b->initialList_) {
                bx::PtrParam token(b->initialList_);
                SendMessageA(window, BFFM_SETSELECTIONA, 0, token);
            }
            // Stored before the event so that its handler can already call SetFolder and
            // SetStatus. As the start folder was selected above, a handler's SetFolder overrides
            // it.
            b->dialog_ = window;
            b->Initialized.Raise();
        }
        return 0;
    case BFFM_SELCHANGED: {
        std::string path = PathFromPidl(bx::LParamAs<ITEMIDLIST>(lParam));
        // Sent before the event, so a status set by the handler replaces the path.
        SendStatus(window, path);
        if (b) {
            bool allowOk = true;
            b->SelectionChanged.Raise(path, allowOk);
            if (!allowOk) SendMessageA(window, BFFM_ENABLEOK, 0, 0);
        }
        return 0;
    }
    case BFFM_VALIDATEFAILEDA: {
        SendMessageA(window, BFFM_ENABLEOK, 0, 0);
        const char* typed = bx::LParamAs<const char>(lParam);
        // The event receives this whole text, prefix included, not the bare path: typing "C:\nope"
        // gives "Path invalid: C:\nope".
        std::string text = "Path invalid: " + (typed ? std::string(typed, ::strnlen(typed, 32768)) : std::string());
        SendStatus(window, text);
        if (!b) return 0;
        bool keepOpen = false;
        b->ValidationFailed.Raise(text, keepOpen);
        // A result of 1 keeps the dialog open and 0 lets it close, which is also the outcome when
        // there is no object.
        return keepOpen ? 1 : 0;
    }
    default:
        return 0;
    }
}

}  // namespace bxbrowse
