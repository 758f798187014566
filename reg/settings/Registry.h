// Registry (ProgID "BXreg.Registry"): the public face of the settings store
// that BXreg carries. Creating one roots the calling thread's store at the
// installed host's settings key.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/variant.h"

namespace BXreg {

enum cdDialogs : int32_t { cdCustom = 0, cdEncryptionKeyPrompt = 1 };

class Registry : public com::Object {
public:
    // Asks BXConn's Conn for the host's company and application and sets the
    // thread's root to SOFTWARE\<company>\<application>. Errors of creating
    // the Conn pass to the caller.
    Registry();

    // The store's root of the calling thread (shared by every Registry on it).
    void sRoot(const std::string& value);
    std::string sRoot() const;

    std::string GetStrValue(const std::string& Folder, const std::string& KeyName, bool FromUser = true,
                            bool FolderIncludesRoot = false);
    // 0 written, 1 nothing to do, 2 key not created, 3 value not set.
    int16_t SetStrValue(const std::string& Folder, const com::Variant& KeyName, const std::string& sValue,
                        bool ToUser = true, bool FolderIncludesRoot = false);

    // A modal prompt: cdCustom asks for a password twice and puts it into
    // element 0 of the array in ValArr; cdEncryptionKeyPrompt edits the
    // machine's stored encryption key. True when the user confirmed (and
    // the key was stored); false on Cancel, on any failure and for other
    // PredefDlg values. Never raises.
    bool Prompt(int32_t PredefDlg, com::Variant* ValArr = nullptr);

    // Centres ChildHwnd on the monitor that shows Hosthwnd.
    void CentreOnHostMonitor(int32_t Hosthwnd, int32_t ChildHwnd);

    // A new GUID as 32 hexadecimal digits; "" when none can be made.
    std::string GetGUID();
    // A new DICOM UID below the root that the database keeps.
    std::string GetDCMUID();
};

}  // namespace BXreg
