// The shell folder browser as a creatable class (BXBrowse.cBrowseForFolder):
// options as flags, root and start folder as paths, a modal browse that
// answers the chosen path, and the browser's callbacks as events during
// which the client may move the selection or set the status line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/events.h"
#include "platform/com/variant.h"
#include "platform/win32/types.h"

struct ITEMIDLIST;

namespace bxbrowse {

// The shell special folders, under their shell names.
enum efbrCSIDLConstants : int32_t {
    CSIDL_DESKTOP = 0, CSIDL_INTERNET = 1, CSIDL_PROGRAMS = 2, CSIDL_CONTROLS = 3, CSIDL_PRINTERS = 4,
    CSIDL_PERSONAL = 5, CSIDL_FAVORITES = 6, CSIDL_STARTUP = 7, CSIDL_RECENT = 8, CSIDL_SENDTO = 9,
    CSIDL_BITBUCKET = 10, CSIDL_STARTMENU = 11, CSIDL_DESKTOPDIRECTORY = 16, CSIDL_DRIVES = 17,
    CSIDL_NETWORK = 18, CSIDL_NETHOOD = 19, CSIDL_FONTS = 20, CSIDL_TEMPLATES = 21, CSIDL_COMMON_STARTMENU = 22,
    CSIDL_COMMON_PROGRAMS = 23, CSIDL_COMMON_STARTUP = 24, CSIDL_COMMON_DESKTOPDIRECTORY = 25, CSIDL_APPDATA = 26,
    CSIDL_PRINTHOOD = 27, CSIDL_LOCAL_APPDATA = 28, CSIDL_ALTSTARTUP = 29, CSIDL_COMMON_ALTSTARTUP = 30,
    CSIDL_COMMON_FAVORITES = 31, CSIDL_INTERNET_CACHE = 32, CSIDL_COOKIES = 33, CSIDL_HISTORY = 34,
    CSIDL_COMMON_APPDATA = 35, CSIDL_WINDOWS = 36, CSIDL_SYSTEM = 37, CSIDL_PROGRAM_FILES = 38,
    CSIDL_MYPICTURES = 39, CSIDL_PROFILE = 40, CSIDL_PROGRAM_FILES_COMMON = 43, CSIDL_COMMON_TEMPLATES = 45,
    CSIDL_COMMON_DOCUMENTS = 46, CSIDL_COMMON_ADMINTOOLS = 47, CSIDL_ADMINTOOLS = 48,
    CSIDL_FLAG_CREATE = -32768, CSIDL_FLAG_DONT_VERIFY = 16384, CSIDL_FLAG_MASK = -256,
};

// SetFolder / SetStatus while no browser is shown.
inline constexpr int32_t errNotDisplayed = 26002;
// Base of the numbers raised for a path the system rejects (plus its code).
inline constexpr int32_t errPathBase = -2147192504;

class cBrowseForFolder : public com::Object {
public:
    cBrowseForFolder();
    ~cBrowseForFolder() override;

    std::string SpecialFolderLocation(int32_t eFolder) const;

    bool EditBox = false;
    bool StatusText = false;
    bool FileSystemOnly = false;
    bool ValidateEditBox = false;
    bool UseNewUI = false;
    bool ShowFiles = false;
    std::string Title;
    HWND hwndOwner = 0;
    std::string InitialDir;
    std::string RootDir;

    // Modal; the chosen path, "" on cancel or for an item without one.
    std::string BrowseForFolder();
    com::Variant DisplayName() const { return displayName_; }
    void SetFolder(const std::string& sPath);
    void SetStatus(const std::string& sText);
    void DebugMsg(const std::string& sMsg);

    com::Event<> Initialized;
    com::Event<std::string, bool> SelectionChanged;  // sPath, bAllowOk
    com::Event<std::string, bool> ValidationFailed;  // sPath, bKeepOpen

    // The browser's callback; `data` is the object's token (0: none).
    static int BrowseCallbackProc(HWND window, UINT message, LPARAM lParam, LPARAM data);

private:
    std::string displayName_;
    bool shown_ = false;
    HWND dialog_ = 0;
    ::ITEMIDLIST* initialList_ = nullptr;
};

}  // namespace bxbrowse
