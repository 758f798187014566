// The shared connections of the module, their builders and the fixed test
// query.
#include "conn/connstring.h"
#include "conn/global.h"
#include "platform/com/error.h"
#include "platform/forms/form.h"

namespace BXConn {

// Opens the shared main and Log database connections and tests whether a connection works. The two
// Init functions copy the module settings into a ConnectValues, then OpenShared builds the string,
// stores it in the matching global and opens the connection. The settings must be loaded
// beforehand, since nothing here reads them from the registry. The mouse pointer shows the
// hourglass during this work and is set back before a COM error is raised or the function returns.
std::string gsConnectString;
std::string gsLogConnectString;
std::shared_ptr<ado::Connection> gConn;
std::shared_ptr<ado::Connection> gLogConn;

namespace {

constexpr int32_t kErrConnect = -73;
constexpr int32_t kErrTestQuery = -72;
const char* const kTestQuery = "SELECT * FROM Patient_T, Version WHERE PatientID=1;";

// Every occurrence of the password in a text, masked.
std::string WithoutPassword(std::string text, const std::string& password) {
    if (password.empty()) return text;
    // The search goes on behind the three inserted asterisks. With the password "*", the text
    // "a*b" becomes "a***b" and the next search starts at position 4; searching again from
    // position 1 would find the mask itself without end.
    for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
        text.replace(at, password.size(), "***");
    return text;
}

// Builds and opens conn from v; raises -73 with source "BXConn.InitConnectString".
// Types the builder does not serve open nothing.
void OpenShared(std::shared_ptr<ado::Connection>& conn, const ConnectValues& v, bool typeServed,
                std::string& connectString) {
    BusyPointer(true);
    try {
        // The cursor location has to be set before Open, because ADO applies it to what is opened
        // afterwards. conn must already hold a connection object.
        conn->SetCursorLocation(static_cast<ado::CursorLocationEnum>(giCursorLocation));
        std::string built;
        // typeServed is tested first, so a type that is not served never reaches the builder. In
        // that case connectString keeps its earlier text and no error is raised.
        if (typeServed && BuildConnectString(v, built)) {
            // The string is stored before Open runs, so it stays in the global even when opening
            // fails.
            connectString = built;
            conn->Open(built, "", "", ado::adOptionUnspecified);
        }
    } catch (const com::Error& e) {
        BusyPointer(false);
        throw com::Error(kErrConnect, "BXConn.InitConnectString",
                         ConnectErrorText("BXConn.InitConnectString error: ", e, v.Server, v.Database, v.User,
                                          v.Password, v.Type));
    }
    BusyPointer(false);
}

}  // namespace

void BusyPointer(bool on) {
    vb::Screen().SetMousePointer(on ? vb::vbHourglass : vb::vbDefault);
}

std::string ConnectErrorText(const std::string& prefix, const com::Error& caught, const std::string& server,
                             const std::string& database, const std::string& user, const std::string& password,
                             int16_t type) {
    return prefix + std::to_string(caught.Number) + " " + WithoutPassword(caught.Description, password) +
           "\r\nTried to connect with Server: " + server + "\r\nDatabase: " + database + "\r\nUsername: " + user +
           ", Password: ***" + ", Databasetype: " + std::to_string(type) +
           "\r\nVerify that the info above is valid for a database connection, and that the database is available.";
}

void InitConnectString(std::shared_ptr<ado::Connection>& conn) {
    ConnectValues v;
    v.Type = giDBType;
    v.NativeClient = gbDBNativeClient;
    v.Server = gsDBServer;
    v.Database = gsDBName;
    v.User = gsDBUser;
    v.Password = gsDBPassword;
    v.FailoverPartner = gsDBFailoverPartner;
    v.ODBCName = gsODBCName;
    OpenShared(conn, v, true, gsConnectString);
}

void InitLogConnectString(std::shared_ptr<ado::Connection>& conn) {
    ConnectValues v;
    v.Type = giLogType;
    v.NativeClient = gbLogNativeClient;
    v.Server = gsLogServer;
    v.Database = gsLogName;
    v.User = gsLogUser;
    v.Password = gsLogPassword;
    v.FailoverPartner = gsLogFailoverPartner;
    // The Log database has no data-source-name types.
    OpenShared(conn, v, giLogType == dbTypeSqlServer || giLogType == dbTypeJet, gsLogConnectString);
}

bool TestDBConnection2(std::shared_ptr<ado::Connection>& conn, const bool& bShowErr) {
    BusyPointer(true);
    // A null conn and a connection string of fewer than two characters both give false without
    // running a query, even when bShowErr is set.
    if (!conn || conn->ConnectionString().size() < 2) {
        BusyPointer(false);
        return false;
    }
    try {
        auto rs = ado::Recordset::Create();
        // Only the running of the query counts. No row is read, so an empty result also gives
        // true, while a missing table raises and ends in the handler below.
        rs->Open(kTestQuery, conn, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adOptionUnspecified);
        rs->Close();
    } catch (const com::Error& e) {
        BusyPointer(false);
        if (bShowErr)
            throw com::Error(kErrTestQuery, "BXConn.TestDBConnection2",
                             "BXConn.TestDBConnection2 error: " + std::to_string(e.Number) + "\r\n" + e.Description);
        return false;
    }
    BusyPointer(false);
    return true;
}

}  // namespace BXConn
