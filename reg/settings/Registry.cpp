/*
 * Makes the settings store available as a COM-style class by forwarding its calls to modRegistry,
 * modGlobal and the identifier functions. The object holds no state: the root lives in
 * modRegistry, so constructing another Registry on the same thread replaces a root set through
 * sRoot.
 */
#include "reg/settings/Registry.h"

#include "conn/Conn.h"
#include "platform/com/classes.h"
#include "reg/settings/identifiers.h"
#include "reg/settings/modGlobal.h"
#include "reg/settings/modRegistry.h"

namespace BXreg {

namespace {
com::ClassRegistrar g_registrar("BXreg.Registry", com::FactoryOf<Registry>());
}  // namespace

Registry::Registry() {
    std::string company, application;
    {
        // The block releases the Conn as soon as both names are known. If creating it fails, the
        // error leaves the constructor before the root is touched.
        auto conn = com::CreateObjectAs<BXConn::Conn>("BXConn.Conn");
        conn->GetHostInfo(&company, &application);
    }
    modRegistry::Root() = "SOFTWARE\\" + company + "\\" + application;
}

void Registry::sRoot(const std::string& value) { modRegistry::Root() = value; }

std::string Registry::sRoot() const { return modRegistry::Root(); }

std::string Registry::GetStrValue(const std::string& Folder, const std::string& KeyName, bool FromUser,
                                  bool FolderIncludesRoot) {
    return modRegistry::ReadRegString(Folder, KeyName, FromUser, FolderIncludesRoot);
}

int16_t Registry::SetStrValue(const std::string& Folder, const com::Variant& KeyName, const std::string& sValue,
                              bool ToUser, bool FolderIncludesRoot) {
    return modRegistry::WriteRegString(Folder, KeyName, sValue, ToUser, FolderIncludesRoot);
}

void Registry::CentreOnHostMonitor(int32_t Hosthwnd, int32_t ChildHwnd) {
    modGlobal::CentreWindowOnMonitor(Hosthwnd, ChildHwnd);
}

std::string Registry::GetGUID() { return MakeGUID(); }

std::string Registry::GetDCMUID() { return MakeDCMUID(); }

}  // namespace BXreg
