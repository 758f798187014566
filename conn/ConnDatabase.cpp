// Conn's connections: the shared main and Log connections, the connection
// tests and the settings of the global list.
#include "conn/Conn.h"
#include "conn/connstring.h"
#include "conn/global.h"
#include "platform/com/error.h"
#include "platform/com/runtime.h"
#include "platform/win32/codepage.h"

namespace BXConn {

namespace {

constexpr int32_t kErrConnection = -71;
constexpr int32_t kErrConnect = -73;

bool IsOpen(const std::shared_ptr<ado::Connection>& conn) {
    return conn->State() == ado::adStateOpen;
}

// A shared connection that exists but is not open: raised without a caught
// error, so its description carries number 0 and no text.
[[noreturn]] void RaiseNotOpen(const std::string& prefix) {
    throw com::Error(kErrConnection, "BXConn.Conn", prefix + "0 ");
}

com::Error Wrapped(const std::string& prefix, const com::Error& e) {
    return com::Error(kErrConnection, "BXConn.Conn", prefix + std::to_string(e.Number) + " " + e.Description);
}

// The identity a caller names; empty parts are discovered by the load.
void TakeIdentity(const std::string* sCompany, const std::string* sAppName) {
    gsCompany = vb::Trim(sCompany ? *sCompany : std::string());
    gsAppName = vb::Trim(sAppName ? *sAppName : std::string());
}

void GiveIdentity(std::string* sCompany, std::string* sAppName) {
    if (sCompany) *sCompany = gsCompany;
    if (sAppName) *sAppName = gsAppName;
}

// Builds settings under test into a connection of their own and runs the test
// query on it. Only the SQL Server and Jet types are served.
bool RunConnectionTest(const ConnectValues& v, const bool& bShowErr) {
    try {
        auto conn = ado::Connection::Create();
        BusyPointer(true);
        std::string built;
        if ((v.Type == dbTypeSqlServer || v.Type == dbTypeJet) && BuildConnectString(v, built))
            conn->Open(built, "", "", ado::adOptionUnspecified);
        const bool result = TestDBConnection2(conn, false);
        conn.reset();
        BusyPointer(false);
        return result;
    } catch (const com::Error& e) {
        BusyPointer(false);
        if (bShowErr)
            throw com::Error(kErrConnect, "BXConn.TestConnection",
                             ConnectErrorText("BXConn.TestConnection error: ", e, v.Server, v.Database, v.User,
                                              v.Password, v.Type));
        return false;
    }
}

}  // namespace

Conn::~Conn() {
    gConn.reset();
    gLogConn.reset();
}

bool Conn::GetConnection(std::shared_ptr<ado::Connection>& aConn, std::string* sCompany, std::string* sAppName) {
    const std::string prefix = "BXConn.Conn.GetConnection error ";
    TakeIdentity(sCompany, sAppName);
    try {
        LoadPref();
        GiveIdentity(sCompany, sAppName);
        if (gConn) {
            if (!IsOpen(gConn)) RaiseNotOpen(prefix);
            aConn = gConn;
            return true;
        }
        gConn = ado::Connection::Create();
        InitConnectString(gConn);
        if (TestDBConnection2(gConn, true)) {
            aConn = gConn;
            return true;
        }
        aConn = nullptr;
        return false;
    } catch (const com::Error& e) {
        throw Wrapped(prefix, e);
    }
}

bool Conn::GetLOGConnection(std::shared_ptr<ado::Connection>& aConn, std::string* sCompany,
                            std::string* sAppName) {
    const std::string prefix = "BXConn.Conn.GetLOGConnection error ";
    TakeIdentity(sCompany, sAppName);
    LoadPref();  // its error reaches the caller as it is
    GiveIdentity(sCompany, sAppName);
    try {
        if (!gLogConn) {
            gLogConn = ado::Connection::Create();
            InitLogConnectString(gLogConn);
            if (!TestDBConnection2(gLogConn, true)) {
                aConn = nullptr;
                return false;
            }
            aConn = gLogConn;
        }
        if (!IsOpen(gLogConn)) RaiseNotOpen(prefix);
        aConn = gLogConn;
        return true;
    } catch (const com::Error& e) {
        throw Wrapped(prefix, e);
    }
}

bool Conn::TestConnection(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                          const std::string& DB_Password, const int16_t& DB_Type, const bool& bShowErr) {
    return TestConnectionEx(DB_Server, DB_Name, DB_User, DB_Password, DB_Type, false, "", bShowErr);
}

bool Conn::TestConnectionEx(const std::string& DB_Server, const std::string& DB_Name, const std::string& DB_User,
                            const std::string& DB_Password, const int16_t& DB_Type, const bool& DB_NativeClient,
                            const std::string& DB_FailoverPartner, const bool& bShowErr) {
    ConnectValues v;
    v.Type = DB_Type;
    v.NativeClient = DB_NativeClient;
    v.Server = DB_Server;
    v.Database = DB_Name;
    v.User = DB_User;
    v.Password = DB_Password;
    v.FailoverPartner = DB_FailoverPartner;
    return RunConnectionTest(v, bShowErr);
}

std::string Conn::GetDBSetting(const gbSettings& gbsetting) {
    if (!gConn) {
        std::string company, appName;
        GetConnection(gConn, &company, &appName);
    }
    std::string result;
    if (gConn && IsOpen(gConn)) {
        auto rs = ado::Recordset::Create();
        rs->Open("SELECT * FROM GlobalList_T Where ListID=?", {com::Variant(static_cast<int32_t>(gbsetting))}, gConn,
                 ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adOptionUnspecified);
        // The database carries UTF-8; the settings' readers speak the code page.
        if (!rs->Eof()) result = bx::Utf8ToAnsi(vb::CStr(rs->Fields("ListText").Value()));
        rs->Close();
    }
    return result;
}

}  // namespace BXConn
