// The setup flow of the main form: capture stops, the host learns that a
// dialog is open, the setup dialog is shown, and on OK its edits become the
// plugin's settings, which are saved; then queued images go out.
#include <string>

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/message.h"
#include "platform/win32/window.h"
#include "plugins/capture/SensorAPI.h"
#include "plugins/capture/frmMain.h"
#include "plugins/capture/frmSetup.h"
#include "plugins/capture/mdlGlobal.h"
#include "plugins/capture/modLAnguageSelector.h"
#include "plugins/host_interface/XrayIfc.h"
#include "plugins/host_interface/mdlTrace.h"
#include "reg/settings/Registry.h"

using namespace mdlGlobal;
using modLAnguageSelector::GetText;

void frmMain::doSetup() {
    // A request that comes while the form is busy, while it is unloading or without a plugin is
    // dropped, not queued.
    if (Busy() || unloadRunning_ || !Plugin) return;
    // The guard holds from here until the dialog is gone: what runs while
    // capture stops or while the dialog is open (a host StopCapture, a queued
    // backlog image) cannot let a capture start or the program close under it.
    setupRunning_ = true;
    std::shared_ptr<frmSetup> dlg;
    try {
        doStopCapture();
        // Plugin is tested again although it was set on entry: stopping the capture or processing
        // messages can let the host end the plugin meanwhile.
        if (Plugin) {
            Plugin->StatusCode(16);
            Plugin->ActiveSecondsLeft(-1);
        }
        bBusy = true;
        // A topmost main window would cover the dialog, so that state is given up here and
        // restored at the end.
        if (IsPluginVisible()) SetWindowPos(hWnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (Plugin) Plugin->SetupActive(true);
        bx::DoEvents();

        dlg = vb::NewForm<frmSetup>();
        dlg->Load();
        dlg->cboBits.Clear();
        dlg->cboBits.AddItem(GetText(3042), 0);
        dlg->cboBits.AddItem(GetText(3045), 1);
        dlg->cboCorner.Clear();
        dlg->cboCorner.AddItem("Black", 0);
        dlg->cboCorner.AddItem("Gray", 1);
        dlg->cboCorner.AddItem("White", 2);

        // The dialog works on its own freshly loaded device list, so cancelling leaves oDevices as
        // it was.
        dlg->oDevsTemp = std::make_shared<cDevices>();
        LoadDevices(*dlg->oDevsTemp);
        dlg->lstDevices.Clear();
        for (const auto& p : *dlg->oDevsTemp) {
            dlg->lstDevices.AddItem(p->DeviceName);
            // NewIndex tells on which line the entry landed, so the ID and the selection go to the
            // right line.
            const int32_t line = dlg->lstDevices.NewIndex();
            dlg->lstDevices.SetItemData(line, p->DeviceID);
            if (p->ShowAsTool) dlg->lstDevices.SetSelected(line, true);
        }
        // The current line is set apart from the selection: it becomes the first selected device,
        // or stays at none when no device is shown as a tool.
        dlg->lstDevices.SetListIndex(-1);
        for (int32_t i = 0; i < dlg->lstDevices.ListCount(); ++i) {
            if (dlg->lstDevices.Selected(i)) {
                dlg->lstDevices.SetListIndex(i);
                break;
            }
        }

        dlg->PluginVerbose(iVerbose);
        dlg->PluginVisible(iVisible);
        dlg->PluginAutoStart(iAutoStart);
        dlg->txtEXE.SetText(sCaptureEXE);
        dlg->cboBits.SetListIndex((iBitDepth == 12 || iBitDepth == 16) ? 1 : 0);
        // A stored colour outside the list shows none chosen and is kept.
        dlg->cboCorner.SetListIndex(lCornerColor >= 0 && lCornerColor <= 2 ? lCornerColor : -1);

        if (hParentWnd != 0) {
            auto reg = com::CreateObjectAs<BXreg::Registry>("BXreg.Registry");
            reg->CentreOnHostMonitor(static_cast<int32_t>(hParentWnd), static_cast<int32_t>(dlg->hWnd()));
        }

        // Modal: the lines below run only after the user has finished with the dialog.
        dlg->Show(vb::vbModal, this);

        vb::Screen().SetMousePointer(vb::vbHourglass);
        // The edits are read from the dialog's controls, so it must still be loaded; a dialog that
        // was unloaded counts as cancelled.
        if (dlg->IsLoaded() && dlg->pressedOK()) {
            sCaptureEXE = dlg->txtEXE.Text();
            for (const auto& p : *dlg->oDevsTemp) {
                std::shared_ptr<cDevice> q = oDevices->Item(com::Variant("K" + std::to_string(p->DeviceID)));
                q->ShowAsTool = dlg->lstDevices.Selected(p->DeviceID - 1);
                q->DeviceName = p->DeviceName;
                q->ProcCL = p->ProcCL;
                q->ProcessingType = p->ProcessingType;
            }
            if (dlg->cboCorner.ListIndex() >= 0) lCornerColor = dlg->cboCorner.ListIndex();
            iBitDepth = dlg->cboBits.ListIndex() == 1 ? 16 : 8;
            if (iVerbose != dlg->PluginVerbose()) iVerbose = dlg->PluginVerbose();
            // The windows are rearranged only when the setting changes. Value 1 shows the form and
            // gives the owner window back to its old parent; value 0 hides the form and re-parents
            // the owner, taking the host's window as parent if none is known yet.
            if (dlg->PluginVisible() != iVisible) {
                iVisible = dlg->PluginVisible();
                if (iVisible == 1) {
                    Show();
                    if (hOwnerWnd != 0) SetParent(hOwnerWnd, hOldParent);
                    SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                } else if (iVisible == 0) {
                    Hide();
                    if (hParentWnd == 0 && Plugin) hParentWnd = Plugin->BX2hWnd();
                    if (hParentWnd != 0) ReParentOwner();
                }
            }
            auto sendCaps = [this] {
                // The plugin and its host window are looked up on each call, since a previous send
                // may have let the host end the plugin.
                if (Plugin && Plugin->BX2hWnd() != 0)
                    XrayIfc::SendCapabilities(Plugin->BX2hWnd(), hWnd(), Plugin->CapsRec());
            };
            sendCaps();
            iAutoStart = 0;
            sendCaps();
            SaveSetup();
            SensorAPI::bSensorOpen = false;
            bx::DoEvents();
            // colImages may be null or empty; the timer is started only when images are waiting.
            if (colImages && colImages->Count() > 0) pollTimer.SetEnabled(true);
            bBusy = false;
        }
    } catch (const std::exception& e) {
        std::string text = e.what();
        if (const auto* ce = dynamic_cast<const com::Error*>(&e))
            text = std::to_string(ce->Number) + " " + ce->Description;
        mdlTrace::TraceLine("frmMain.doSetup:" + text);
        MessageBoxA(hHostWnd, ("doSetup error: " + text).c_str(), sOEMName.c_str(), MB_ICONINFORMATION | MB_OK);
    }
    // Whatever happened, the dialog goes and the guard and the flag with it.
    bBusy = false;
    // An exception from Unload is swallowed so that the guard below is cleared in any case; left
    // set, it would go on marking a setup as running.
    try {
        if (dlg && dlg->IsLoaded()) dlg->Unload();
    } catch (...) {
    }
    dlg.reset();
    // Cleared only after the dialog has been released, and before the host is told that setup is
    // over.
    setupRunning_ = false;
    try {
        if (Plugin) Plugin->SetupActive(false);
    } catch (...) {
    }
    vb::Screen().SetMousePointer(vb::vbDefault);
    // Uses the visibility as it is now, which OK may have changed, so a form that was just hidden
    // is not raised.
    if (IsPluginVisible()) SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
