// Class1 (ProgID "BXClass.Class1"): the host's service class for the image
// roots of Root_T (with a cache per object), the name of a patient's bucket
// folder, the settings kept in the global lists, and new DICOM instance UIDs
// under the root UID that global list 4 keeps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/ado.h"
#include "records/BXClassTypes.h"
#include "records/people/cGlobalLists.h"

namespace BXClass {

// The root UID that list 4 stands for while it has no row (a build setting).
extern const char* const DefaultDicomRootUID;

class Class1 : public com::Object {
public:
    // The RootID of the active root, as GetRoots last found it (0: none).
    int32_t ActiveRootID = 0;

    // Position 0 the active root (the active row of lowest RootID; empty
    // when none is active), then every other root in RootID order. Nothing
    // (Empty) without a connection.
    std::optional<std::vector<std::string>> GetRoots(const std::shared_ptr<ado::Connection>& Con);
    // "<PatID rounded down to a multiple of 500>_"; 0_ below 500.
    std::string GetSubFolder(int32_t PatID);
    // Adds sSetting to the list; with bReplace the rows held before go.
    void SaveGLSetting(const std::shared_ptr<ado::Connection>& Con, gGlobalListIDs GLId, const std::string& sSetting,
                       bool bReplace);
    // The list's first (oldest) value in sFirstSetting and all its rows in
    // *cAllGLs; false with DefaultDicomRootUID for an empty list 4 and the
    // empty text for another empty list.
    bool GetGLSetting(const std::shared_ptr<ado::Connection>& Con, gGlobalListIDs GLId, std::string& sFirstSetting,
                      std::shared_ptr<cGlobalLists>* cAllGLs = nullptr);
    // The folder of the root (0: the active one), read from the database
    // and kept in the cache; "" for a root the database does not know.
    std::string GetRootOnID(const std::shared_ptr<ado::Connection>& Con, int32_t RootId);
    // The cached folder when there is one (the cache emptied first with
    // bFlushCache), else GetRootOnID. A negative RootId raises 9.
    std::string GetCachedRootOnID(const std::shared_ptr<ado::Connection>& Con, int32_t RootId, bool bFlushCache);
    // A new instance UID under the thread's DICOM root, which the first
    // call on the thread reads from list 4.
    std::string GetInstanceUID(const std::shared_ptr<ado::Connection>& Con);

private:
    // RootID to folder; a missing entry is one not read yet.
    std::map<int32_t, std::string> rootCache_;
};

namespace modGeneral {
// A new UID under the thread's DICOM root (never the same twice).
std::string NewInstanceUID();
// The thread's DICOM root ("" until GetInstanceUID reads it).
std::string& DicomRoot();
}  // namespace modGeneral

}  // namespace BXClass
