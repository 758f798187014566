// Connection strings per database type and option, byte for byte, and values
// that hold quotes, separators or blanks, which must stay values.
#include <gtest/gtest.h>

#include <string>

#include "conn/connstring.h"

using namespace BXConn;

namespace {

// BuildConnectString is checked in two ways. The table pairs a set of values with the exact text
// expected, so that order, spelling and quoting of the parts are all fixed, and ConnectStringTest
// runs once for each entry. The last test turns to the two quoting helpers and undoes their work
// with a small reader of its own, so a value is proved to survive whatever quotes it was given. An
// entry that is not built expects the output text to stay as it was.
struct StringCase {
    const char* name;
    ConnectValues v;
    bool built;
    std::string expected;
};

// The six texts share one type, so swapped arguments compile without a warning; the order is
// server, database, user, password, failover partner, data source name. The last two may be left
// out and are then empty.
ConnectValues Values(int16_t type, bool native, std::string server, std::string database, std::string user,
                     std::string password, std::string failover = {}, std::string odbc = {}) {
    ConnectValues v;
    v.Type = type;
    v.NativeClient = native;
    v.Server = std::move(server);
    v.Database = std::move(database);
    v.User = std::move(user);
    v.Password = std::move(password);
    v.FailoverPartner = std::move(failover);
    v.ODBCName = std::move(odbc);
    return v;
}

// For type 0, a user and password that are blank together mean integrated security; the blank user
// is still written, quoted to keep its blanks. Catalog and server stand in single quotes with
// inner ones doubled, so O'Brien becomes 'O''Brien'. Other values stay bare until a separator, an
// opening quote or brace, or an outer blank calls for quotes. Those are double quotes, or single
// ones when the value holds a double quote but no single one. With both, as in 'x";y, double
// quotes enclose it and the inner one is doubled: "'x"";y".
const StringCase kCases[] = {
    {"sqloledb login", Values(0, false, "DBHOST\\SQLEXPRESS", "Brixola", "sa", "secret"), true,
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=secret;Initial Catalog='Brixola';"
     "Data Source='DBHOST\\SQLEXPRESS'"},
    {"sqloledb integrated", Values(0, false, "SRV", "Db", "", ""), true,
     "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=;Password=;"
     "Initial Catalog='Db';Data Source='SRV'"},
    {"sqloledb blank user counts as blank", Values(0, false, "SRV", "Db", "   ", ""), true,
     "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;User ID=\"   \";Password=;"
     "Initial Catalog='Db';Data Source='SRV'"},
    {"sqloledb user without password is a login", Values(0, false, "SRV", "Db", "sa", ""), true,
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=;Initial Catalog='Db';Data Source='SRV'"},
    {"sqloledb ignores the failover partner", Values(0, false, "SRV", "Db", "sa", "pw", "MIRROR"), true,
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=pw;Initial Catalog='Db';Data Source='SRV'"},
    {"native client login", Values(0, true, "SRV", "Db", "sa", "pw"), true,
     "Provider=SQLNCLI;User ID=sa;Password=pw;Persist Security Info=False;Initial Catalog='Db';Data Source='SRV'"},
    {"native client integrated with failover", Values(0, true, "SRV", "Db", "", "", "MIRROR\\B"), true,
     "Provider=SQLNCLI;Failover Partner=MIRROR\\B;Integrated Security=SSPI;Persist Security Info=False;"
     "Initial Catalog='Db';Data Source='SRV'"},
    {"native client login with failover", Values(0, true, "SRV", "Db", "u", "p", "M"), true,
     "Provider=SQLNCLI;Failover Partner=M;User ID=u;Password=p;Persist Security Info=False;Initial Catalog='Db';"
     "Data Source='SRV'"},
    {"jet ignores server and user", Values(1, true, "SRV", "C:\\Data\\Host.mdb", "admin", ""), true,
     "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Data\\Host.mdb;Jet OLEDB:Database Password=;"
     "Persist Security Info=False"},
    {"jet password", Values(1, false, "", "C:\\D b\\x.mdb", "", "pw"), true,
     "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\D b\\x.mdb;Jet OLEDB:Database Password=pw;"
     "Persist Security Info=False"},
    {"dsn", Values(2, true, "SRV", "Db", "u", "p", "M", "HostDSN"), true, "DSN=HostDSN;User ID=u;Password=p"},
    {"file dsn", Values(3, false, "SRV", "Db", "u", "p", "", "C:\\Dsn\\host.dsn"), true,
     "filedsn=C:\\Dsn\\host.dsn;User ID=u;Password=p"},
    // Values that would otherwise end their part or add a keyword.
    {"quote in the catalog and server", Values(0, false, "O'Brien", "Pat's';Data Source='EVIL", "sa", "x"), true,
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=x;"
     "Initial Catalog='Pat''s'';Data Source=''EVIL';Data Source='O''Brien'"},
    {"separator in the password", Values(0, false, "SRV", "Db", "sa", "a;Initial Catalog=master"), true,
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=\"a;Initial Catalog=master\";"
     "Initial Catalog='Db';Data Source='SRV'"},
    {"double quote and separator in the user", Values(0, true, "SRV", "Db", "a\"b;c", "p"), true,
     "Provider=SQLNCLI;User ID='a\"b;c';Password=p;Persist Security Info=False;Initial Catalog='Db';"
     "Data Source='SRV'"},
    {"both quotes in the password", Values(2, false, "", "", "u", "'x\";y", "", "D"), true,
     "DSN=D;User ID=u;Password=\"'x\"\";y\""},
    {"password starting with a quote", Values(1, false, "", "C:\\a.mdb", "", "'pw'"), true,
     "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\a.mdb;Jet OLEDB:Database Password=\"'pw'\";"
     "Persist Security Info=False"},
    {"password with outer blanks", Values(0, false, "S", "D", "u", " pw "), true,
     "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=u;Password=\" pw \";Initial Catalog='D';"
     "Data Source='S'"},
    {"password with outer form feed and vertical tab", Values(2, false, "", "", "u", "\fpw\v", "", "D"), true,
     "DSN=D;User ID=u;Password=\"\fpw\v\""},
    {"brace-opened password", Values(3, false, "", "", "u", "{p}", "", "f.dsn"), true,
     "filedsn=f.dsn;User ID=u;Password=\"{p}\""},
    {"separator in the jet file", Values(1, false, "", "C:\\a;b.mdb", "", ""), true,
     "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"C:\\a;b.mdb\";Jet OLEDB:Database Password=;"
     "Persist Security Info=False"},
    {"separator in the data source name", Values(2, false, "", "", "u", "p", "", "D;Driver={x}"), true,
     "DSN=\"D;Driver={x}\";User ID=u;Password=p"},
    {"separator in the failover partner", Values(0, true, "S", "D", "u", "p", "M;Data Source=EVIL"), true,
     "Provider=SQLNCLI;Failover Partner=\"M;Data Source=EVIL\";User ID=u;Password=p;Persist Security Info=False;"
     "Initial Catalog='D';Data Source='S'"},
    {"type 4 builds nothing", Values(4, false, "S", "D", "u", "p"), false, "unchanged"},
    {"type -1 builds nothing", Values(-1, false, "S", "D", "u", "p"), false, "unchanged"},
};

class ConnectStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(ConnectStringTest, BuildsTheStringByteForByte) {
    const StringCase& c = GetParam();
    // The marker makes a write visible: for types 4 and -1 the result is false and the text must
    // still read unchanged, so a caller keeps what it had.
    std::string out = "unchanged";
    EXPECT_EQ(c.built, BuildConnectString(c.v, out));
    EXPECT_EQ(c.expected, out);
}

// Test names may hold only letters, digits and underscores, so anything else becomes an
// underscore: type -1 builds nothing turns into type__1_builds_nothing. Two entries that differ
// only in such characters would get the same name, which googletest refuses.
INSTANTIATE_TEST_SUITE_P(Types, ConnectStringTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StringCase>& info) {
                             std::string n;
                             // The cast to unsigned char matters because isalnum is undefined for
                             // negative values, which a plain char can have.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Whatever a value holds, reading the string back (as the provider does:
// quotes enclose, the enclosing quote doubled inside) gives the value itself.
TEST(ConnectStringValues, ReadBackAsTheyWere) {
    // The list goes for the edges: nothing at all, quotes alone and in pairs, separators alone,
    // blanks at one end, and an opening brace. The equals sign is there as a character that does
    // no harm inside a value.
    const std::string values[] = {"", "plain", "a;b", "'", "\"", "'\"", ";;", " lead", "trail ", "{x}", "a=b",
                                  "x'y\"z;", "''", "\"\""};
    for (const std::string& v : values) {
        const std::string plain = PlainPartValue(v);
        std::string read;
        // The first character decides how the text is read, as it does for the provider. This is
        // why a value that itself begins with a quote can never be left bare.
        if (!plain.empty() && (plain.front() == '"' || plain.front() == '\'')) {
            const char q = plain.front();
            ASSERT_EQ(q, plain.back()) << v;
            // The loop leaves out the enclosing quote at each end. Inside, a doubled quote is
            // taken once and its twin skipped, so "a""b" is read as a"b.
            for (size_t i = 1; i + 1 < plain.size(); ++i) {
                read += plain[i];
                if (plain[i] == q) {
                    ASSERT_EQ(q, plain[i + 1]) << "a lone enclosing quote inside: " << v;
                    ++i;
                }
            }
        } else {
            // A bare value ends at the first semicolon, so one that holds a semicolon must have
            // taken the other branch.
            EXPECT_EQ(std::string::npos, plain.find(';')) << v;
            read = plain;
        }
        EXPECT_EQ(v, read);

        // This helper returns the inside only; the enclosing single quotes are added by whoever
        // builds the part. So the reader starts at index 0, and each single quote it meets must
        // have a twin: two quotes come back as four and are read as two again.
        const std::string quoted = QuotedPartValue(v);
        std::string back;
        for (size_t i = 0; i < quoted.size(); ++i) {
            back += quoted[i];
            if (quoted[i] == '\'') {
                // Checked before the twin is looked at, so that a quote left alone at the end is
                // reported as such.
                ASSERT_LT(i + 1, quoted.size()) << v;
                ASSERT_EQ('\'', quoted[i + 1]) << v;
                ++i;
            }
        }
        EXPECT_EQ(v, back);
    }
}

}  // namespace
