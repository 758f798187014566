/*
 * Lets the user pick a folder or files with a push button and reports the choice through events. A
 * button inside a picture box frame forwards its input events to the host; a click runs Browse,
 * which asks the host through BeforeBrowse, opens the folder or file dialog and ends with Click.
 * The dialog settings are held in one CommonDialog object that the property setters write to
 * directly. Layout derives border, fonts and inner sizes from the stored properties, so code that
 * changes one of these calls it afterwards. The theme and Windows version flags are shared by the
 * buttons of a thread and filled when properties are initialised or read.
 */
#include "browse/BrowseButton.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/com/error.h"
#include "platform/forms/form.h"
#include "platform/win32/osversion.h"
#include "platform/win32/paths.h"
#include "reg/settings/modRegistry.h"

namespace bxbrowse {

namespace {

vb::ControlClassRegistrar g_class("BXBrowse.BrowseButton", [](const std::string& name, vb::Form* form) {
    return std::unique_ptr<vb::UserControl>(std::make_unique<BrowseButton>(name, form));
});

// Per thread, not per button: each button that loads its properties refreshes t_theme for its
// neighbours too, while t_version6 is set once and not cleared. A thread that has loaded no button
// sees false for both.
thread_local bool t_theme = false;
thread_local bool t_version6 = false;

// The high bit marks an OLE colour as an index into the system colours, so the negative value
// after the cast is intended.
constexpr int32_t kHighlight = static_cast<int32_t>(0x80000014u);
constexpr int32_t kButtonFace = static_cast<int32_t>(0x8000000Fu);
// FileBrowse puts one of the first two in place of the Flags property before each dialog;
// kFlagsDefault is merely the property's starting value.
constexpr int32_t kFlagsMulti = 0xC0200;
constexpr int32_t kFlagsSingle = 0x80000;
constexpr int32_t kFlagsDefault = 4;
constexpr int32_t kLargestResult = 32000;
const char* const kGlyph = "o o o";

// The folder that holds this library, as a Windows path.
std::string LibraryFolder() {
    // The function's own address tells dladdr which loaded module contains this code, so the
    // result follows the library, not the working directory.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return {};
    std::string path = bx::WindowsPath(info.dli_fname);
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) return {};
    // A backslash at index 2 means a drive's root: "C:\x.so" gives "C:\", because "C:" alone would
    // mean the current folder of that drive. "C:\bin\x.so" gives "C:\bin".
    return cut == 2 ? path.substr(0, 3) : path.substr(0, cut);
}

// Position of the last "\" or ":" (npos when neither occurs).
size_t LastSeparator(const std::string& s) { return s.find_last_of("\\:"); }

// False also for a path that has no host path or cannot be read by stat, so a false answer for a
// file does not mean that a folder is there. FolderBrowse therefore asks for both kinds.
bool Exists(const std::string& windowsPath, bool folder) {
    const std::string host = bx::HostPath(windowsPath);
    struct stat st{};
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return false;
    return folder ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
}

// The folder that holds a path; a drive's root keeps its backslash.
std::string ParentFolder(const std::string& path) {
    // "C:\a.tif" is cut to "C:" and gets its backslash back; "C:\Pics\a.tif" gives "C:\Pics".
    // Without a backslash the result is empty.
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) return {};
    std::string parent = path.substr(0, cut);
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';
    return parent;
}

// Folder and name joined with exactly one separator.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

// The result holds at least one part: an empty string gives one empty part, and a NUL at the end
// adds an empty last part. FileBrowse relies on this when it reads a count of one as a single
// file.
std::vector<std::string> SplitAtNul(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find('\0', start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The font object is edited in place, so FontChanged has to follow, once, after the three fields
// are set.
void SetButtonFont(vb::Control& button, const std::string& name, double size, bool bold) {
    vb::StdFont& f = button.Font();
    f.Name = name;
    f.Size = size;
    f.Bold = bold;
    button.FontChanged();
}

}  // namespace

bool ThemeFlag() { return t_theme; }
bool Version6Flag() { return t_version6; }

bool ThemeActiveSetting() {
    const std::string v = modRegistry::ReadRegString("Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager",
                                                     "ThemeActive", true, true);
    // A missing or non-numeric value converts to 0 and so counts as no theme.
    return std::strtol(v.c_str(), nullptr, 10) != 0;
}

// A backslash is dropped from the result but a colon is kept: "C:\a\b.tif" gives "C:\a", "C:b.tif"
// gives "C:". Without a separator there is no path part and the result is empty.
std::string GetPFromS(const std::string& s) {
    const size_t i = LastSeparator(s);
    if (i == std::string::npos) return {};
    return s[i] == ':' ? s.substr(0, i + 1) : s.substr(0, i);
}

// A bare name without a separator gives an empty string, not the name itself.
std::string GetFFromS(const std::string& s) {
    const size_t i = LastSeparator(s);
    return i == std::string::npos ? std::string() : s.substr(i + 1);
}

// The button is created as a child of the frame, so the frame must exist first. The lambdas below
// capture this, and are connected to controls that belong to this object.
BrowseButton::BrowseButton(std::string name, vb::Form* form)
    : UserControl("BrowseButton", std::move(name), form),
      pic_(AddInner(vb::ControlKind::PictureBox, "PicContainer")),
      cmd_(AddInner(vb::ControlKind::CommandButton, "cmdButton", &pic_)),
      cdgO_(std::make_shared<vb::CommonDialog>()) {
    cmd_.SetCaption(kGlyph);
    SetButtonFont(cmd_, "Arial Black", 3, true);
    // The button takes the focus the control is given, so that Space and
    // Enter press it; the frame is reached only by the browse's own focus step.
    pic_.Set("TabStop", false);

    cmd_.Click.Connect([this] {
        // A failure on the user's click goes to the user, never into the
        // message loop that delivered the click.
        try {
            Browse();
        } catch (const com::Error& e) {
            // The box's title is the error's source, which Browse sets to "BrowseButton".
            MessageBoxA(0, e.Description.c_str(), e.Source.c_str(), MB_OK | MB_ICONEXCLAMATION);
        }
    });
    cmd_.KeyDown.Connect([this](int16_t& k, int16_t& s) { KeyDown.Raise(k, s); });
    cmd_.KeyPress.Connect([this](int16_t& k) { KeyPress.Raise(k); });
    cmd_.KeyUp.Connect([this](int16_t& k, int16_t& s) { KeyUp.Raise(k, s); });
    // The host hears of the press before the glyph's font changes; the release below lets Layout
    // restore the normal font.
    cmd_.MouseDown.Connect([this](int16_t& b, int16_t& s, float& x, float& y) {
        MouseDown.Raise(b, s, x, y);
        GlyphPressed();
    });
    cmd_.MouseMove.Connect([this](int16_t& b, int16_t& s, float& x, float& y) { MouseMove.Raise(b, s, x, y); });
    cmd_.MouseUp.Connect([this](int16_t& b, int16_t& s, float& x, float& y) {
        MouseUp.Raise(b, s, x, y);
        Layout();
    });
    cmd_.GotFocus.Connect([this] { GlyphPressed(); });
    // Undoes the font that GlyphPressed set on focus. A button with a caption of its own was not
    // changed and is left alone.
    cmd_.LostFocus.Connect([this] {
        if (cmd_.Caption() != kGlyph) return;
        vb::StdFont& f = cmd_.Font();
        f.Size = 3;
        cmd_.FontChanged();
        Layout();
    });
    pic_.GotFocus.Connect([this] { cmd_.SetBackColor(kHighlight); });
    pic_.LostFocus.Connect([this] { cmd_.SetBackColor(kButtonFace); });
    // The frame's events bypass the button's enabled check, so they are tested here. A click on
    // the frame raises Click without opening a dialog.
    pic_.KeyDown.Connect([this](int16_t& k, int16_t& s) {
        if (BothEnabled()) KeyDown.Raise(k, s);
    });
    pic_.KeyPress.Connect([this](int16_t& k) {
        if (BothEnabled()) KeyPress.Raise(k);
    });
    pic_.Click.Connect([this] {
        if (BothEnabled()) Click.Raise();
    });
}

// Stores first and notifies afterwards, so a listener reads the new value. It also notifies when
// the value is unchanged.
template <class T, class V>
void BrowseButton::Let(T& field, const V& value, const char* name) {
    field = value;
    PropertyChanged(name);
}

// Two separate states count: the inner button's, which the Enabled property reads and writes, and
// the outer control's, which needs the qualified call because Enabled is redefined here.
bool BrowseButton::BothEnabled() const { return cmd_.Enabled() && vb::Control::Enabled(); }

void BrowseButton::SetBackColor(int32_t v) { Let(backColor_, v, "BackColor"); }
void BrowseButton::SetForeColor(int32_t v) { Let(foreColor_, v, "ForeColor"); }
bool BrowseButton::Enabled() const { return cmd_.Enabled(); }
void BrowseButton::SetEnabled(bool v) {
    cmd_.SetEnabled(v);
    PropertyChanged("Enabled");
}
void BrowseButton::SetBackStyle(int16_t v) { Let(backStyle_, v, "BackStyle"); }
void BrowseButton::SetFolderOnly(bool v) { Let(folderOnly_, v, "FolderOnly"); }
void BrowseButton::SetInitDir(const std::string& v) { Let(cdgO_->InitDir, v, "InitDir"); }
void BrowseButton::SetFilter(const std::string& v) { Let(cdgO_->Filter, v, "Filter"); }
void BrowseButton::SetFilterIndex(int16_t v) { Let(cdgO_->FilterIndex, v, "FilterIndex"); }
// Lasts until the next file browse, which overwrites the flags and also clears FileName.
void BrowseButton::SetFlags(int32_t v) { Let(cdgO_->Flags, v, "Flags"); }
void BrowseButton::SetDefaultExt(const std::string& v) { Let(cdgO_->DefaultExt, v, "DefaultExt"); }
void BrowseButton::SetFileName(const std::string& v) { Let(cdgO_->FileName, v, "FileName"); }
void BrowseButton::SetBrowseOn(bool v) { Let(browseOn_, v, "BrowseOn"); }
void BrowseButton::SetShowFilesInFolderBrowse(bool v) { Let(showFiles_, v, "ShowFilesInFolderBrowse"); }
void BrowseButton::SetFolderBrowseTitle(const std::string& v) { Let(folderTitle_, v, "FolderBrowseTitle"); }
std::shared_ptr<vb::StdFont> BrowseButton::Font() const { return cmd_.FontObject(); }
void BrowseButton::SetFont(std::shared_ptr<vb::StdFont> font) {
    cmd_.SetFont(std::move(font));
    PropertyChanged("Font");
}
void BrowseButton::SetBorderStyle(int16_t v) {
    borderStyle_ = v;
    Layout();
    PropertyChanged("BorderStyle");
}
void BrowseButton::SetMultiSelect(bool v) { Let(multiSelect_, v, "MultiSelect"); }

// Fills in the name and size without touching the button; the caller applies them with
// SetButtonFont.
void BrowseButton::UseCaptionFont() {
    sFont = t_version6 ? "Segoe UI" : "MS Shell Dlg 2";
    fontSize_ = t_version6 ? 9 : 8;
}

// An empty caption shows the glyph while caption_ stays empty, so the property reads and saves as
// empty and ShowsGlyph can tell the two cases apart.
void BrowseButton::SetCaption(const std::string& v) {
    caption_ = v;
    if (!v.empty()) {
        UseCaptionFont();
        SetButtonFont(cmd_, sFont, fontSize_, false);
        cmd_.SetCaption(v);
    } else {
        vb::StdFont& f = cmd_.Font();
        f.Name = "Arial";
        f.Bold = false;
        cmd_.FontChanged();
        cmd_.SetCaption(kGlyph);
        Layout();
    }
    PropertyChanged("Caption");
}

bool BrowseButton::ShowsGlyph() const { return caption_.empty() || caption_ == kGlyph; }

// Changes the glyph's font for a pressed or focused button, with the smaller size for a control
// narrower than 335: width 300 gives 1.5, width 335 gives 3. Nothing happens under a theme or with
// a real caption.
void BrowseButton::GlyphPressed() {
    if (cmd_.Caption() != kGlyph || t_theme) return;
    vb::StdFont& f = cmd_.Font();
    f.Name = "Arial";
    f.Size = Width() >= 335 ? 3 : 1.5;
    cmd_.FontChanged();
}

// Can be repeated at will, since it works from the stored properties. The caption font is chosen
// anew each time because the version flag may have changed since the caption was set.
void BrowseButton::Layout() {
    UseCaptionFont();
    if (t_theme) {
        pic_.Set("BorderStyle", int16_t{0});
        appearance_ = 0;
    }
    const bool glyph = ShowsGlyph();
    // A border of 1 under a theme enters neither branch: the block above has already removed the
    // frame's border, and the back colour stays as it was.
    if (borderStyle_ == 1 && !t_theme) {
        appearance_ = 1;
        pic_.Set("BorderStyle", int16_t{1});
    } else if (borderStyle_ != 1) {
        pic_.Set("BorderStyle", int16_t{0});
        appearance_ = 0;
        pic_.SetBackColor(kButtonFace);
    }
    if (glyph) {
        if (borderStyle_ == 1 && !t_theme)
            SetButtonFont(cmd_, "Arial", 2.5, true);
        else
            SetButtonFont(cmd_, "Arial black", 3, false);
    } else {
        SetButtonFont(cmd_, sFont, fontSize_, false);
    }
    // The frame is sized first, after its border is settled, because the button fills the frame's
    // inner area, which depends on both.
    pic_.Move(0, 0, Width(), Height());
    cmd_.Move(0, 0, pic_.ScaleWidth(), pic_.ScaleHeight());
    // An empty tip is not passed on here; clearing one goes through Changed.
    if (!ToolTipText().empty()) cmd_.SetToolTipText(ToolTipText());
}

void BrowseButton::UserControl_Resize() { Layout(); }

// The button covers the control, so it needs the tip text as well. The name is compared without
// regard to case.
void BrowseButton::Changed(const std::string& key, const com::Variant& old) {
    UserControl::Changed(key, old);
    if (::strcasecmp(key.c_str(), "ToolTipText") == 0) {
        cmd_.SetToolTipText(ToolTipText());
        PropertyChanged("ToolTipText");
    }
}

void BrowseButton::UserControl_InitProperties() {
    t_theme = ThemeActiveSetting();
    backColor_ = 0;
    foreColor_ = 0;
    backStyle_ = 0;
    borderStyle_ = 1;
    browseOn_ = true;
    cdgO_->Flags = kFlagsDefault;
    bx::DoEvents();
}

// A property missing from the bag takes the default given here. These defaults and those in
// UserControl_WriteProperties belong together, so change them in pairs.
void BrowseButton::UserControl_ReadProperties(const vb::PropertyBag& bag) {
    t_theme = ThemeActiveSetting();
    backColor_ = bag.ReadProperty("BackColor", int32_t{0}).ToLong();
    foreColor_ = bag.ReadProperty("ForeColor", int32_t{0}).ToLong();
    cmd_.SetEnabled(bag.ReadProperty("Enabled", true).ToBool());
    folderOnly_ = bag.ReadProperty("FolderOnly", true).ToBool();
    backStyle_ = bag.ReadProperty("BackStyle", int16_t{0}).ToInteger();
    borderStyle_ = bag.ReadProperty("BorderStyle", int16_t{1}).ToInteger();
    // Without a stored InitDir the dialogs start in the folder of this library.
    cdgO_->InitDir = bag.ReadProperty("InitDir", LibraryFolder()).ToString();
    cdgO_->Filter = bag.ReadProperty("Filter", "").ToString();
    cdgO_->FilterIndex = bag.ReadProperty("FilterIndex", int16_t{0}).ToInteger();
    cdgO_->Flags = bag.ReadProperty("Flags", kFlagsDefault).ToLong();
    cdgO_->DefaultExt = bag.ReadProperty("DefaultExt", "").ToString();
    cdgO_->FileName = bag.ReadProperty("FileName", "").ToString();
    browseOn_ = bag.ReadProperty("BrowseOn", true).ToBool();
    SetToolTipText(bag.ReadProperty("ToolTipText", "").ToString());
    SetCaption(bag.ReadProperty("Caption", "").ToString());
    if (HasProperty("Font")) vb::Control::SetFont(cmd_.FontObject());
    folderTitle_ = bag.ReadProperty("FolderBrowseTitle", "").ToString();
    showFiles_ = bag.ReadProperty("ShowFilesInFolderBrowse", false).ToBool();
    multiSelect_ = bag.ReadProperty("MultiSelect", false).ToBool();
    OSVERSIONINFOA v;
    if (GetVersionExA(&v) && v.dwMajorVersion == 6) t_version6 = true;
    // Must come last: SetCaption ran before the version flag was set, and this call applies the
    // border just read and picks the caption font again.
    Layout();
}

void BrowseButton::UserControl_WriteProperties(vb::PropertyBag& bag) {
    bag.WriteProperty("BackColor", backColor_, int32_t{0});
    bag.WriteProperty("ForeColor", foreColor_, int32_t{0});
    bag.WriteProperty("Enabled", cmd_.Enabled(), true);
    bag.WriteProperty("FolderOnly", folderOnly_, true);
    bag.WriteProperty("BackStyle", backStyle_, int16_t{0});
    bag.WriteProperty("BorderStyle", borderStyle_, int16_t{1});
    bag.WriteProperty("InitDir", cdgO_->InitDir, "");
    bag.WriteProperty("Filter", cdgO_->Filter, "");
    bag.WriteProperty("FilterIndex", cdgO_->FilterIndex, int16_t{0});
    bag.WriteProperty("Flags", cdgO_->Flags, kFlagsDefault);
    bag.WriteProperty("DefaultExt", cdgO_->DefaultExt, "");
    bag.WriteProperty("FileName", cdgO_->FileName, "");
    bag.WriteProperty("BrowseOn", browseOn_, true);
    bag.WriteProperty("ToolTipText", ToolTipText(), "");
    bag.WriteProperty("Caption", caption_, "");
    bag.WriteProperty("Font", com::Variant(cmd_.FontObject()), "Arial Black");
    bag.WriteProperty("FolderBrowseTitle", folderTitle_, "");
    bag.WriteProperty("ShowFilesInFolderBrowse", showFiles_, false);
    bag.WriteProperty("MultiSelect", multiSelect_, false);
}

// Callers get errBrowse for any com::Error, with the original number and description kept in the
// text. That includes errors raised while the host's event handlers run; other exception types
// pass through unchanged.
void BrowseButton::Browse() {
    try {
        BrowseSequence();
    } catch (const com::Error& e) {
        com::Raise(errBrowse, "BrowseButton",
                   "BrowseButton.cmdbutton_Click error " + std::to_string(e.Number) + "\r\n" + e.Description);
    }
}

void BrowseButton::BrowseSequence() {
    // Checked once, before BeforeBrowse: a handler that disables the button does not stop the
    // browse in progress. It can still change BrowseOn or FolderOnly, which are read after it
    // returns.
    if (!cmd_.Enabled() || !vb::Control::Enabled()) return;
    BeforeBrowse.Raise();
    if (browseOn_) {
        if (folderOnly_)
            FolderBrowse();
        else
            FileBrowse();
    }
    // The focus stays where the browse found it: on the button when the
    // user pressed it, so that Space and Enter press it again (the frame
    // would leave Enter to the dialog's default button).
    Click.Raise();
}

// Each browse starts with a fresh dialog object, so no setting is carried over from the last one.
void BrowseButton::FolderBrowse() {
    c = std::make_shared<cBrowseForFolder>();
    c->hwndOwner = hWnd();
    c->InitialDir = InitDir();
    c->FileSystemOnly = true;
    c->StatusText = true;
    c->ShowFiles = showFiles_;
    c->UseNewUI = true;
    c->Title = folderTitle_;
    const std::string path = c->BrowseForFolder();
    // Without files shown, the path is reported as the folder with an empty name. With files
    // shown, a file "C:\Pics\a.tif" becomes "C:\Pics" and "a.tif", a folder "C:\Pics" stays whole
    // with no name, and a path that does not exist gives its parent and no name.
    std::string folder = path, name;
    if (c->ShowFiles) {
        const size_t cut = path.find_last_of('\\');
        name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (!Exists(path, false)) name.clear();
        if (!Exists(path, true)) folder = ParentFolder(path);
    }
    // An empty path means nothing was chosen, so the host gets no change event, though Click still
    // follows from BrowseSequence.
    if (!path.empty()) FolderOrFileChanged.Raise(folder, name);
}

void BrowseButton::FileBrowse() {
    cdgO_->InitDir = InitDir();
    cdgO_->Flags = multiSelect_ ? kFlagsMulti : kFlagsSingle;
    // Cleared so that an empty name after the dialog means nothing was chosen; the previous name
    // would otherwise pass for a new choice.
    cdgO_->FileName.clear();
    cdgO_->MaxFileSize = kLargestResult;
    cdgO_->hwndOwner = hWnd();
    cdgO_->ShowOpen();
    if (cdgO_->FileName.empty()) return;
    // Several files arrive as the folder followed by bare names, separated by NULs, while a single
    // file arrives as one full path and gives one part.
    const std::vector<std::string> parts = SplitAtNul(cdgO_->FileName);
    std::string folder;
    if (parts.size() > 1) {
        // The first part is the folder, hence the upper bound of size minus 2: "C:\Pics", "a.tif",
        // "b.tif" fill entries 0 and 1 with "C:\Pics\a.tif" and "C:\Pics\b.tif". The event's
        // folder argument stays empty, as the entries are full paths.
        com::Variant names = com::Variant::Array(0, static_cast<int32_t>(parts.size()) - 2);
        for (size_t i = 1; i < parts.size(); ++i)
            names.At(static_cast<int32_t>(i) - 1) = JoinPath(parts[0], parts[i]);
        MultipleFilesSelected.Raise(folder, names);
        return;
    }
    // Here file carries the full path and folder stays empty, unlike the split that FolderBrowse
    // reports.
    std::string file = cdgO_->FileName;
    FolderOrFileChanged.Raise(folder, file);
    // A single file is also sent as an array of one, so a host that handles just
    // MultipleFilesSelected receives it too.
    com::Variant names = com::Variant::Array(0, 0);
    names.At(0) = cdgO_->FileName;
    MultipleFilesSelected.Raise(folder, names);
}

}  // namespace bxbrowse
