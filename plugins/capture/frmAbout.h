// frmAbout: the About box of the setup dialog: the program's version, the
// copyright notice, the capture application's file details and a button that
// starts the system information tool.
#pragma once

#include <string>

#include "platform/forms/form.h"
#include "platform/win32/types.h"

class frmAbout : public vb::Form {
public:
    frmAbout();

    vb::Control& Frame1;
    vb::Control& lblTitle;
    vb::Control& lblVersion;
    vb::Control& lblDescription;
    vb::Control& Line2;
    vb::Control& Label1;
    vb::Control& lbl_DLLInfo;
    vb::Control& Shape1;
    vb::Control& Line1_0;
    vb::Control& Line1_1;
    vb::Control& cmdSysInfo;
    vb::Control& cmdOK;

    // The copyright notice for a year: "Copyright (C) 2014 <company>", and
    // from 2015 on "Copyright (C) 2014-<year> <company>".
    static std::string Notice(int32_t year, const std::string& company);

    // Starts the system information tool, or tells the user it is unavailable.
    void StartSysInfo();
    // One string value of the registry, read with read rights only; false
    // (and an empty value) when the key or the value is missing or is no text.
    static bool GetKeyValue(HKEY KeyRoot, const std::string& Keyname, const std::string& SubKeyRef,
                            std::string& KeyVal);

private:
    void Form_Load();
};
