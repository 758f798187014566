// The login data handed out (the password scrambled, and only for the access
// token) and the settings writer, per user and for all users.
#include <gtest/gtest.h>

#include <string>

#include "conn/Conn.h"
#include "conn/global.h"
#include "conn/scrambler.h"
#include "support/conn_fixture.h"

using namespace conntest;
using namespace BXConn;

namespace {

const std::string kRoot = "Software\\Vantro Data AB\\Brixola 3";

// Holds the outputs of GetLoginDataEx. type starts at -5 and failover at unset, which no
// successful call here is expected to give, so an output left alone shows up.
struct Login {
    std::string server, name, user, password;
    int16_t type = -5;
    bool same = false;
    bool native = false;
    std::string failover = "unset";
};

// password is used both ways: it carries the access token in and the password out, so a Login
// cannot serve a second call unless the token is set again.
Login Read(Conn& conn, const std::string& token, bool log) {
    Login l;
    l.password = token;
    conn.GetLoginDataEx(l.server, l.name, l.user, l.password, l.type, l.same, log, l.native, l.failover);
    return l;
}

class LoginDataTest : public ConnTest {
protected:
    // The base SetUp has to run first, as it replaces the registry that the values below go into.
    // DB_PerUser 0 makes the main settings come from the machine.
    void SetUp() override {
        ConnTest::SetUp();
        const std::string db = kRoot + "\\DB";
        SetSz(HKEY_LOCAL_MACHINE, db, "DB_PerUser", "0");
        SetSz(HKEY_LOCAL_MACHINE, db, "DBServerName", "MAINSRV");
        SetSz(HKEY_LOCAL_MACHINE, db, "DBDatabase", "MainDb");
        SetSz(HKEY_LOCAL_MACHINE, db, "DBUserName", "mainuser");
        SetSz(HKEY_LOCAL_MACHINE, db, "DBPassword", ScramblePassword(kMainPassword));
        SetSz(HKEY_LOCAL_MACHINE, db, "DatabaseType", "0");
        SetSz(HKEY_LOCAL_MACHINE, db, "DBSQLNativeClient", "1");
        SetSz(HKEY_LOCAL_MACHINE, db, "DBFailoverPartner", " MIRROR ");
    }
    // Holds a semicolon and a quote, characters with a meaning in connection strings. It is
    // initialized with the object, thus before SetUp runs.
    const std::string kMainPassword = "Main;Pw'1";
};

TEST_F(LoginDataTest, TheTokenGivesTheScrambledPasswordAndNothingElseDoes) {
    Conn conn;
    const Login good = Read(conn, LoginAccessToken(), false);
    EXPECT_EQ("MAINSRV", good.server);
    EXPECT_EQ("MainDb", good.name);
    EXPECT_EQ("mainuser", good.user);
    EXPECT_EQ(ScramblePassword(kMainPassword), good.password);
    EXPECT_NE(kMainPassword, good.password);
    EXPECT_EQ(kMainPassword, UnscramblePassword(good.password));
    EXPECT_EQ(0, good.type);
    EXPECT_TRUE(good.native);
    EXPECT_EQ("MIRROR", good.failover);

    // A change of case must break the token. This relies on the token holding both upper and lower
    // case letters; otherwise one of the copies would equal it and be accepted.
    std::string lower = LoginAccessToken();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string upper = LoginAccessToken();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string wrong[] = {"", lower, upper, LoginAccessToken() + " ", LoginAccessToken().substr(1),
                                 ScramblePassword(kMainPassword)};
    for (const std::string& token : wrong) {
        const Login bad = Read(conn, token, false);
        // A wrong token is no error: the password comes back as a dash and the server is still
        // filled in.
        EXPECT_EQ("-", bad.password) << "token '" << token << "'";
        EXPECT_EQ("MAINSRV", bad.server);
    }
}

// No Log values are stored at first, so server, name, user, type and password come from Main. The
// native-client flag and the failover partner do not, although Main has 1 and MIRROR.
TEST_F(LoginDataTest, TheLogTakesTheMainValuesWhenItHasNone) {
    Conn conn;
    const Login log = Read(conn, LoginAccessToken(), true);
    EXPECT_TRUE(log.same);
    EXPECT_EQ("MAINSRV", log.server);
    EXPECT_EQ("MainDb", log.name);
    EXPECT_EQ("mainuser", log.user);
    EXPECT_EQ(ScramblePassword(kMainPassword), log.password);
    EXPECT_EQ(0, log.type);
    EXPECT_FALSE(log.native);  // the Log's own flag
    EXPECT_EQ("", log.failover);

    // The same Conn picks these up on its next call. With CommonDB 0 the name, which the Log
    // lacks, is blank and no longer MainDb.
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\Log", "CommonDB", "0");
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\Log", "DBServerName", "LOGSRV");
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\Log", "DBPassword", ScramblePassword("logpw"));
    const Login own = Read(conn, LoginAccessToken(), true);
    EXPECT_FALSE(own.same);
    EXPECT_EQ("LOGSRV", own.server);
    EXPECT_EQ("", own.name);
    EXPECT_EQ(ScramblePassword("logpw"), own.password);
}

// The main type Q fails the load before anything is handed out, so the outputs checked keep their
// start values; password still holds the token that was passed in.
TEST_F(LoginDataTest, LoadErrorsReachTheCallerWithNoOutputAssigned) {
    SetSz(HKEY_LOCAL_MACHINE, kRoot + "\\DB", "DatabaseType", "Q");
    Conn conn;
    Login l;
    l.password = LoginAccessToken();
    try {
        conn.GetLoginData(l.server, l.name, l.user, l.password, l.type, l.same, false);
        FAIL() << "no error";
    } catch (const com::Error& e) {
        EXPECT_EQ(13, e.Number);
        EXPECT_EQ("BXConn.LoadPref", e.Source);
    }
    EXPECT_EQ("", l.server);
    EXPECT_EQ(LoginAccessToken(), l.password);
    EXPECT_EQ(-5, l.type);
}

struct SaveCase {
    const char* name;
    bool ex;
    bool isLog;
    bool allUsers;
};

class SaveTest : public ConnTest, public ::testing::WithParamInterface<SaveCase> {};

// Log settings go to the machine whatever the caller asks, and allUsers reports it: the case log
// passes false and gets true back. The user's DatabaseType is preset to 7 to see what a save does
// to it: a per-user save overwrites it with -1, a save to the machine leaves it.
TEST_P(SaveTest, WritesWhereItShould) {
    const SaveCase& c = GetParam();
    Conn conn;
    ASSERT_TRUE(conn.GetHostInfo());  // sets the settings root
    // A user copy that saving for all users must take out of play.
    const std::string folder = c.isLog ? "Log" : "DB";
    const std::string key = kRoot + "\\" + folder;
    SetSz(HKEY_CURRENT_USER, key, "DatabaseType", "7");

    // The load wrote the user's native-client value; only the Ex form changes it.
    const std::string userNative = GetSz(HKEY_CURRENT_USER, key, "DBSQLNativeClient");
    const std::string machineNative = GetSz(HKEY_LOCAL_MACHINE, key, "DBSQLNativeClient");

    // A copy, because the save writes its decision back and the row is const.
    bool allUsers = c.allUsers;
    const std::string password = "p;w'd";
    if (c.ex) {
        conn.SaveToRegistryEx("SRV", "Db", "usr", password, -1, true, c.ex ? "PARTNER" : "", c.isLog, allUsers, false);
    } else {
        conn.SaveToRegistry("SRV", "Db", "usr", password, -1, c.isLog, allUsers, false);
    }
    const bool machine = c.isLog || c.allUsers;
    EXPECT_EQ(machine, allUsers);
    const HKEY target = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const HKEY other = machine ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    EXPECT_EQ("SRV", GetSz(target, key, "DBServerName"));
    EXPECT_EQ("Db", GetSz(target, key, "DBDatabase"));
    EXPECT_EQ("usr", GetSz(target, key, "DBUserName"));
    EXPECT_EQ("-1", GetSz(target, key, "DatabaseType"));
    EXPECT_EQ(ScramblePassword(password), GetSz(target, key, "DBPassword"));
    // The Ex form stores the partner with one trailing space, which a load trims off; the plain
    // form does not touch the value.
    EXPECT_EQ(c.ex ? "PARTNER " : "<missing>", GetSz(target, key, "DBFailoverPartner"));
    EXPECT_EQ(c.ex ? "1" : (machine ? machineNative : userNative), GetSz(target, key, "DBSQLNativeClient"));
    EXPECT_EQ(c.isLog ? "0" : "<missing>", GetSz(HKEY_LOCAL_MACHINE, key, "CommonDB"));
    // The user's copies are overwritten with a single space, not deleted. A load counts spaces as
    // blank and reads the machine value instead.
    if (machine) {
        for (const char* name : {"DBServerName", "DBDatabase", "DBUserName", "DBPassword"})
            EXPECT_EQ(" ", GetSz(HKEY_CURRENT_USER, key, name)) << name;
        EXPECT_EQ(c.ex ? " " : "<missing>", GetSz(HKEY_CURRENT_USER, key, "DBFailoverPartner"));
        EXPECT_EQ(c.ex ? " " : userNative, GetSz(HKEY_CURRENT_USER, key, "DBSQLNativeClient"));
        EXPECT_EQ("7", GetSz(HKEY_CURRENT_USER, key, "DatabaseType"));
    } else {
        EXPECT_EQ("<missing>", GetSz(other, key, "DBServerName"));
    }
}

// The two log rows differ in allUsers as well, since the outcome must be the same for both values.
INSTANTIATE_TEST_SUITE_P(Targets, SaveTest,
                         ::testing::Values(SaveCase{"user", false, false, false},
                                           SaveCase{"all_users", false, false, true},
                                           SaveCase{"log", false, true, false},
                                           SaveCase{"ex_user", true, false, false},
                                           SaveCase{"ex_all_users", true, false, true},
                                           SaveCase{"ex_log", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// type starts at 0 and native at true, unlike what was saved, so both must really be assigned by
// the read.
TEST_F(ConnTest, SavedSettingsReadBackThroughTheLoginData) {
    Conn conn;
    ASSERT_TRUE(conn.GetHostInfo());
    bool allUsers = true;
    conn.SaveToRegistryEx("SRV2", "Db2", "u2", "x;y", 1, false, "", false, allUsers, true);
    std::string server, name, user, password = LoginAccessToken(), failover;
    int16_t type = 0;
    bool same = false, native = true;
    conn.GetLoginDataEx(server, name, user, password, type, same, false, native, failover);
    // The users' blank copies send every read to the machine values.
    EXPECT_EQ("SRV2", server);
    EXPECT_EQ("Db2", name);
    EXPECT_EQ("u2", user);
    EXPECT_EQ("x;y", UnscramblePassword(password));
    EXPECT_EQ(1, type);
    EXPECT_FALSE(native);
    EXPECT_EQ("", failover);
}

}  // namespace
