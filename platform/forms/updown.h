// The up-down (spin) control: a frame that holds its buddy text box (placed
// in it as its container) and two arrows. A click on an arrow raises UpClick
// or DownClick; the control itself changes no value, its handler does.
#pragma once

#include "platform/forms/control.h"

namespace vb {

// Properties: Enabled, Visible, geometry, TabIndex and Version (the
// control's version number, 6.1; read-only).
class UpDown : public Control {
public:
    UpDown(std::string name, Form* form);

    // Repaints the control (a renderer draws it again); counted for those
    // who want to see that it happened.
    void Refresh() { ++repaints_; }
    int32_t Repaints() const { return repaints_; }

    // The user clicks an arrow; nothing happens while the control or its
    // form is disabled or it is hidden.
    void UserClickUp();
    void UserClickDown();

    com::Event<> UpClick;
    com::Event<> DownClick;

private:
    bool Usable() const;
    int32_t repaints_ = 0;
};

}  // namespace vb
