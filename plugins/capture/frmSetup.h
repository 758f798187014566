// frmSetup: the plugin's setup dialog. It edits the ten device profiles (name,
// offered as a sensor button, processing type and command line), the bit depth
// of delivered images, the corner colour, the main window's visibility and the
// capture application's path; it opens the enhancement dialog of the selected
// profile, queues a backlog image for sending and opens the About box. Shown
// modally by frmMain::doSetup only, which applies what it holds on OK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/form.h"
#include "platform/win32/filesystem.h"
#include "plugins/capture/cDevice.h"

namespace bxbrowse {
class BrowseButton;
}

class frmMain;

class frmSetup : public vb::Form {
public:
    frmSetup();

    bool pressedOK() const { return pressedOK_; }
    int16_t PluginVisible() const { return pluginVisible_; }
    void PluginVisible(int16_t v);
    int16_t PluginVerbose() const { return pluginVerbose_; }
    void PluginVerbose(int16_t v) { pluginVerbose_ = v; }
    int16_t PluginAutoStart() const { return pluginAutoStart_; }
    void PluginAutoStart(int16_t v) { pluginAutoStart_ = v; }

    // The dialog's own set of the ten profiles, filled by doSetup.
    std::shared_ptr<cDevices> oDevsTemp;

    vb::Control& fraSensorOptions;
    vb::Control& Picture1;
    vb::Control& Label1;
    vb::Control& lstDevices;
    vb::Control& fraImageOptions;
    vb::Control& Picture3;
    vb::Control& Label2;
    vb::Control& txtName;
    vb::Control& chkPEnh;
    vb::Control& cmdEnhance;
    vb::Control& chkVEnh;
    vb::Control& txtProcCL;
    vb::Control& fraPluginOptions;
    vb::Control& Picture2;
    vb::Control& Label7;
    vb::Control& cboBits;
    vb::Control& Label3;
    vb::Control& cboCorner;
    vb::Control& Frame1;
    vb::Control& Picture4;
    vb::Control& Label4;
    vb::Control& txtEXE;
    bxbrowse::BrowseButton& bbEXE;
    bxbrowse::BrowseButton& bb1;
    vb::Control& chkVisible;
    vb::Control& AboutButton;
    vb::Control& cmdHelp;
    vb::Control& OKButton;
    vb::Control& CancelButton;

    // The profile edited below the list: the selected line's, or nullptr.
    std::shared_ptr<cDevice> SelectedDevice() const;
    // Copies the profile fields into the selected profile and its line.
    void StoreDeviceEdits();
    // Queues the image file at that path for sending (a chosen backlog file).
    void QueueBacklogImage(const std::string& path);

private:
    void Form_Load();
    void lstDevices_Click();
    void cmdEnhance_Click();
    void ShowEnhancement(frmMain& frm, const cDevice& p);
    void cmdHelp_Click();

    bool pressedOK_ = false;
    int16_t pluginVisible_ = 0;
    int16_t pluginVerbose_ = 0;
    int16_t pluginAutoStart_ = 0;
    bool bFillingFields_ = false;
    std::shared_ptr<scripting::FileSystemObject> fso_;
};
