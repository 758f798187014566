// Shell special folders: folders under the mapped C: drive with the names a
// Windows 7 machine gives them, reported as Windows paths.
#pragma once

#include <string>

#include "platform/win32/types.h"
#include "platform/win32/window.h"  // the SW_ show commands

#ifndef BX_HRESULT_DEFINED
#define BX_HRESULT_DEFINED
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
#endif

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): a folder that does not exist.
inline constexpr HRESULT BX_E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_INTERNET = 0x0001;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_CONTROLS = 0x0003;
inline constexpr int CSIDL_PRINTERS = 0x0004;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_RECENT = 0x0008;
inline constexpr int CSIDL_SENDTO = 0x0009;
inline constexpr int CSIDL_BITBUCKET = 0x000a;
inline constexpr int CSIDL_STARTMENU = 0x000b;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_DRIVES = 0x0011;
inline constexpr int CSIDL_NETWORK = 0x0012;
inline constexpr int CSIDL_NETHOOD = 0x0013;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_PRINTHOOD = 0x001b;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_ALTSTARTUP = 0x001d;
inline constexpr int CSIDL_COMMON_ALTSTARTUP = 0x001e;
inline constexpr int CSIDL_COMMON_FAVORITES = 0x001f;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COOKIES = 0x0021;
inline constexpr int CSIDL_HISTORY = 0x0022;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
inline constexpr int CSIDL_COMMON_TEMPLATES = 0x002d;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
inline constexpr int CSIDL_COMMON_ADMINTOOLS = 0x002f;
inline constexpr int CSIDL_ADMINTOOLS = 0x0030;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

namespace bx {
// The Windows path of shell folder `csidl` (flags included). S_OK with the
// path; E_FAIL for a folder without a file-system path (printers, network,
// ...); E_INVALIDARG for an unknown number; BX_E_FILE_NOT_FOUND when the
// folder does not exist and neither CSIDL_FLAG_CREATE nor
// CSIDL_FLAG_DONT_VERIFY is given. CSIDL_FLAG_CREATE creates it with its parents.
HRESULT SpecialFolderPath(int csidl, std::string& path);
}  // namespace bx

// `path` must hold MAX_PATH characters. On failure it receives "" (when not
// null). A path that would not fit MAX_PATH fails with E_FAIL.
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);

// Item lists: here a folder's path, or none for a virtual folder.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// S_OK and a new item list (free it with ILFree); E_INVALIDARG for an
// unknown number. The folder is not created.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list);
// `path` must hold MAX_PATH characters; FALSE (and "") for an item list
// without a file-system path.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
void ILFree(LPITEMIDLIST list);

namespace bx {
// A new item list for a Windows path ("" makes one without a path), as the
// folder browser hands them out.
LPITEMIDLIST NewItemList(const std::string& windowsPath);
}  // namespace bx

inline constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
inline constexpr int SE_ERR_NOASSOC = 31;

// The verb "open" (or none) on a program starts it with the parameters split
// by the Windows command-line rules, never through a shell; on any other
// existing file, folder or URL it asks the desktop's opener (xdg-open) to open
// it. Returns a value above 32 on success; otherwise an error code (2 for a
// missing file, SE_ERR_NOASSOC when nothing can open it), with the last error set.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int showCmd);
