// Conn's login data and settings writer: the stored login handed out (the
// password only scrambled, and only to a caller with the access token) and
// new connection settings written per user or for all users.
#include "conn/Conn.h"
#include "conn/global.h"
#include "conn/login_token.h"
#include "conn/scrambler.h"
#include "reg/settings/modRegistry.h"

namespace BXConn {

namespace {

// One write of the settings writer: a failure leaves that value out.
void Write(const std::string& folder, const char* name, const std::string& text, bool toUser) {
    try {
        modRegistry::WriteRegString(folder, com::Variant(std::string(name)), text, toUser);
    } catch (...) {
    }
}

// Each write is a step of its own, so a password that cannot be scrambled
// leaves only that value out.
void WritePassword(const std::string& folder, const std::string& password, bool toUser) {
    try {
        Write(folder, "DBPassword", ScramblePassword(password), toUser);
    } catch (...) {
    }
}

}  // namespace

const std::string& LoginAccessToken() {
    static const std::string token = BX_LOGIN_TOKEN;
    return token;
}

void Conn::GetLoginData(std::string& DB_Server, std::string& DB_Name, std::string& DB_User,
                        std::string& DB_ScrambledPassword, int16_t& DB_Type, bool& bLogUsesSameDB,
                        const bool& bGetLOGdata) {
    LoadPref();
    bLogUsesSameDB = gbLogUsesSameDB;
    const bool token = DB_ScrambledPassword == LoginAccessToken();
    if (!bGetLOGdata) {
        DB_Server = gsDBServer;
        DB_User = gsDBUser;
        DB_ScrambledPassword = token ? ScramblePassword(gsDBPassword) : std::string("-");
        DB_Name = gsDBName;
        DB_Type = giDBType;
    } else {
        DB_Server = gsLogServer;
        DB_User = gsLogUser;
        DB_ScrambledPassword = token ? ScramblePassword(gsLogPassword) : std::string("-");
        DB_Name = gsLogName;
        DB_Type = giLogType;
    }
}

void Conn::GetLoginDataEx(std::string& DB_Server, std::string& DB_Name, std::string& DB_User,
                          std::string& DB_ScrambledPassword, int16_t& DB_Type, bool& bLogUsesSameDB,
                          const bool& bGetLOGdata, bool& DB_UseNativeclient, std::string& DB_FailoverPartner) {
    GetLoginData(DB_Server, DB_Name, DB_User, DB_ScrambledPassword, DB_Type, bLogUsesSameDB, bGetLOGdata);
    DB_FailoverPartner = bGetLOGdata ? gsLogFailoverPartner : gsDBFailoverPartner;
    DB_UseNativeclient = bGetLOGdata ? gbLogNativeClient : gbDBNativeClient;
}

void Conn::SaveToRegistry(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                          const std::string& DB_Password, const int16_t& DB_Type, const bool& bIsLOG,
                          bool& bAllUsers, const bool& bLogUsesSameDB) {
    std::string folder = "DB";
    if (bIsLOG) {
        folder = "Log";
        bAllUsers = true;
        Write(folder, "CommonDB", bLogUsesSameDB ? "1" : "0", false);
    }
    const bool toUser = !bAllUsers;
    Write(folder, "DBServerName", DB_Server, toUser);
    Write(folder, "DBDatabase", DB_Name, toUser);
    Write(folder, "DatabaseType", std::to_string(DB_Type), toUser);
    Write(folder, "DBUserName", DB_User, toUser);
    WritePassword(folder, DB_Password, toUser);
    if (bAllUsers) {
        // The users' own copies are taken out of play, not deleted.
        Write(folder, "DBServerName", " ", true);
        Write(folder, "DBDatabase", " ", true);
        Write(folder, "DBUserName", " ", true);
        Write(folder, "DBPassword", " ", true);
    }
}

void Conn::SaveToRegistryEx(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                            const std::string& DB_Password, const int16_t& DB_Type, const bool& DB_NativeClient,
                            const std::string& DB_FailoverPartner, const bool& bIsLOG, bool& bAllUsers,
                            const bool& bLogUsesSameDB) {
    SaveToRegistry(DB_Server, DB_Name, DB_User, DB_Password, DB_Type, bIsLOG, bAllUsers, bLogUsesSameDB);
    const std::string folder = bIsLOG ? "Log" : "DB";
    const bool toUser = !bAllUsers;
    Write(folder, "DBFailoverPartner", DB_FailoverPartner + " ", toUser);
    Write(folder, "DBSQLNativeclient", DB_NativeClient ? "1" : "0", toUser);
    if (bAllUsers) {
        Write(folder, "DBFailoverPartner", " ", true);
        Write(folder, "DBSQLNativeclient", " ", true);
    }
}

}  // namespace BXConn
