// The connection provider's module: the settings of the installed host, read
// from plugins.ini and the registry, shared by every Conn object of the
// process; the ini reader; the folder write test and the access-list driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"

namespace BXConn {

// The installed host program.
struct HostProgramInfo {
    std::string HostExe;          // file name of the host program
    std::string HostPath;         // its folder, without a trailing backslash
    std::string HostPathAndFile;  // full path as stored in the registry
    int16_t HostMajor = 0;
    int16_t HostMinor = 0;
    int16_t HostRevision = 0;
};

// Module state: once per process, shared by every Conn object.
extern std::string gsCompany;
extern std::string gsAppName;
extern std::string gsRegRoot;
extern HostProgramInfo gHostInfo;
extern bool gbDBPerUser;
extern std::string gsDBServer;
extern std::string gsDBName;
extern std::string gsDBUser;
extern std::string gsDBPassword;
extern int16_t giDBType;
extern std::string gsODBCName;
extern bool gbDBNativeClient;
extern std::string gsDBFailoverPartner;
extern std::string gsLogServer;
extern std::string gsLogName;
extern std::string gsLogUser;
extern std::string gsLogPassword;
extern int16_t giLogType;
extern bool gbLogNativeClient;
extern std::string gsLogFailoverPartner;
extern bool gbLogUsesSameDB;
extern int16_t giCursorLocation;
extern std::string gsLanguage;

// The connection strings last built for the main and the Log database, and the
// shared connections, handed out again while open and dropped when any Conn
// object is released.
extern std::string gsConnectString;
extern std::string gsLogConnectString;
extern std::shared_ptr<ado::Connection> gConn;
extern std::shared_ptr<ado::Connection> gLogConn;

// Sets the cursor location and opens conn with the main (InitConnectString)
// or the Log database's (InitLogConnectString) connection string; a type that
// has no string opens nothing. Raises -73 when building or opening fails.
void InitConnectString(std::shared_ptr<ado::Connection>& conn);
void InitLogConnectString(std::shared_ptr<ado::Connection>& conn);

// The fixed test query on conn: true when it runs. False when conn was never
// given a connection string; a failing query gives false, or raises -72 when
// bShowErr is set.
bool TestDBConnection2(std::shared_ptr<ado::Connection>& conn, const bool& bShowErr);

// The access token of the login data: a setting of the build (BX_LOGIN_TOKEN).
const std::string& LoginAccessToken();

// The process's mouse pointer: the hourglass while connecting.
void BusyPointer(bool on);

// The text of the -73 error of building or opening a connection. The password
// is never part of it, not even inside the caught description.
std::string ConnectErrorText(const std::string& prefix, const com::Error& caught, const std::string& server,
                             const std::string& database, const std::string& user, const std::string& password,
                             int16_t type);

// One host installation the library recognises.
struct KnownHostKey {
    const char* Company;
    const char* AppName;
    const char* Key;        // below HKEY_LOCAL_MACHINE
    const char* PathValue;  // the value holding the host program's full path
};

// Probed in this order when the company is unknown.
extern const KnownHostKey KnownHostKeysOrderA[5];
// Probed in this order when the application is unknown.
extern const KnownHostKey KnownHostKeysOrderB[6];

// The registry value that holds the host program's path for an application
// ("" for an application the library does not know).
std::string HostPathValueName(const std::string& appName);

// Fills the module state from plugins.ini and the registry. Raises any
// failure as a COM error with source "BXConn.LoadPref".
void LoadPref();

// One value of an ini file, "" for a missing file, section or key.
std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& file);

// The folder that holds this library (a Windows path without a trailing
// backslash), where it looks for plugins\plugins.ini; its parent holds the
// outer plugins.ini.
std::string LibraryFolder();
// Replaces the folder LibraryFolder() reports; "" restores the library's own.
// For programs that embed the library elsewhere, and for tests.
void SetLibraryFolder(const std::string& windowsPath);

// The write test of a folder: True when it is NOT writable (creating and
// removing path\TestFolder failed), False when it is.
bool TestFolderWritable(const std::string& path);

// Grants `rights` on `path` to `trustee` (and below it when `recurse`) through
// the access-list component; "" on success, else the failure message.
std::string ApplyFolderAcl(const std::string& path, const std::string& rights, const std::string& trustee,
                           bool recurse);

}  // namespace BXConn
