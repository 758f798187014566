// The form of the password and key prompts: an entry field and a
// confirmation field, both masked, and OK and Cancel.
#pragma once

#include "platform/forms/form.h"

namespace BXreg {

class frmDialog : public vb::Form {
public:
    frmDialog();

    // 1: any change of Text1 clears Text2.
    int32_t cdType = 0;
    bool OKPressed = false;
};

}  // namespace BXreg
