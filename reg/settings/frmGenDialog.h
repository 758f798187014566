// The form of the generated dialog: one hidden template of each control
// kind (member 0 of a control array), from which the dialog loads numbered
// members 1, 2, 3 ..., and the OK and Cancel buttons.
#pragma once

#include <string>

#include "platform/forms/form.h"

namespace BXreg {

class frmGenDialog : public vb::Form {
public:
    frmGenDialog();

    // Loads member `index` of the template array `name` and connects the
    // handlers members of that array have.
    vb::Control& LoadMember(const std::string& name, int16_t index);

    bool OKPressed = false;
    bool bStopClose = false;

private:
    void Confirm();
};

}  // namespace BXreg
