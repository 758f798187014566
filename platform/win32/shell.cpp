/*
 * Maps shell folder numbers to Windows paths below C:, wraps such paths in item lists, and opens
 * programs, documents and URLs on the host. A folder request goes from the number to a Windows
 * path, then to a host path that is checked or created, while the caller gets the Windows form
 * back. The exported functions add the Windows calling conventions: a fixed MAX_PATH buffer, an
 * item list to be freed, or a last-error code. Launching also maps to a host path first, then
 * either starts the file itself or hands it to the desktop's opener.
 */
#include "platform/win32/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "platform/win32/process.h"
#include "platform/win32/system.h"

namespace fs = std::filesystem;

// The header only declares this type, so callers hold a pointer and must go through the functions
// here to read or free it.
struct ITEMIDLIST {
    std::string path;  // Windows path; empty for a folder without one
};

namespace {

// Unknown becomes E_INVALIDARG and Virtual becomes E_FAIL in SpecialFolderPath; only Folder comes
// with a path.
enum class Kind { Unknown, Virtual, Folder };

// The folder of a shell number below C:, as Windows 7 names it.
Kind FolderOf(int id, std::string& path) {
    // The per-user and common prefixes build on each other, so a change to one moves every folder
    // below it. For CSIDL_STARTUP the result is C:\Users\, the user name, then
    // \AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Startup.
    const std::string user = "Users\\" + bx::UserName();
    const std::string roaming = user + "\\AppData\\Roaming";
    const std::string local = user + "\\AppData\\Local";
    const std::string win = roaming + "\\Microsoft\\Windows";
    const std::string common = "ProgramData\\Microsoft\\Windows";
    const char* fixed = nullptr;
    std::string rel;
    switch (id) {
    case CSIDL_INTERNET: case CSIDL_CONTROLS: case CSIDL_PRINTERS: case CSIDL_BITBUCKET:
    case CSIDL_DRIVES: case CSIDL_NETWORK: case CSIDL_ALTSTARTUP: case CSIDL_COMMON_ALTSTARTUP:
        return Kind::Virtual;
    case CSIDL_DESKTOP: case CSIDL_DESKTOPDIRECTORY: rel = user + "\\Desktop"; break;
    case CSIDL_PROGRAMS: rel = win + "\\Start Menu\\Programs"; break;
    case CSIDL_PERSONAL: rel = user + "\\Documents"; break;
    case CSIDL_FAVORITES: case CSIDL_COMMON_FAVORITES: rel = user + "\\Favorites"; break;
    case CSIDL_STARTUP: rel = win + "\\Start Menu\\Programs\\Startup"; break;
    case CSIDL_RECENT: rel = win + "\\Recent"; break;
    case CSIDL_SENDTO: rel = win + "\\SendTo"; break;
    case CSIDL_STARTMENU: rel = win + "\\Start Menu"; break;
    case CSIDL_NETHOOD: rel = win + "\\Network Shortcuts"; break;
    case CSIDL_FONTS: fixed = "Windows\\Fonts"; break;
    case CSIDL_TEMPLATES: rel = win + "\\Templates"; break;
    case CSIDL_COMMON_STARTMENU: rel = common + "\\Start Menu"; break;
    case CSIDL_COMMON_PROGRAMS: rel = common + "\\Start Menu\\Programs"; break;
    case CSIDL_COMMON_STARTUP: rel = common + "\\Start Menu\\Programs\\Startup"; break;
    case CSIDL_COMMON_DESKTOPDIRECTORY: fixed = "Users\\Public\\Desktop"; break;
    case CSIDL_APPDATA: rel = roaming; break;
    case CSIDL_PRINTHOOD: rel = win + "\\Printer Shortcuts"; break;
    case CSIDL_LOCAL_APPDATA: rel = local; break;
    case CSIDL_INTERNET_CACHE: rel = local + "\\Microsoft\\Windows\\Temporary Internet Files"; break;
    case CSIDL_COOKIES: rel = win + "\\Cookies"; break;
    case CSIDL_HISTORY: rel = local + "\\Microsoft\\Windows\\History"; break;
    case CSIDL_COMMON_APPDATA: fixed = "ProgramData"; break;
    case CSIDL_WINDOWS: fixed = "Windows"; break;
    case CSIDL_SYSTEM: fixed = "Windows\\system32"; break;
    case CSIDL_PROGRAM_FILES: fixed = "Program Files"; break;
    case CSIDL_MYPICTURES: rel = user + "\\Pictures"; break;
    case CSIDL_PROFILE: rel = user; break;
    case CSIDL_PROGRAM_FILES_COMMON: fixed = "Program Files\\Common Files"; break;
    case CSIDL_COMMON_TEMPLATES: rel = common + "\\Templates"; break;
    case CSIDL_COMMON_DOCUMENTS: fixed = "Users\\Public\\Documents"; break;
    case CSIDL_COMMON_ADMINTOOLS: rel = common + "\\Start Menu\\Programs\\Administrative Tools"; break;
    case CSIDL_ADMINTOOLS: rel = win + "\\Start Menu\\Programs\\Administrative Tools"; break;
    default: return Kind::Unknown;
    }
    // Each case that reaches this point has set either fixed or rel, both relative to the drive
    // root. The Virtual and Unknown cases return earlier and leave path untouched.
    path = "C:\\" + (fixed ? std::string(fixed) : rel);
    return Kind::Folder;
}

// Follows symbolic links, because it uses stat. An empty host path, which means the Windows path
// has no mapping, counts as no folder.
bool IsFolder(const std::string& host) {
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The terminating NUL must fit too: with MAX_PATH at 260, 259 characters pass and 260 fail. A path
// that is too long is never cut short, the caller gets "" instead. The buffer must not be null,
// which the callers check first.
bool CopyOut(const std::string& s, LPSTR out) {
    if (s.size() + 1 > MAX_PATH) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace

namespace bx {

// The path is cleared first and set only at the end, so it stays empty on every failure.
HRESULT SpecialFolderPath(int csidl, std::string& path) {
    path.clear();
    std::string folder;
    // The flags sit in the high byte and are stripped for the lookup: 0x801a, CSIDL_APPDATA with
    // CSIDL_FLAG_CREATE, is looked up as 0x1a.
    Kind kind = FolderOf(csidl & ~CSIDL_FLAG_MASK, folder);
    if (kind == Kind::Unknown) return E_INVALIDARG;
    if (kind == Kind::Virtual) return E_FAIL;
    std::string host = HostPath(folder);
    if (!IsFolder(host)) {
        // Creation wins when both flags are given. With CSIDL_FLAG_DONT_VERIFY alone a missing
        // folder still yields S_OK and its path.
        if (csidl & CSIDL_FLAG_CREATE) {
            std::error_code ec;
            fs::create_directories(host, ec);
            // Checking the folder again decides the outcome instead of the error code, so a folder
            // that another process created meanwhile counts as success, and a plain file in its
            // place gives E_FAIL.
            if (!IsFolder(host)) return E_FAIL;
        } else if (!(csidl & CSIDL_FLAG_DONT_VERIFY)) {
            return BX_E_FILE_NOT_FOUND;
        }
    }
    path = folder;
    return S_OK;
}

LPITEMIDLIST NewItemList(const std::string& windowsPath) {
    return new ITEMIDLIST{windowsPath};
}

}  // namespace bx

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
    std::string folder;
    HRESULT hr = bx::SpecialFolderPath(csidl, folder);
    // The lookup has already run, so CSIDL_FLAG_CREATE takes effect even without a buffer, and a
    // lookup error is reported in preference to the missing buffer.
    if (!path) return hr == S_OK ? E_INVALIDARG : hr;
    if (hr != S_OK) {
        path[0] = '\0';
        return hr;
    }
    return CopyOut(folder, path) ? S_OK : E_FAIL;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* list) {
    if (!list) return E_INVALIDARG;
    *list = nullptr;
    std::string folder;
    // The caller's flags are replaced, so nothing is created or checked on disk. That leaves
    // E_FAIL to mean a virtual folder, which is still a success here: CSIDL_DRIVES gives S_OK and
    // a list with an empty path.
    HRESULT hr = bx::SpecialFolderPath((csidl & ~CSIDL_FLAG_MASK) | CSIDL_FLAG_DONT_VERIFY, folder);
    if (hr == E_INVALIDARG) return hr;
    *list = bx::NewItemList(hr == S_OK ? folder : std::string());
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    if (!path) return FALSE;
    if (!list || list->path.empty()) {
        path[0] = '\0';
        return FALSE;
    }
    return CopyOut(list->path, path) ? TRUE : FALSE;
}

// Matches the new in NewItemList; a null list is allowed, since delete ignores it.
void ILFree(LPITEMIDLIST list) { delete list; }

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    // The verb is compared without regard to letter case, so "Open" works as well; a null or empty
    // verb means open.
    if (verb && *verb && !bx::SameName(verb, "open")) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return SE_ERR_NOASSOC;
    }
    if (!file || !*file) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    std::string target = file;
    std::string dir = directory ? directory : "";
    // A URL ("scheme:..." with a scheme longer than a drive letter) goes to the opener as it is.
    auto colon = target.find(':');
    bool url = colon != std::string::npos && colon > 1 && target.find_first_of("\\/") > colon;
    std::string host;
    if (!url) {
        host = bx::HostPath(target);
        struct stat st;
        if (host.empty() || stat(host.c_str(), &st) != 0) {
            // An empty host path means the name cannot be mapped at all, which is told apart from
            // a mapped name with nothing there. Both codes are below 32, as callers expect of a
            // failure.
            SetLastError(host.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
            return host.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        }
        // Directories usually carry the execute bit as well, so the regular-file test keeps them
        // on the way to the opener.
        if (S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0) {
            // The leading x fills the program-name position of a command line, so the parameters
            // are split as arguments; it is removed again below. Null parameters leave an empty
            // argument list.
            std::vector<std::string> args = bx::SplitCommandLine(std::string("x ") + (parameters ? parameters : ""));
            args.erase(args.begin());
            bx::Process p = bx::StartProcess(target, args, dir);
            if (!p.handle) return static_cast<HINSTANCE>(GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : SE_ERR_NOASSOC);
            // Only the handle is given up; the program runs on and is not waited for.
            CloseHandle(p.handle);
            return 42;
        }
    }
    // The first executable opener is the only one tried: if starting it fails, the loop ends and
    // the call reports no association. A URL is passed as typed, a file or folder as its host
    // path.
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        if (access(opener, X_OK) != 0) continue;
        bx::Process p = bx::StartProcess(opener, {url ? target : host}, dir);
        if (!p.handle) break;
        CloseHandle(p.handle);
        return 42;
    }
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
}
