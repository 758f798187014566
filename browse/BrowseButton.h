// The browse button (BXBrowse.BrowseButton): a small button that lets the
// user pick a file in the file-open dialog or a folder in the shell folder
// browser, and reports the choice to its container by events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browse/cBrowseForFolder.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/usercontrol.h"

namespace bxbrowse {

// The thread's look flags: a visual theme is active (recomputed whenever an
// instance is created new or loaded), the system is of major version 6
// (set when an instance is loaded on such a system, never cleared).
bool ThemeFlag();
bool Version6Flag();
// The theme check: the user's "ThemeActive" setting, numerically not 0.
bool ThemeActiveSetting();

// Folder part and file part of a path, split at the last "\" or ":".
std::string GetPFromS(const std::string& sPathAndFile);
std::string GetFFromS(const std::string& sPathAndFile);

// The error a browse ends with.
inline constexpr int32_t errBrowse = -34;

class BrowseButton : public vb::UserControl {
public:
    BrowseButton(std::string name, vb::Form* form);

    std::shared_ptr<cBrowseForFolder> c;  // the folder browser of the last folder browse
    std::string sFont;                    // the caption font for this system

    int32_t BackColor() const { return backColor_; }
    void SetBackColor(int32_t v);
    int32_t ForeColor() const { return foreColor_; }
    void SetForeColor(int32_t v);
    // The inner button's enabled state.
    bool Enabled() const;
    void SetEnabled(bool v);
    int16_t BackStyle() const { return backStyle_; }
    void SetBackStyle(int16_t v);
    void Refresh() {}
    bool FolderOnly() const { return folderOnly_; }
    void SetFolderOnly(bool v);
    std::string InitDir() const { return cdgO_->InitDir; }
    void SetInitDir(const std::string& v);
    std::string Filter() const { return cdgO_->Filter; }
    void SetFilter(const std::string& v);
    int16_t FilterIndex() const { return cdgO_->FilterIndex; }
    void SetFilterIndex(int16_t v);
    int32_t Flags() const { return cdgO_->Flags; }
    void SetFlags(int32_t v);
    std::string DefaultExt() const { return cdgO_->DefaultExt; }
    void SetDefaultExt(const std::string& v);
    std::string FileName() const { return cdgO_->FileName; }
    void SetFileName(const std::string& v);
    bool BrowseOn() const { return browseOn_; }
    void SetBrowseOn(bool v);
    bool ShowFilesInFolderBrowse() const { return showFiles_; }
    void SetShowFilesInFolderBrowse(bool v);
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& v);
    std::string FolderBrowseTitle() const { return folderTitle_; }
    void SetFolderBrowseTitle(const std::string& v);
    std::shared_ptr<vb::StdFont> Font() const;
    void SetFont(std::shared_ptr<vb::StdFont> font);
    int16_t BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int16_t v);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v);
    // ToolTipText is the control's own property; setting it reaches the button.

    // Runs the browse as a click on the button does; a failure raises errBrowse.
    void Browse();

    // The frame's second look value (0 or 1), set with its border style.
    int16_t FrameAppearance() const { return appearance_; }

    com::Event<> BeforeBrowse;
    com::Event<std::string, std::string> FolderOrFileChanged;       // BrowseFolder, FileName
    com::Event<std::string, com::Variant> MultipleFilesSelected;    // BrowseFolder, FileNames()

protected:
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(const vb::PropertyBag& bag) override;
    void UserControl_WriteProperties(vb::PropertyBag& bag) override;
    void UserControl_Resize() override;
    void Changed(const std::string& key, const com::Variant& old) override;

private:
    void BrowseSequence();
    void FolderBrowse();
    void FileBrowse();
    void Layout();
    void UseCaptionFont();
    bool ShowsGlyph() const;
    void GlyphPressed();
    bool BothEnabled() const;
    // Stores a property and tells the container.
    template <class T, class V>
    void Let(T& field, const V& value, const char* name);

    vb::Control& pic_;
    vb::Control& cmd_;
    std::shared_ptr<vb::CommonDialog> cdgO_;
    bool browseOn_ = false;
    int32_t backColor_ = 0;
    int32_t foreColor_ = 0;
    std::string caption_;
    int16_t backStyle_ = 0;
    int16_t borderStyle_ = 0;
    bool folderOnly_ = false;
    std::string folderTitle_;
    bool showFiles_ = false;
    bool multiSelect_ = false;
    int16_t appearance_ = 1;
    double fontSize_ = 8;
};

}  // namespace bxbrowse
