/*
 * Serves image root folders, patient bucket names, settings stored in global lists and new
 * instance UIDs. Folder lookups start at GetCachedRootOnID and fall back to GetRootOnID, which
 * reads the database and fills the cache. UIDs depend on a root text held per thread:
 * GetInstanceUID fills it through GetGLSetting, while NewInstanceUID only reads it, so
 * GetInstanceUID has to run first on a thread for the stored root to apply.
 */
#include "records/people/Class1.h"

#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "records/modGeneral.h"
#include "reg/settings/identifiers.h"

#ifndef BX_DICOM_ROOT_UID
#error "BX_DICOM_ROOT_UID (the build setting of the default DICOM root UID) is not defined"
#endif

namespace BXClass {
namespace {
const com::ClassRegistrar g_registrar("BXClass.Class1", com::FactoryOf<Class1>());
constexpr int32_t kBucket = 500;
}  // namespace

const char* const DefaultDicomRootUID = BX_DICOM_ROOT_UID;

namespace modGeneral {

std::string& DicomRoot() {
    // Each thread has its own text, so no lock is needed, but each new thread starts empty. The
    // reference lets GetInstanceUID fill it in place.
    thread_local std::string root;
    return root;
}

std::string NewInstanceUID() { return BXreg::MakeDCMUIDUnder(DicomRoot()); }

}  // namespace modGeneral

std::optional<std::vector<std::string>> Class1::GetRoots(const std::shared_ptr<ado::Connection>& Con) {
    if (!Con) return std::nullopt;
    auto rs = modGeneral::OpenQuery("SELECT * FROM Root_T ORDER BY RootID;", {}, Con);
    // Position 0 is reserved before any row is read, so the active root can go there whenever it
    // turns up. Rows 1 (inactive, A), 2 (active, B) and 3 (active, C) give B, A, C and
    // ActiveRootID 2.
    std::vector<std::string> roots(1);
    bool activeFound = false;
    for (; !rs->Eof(); rs->MoveNext()) {
        const std::string folder = rs->Fields("RootDirectory").Value().ToString();
        const int32_t id = rs->Fields("RootID").Value().ToLong();
        if (!activeFound && modGeneral::NullToZero(rs->Fields("Status").Value()).ToDouble() != 0) {
            roots[0] = folder;
            ActiveRootID = id;
            activeFound = true;
        } else {
            roots.push_back(folder);
        }
    }
    rs->Close();
    // Without this, an object used again would keep the ID found by an earlier call.
    if (!activeFound) ActiveRootID = 0;
    return roots;
}

std::string Class1::GetSubFolder(int32_t PatID) {
    // Integer division drops the remainder: 1234 / 500 is 2, times 500 gives "1000_". The test
    // also puts negative numbers in bucket 0.
    const int64_t bucket = PatID < kBucket ? 0 : static_cast<int64_t>(PatID) / kBucket * kBucket;
    return std::to_string(bucket) + "_";
}

void Class1::SaveGLSetting(const std::shared_ptr<ado::Connection>& Con, gGlobalListIDs GLId,
                           const std::string& sSetting, bool bReplace) {
    cGlobalList setting;
    setting.ListText = sSetting;
    setting.ListID = GLId;
    if (bReplace) {
        cGlobalLists held;
        // The old rows are collected and deleted before the save, since a later load would pick up
        // the new row and delete it too.
        held.GetAllGLs(Con, GLId);
        held.DeleteAll(Con);
    }
    setting.Save(Con);
}

bool Class1::GetGLSetting(const std::shared_ptr<ado::Connection>& Con, gGlobalListIDs GLId,
                          std::string& sFirstSetting, std::shared_ptr<cGlobalLists>* cAllGLs) {
    auto all = std::make_shared<cGlobalLists>();
    all->GetAllGLs(Con, GLId);
    if (cAllGLs) *cAllGLs = all;
    if (all->Count() == 0) {
        sFirstSetting = GLId == gglID_DicomRootUID ? DefaultDicomRootUID : "";
        return false;
    }
    sFirstSetting = all->Item(com::Variant(int32_t{1}))->ListText;
    return true;
}

std::string Class1::GetRootOnID(const std::shared_ptr<ado::Connection>& Con, int32_t RootId) {
    if (!Con) return {};
    // Of several active roots the one of lowest RootID, as GetRoots gives it.
    auto rs = RootId == 0
                  ? modGeneral::OpenQuery("SELECT * FROM Root_T WHERE Status <> 0 ORDER BY RootID;", {}, Con)
                  : modGeneral::OpenQuery("SELECT * FROM Root_T WHERE RootID=?;", {com::Variant(RootId)}, Con);
    if (rs->Eof()) return {};
    std::string folder = rs->Fields("RootDirectory").Value().ToString();
    rs->Close();
    // Key 0 holds the active root's folder, apart from the entry under that root's own ID.
    // Negative IDs are not kept, as GetCachedRootOnID raises before looking them up.
    if (RootId >= 0) rootCache_[RootId] = folder;
    return folder;
}

std::string Class1::GetCachedRootOnID(const std::shared_ptr<ado::Connection>& Con, int32_t RootId, bool bFlushCache) {
    if (bFlushCache) rootCache_.clear();
    if (RootId < 0) com::Raise(com::errSubscriptOutOfRange, "BXClass.Class1");
    const auto cached = rootCache_.find(RootId);
    // An empty cached folder counts as a miss, so such a root is read from the database again on
    // each call.
    if (cached != rootCache_.end() && !cached->second.empty()) return cached->second;
    return GetRootOnID(Con, RootId);
}

std::string Class1::GetInstanceUID(const std::shared_ptr<ado::Connection>& Con) {
    std::string& root = modGeneral::DicomRoot();
    // The result can be ignored: for an empty list the call still writes the default root into the
    // thread's text.
    if (root.empty()) GetGLSetting(Con, gglID_DicomRootUID, root);
    return modGeneral::NewInstanceUID();
}

}  // namespace BXClass
