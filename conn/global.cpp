/*
 * Loads the settings of the installed host into module-wide variables, and offers the ini, folder
 * and access-list helpers. LoadPref works in a fixed order: the company and application name the
 * registry root, the root decides where the database values are read, and the main database values
 * then fill blanks in the Log values. The variables are shared by the whole process and change one
 * by one during a load, so a load that fails halfway leaves the earlier ones set.
 */
#include "conn/global.h"

#include <memory>

#include "conn/scrambler.h"
#include "platform/com/classes.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/acl.h"
#include "platform/win32/filesystem.h"
#include "platform/win32/inifile.h"
#include "platform/win32/system.h"
#include "platform/win32/version.h"
#include "reg/settings/modRegistry.h"

namespace BXConn {

std::string gsCompany;
std::string gsAppName;
std::string gsRegRoot;
HostProgramInfo gHostInfo;
bool gbDBPerUser = false;
std::string gsDBServer;
std::string gsDBName;
std::string gsDBUser;
std::string gsDBPassword;
int16_t giDBType = 0;
std::string gsODBCName;
bool gbDBNativeClient = false;
std::string gsDBFailoverPartner;
std::string gsLogServer;
std::string gsLogName;
std::string gsLogUser;
std::string gsLogPassword;
int16_t giLogType = 0;
bool gbLogNativeClient = false;
std::string gsLogFailoverPartner;
bool gbLogUsesSameDB = false;
// The starting 0 is neither of the two values LoadPref assigns, so LoadPref has to run before a
// connection is opened with it.
int16_t giCursorLocation = 0;
std::string gsLanguage;

// The first matching row wins, so the order decides on a machine with several hosts. With both
// Ostrell's Quenmark Viewer 3 and Vantro's Calvessa 3 installed, this table gives the viewer, as
// its row stands before the Calvessa one.
const KnownHostKey KnownHostKeysOrderA[5] = {
    {"Vantro Data AB", "Brixola 3", "SOFTWARE\\Vantro Data AB\\Brixola 3", "BrixolaPath"},
    {"Brixola AB", "Brixola 3", "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath"},
    {"Ostrell Imaging", "Quenmark Viewer 3", "SOFTWARE\\Ostrell Imaging\\Quenmark Viewer 3", "QuenviewPath"},
    {"Pardow Systems", "Frimlo 3", "SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath"},
    {"Vantro data AB", "Calvessa 3", "SOFTWARE\\Vantro data AB\\Calvessa 3", "CalvessaPath"},
};

// Here Calvessa 3 stands in second place, so the same two installed hosts give Calvessa 3 instead.
// The two tables can't be merged without changing which host is found.
const KnownHostKey KnownHostKeysOrderB[6] = {
    {"Vantro Data AB", "Brixola 3", "SOFTWARE\\Vantro Data AB\\Brixola 3", "BrixolaPath"},
    {"Vantro Data AB", "Calvessa 3", "SOFTWARE\\Vantro Data AB\\Calvessa 3", "CalvessaPath"},
    {"Brixola AB", "Brixola 3", "SOFTWARE\\Brixola AB\\Brixola 3", "BrixolaPath"},
    {"Brixola AB", "Calvessa 3", "SOFTWARE\\Brixola AB\\Calvessa 3", "CalvessaPath"},
    {"Ostrell Imaging", "Quenmark Viewer 3", "SOFTWARE\\Ostrell Imaging\\Quenmark Viewer 3", "QuenviewPath"},
    {"Pardow Systems", "Frimlo 3", "SOFTWARE\\Pardow Systems\\Frimlo 3", "FrimloPath"},
};

namespace {

// Empty means no override, and LibraryFolder then works out the folder itself.
std::string g_libraryFolderOverride;

// The first row whose path value reads as a non-empty text.
const KnownHostKey* ProbeKnownHosts(const KnownHostKey* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!modRegistry::ReadRegString(rows[i].Key, rows[i].PathValue, false, true).empty()) return &rows[i];
    }
    return nullptr;
}

int16_t Integer(double value) {
    return vb::CInt(com::Variant(value));
}

// The part of the program's version before the first ".", between the first
// and the second, and after the last.
void ReadHostVersion(const std::string& v) {
    const size_t first = v.find('.');
    const std::string major = v.substr(0, first);
    std::string minor;
    if (first != std::string::npos) {
        const size_t second = v.find('.', first + 1);
        minor = v.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    const size_t last = v.rfind('.');
    const std::string revision = last == std::string::npos ? v : v.substr(last + 1);
    gHostInfo.HostMajor = Integer(vb::Val(major));
    gHostInfo.HostMinor = Integer(vb::Val(minor));
    gHostInfo.HostRevision = Integer(vb::Val(revision));
}

void LoadPrefSteps() {
    scripting::FileSystemObject fso;

    // 1. Where the two plugins.ini files are.
    const std::string libraryFolder = LibraryFolder();
    std::string parentFolder;
    // The root of a drive has no parent folder. parentFolder then stays empty, and the outer file
    // name is just "\plugins.ini".
    if (auto parent = fso.GetFolder(libraryFolder)->ParentFolder()) parentFolder = parent->Path();
    const std::string inner = libraryFolder + "\\plugins\\plugins.ini";
    const std::string outer = parentFolder + "\\plugins.ini";

    // 2. The company, and with it the application from the same source.
    if (gsCompany.empty()) {
        // This step is skipped when the company is already known, so a second load keeps the first
        // one's choice while the steps from 4 on read their values again.
        std::string c = ReadIniValue("Settings", "Company", inner);
        if (!c.empty()) {
            gsAppName = ReadIniValue("Settings", "HostApp", inner);
        } else {
            c = ReadIniValue("Settings", "Company", outer);
            if (!c.empty()) gsAppName = ReadIniValue("Settings", "HostApp", outer);
        }
        if (c.empty()) {
            if (const KnownHostKey* row = ProbeKnownHosts(KnownHostKeysOrderA, 5)) {
                c = row->Company;
                gsAppName = row->AppName;
            }
        }
        // The default sets the company alone. If the application is still empty, step 3 looks for
        // it and may replace this company as well.
        if (c.empty()) c = "Vantro Data AB";
        gsCompany = c;
    }

    // 3. The application, and with it the company from the same source.
    if (gsAppName.empty()) {
        // Reached with a known company when its source named no application. If the inner file has
        // only Company=X and the outer file has Company=Z and HostApp=Y, step 2 sets X, and this
        // step then ends with Z and Y, so that both come from one file.
        std::string a = ReadIniValue("Settings", "HostApp", inner);
        if (!a.empty()) {
            gsCompany = ReadIniValue("Settings", "Company", inner);
        } else {
            a = ReadIniValue("Settings", "HostApp", outer);
            if (!a.empty()) gsCompany = ReadIniValue("Settings", "Company", outer);
        }
        if (a.empty()) {
            if (const KnownHostKey* row = ProbeKnownHosts(KnownHostKeysOrderB, 6)) {
                gsCompany = row->Company;
                a = row->AppName;
            }
        }
        if (a.empty()) a = "Brixola 3";
        gsAppName = a;
    }

    // 4. The settings root and the host program.
    gsRegRoot = "Software\\" + gsCompany + "\\" + gsAppName;
    // The reads below name only folders such as "DB" or "Log", so the root must be in place before
    // the first of them. The host probes above run earlier and use full keys instead.
    modRegistry::Root() = gsRegRoot;
    const std::string pathValue = HostPathValueName(gsAppName);
    gHostInfo.HostPathAndFile = pathValue.empty() ? std::string() : modRegistry::ReadRegString("", pathValue, false);
    gHostInfo.HostExe = gHostInfo.HostPathAndFile.empty() ? std::string() : fso.GetFileName(gHostInfo.HostPathAndFile);
    if (!gHostInfo.HostPathAndFile.empty()) {
        // A stored path that is a bare file name has no folder part.
        const size_t cut = gHostInfo.HostExe.size() + 1;
        const size_t total = gHostInfo.HostPathAndFile.size();
        gHostInfo.HostPath = total > cut ? gHostInfo.HostPathAndFile.substr(0, total - cut) : std::string();
        // A missing program file has no version, as a program without one.
        const std::string v = bx::FileVersionText(gHostInfo.HostPathAndFile);
        if (!v.empty()) ReadHostVersion(v);
    }

    // 5. Main database values per user or per machine.
    const std::string perUser = vb::Trim(modRegistry::ReadRegString("DB", "DB_PerUser", false));
    if (!perUser.empty()) {
        // Any text except "0" means per user, not just "1".
        gbDBPerUser = perUser != "0";
    } else {
        // Without an explicit flag, a database name stored for the user is taken as the sign of
        // per-user settings.
        gbDBPerUser = !vb::Trim(modRegistry::ReadRegString("DB", "DBDatabase", true)).empty();
    }

    // 6. Main database values, each first read per flag.
    auto db = [](const char* name) { return modRegistry::ReadRegString("DB", name, gbDBPerUser); };
    auto machine = [](const char* folder, const char* name) {
        return modRegistry::ReadRegString(folder, name, false);
    };

    std::string server = vb::Trim(db("DBServerName"));
    if (server.empty()) {
        server = vb::Trim(machine("DB", "DBServerName"));
        // The value found for the machine is written back, even when it is empty, so loading the
        // settings also changes the registry.
        modRegistry::WriteRegString("DB", com::Variant("DBServerName"), server, true);
    }
    gsDBServer = server;

    std::string name = db("DBDatabase");
    if (name.empty()) name = machine("DB", "DBDatabase");
    gsDBName = name;

    std::string user = db("DBUserName");
    if (user.empty()) user = machine("DB", "DBUserName");
    // The user is not trimmed before this test. A stored single space therefore escapes the
    // default "sa" and, together with an empty password, makes BuildConnectString choose
    // integrated security.
    if (user.empty()) user = "sa";
    gsDBUser = user;

    // The scrambled text must not be trimmed. A space is a valid scrambled character, and losing
    // one at the front would also move the key position for the characters after it. The
    // machine-wide value is not tried when this one is empty.
    gsDBPassword = UnscramblePassword(db("DBPassword"));

    std::string type = db("DatabaseType");
    if (type.empty()) type = machine("DB", "DatabaseType");
    // An empty text is no number for CInt, so it becomes "0", the SQL Server type, before the
    // conversion.
    if (type.empty()) type = "0";
    giDBType = vb::CInt(com::Variant(type));

    gsODBCName = db("ODBCName");

    std::string native = vb::Trim(db("DBSQLNativeClient"));
    if (native.empty()) {
        native = vb::Trim(machine("DB", "DBSQLNativeClient"));
        if (native.empty()) native = "0";
        modRegistry::WriteRegString("DB", com::Variant("DBSQLNativeClient"), native, true);
    }
    // Only the exact text "1" turns the native client on here. The Log setting below goes by its
    // number, so a stored "2" means off for the main database and on for the Log database.
    gbDBNativeClient = native == "1";

    gsDBFailoverPartner = vb::Trim(db("DBFailoverPartner"));

    // 7. The Log database, machine-wide.
    gsLogServer = machine("Log", "DBServerName");
    gsLogName = machine("Log", "DBDatabase");
    // Val makes 0 of a blank text, so a Log database without a stored type counts as SQL Server.
    giLogType = Integer(vb::Val(machine("Log", "DatabaseType")));
    gsLogUser = machine("Log", "DBUserName");
    gbLogNativeClient = vb::Val(machine("Log", "DBSQLNativeClient")) != 0;
    gsLogFailoverPartner = vb::Trim(machine("Log", "DBFailoverPartner"));
    gsLogPassword = UnscramblePassword(machine("Log", "DBPassword"));
    // A missing value also means that the main database is shared; only "0" keeps the Log values
    // apart.
    gbLogUsesSameDB = machine("Log", "CommonDB") != "0";

    // 8. Blank Log values taken from the main database.
    if (gbLogUsesSameDB) {
        if (gsLogServer.empty()) gsLogServer = gsDBServer;
        if (gsLogName.empty()) {
            gsLogName = gsDBName;
            // The type travels with the name, since a name only makes sense for its own kind of
            // database. A main Jet file, type 1, thus gives the Log the same file and type 1,
            // while a Log name of its own keeps the stored Log type.
            giLogType = giDBType;
        }
        if (gsLogUser.empty()) gsLogUser = gsDBUser;
        if (gsLogPassword.empty()) gsLogPassword = gsDBPassword;
    }

    // 9. Cursor location: the text is compared, not its number.
    giCursorLocation = machine("DB", "CL") == "2" ? 2 : 3;

    // 10. Language.
    std::string language = vb::Trim(modRegistry::ReadRegString("Preferrences", "Language", true));
    // The language is first read for the user, whatever gbDBPerUser says, and the machine-wide
    // value serves only as a fallback.
    if (language.empty()) language = vb::Trim(machine("Preferrences", "Language"));
    if (language.empty()) language = "English";
    gsLanguage = language;
}

}  // namespace

std::string HostPathValueName(const std::string& appName) {
    // The comparison is exact, including case. For an unknown name LoadPref leaves the host path
    // empty and reads no version.
    if (appName == "Brixola 3") return "BrixolaPath";
    if (appName == "Quenmark Viewer 3") return "QuenviewPath";
    if (appName == "Calvessa 3") return "CalvessaPath";
    if (appName == "Frimlo 3") return "FrimloPath";
    return {};
}

void LoadPref() {
    try {
        LoadPrefSteps();
    } catch (const com::Error& e) {
        // The number of the caught error is kept, so callers can still tell failures apart; only
        // the source and the text change.
        throw com::Error(e.Number, "BXConn.LoadPref",
                         "BXConn.LoadPref error: " + std::to_string(e.Number) + " " + e.Description);
    }
}

std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& file) {
    // The buffer also sets the limit: Windows cuts a value to 1023 characters to leave room for
    // the closing zero.
    std::string buffer(1024, ' ');
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), file.c_str());
    if (length < 1) return {};
    // The rest of the buffer still holds its filling blanks, so the text is cut at the closing
    // zero.
    const size_t nul = buffer.find('\0');
    return nul == std::string::npos ? buffer : buffer.substr(0, nul);
}

std::string LibraryFolder() {
    if (!g_libraryFolderOverride.empty()) return g_libraryFolderOverride;
    scripting::FileSystemObject fso;
    // The address of a function in this library identifies the module that contains it, which
    // gives the library's own folder and not that of the program that loaded it.
    return fso.GetParentFolderName(bx::ModuleFileName(reinterpret_cast<const void*>(&LoadPref)));
}

void SetLibraryFolder(const std::string& windowsPath) {
    g_libraryFolderOverride = windowsPath;
}

bool TestFolderWritable(const std::string& path) {
    scripting::FileSystemObject fso;
    const std::string test = path + "\\TestFolder";
    try {
        fso.CreateFolder(test);
    } catch (...) {
        return true;
    }
    try {
        if (!fso.FolderExists(test)) return true;
        // A failed deletion is swallowed on purpose of the test below: whether the folder is still
        // there decides the result.
        try {
            fso.DeleteFolder(test, false);
        } catch (...) {
        }
        return fso.FolderExists(test);
    } catch (...) {
        return true;
    }
}

std::string ApplyFolderAcl(const std::string& path, const std::string& rights, const std::string& trustee,
                           bool recurse) {
    auto acl = com::CreateObjectAs<bx::AccessList>(bx::kAccessListClassId);
    // The component's result codes are 16-bit.
    auto code = [](int32_t rc) -> int16_t {
        // Without this check a plain cast would change the meaning of a large code: 65536 would
        // become 0 and pass for success. The overflow is raised as an error and not returned as
        // text.
        if (rc < -32768 || rc > 32767) com::Raise(com::errOverflow, "BXConn");
        return static_cast<int16_t>(rc);
    };
    std::string trusteeArg = trustee;
    std::string rightsArg = rights;
    std::string failed;
    // The calls form a chain in which the first code other than 0 stops the rest. Object, action,
    // recursion and entry are set up before Run, so a failure in the set-up means that Run is not
    // called.
    int16_t rc = code(acl->SetObject(path, 1));
    if (rc != 0) {
        failed = "ERROR: SetObject failed: ";
    } else if ((rc = code(acl->SetAction(1))) != 0) {
        failed = "ERROR: SetAction failed: ";
    } else if ((rc = code(acl->SetRecursion(recurse ? 6 : 1))) != 0) {
        failed = "ERROR: SetRecursion failed: ";
    } else if ((rc = code(acl->AddAce(trusteeArg, true, rightsArg, 0, false, 1, 1))) != 0) {
        failed = "ERROR: AddAce failed: ";
    } else if ((rc = code(acl->Run())) != 0) {
        failed = "ERROR: Run failed: ";
    } else {
        return {};
    }
    // rc still holds the code of the step that failed, because each condition above assigns it
    // before testing it.
    return failed + acl->ErrorMessage(rc) + "\r\nOS error: " + acl->LastSystemError();
}

}  // namespace BXConn
