// The enhancement library's module: the state kept once per thread, the
// debug log window, and the pipeline's routines shared with the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "enhance/cDevice.h"
#include "platform/forms/form.h"
#include "platform/lead/lead.h"

namespace BXEnhanc {

// The debug log window: the log (newest line first) and an off-screen
// imaging control that takes the caller's bitmaps in.
class frmLead : public vb::Form {
public:
    frmLead();
    ~frmLead() override;
    vb::Control& txtLog;
    bx::lead::LeadControl LEAD1;
};

// State shared by every cEnhance of one thread.
struct ModuleState {
    std::string HostCompany;
    std::string DataFolder;
    int32_t BitdepthOverride = 0;
    std::shared_ptr<cDevices> oDevs;
    std::shared_ptr<cDevices> oDevDefs;
    std::shared_ptr<frmLead> LeadForm;  // the form's default instance, when made
};
ModuleState& State();

// The debug log window of this thread, loaded (its load handler runs when
// it was not loaded).
frmLead& LoadLeadForm();
// Unloads the debug log window when it is loaded and drops its instance.
void UnloadLeadForm();

// Adds a line on top of the debug log when the log window is loaded.
void DebugLog(const std::string& text);
// True when a loaded form of this library has that name (any letter case).
bool IsFormLoaded(const std::string& name);

// Runs the device's steps on the image handler's current image. Every
// failing step shows a message box and the next step runs. `target`, when
// given, receives the result and the device's mirrors and rotation.
void EnhanceImage(cDevice& dev, bx::lead::LeadControl* target);
// Puts the image handler's current image into the imaging control.
void ShowImageInLead(bx::lead::LeadControl& target);

// Title of the library's message boxes.
inline constexpr const char* kAppTitle = "BXEnhanc";

}  // namespace BXEnhanc
