/*
 * Runs one device's enhancement steps on the image handler's current image in a fixed order:
 * median, unsharp mask, percent stretch, equalize, gamma, then bit depth. ShowImageInLead hands
 * the result to an imaging control as a TIFF memory block, and EnhanceImage mirrors and rotates it
 * there, so the handler's own image stays unturned. Settings, the log window and the list of
 * registered forms are thread_local, so threads do not share them. LoadLeadForm makes the log
 * window on demand, and DebugLog drops its text while that window is not loaded.
 */
#include "enhance/modEnhance.h"

#include <algorithm>
#include <vector>

#include "enhance/ImageHandlerLibrary.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/win32/globalmem.h"
#include "reg/desktop/UIHelperInterface.h"

namespace BXEnhanc {

namespace {

thread_local ModuleState t_state;
// The forms of this library that exist on this thread.
thread_local std::vector<vb::Form*> t_forms;

void StepFailed(const char* prefix, int32_t rc) {
    vb::MsgBox(std::string(prefix) + std::to_string(rc), vb::vbOKOnly, std::string(kAppTitle));
}

}  // namespace

ModuleState& State() { return t_state; }

frmLead::frmLead() : vb::Form("frmLead"), txtLog(Add(vb::ControlKind::TextBox, "txtLog")) {
    SetCaption("BX_Enhance debug log");
    SetClientSize(6000, 4000);
    txtLog.Move(0, 0, 6000, 4000);
    t_forms.push_back(this);
    // The font call waits for the load event because shared_from_this needs an owning shared_ptr,
    // and none exists while the constructor runs.
    OnLoad.Connect([this] {
        auto helper = com::CreateObjectAs<BXreg::_UIHelper>("BXreg.UIHelper");
        com::Variant form(std::static_pointer_cast<com::Object>(shared_from_this()));
        helper->SetOSDlgFont(form);
    });
}

// Without this erase t_forms would keep a dangling pointer that could match a later form made at
// the same address.
frmLead::~frmLead() { t_forms.erase(std::remove(t_forms.begin(), t_forms.end(), this), t_forms.end()); }

frmLead& LoadLeadForm() {
    auto& f = t_state.LeadForm;
    if (!f) f = vb::NewForm<frmLead>();
    if (!f->IsLoaded()) f->Load();
    return *f;
}

void UnloadLeadForm() {
    // The state is emptied before Unload, so code run by the unloading already finds no log
    // window, while the local pointer keeps the form alive until the return.
    auto f = std::move(t_state.LeadForm);
    t_state.LeadForm.reset();
    if (f && f->IsLoaded()) f->Unload();
}

bool IsFormLoaded(const std::string& name) {
    const std::string lower = vb::LCase(name);
    for (vb::Form* f : vb::Forms()) {
        // Forms from outside this module can share the list and even the name, so a form counts
        // only when its pointer was registered by frmLead's constructor.
        if (std::find(t_forms.begin(), t_forms.end(), f) == t_forms.end()) continue;
        if (vb::LCase(f->Name()) == lower) return true;
    }
    return false;
}

void DebugLog(const std::string& text) {
    if (!IsFormLoaded("frmLead") || !t_state.LeadForm) return;
    vb::Control& log = t_state.LeadForm->txtLog;
    log.SetText(text + "\r\n" + log.Text());
}

void EnhanceImage(cDevice& dev, bx::lead::LeadControl* target) {
    ImageHandlerLibrary& ih = ImageHandler();
    int32_t rc = 0;

    if (dev.NR) {
        // An odd edge length becomes the reach on either side of the centre: 3 gives 1 and 15
        // gives 7. Integer division cuts an even 4 down to 1.
        rc = ih.BX_Median2((int32_t(dev.NRSize) - 1) / 2, dev.NRThreshold);
        if (rc != 0) StepFailed("Median error: ", rc);
    }
    if (dev.EdgeEnhLevel > 0) {
        rc = ih.BX_UnsharpMask(dev.EEAmount, int32_t((int64_t(dev.EESize) - 1) / 2), dev.EEThreshold);
        if (rc != 0) StepFailed("Unsharp error: ", rc);
    }
    if (dev.Stretch) {
        rc = ih.BX_StretchHistogramPercent(dev.LowCut, dev.HighCut);
        if (rc != 0) StepFailed("Stretch% error: ", rc);
    }
    if (dev.EQ) {
        rc = ih.BX_Equalize();
        if (rc != 0) StepFailed("EQ error: ", rc);
    }
    if (dev.Gamma == 0) dev.Gamma = 1;
    rc = ih.BX_Gamma(dev.Gamma);
    if (rc != 0) StepFailed("Gamma error: ", rc);

    int32_t width = 0, height = 0, bits = 0;
    rc = ih.BX_GetDimensions(&width, &height, &bits);
    // The override is written into the device record itself, so it lasts after this call, and it
    // has to come before the comparisons below.
    if (t_state.BitdepthOverride != 0) dev.BitDepth = t_state.BitdepthOverride;
    if (rc == 0) {
        // Depth is only ever reduced: 12 bits with BitDepth 8 become 8, while an 8-bit image with
        // BitDepth 12 stays as it is. With no change rc is still 0 and no box appears.
        if (dev.BitDepth == 8 && bits > 8) {
            rc = ih.BX_ChangeBpp(8);
        } else if (dev.BitDepth == 12 && bits > 12) {
            rc = ih.BX_ChangeBpp(12);
        }
        if (rc != 0) StepFailed("Change bpp error: ", rc);
    } else {
        StepFailed("Getdim error: ", rc);
    }

    if (target) {
        // Errors of the imaging control are passed over, statement by statement.
        try {
            ShowImageInLead(*target);
        } catch (const com::Error&) {
        }
        // Mirrors come before the rotation; for a quarter turn the other order would give a
        // different picture.
        if (dev.PostHoriMirror) {
            try {
                target->Call(bx::lead::dispid::Reverse);
            } catch (const com::Error&) {
            }
        }
        if (dev.PostVertMirror) {
            try {
                target->Call(bx::lead::dispid::Flip);
            } catch (const com::Error&) {
            }
        }
        if (dev.PostRotateDeg != 0) {
            try {
                // The control takes hundredths of a degree, so 90 is passed as 9000.
                target->Call(bx::lead::dispid::Rotate, int32_t(dev.PostRotateDeg * 100), int16_t(1), int32_t(0));
            } catch (const com::Error&) {
            }
        }
    }
}

void ShowImageInLead(bx::lead::LeadControl& target) {
    HGLOBAL handle = 0;
    int32_t size = 0;
    const int32_t rc = ImageHandler().BX_GetMemImageTiff(&handle, &size);
    target.SetProperty(bx::lead::dispid::Setting852, com::Variant(true));
    if (rc != 0) {
        vb::MsgBox("Error: " + std::to_string(rc), vb::vbOKOnly, std::string(kAppTitle));
        return;
    }
    std::vector<com::Variant> args{com::Variant(int32_t(handle)), com::Variant(int16_t(0)), com::Variant(int32_t(0)),
                                   com::Variant(int32_t(1)), com::Variant(size)};
    try {
        target.Invoke(bx::lead::dispid::LoadMemory, args);
    } catch (...) {
        // The block belongs to this function, so it is released on the failing path as well before
        // the error goes on to the caller.
        GlobalFree(handle);
        throw;
    }
    GlobalFree(handle);
}

}  // namespace BXEnhanc
