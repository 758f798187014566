// cEnhance.ShowEnhanceDlg: one opening of the enhancement dialog, from the
// device records to the stored values and size.
#include <cmath>
#include <limits>

#include "enhance/EnhanceFields.h"
#include "enhance/ImageHandlerLibrary.h"
#include "enhance/SettingsStore.h"
#include "enhance/cDevice.h"
#include "enhance/cEnhance.h"
#include "enhance/frmEnhance.h"
#include "enhance/modEnhance.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "reg/desktop/cMonitors.h"

namespace BXEnhanc {

namespace {

const char* const kFolder = "Enhancements";

// Design size of the dialog in twips, taken when no usable size is stored.
constexpr int32_t kDefaultWidthTwips = 10425;
constexpr int32_t kDefaultHeightTwips = 6330;

// A stored size in pixels: the leading number, rounded; a negative size or
// one beyond the 32-bit range counts as missing (0).
int32_t StoredPixels(const std::string& text) {
    const double v = vb::Val(text);
    if (!(v >= 0) || v > std::numeric_limits<int32_t>::max()) return 0;
    return vb::CLng(com::Variant(v));
}

}  // namespace

bool cEnhance::ShowEnhanceDlg(const std::string& DeviceName, int32_t DeviceID, int32_t ParentHwnd, bool bTopMost) {
    DebugLog("ShowEnhanceDlg called");
    auto oDev = GetDevice(DeviceID, DeviceName, false);
    auto oDevDef = GetDevice(DeviceID, DeviceName, true);
    if (mvarPluginShortName.empty() || mvarPluginName.empty()) {
        vb::MsgBox("PluginName and PluginShortName must be specified before this method is called!",
                   vb::vbInformation | vb::vbOKOnly);
        return false;
    }
    DebugLog("Got device " + std::to_string(DeviceID));

    auto f = vb::NewForm<frmEnhance>();
    std::unique_ptr<SettingsStore> store;
    ImageHandlerLibrary& ih = ImageHandler();
    // The form goes, with its hook and the image handler's images, on every
    // way out; an error goes on to the caller afterwards.
    auto finish = [&] {
        store.reset();
        f->UnloadNow();
        ih.BX_DeleteCopy();
        ih.BX_CloseImage();
        f.reset();
    };

    bool ok = false;
    try {
        f->Load();
        f->oDev = oDev;
        f->oDevDef = oDevDef;
        f->SetValuesFromDev(false);
        f->SetCaption(f->Caption() + " (" + oDev->DevName + ")");
        f->LoadRaw();
        f->bTopMost = bTopMost;

        store = OpenSettingsStore(SettingsRoot());
        int32_t w = StoredPixels(store->GetStrValue(kFolder, "DlgWidth", true));
        int32_t h = StoredPixels(store->GetStrValue(kFolder, "DlgHeight", true));
        store->CentreOnHostMonitor(ParentHwnd, f->hWnd());

        auto monitors = com::CreateObjectAs<BXreg::cMonitors>("BXreg.cMonitors");
        auto monitor = [&] {
            auto m = monitors->MonitorForWindow(f->hWnd());
            if (!m) com::Raise(com::errObjectNotSet);
            return m;
        };
        const int32_t tpx = vb::Screen().TwipsPerPixelX();
        const int32_t tpy = vb::Screen().TwipsPerPixelY();
        if (w > monitor()->WorkWidth() || w == 0) w = kDefaultWidthTwips / tpx;
        if (h > monitor()->WorkHeight() || h == 0) h = kDefaultHeightTwips / tpy;
        f->SetHeight(h * tpy);
        f->SetWidth(w * tpx);
        auto m = monitor();
        f->SetLeft(static_cast<int32_t>(
            std::nearbyint((m->WorkLeft() + m->WorkWidth() / 2.0) * tpx - f->Width() / 2.0)));
        m = monitor();
        f->SetTop(static_cast<int32_t>(
            std::nearbyint((m->WorkTop() + m->WorkHeight() / 2.0) * tpy - f->Height() / 2.0)));
        monitors.reset();

        DebugLog("About to show enhance dialog.");
        f->Show(vb::vbModal);

        if (f->OKPressed) {
            ReadBackValues(f->ShownValues(), *oDev);
            SaveDeviceSettings(*oDev);
            store->SetStrValue(kFolder, "DlgWidth", vb::CStr(static_cast<double>(f->Width()) / tpx), true);
            store->SetStrValue(kFolder, "DlgHeight", vb::CStr(static_cast<double>(f->Height()) / tpy), true);
            ok = true;
        }
    } catch (...) {
        try {
            finish();
        } catch (...) {
            // The first error is the one the caller hears.
        }
        throw;
    }
    finish();
    return ok;
}

}  // namespace BXEnhanc
