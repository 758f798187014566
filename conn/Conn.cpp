/*
 * Answers questions about the host program: its identity, version, language and folders. The
 * public getters call LoadPref first, because they read module state that it fills. GetFolder
 * sorts the requested kind into a stored path, a shell lookup or a search for a writable data
 * folder. That search works through a list of candidates and hides their failures until only the
 * last one is left.
 */
#include "conn/Conn.h"

#include <cstring>

#include "conn/global.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/shell.h"

namespace BXConn {

namespace {

com::ClassRegistrar g_registrar("BXConn.Conn", com::FactoryOf<Conn>());

// The path of a shell folder, created when missing. The shell writes up to
// MAX_PATH characters and a NUL, so the buffer has room for them.
std::string ShellFolderPath(int32_t folder) {
    char buffer[MAX_PATH + 1];
    // Filled with blanks, not zeros, so that a NUL found below was written by the shell. If there
    // is none, the call raises instead of returning blanks as a path.
    std::memset(buffer, ' ', sizeof buffer);
    // Folder number and create flag are combined by unsigned addition: 35 + 0x8000 = 32803.
    const int csidl = static_cast<int>(static_cast<uint32_t>(folder) + CSIDL_FLAG_CREATE);
    SHGetFolderPathA(0, csidl, 0, 0, buffer);
    const void* nul = std::memchr(buffer, '\0', sizeof buffer);
    if (!nul) com::Raise(com::errInvalidProcedureCall, "BXConn");
    return std::string(buffer, static_cast<const char*>(nul) - buffer);
}

// A candidate folder: created when missing, then write-tested. Nothing is raised.
bool UsableFolder(scripting::FileSystemObject& fso, const std::string& path) {
    try {
        if (!fso.FolderExists(path)) fso.CreateFolder(path);
        // Usable means that TestFolderWritable reports nothing and the folder is still there after
        // the test.
        return !TestFolderWritable(path) && fso.FolderExists(path);
    } catch (...) {
        return false;
    }
}

// Returns the first usable candidate: company and application folder under the common application
// data, AppData beside the host program, then the temporary folder. Needs LoadPref to have run,
// which GetFolder sees to.
std::string HostDataFolder(Conn& self) {
    scripting::FileSystemObject fso;
    // Replaces every occurrence, ignoring letter case, so the folder name can differ from
    // gsCompany.
    const std::string company =
        vb::Replace(gsCompany, "Vantro data AB", "Brixola AB", 1, -1, vb::vbTextCompare);
    const std::string companyFolder = ShellFolderPath(CSIDL_COMMON_APPDATA) + "\\" + company;

    // The company folder, opened to the local Users group when this call makes it.
    bool companyOk = false;
    try {
        if (!fso.FolderExists(companyFolder)) {
            fso.CreateFolder(companyFolder);
            try {
                // Rights are granted only at creation; an existing folder keeps its own. The SID
                // works whatever the group is called in the Windows language. A returned failure
                // message is dropped, and the write test below decides.
                self.SetFileFolderPermissions(companyFolder, "full", "S-1-5-32-545", true);
            } catch (...) {
                // Without the access-list component the folder keeps its rights.
            }
            companyOk = !TestFolderWritable(companyFolder) && fso.FolderExists(companyFolder);
        } else {
            companyOk = !TestFolderWritable(companyFolder);
        }
    } catch (...) {
        companyOk = false;
    }

    if (companyOk) {
        const std::string appFolder = companyFolder + "\\" + gsAppName;
        if (UsableFolder(fso, appFolder)) return appFolder;
    }

    const std::string hostAppData = gHostInfo.HostPath + "\\AppData";
    if (UsableFolder(fso, hostAppData)) return hostAppData;

    // The last resort raises what goes wrong.
    const std::string temporary = fso.GetSpecialFolder(scripting::TemporaryFolder)->Path() + "\\" + gsAppName;
    if (!fso.FolderExists(temporary)) fso.CreateFolder(temporary);
    return temporary;
}

}  // namespace

// Null outputs are skipped; the others are filled even when the result is false.
bool Conn::GetHostInfo(std::string* sCompany, std::string* sAppName) {
    LoadPref();
    if (sCompany) *sCompany = gsCompany;
    if (sAppName) *sAppName = gsAppName;
    return !gsCompany.empty() && !gsAppName.empty();
}

bool Conn::GetHostInfoEx(std::string* sCompany, std::string* sAppName, std::string* sHostPath,
                         std::string* sHostExe, std::string* sHostPathAndFile, int16_t* sHostMajor,
                         int16_t* sHostMinor, int16_t* sHostRevision) {
    LoadPref();
    if (sCompany) *sCompany = gsCompany;
    if (sAppName) *sAppName = gsAppName;
    if (sHostExe) *sHostExe = gHostInfo.HostExe;
    if (sHostPath) *sHostPath = gHostInfo.HostPath;
    if (sHostPathAndFile) *sHostPathAndFile = gHostInfo.HostPathAndFile;
    if (sHostMajor) *sHostMajor = gHostInfo.HostMajor;
    if (sHostMinor) *sHostMinor = gHostInfo.HostMinor;
    if (sHostRevision) *sHostRevision = gHostInfo.HostRevision;
    return !gsCompany.empty() && !gsAppName.empty();
}

std::string Conn::GetLanguage() {
    LoadPref();
    return gsLanguage.empty() ? std::string("English") : gsLanguage;
}

// The negative kinds are handled first, so only numbers from 0 upward reach the shell: 35 is
// looked up there, -3 gives the temporary folder, and -4 falls through to "".
std::string Conn::GetFolder(const int32_t& sfFolder) {
    LoadPref();
    if (sfFolder == sfHostAppFolder) return gHostInfo.HostPath;
    if (sfFolder == sfHostCommonApplData) return HostDataFolder(*this);
    if (sfFolder == sfTemporary) {
        scripting::FileSystemObject fso;
        return fso.GetSpecialFolder(scripting::TemporaryFolder)->Path();
    }
    if (sfFolder >= 0) return ShellFolderPath(sfFolder);
    return {};
}

std::string Conn::SetFileFolderPermissions(const std::string& sPath, const std::string& SRights,
                                           const std::string& sObjects, const bool& bRecurse) {
    return ApplyFolderAcl(sPath, SRights, sObjects, bRecurse);
}

}  // namespace BXConn
