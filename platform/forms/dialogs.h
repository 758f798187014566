// Message boxes, sounds, help, the file-open dialog and the folder browser
// under their Windows names, and the run-time's MsgBox and common dialog
// object. Every one of them asks the current user (user.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/variant.h"
#include "platform/win32/shell.h"
#include "platform/win32/types.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"

// ---- message boxes ---------------------------------------------------------
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFBUTTON4 = 0x300;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Pending messages run once while the box is open; then the user answers.
// A null caption is "Error", as on Windows.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- sounds ----------------------------------------------------------------
using HMODULE = HINSTANCE;
inline constexpr DWORD SND_SYNC = 0x0000;
inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_NODEFAULT = 0x0002;
inline constexpr DWORD SND_MEMORY = 0x0004;
inline constexpr DWORD SND_LOOP = 0x0008;
inline constexpr DWORD SND_NOSTOP = 0x0010;
inline constexpr DWORD SND_PURGE = 0x0040;
inline constexpr DWORD SND_ALIAS = 0x00010000;
inline constexpr DWORD SND_FILENAME = 0x00020000;
inline constexpr DWORD SND_RESOURCE = 0x00040004;

// A null sound (stop playing) reaches the user as "".
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

// ---- help ------------------------------------------------------------------
inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

// ---- the file-open dialog --------------------------------------------------
struct OPENFILENAMEA {
    DWORD lStructSize = sizeof(OPENFILENAMEA);
    HWND hwndOwner = 0;
    HINSTANCE hInstance = 0;
    LPCSTR lpstrFilter = nullptr;  // pairs of texts, each ended by NUL, the list by a second NUL
    LPSTR lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;
    LPSTR lpstrFile = nullptr;  // in: the start name; out: the choice
    DWORD nMaxFile = 0;         // size of lpstrFile in characters
    LPSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCSTR lpstrDefExt = nullptr;
};

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_NOLONGNAMES = 0x00040000;

inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with the choice in lpstrFile: one file as its full path; several as
// the folder, then each name, each ended by NUL, the list by a second NUL.
// FALSE on cancel (CommDlgExtendedError 0) or when the choice does not fit
// nMaxFile (FNERR_BUFFERTOOSMALL; the first two bytes then hold the size
// needed, when nMaxFile allows). Nothing is written past nMaxFile.
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
DWORD CommDlgExtendedError();

// ---- the folder browser ----------------------------------------------------
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOA {
    HWND hwndOwner = 0;
    LPCITEMIDLIST pidlRoot = nullptr;
    LPSTR pszDisplayName = nullptr;  // MAX_PATH characters
    LPCSTR lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;
    LPARAM lParam = 0;  // given to the callback as it is
    int iImage = 0;
};

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

// Callback messages, and messages the callback sends to the browser. The
// item lists and texts of their lParam are bx::PtrParam tokens.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_VALIDATEFAILEDA = 3;
inline constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
inline constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

// Modal; the chosen folder's item list (free it with ILFree), or nullptr
// when cancelled. The display name is the chosen folder's last component.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);

namespace vb {

// MsgBox buttons and answers.
inline constexpr int32_t vbOKOnly = 0;
inline constexpr int32_t vbOKCancel = 1;
inline constexpr int32_t vbAbortRetryIgnore = 2;
inline constexpr int32_t vbYesNoCancel = 3;
inline constexpr int32_t vbYesNo = 4;
inline constexpr int32_t vbRetryCancel = 5;
inline constexpr int32_t vbCritical = 16;
inline constexpr int32_t vbQuestion = 32;
inline constexpr int32_t vbExclamation = 48;
inline constexpr int32_t vbInformation = 64;
inline constexpr int32_t vbDefaultButton1 = 0;
inline constexpr int32_t vbDefaultButton2 = 256;
inline constexpr int32_t vbDefaultButton3 = 512;
inline constexpr int32_t vbOK = 1;
inline constexpr int32_t vbCancel = 2;
inline constexpr int32_t vbAbort = 3;
inline constexpr int32_t vbRetry = 4;
inline constexpr int32_t vbIgnore = 5;
inline constexpr int32_t vbYes = 6;
inline constexpr int32_t vbNo = 7;

// The title defaults to the program's name (its file name without extension).
int32_t MsgBox(const std::string& prompt, int32_t buttons = vbOKOnly,
               std::optional<std::string> title = std::nullopt);
std::string AppTitle();

// Error numbers of the common dialog object.
inline constexpr int32_t cdlCancel = 32755;
inline constexpr int32_t cdlBufferTooSmall = 20476;

// The common dialog object (ProgID "MSComDlg.CommonDialog"): the settings
// of the file-open dialog and ShowOpen.
class CommonDialog : public com::Object {
public:
    std::string InitDir;
    std::string Filter;  // "Text|*.txt|All|*.*"
    int16_t FilterIndex = 0;
    int32_t Flags = 0;
    std::string DefaultExt;
    std::string FileName;  // after ShowOpen the dialog's raw result
    std::string DialogTitle;
    int32_t MaxFileSize = 260;  // characters the result may take (1..32767)
    bool CancelError = false;
    HWND hwndOwner = 0;

    // A cancel leaves FileName as it was and raises cdlCancel only with
    // CancelError; a result longer than MaxFileSize raises cdlBufferTooSmall.
    void ShowOpen();
};

}  // namespace vb
