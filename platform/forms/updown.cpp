/*
 * Gives the control its starting property values and turns a user's click into the matching event,
 * but only while Usable() holds.
 */
#include "platform/forms/updown.h"

#include "platform/forms/form.h"

namespace vb {

UpDown::UpDown(std::string name, Form* form) : Control(ControlKind::UpDown, std::move(name), form) {
    Store("Width", int32_t{945});
    Store("Height", int32_t{345});
    Store("TabIndex", int16_t{0});
    Store("Version", 6.1);
}

bool UpDown::Usable() const {
    if (!Enabled() || !Visible()) return false;
    // A control without a form counts as usable here.
    return !form_ || form_->Enabled();
}

void UpDown::UserClickUp() {
    if (Usable()) UpClick.Raise();
}

void UpDown::UserClickDown() {
    if (Usable()) DownClick.Raise();
}

}  // namespace vb
