/*
 * Turns Windows-style dialog, sound and help calls into requests to the current user, and turns
 * the answers back into the buffers, offsets and return codes that Windows callers expect. The
 * run-time layer sits on top: MsgBox goes through MessageBoxA, and ShowOpen fills an
 * OPENFILENAMEA, calls GetOpenFileNameA and reads the buffer back. The file dialog reports failure
 * through a per-thread error code, which the next file dialog on that thread resets. The folder
 * browser is two-way: while the user chooses, the caller's callback is told of selections and can
 * send messages back that change the session.
 */
#include "platform/forms/dialogs.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "platform/com/classes.h"
#include "platform/forms/user.h"
#include "platform/win32/message.h"

namespace {

thread_local DWORD t_commDlgError = 0;

// Cuts after the last slash, backslash or colon, so "C:\dir\a.txt" gives "a.txt"; a path that ends
// in a separator gives "".
std::string LastComponent(const std::string& path) {
    size_t p = path.find_last_of("\\/:");
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Reads at most `max` characters, so a text without a NUL in that range is cut there; null gives
// "".
std::string Bounded(const char* s, size_t max) { return s ? std::string(s, ::strnlen(s, max)) : std::string(); }

// The browser window of SHBrowseForFolderA while it is open.
class BrowserSession : public bx::FolderBrowserSession {
public:
    // Borrowed from the caller, and must be set before Callback runs, which uses it unchecked.
    BROWSEINFOA* info = nullptr;
    HWND dialog = 0;

    // Passes on the dialog's window, to which the callback can send the BFFM_ messages that Proc
    // handles. Without a callback the result is 0, so TypeInvalid then returns false.
    int Callback(UINT msg, LPARAM lParam) {
        return info->lpfn ? info->lpfn(dialog, msg, lParam, info->lParam) : 0;
    }
    void Select(const std::string& path) override {
        // Stored before the callback runs, so a BFFM_SETSELECTIONA sent from inside it has the
        // last word.
        selection = path;
        LPITEMIDLIST list = bx::NewItemList(path);
        bx::PtrParam token(list);
        Callback(BFFM_SELCHANGED, token);
        ILFree(list);
    }
    bool TypeInvalid(const std::string& text) override {
        bx::PtrParam token(text.c_str());
        return Callback(BFFM_VALIDATEFAILEDA, token) != 0;
    }
    LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case BFFM_SETSTATUSTEXTA:
            status = Bounded(bx::LParamAs<const char>(lParam), 32768);
            return 0;
        case BFFM_ENABLEOK:
            okEnabled = lParam != 0;
            return 0;
        case BFFM_SETSELECTIONA:
            // A nonzero wParam means that lParam is a path text, zero that it is an item list. A
            // list without a file system path leaves the selection as it was. Neither case calls
            // the callback, so setting the selection from within it does not recurse.
            if (wParam) {
                selection = Bounded(bx::LParamAs<const char>(lParam), MAX_PATH);
            } else {
                char path[MAX_PATH] = {};
                auto* list = bx::LParamAs<ITEMIDLIST>(lParam);
                if (list && SHGetPathFromIDListA(list, path)) selection = path;
            }
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
        }
    }
};

com::ClassRegistrar g_commonDialog("MSComDlg.CommonDialog", com::FactoryOf<vb::CommonDialog>());

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    bx::DoEvents();
    bx::MessageBoxRequest box;
    box.owner = owner;
    box.text = text ? text : "";
    box.caption = caption ? caption : "Error";
    box.type = type;
    return bx::CurrentUser().MessageBox(box);
}

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
    std::string name;
    // SND_RESOURCE (0x00040004) contains the SND_MEMORY bit (0x4), so that bit alone does not
    // prove a memory sound. For a real one the pointer leads to sound data, not a name, and a
    // fixed text stands in for it.
    if (sound) name = (flags & SND_MEMORY) == SND_MEMORY && (flags & SND_RESOURCE) != SND_RESOURCE
                          ? std::string("<memory>")
                          : Bounded(sound, 32768);
    return bx::CurrentUser().PlaySound(name, flags) ? TRUE : FALSE;
}

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
    return bx::CurrentUser().HtmlHelp(caller, Bounded(file, 32768), command, data);
}

DWORD CommDlgExtendedError() { return t_commDlgError; }

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) {
    t_commDlgError = 0;
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_commDlgError = 0xFFFF;  // CDERR_DIALOGFAILURE
        return FALSE;
    }
    bx::OpenFileRequest req;
    req.owner = ofn->hwndOwner;
    req.initialDir = Bounded(ofn->lpstrInitialDir, 32768);
    req.title = Bounded(ofn->lpstrTitle, 32768);
    req.flags = ofn->Flags;
    req.defaultExt = Bounded(ofn->lpstrDefExt, 32768);
    req.filterIndex = ofn->nFilterIndex;
    req.fileName = Bounded(ofn->lpstrFile, ofn->nMaxFile);
    if (const char* f = ofn->lpstrFilter) {  // pairs ended by NUL, the list by a second NUL
        std::string joined;
        // "Text", NUL, "*.txt", NUL, NUL becomes "Text|*.txt". The guard stops after 1024 texts if
        // the closing NUL never comes.
        for (int guard = 0; *f && guard < 1024; ++guard) {
            size_t n = ::strnlen(f, 32768);
            if (!joined.empty()) joined += '|';
            joined.append(f, n);
            f += n + 1;
        }
        req.filter = joined;
    }
    std::vector<std::string> files = bx::CurrentUser().OpenFile(req);
    // A cancel: the error code is still 0 from the start of the call, and the caller's structure
    // is untouched.
    if (files.empty()) return FALSE;

    // Without the multi-select flag, only the first of several files is returned.
    const bool multi = files.size() > 1 && (ofn->Flags & OFN_ALLOWMULTISELECT);
    std::string result;
    WORD fileOffset = 0;
    std::string firstName;
    if (multi) {
        const std::string& first = files[0];
        size_t slash = first.find_last_of('\\');
        result = slash == std::string::npos ? std::string() : first.substr(0, slash);
        if (result.size() == 2 && result[1] == ':') result += '\\';  // a drive's root keeps its backslash
        fileOffset = static_cast<WORD>(std::min<size_t>(result.size() + 1, 0xFFFF));
        for (const auto& f : files) {
            result += '\0';
            result += LastComponent(f);
        }
        result += '\0';  // the list ends with a second NUL
        firstName = LastComponent(files[0]);
    } else {
        result = files[0];
        size_t slash = result.find_last_of("\\:");
        fileOffset = static_cast<WORD>(std::min<size_t>(slash == std::string::npos ? 0 : slash + 1, 0xFFFF));
        firstName = LastComponent(result);
    }
    // Counts the closing NUL, which for several files is the second one: the example above has 17
    // characters and needs 18.
    const size_t needed = result.size() + 1;
    if (needed > ofn->nMaxFile) {
        t_commDlgError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            WORD n = static_cast<WORD>(std::min<size_t>(needed, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &n, sizeof n);
        }
        return FALSE;
    }
    // Copied by length, because a result of several files has NULs inside it.
    std::memcpy(ofn->lpstrFile, result.data(), result.size());
    ofn->lpstrFile[result.size()] = '\0';
    ofn->nFileOffset = fileOffset;
    size_t dot = firstName.find_last_of('.');
    // The offset just after the last dot: for C:\a\x.txt the name starts at 5 and its dot is at 1,
    // giving 7. A name without a dot gives 0.
    ofn->nFileExtension =
        dot == std::string::npos ? 0 : static_cast<WORD>(std::min<size_t>(fileOffset + dot + 1, 0xFFFF));
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        size_t n = std::min<size_t>(firstName.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, firstName.data(), n);
        ofn->lpstrFileTitle[n] = '\0';
    }
    return TRUE;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
    if (!info) return nullptr;
    BrowserSession s;
    s.info = info;
    s.owner = info->hwndOwner;
    s.title = Bounded(info->lpszTitle, 32768);
    s.flags = info->ulFlags;
    if (info->pidlRoot) {
        char root[MAX_PATH] = {};
        if (SHGetPathFromIDListA(info->pidlRoot, root)) s.root = root;
    }
    // Gives the callback a window to send to. Its procedure holds `s` by reference, so the window
    // must be destroyed before `s` goes, on the exception path too.
    s.dialog = bx::CreateWindowWithProc(0, "#32770", s.title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0,
                                        info->hwndOwner,
                                        [&s](HWND h, UINT m, WPARAM w, LPARAM l) { return s.Proc(h, m, w, l); });
    std::string answer;
    try {
        // Comes before the user is asked, so the callback can set a start selection or status text
        // first.
        s.Callback(BFFM_INITIALIZED, 0);
        answer = bx::CurrentUser().BrowseForFolder(s);
        // Tells the callback of an answer it has not yet seen as the selection, which lets it
        // disable OK before that is checked below.
        if (!answer.empty() && answer != s.selection) s.Select(answer);
    } catch (...) {
        if (s.dialog) DestroyWindow(s.dialog);
        throw;
    }
    if (s.dialog) DestroyWindow(s.dialog);
    // Cleared ahead of the checks, so a cancelled dialog leaves an empty name, not an old one.
    if (info->pszDisplayName) info->pszDisplayName[0] = '\0';
    if (answer.empty() || !s.okEnabled) return nullptr;
    if (info->pszDisplayName) {
        std::string name = LastComponent(answer);
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, name.data(), n);
        info->pszDisplayName[n] = '\0';
    }
    return bx::NewItemList(answer);
}

namespace vb {

std::string AppTitle() {
    // Worked out once per process. "/opt/Tool.exe" gives "Tool", while a name whose only dot comes
    // first, such as ".tool", stays whole.
    static const std::string title = [] {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("Project1");
        std::string name = LastComponent(std::string(buf, static_cast<size_t>(n)));
        size_t dot = name.find_last_of('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }();
    return title;
}

int32_t MsgBox(const std::string& prompt, int32_t buttons, std::optional<std::string> title) {
    // Only a missing title gets the default; an empty one stays empty.
    std::string caption = title ? *title : AppTitle();
    return MessageBoxA(0, prompt.c_str(), caption.c_str(), static_cast<UINT>(buttons));
}

void CommonDialog::ShowOpen() {
    // Checked first, since the buffer's size and the casts below rely on a positive value.
    if (MaxFileSize < 1 || MaxFileSize > 32767) com::Raise(380, "", "Invalid property value");
    std::vector<char> buffer(static_cast<size_t>(MaxFileSize) + 1, '\0');
    std::memcpy(buffer.data(), FileName.data(), std::min<size_t>(FileName.size(), static_cast<size_t>(MaxFileSize)));
    std::string filter;
    // Turns "Text|*.txt" into NUL-separated texts; the two NULs added afterwards end the last text
    // and the list.
    for (char c : Filter) filter += c == '|' ? '\0' : c;
    filter += '\0';
    filter += '\0';
    OPENFILENAMEA ofn;
    ofn.hwndOwner = hwndOwner;
    ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = static_cast<DWORD>(std::max<int16_t>(FilterIndex, 0));
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(MaxFileSize);
    ofn.lpstrInitialDir = InitDir.empty() ? nullptr : InitDir.c_str();
    ofn.lpstrTitle = DialogTitle.empty() ? nullptr : DialogTitle.c_str();
    ofn.Flags = static_cast<DWORD>(Flags);
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    if (!GetOpenFileNameA(&ofn)) {
        // A cancel also returns FALSE, so the error code tells the two apart. Both ways out come
        // before FileName is assigned, which keeps its old value.
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
            com::Raise(cdlBufferTooSmall, "", "The buffer at which the member lpstrFile points is too small");
        if (CancelError) com::Raise(cdlCancel, "", "Cancel was selected.");
        return;
    }
    // The raw result: one path, or the folder and names separated by NUL.
    size_t end = 0;
    const size_t cap = static_cast<size_t>(MaxFileSize);
    while (end < cap && !(buffer[end] == '\0' && (end + 1 >= cap || buffer[end + 1] == '\0'))) ++end;
    if ((Flags & OFN_ALLOWMULTISELECT) == 0) end = ::strnlen(buffer.data(), cap);
    FileName.assign(buffer.data(), end);
}

}  // namespace vb
