// The connection strings of the database types: SQL Server through the OLE DB
// provider or the native client, the Jet database file, and ODBC data sources
// by name or by file.
#pragma once

#include <cstdint>
#include <string>

namespace BXConn {

// Database type codes of the stored settings.
inline constexpr int16_t dbTypeSqlServer = 0;
inline constexpr int16_t dbTypeJet = 1;
inline constexpr int16_t dbTypeDSN = 2;
inline constexpr int16_t dbTypeFileDSN = 3;

// What a connection string is made of.
struct ConnectValues {
    int16_t Type = dbTypeSqlServer;
    bool NativeClient = false;      // SQL Server only
    std::string Server;             // SQL Server only
    std::string Database;           // catalog, or the Jet database file
    std::string User;
    std::string Password;
    std::string FailoverPartner;    // native client only
    std::string ODBCName;           // data source name or file data source
};

// The connection string of v; false, and `out` untouched, for a type that has
// none. Values are inserted so that none of them can end its own part or add
// a keyword: between single quotes a quote is doubled, elsewhere a value that
// holds a separator or a quote, or starts or ends with a blank, is quoted.
bool BuildConnectString(const ConnectValues& v, std::string& out);

// A value as it stands between single quotes: every single quote doubled.
std::string QuotedPartValue(const std::string& value);
// A value as it stands after "keyword=": unchanged when it is harmless, else
// enclosed in double quotes (single quotes when it holds a double quote and
// no single one), the enclosing quote doubled inside.
std::string PlainPartValue(const std::string& value);

}  // namespace BXConn
