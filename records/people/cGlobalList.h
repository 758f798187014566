// cGlobalList (ProgID "BXClass.cGlobalList"): one value of a global settings
// list, a row of GlobalList_T. It is new until Save inserts it or a load
// finds it; from then on Save updates the row by its GlobalListID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "records/BXClassTypes.h"

namespace BXClass {

class cGlobalList : public com::Object {
public:
    bool GLSaved = false;  // the row exists in GlobalList_T
    int32_t GlobalListID = 0;
    gGlobalListIDs ListID = static_cast<gGlobalListIDs>(0);
    std::string ListText;

    // Updates the saved row, or inserts a new one and takes its key (the
    // identity this connection just made) and GLSaved. A failed insert is
    // rolled back before its error goes on. True when written.
    bool Save(const std::shared_ptr<ado::Connection>& sConn);
    // Deletes the saved row (nothing for a new item); the fields stay. True.
    bool Delete(const std::shared_ptr<ado::Connection>& sConn);
    // Loads the row of that key: false, fields unchanged, when there is none.
    bool GetGL(const std::shared_ptr<ado::Connection>& sConn, int32_t GlobalListID);
};

}  // namespace BXClass
