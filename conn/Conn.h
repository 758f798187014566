// Conn (ProgID "BXConn.Conn"): the connection provider's class. Its settings
// live in the module state of conn/global.h, shared by every Conn object of
// the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/variant.h"

namespace BXConn {

// Folder kinds of GetFolder. Every value from 0 upward is a shell folder
// number and is passed to the shell as it is.
enum sFolders : int32_t {
    sfHostAppFolder = -1,
    sfHostCommonApplData = -2,
    sfCommonApplData = 35,
    sfMyDocuments = 5,
    sfDeskTop = 0,
    sfCommonDeskTop = 25,
    sfAutostart = 7,
    sfWinDir = 36,
    sfSystem32 = 37,
    sfCommonAutostart = 18,
    sfRecent = 8,
    sfSendTo = 9,
    sfTemporary = -3,
};

// The settings GetDBSetting reads: list numbers of GlobalList_T.
enum gbSettings : int32_t {
    gbsDICOMRootUID = 4,
    gbsLoginMethod = 5,
};

// Members in the order of the class's interface.
class Conn : public com::Object {
public:
    // Releasing any Conn drops the process's shared connections (without
    // closing them: a caller that holds one keeps it open).
    ~Conn() override;

    // The shared main connection, opened and tested at the first call and
    // handed out again while open. sCompany and sAppName name the host (empty
    // or omitted: discover it) and receive the identity found. False, with
    // aConn none, when the settings build no connection; -71 on any failure.
    bool GetConnection(std::shared_ptr<ado::Connection>& aConn, std::string* sCompany = nullptr,
                       std::string* sAppName = nullptr);
    // The host's company and application. Outputs only; true when both are set.
    bool GetHostInfo(std::string* sCompany = nullptr, std::string* sAppName = nullptr);
    // As GetHostInfo, with the host program's folder, file, full path and version.
    bool GetHostInfoEx(std::string* sCompany = nullptr, std::string* sAppName = nullptr,
                       std::string* sHostPath = nullptr, std::string* sHostExe = nullptr,
                       std::string* sHostPathAndFile = nullptr, int16_t* sHostMajor = nullptr,
                       int16_t* sHostMinor = nullptr, int16_t* sHostRevision = nullptr);
    // The stored login of the main database (the Log database with
    // bGetLOGdata). DB_ScrambledPassword holds the access token on entry and
    // receives the scrambled password, or "-" without the token.
    void GetLoginData(std::string& DB_Server, std::string& DB_Name, std::string& DB_User,
                      std::string& DB_ScrambledPassword, int16_t& DB_Type, bool& bLogUsesSameDB,
                      const bool& bGetLOGdata);
    // Stores connection settings for the main or the Log database, for this
    // user or for all users (always for the Log, and bAllUsers says so).
    // Never raises: a write that fails is left out.
    void SaveToRegistry(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                        const std::string& DB_Password, const int16_t& DB_Type, const bool& bIsLOG, bool& bAllUsers,
                        const bool& bLogUsesSameDB);
    // Tries settings with the fixed test query on a connection of its own.
    // Failures give false, or the error -73 when bShowErr is set.
    bool TestConnection(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                        const std::string& DB_Password, const int16_t& DB_Type, const bool& bShowErr);
    // As GetConnection, for the Log database.
    bool GetLOGConnection(std::shared_ptr<ado::Connection>& aConn, std::string* sCompany = nullptr,
                          std::string* sAppName = nullptr);
    // The folder of a kind, without a trailing backslash; "" below -3.
    std::string GetFolder(const int32_t& sfFolder);
    // The host's user-interface language, "English" when none is set.
    std::string GetLanguage();
    // GetLoginData, then the native-client flag and the failover partner.
    void GetLoginDataEx(std::string& DB_Server, std::string& DB_Name, std::string& DB_User,
                        std::string& DB_ScrambledPassword, int16_t& DB_Type, bool& bLogUsesSameDB,
                        const bool& bGetLOGdata, bool& DB_UseNativeclient, std::string& DB_FailoverPartner);
    // SaveToRegistry, then the failover partner and the native-client flag.
    void SaveToRegistryEx(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                          const std::string& DB_Password, const int16_t& DB_Type, const bool& DB_NativeClient,
                          const std::string& DB_FailoverPartner, const bool& bIsLOG, bool& bAllUsers,
                          const bool& bLogUsesSameDB);
    // TestConnection with the native client (and its failover partner).
    bool TestConnectionEx(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                          const std::string& DB_Password, const int16_t& DB_Type, const bool& DB_NativeClient,
                          const std::string& DB_FailoverPartner, const bool& bShowErr);
    // Grants SRights on sPath to the trustee sObjects (and below it when
    // bRecurse); "" on success, else the failure message.
    std::string SetFileFolderPermissions(const std::string& sPath, const std::string& SRights,
                                         const std::string& sObjects, const bool& bRecurse);
    // ListText of the first row of a list of GlobalList_T over the shared main
    // connection (opened first when there is none); "" when the connection is
    // not open or the list has no row.
    std::string GetDBSetting(const gbSettings& gbsetting);
};

}  // namespace BXConn
