// The engines under the ADO objects: SQLite for the file database, ODBC for
// database servers. Internal to the library.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"

namespace ado::detail {

// Keyword=value pairs separated by ";". A value may stand between single or
// double quotes (the quote doubled inside) or, as ODBC writes it, between
// braces ("}}" inside); the quotes and braces are not part of the value.
using Pairs = std::vector<std::pair<std::string, std::string>>;
Pairs ParseConnectionString(const std::string& s);

// The ODBC string that a server map (ini text: a section per server with an
// "ODBC=" line) gives a server; "" when it has none.
std::string MappedServer(std::istream& map, const std::string& server);

struct Column {
    std::string name;   // as the engine reports it
    std::string table;  // the column's base table, "" when unknown
    DataTypeEnum type = adVarWChar;
};

struct Result {
    bool hasRows = false;  // the statement produced a result set (maybe empty)
    std::vector<Column> columns;
    std::vector<std::vector<com::Variant>> rows;
    int32_t affected = -1;
};

enum class Dialect { Sqlite, Postgres, Other };

class Engine {
public:
    virtual ~Engine() = default;
    // Runs one statement in the engine's dialect with bound values.
    virtual Result Run(const std::string& sql, const std::vector<com::Variant>& params) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // The primary-key columns of a table as written in SQL; empty when none.
    virtual std::vector<std::string> PrimaryKey(const std::string& table) = 0;
    virtual Dialect dialect() const = 0;
    // The Source of the errors the engine raises.
    virtual const char* Source() const = 0;
};

// What a Recordset holds.
struct RecordsetData {
    struct Row {
        std::vector<com::Variant> values;
        bool deleted = false;
    };

    bool open = false;
    bool locationSet = false;  // else the connection's cursor location is taken
    CursorLocationEnum location = adUseServer;
    CursorTypeEnum cursor = adOpenForwardOnly;
    LockTypeEnum lock = adLockReadOnly;
    std::shared_ptr<Connection> connection;
    std::string source;
    int32_t affected = -1;

    std::vector<Column> columns;
    std::vector<std::string> names;  // Field.Name: "Table.Column" where a join repeats a name
    std::vector<Field> fields;
    std::vector<Row> rows;
    int64_t pos = 0;  // -1 is BOF, rows.size() is EOF

    EditModeEnum edit = adEditNone;
    std::vector<com::Variant> original;  // the row before the edit
    std::vector<bool> changed;
    int64_t beforeAdd = 0;
    std::vector<std::string> keys;  // primary key of the table, read at the first write
    bool keysRead = false;

    size_t Live() const;
    bool Bof() const { return pos < 0 || Live() == 0; }
    bool Eof() const { return pos >= static_cast<int64_t>(rows.size()) || Live() == 0; }
    void RequireOpen(const char* source) const;
    Row& Current(const char* source);  // 3021 without a current row
    Field MakeField(size_t index) { return Field(this, index); }
};

// Opens a SQLite database file that must exist.
std::unique_ptr<Engine> OpenSqlite(const std::string& hostPath);
// Connects through the ODBC driver manager.
std::unique_ptr<Engine> OpenOdbc(const std::string& odbcConnectionString, int32_t timeoutSeconds);

// Automation dates (days since 1899-12-30, the fraction the time of day).
double DateFromParts(int year, int month, int day, int hour, int minute, double second);
struct DateParts {
    int year, month, day, hour, minute, second;
};
DateParts PartsFromDate(double days);  // to the nearest second
// "yyyy-mm-dd hh:nn:ss", the form the system writes dates in.
std::string DateToText(double days);
// Reads "yyyy-mm-dd" with an optional time "hh:nn[:ss[.fff]]" (blank or T).
bool DateFromText(const std::string& text, double* days);

// Raises a com::Error.
[[noreturn]] void Fail(int32_t number, const std::string& source, const std::string& description);

using vb::SameText;

}  // namespace ado::detail
