// Database access with the object model of ADO: Connection, Recordset,
// Fields and Field, their enumerations and error numbers.
//
// Engines, chosen by the connection string:
// - "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<file>" (also the ACE
//   provider): the file database, a SQLite database file at that Windows path
//   (mapped with bx::HostPath). As with the file database, Open does not
//   create the file: it must exist (an empty file is an empty database).
// - "Provider=SQLOLEDB..." and the native clients "SQLNCLI", "SQLNCLI10",
//   "SQLNCLI11": a database server reached through ODBC (unixODBC). The
//   server (Data Source / Server) and catalog (Initial Catalog / Database) are
//   looked up in the server map, an ini file named by the environment variable
//   BX_ADO_SERVERS (default: ado_servers.ini in the registry folder):
//       [<server>]                     ; case-insensitive, e.g. [DBHOST\SQLEXPRESS]
//       ODBC=Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;BoolsAsChar=0
//   The catalog is added as Database=, the connection string's User ID and
//   Password as UID= and PWD= (unless the mapped string has them). A server
//   missing from the map fails to open as an unknown server does.
// - No provider (or Provider=MSDASQL): "DSN=...", "filedsn=..." or
//   "Driver={...};..." strings go to the ODBC driver manager as they are
//   (User ID and Password become UID and PWD; a filedsn's Windows path is
//   mapped to the host).
//
// SQL is written in the dialect of the file database and SQL Server; the few
// constructs an engine does not accept are translated (dialect.h). Values
// from outside enter statements as bound parameters: "?" placeholders with a
// vector of Variants (Connection::Execute, Recordset::Open).
//
// Every row of a result is read when the recordset opens, so a recordset stays
// readable after it is detached from its connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/error.h"
#include "platform/com/variant.h"

namespace ado {

enum CursorTypeEnum : int32_t {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};

enum LockTypeEnum : int32_t {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};

enum CursorLocationEnum : int32_t {
    adUseNone = 1,
    adUseServer = 2,
    adUseClient = 3,
};

enum CommandTypeEnum : int32_t {
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8,
};

enum ExecuteOptionEnum : int32_t {
    adOptionUnspecified = -1,
    adExecuteNoRecords = 0x80,
};

enum ObjectStateEnum : int32_t {
    adStateClosed = 0,
    adStateOpen = 1,
};

enum EditModeEnum : int32_t {
    adEditNone = 0,
    adEditInProgress = 1,
    adEditAdd = 2,
};

enum DataTypeEnum : int32_t {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adDouble = 5,
    adDate = 7,
    adBoolean = 11,
    adBigInt = 20,
    adDBTimeStamp = 135,
    adVarWChar = 202,
    adLongVarBinary = 205,
};

// The error numbers ADO and its providers raise.
inline constexpr int32_t adErrItemNotFound = 3265;      // no field of that name or position
inline constexpr int32_t adErrNoCurrentRecord = 3021;   // BOF or EOF, or the row was deleted
inline constexpr int32_t adErrInvalidArgument = 3001;   // wrong kind or number of arguments
inline constexpr int32_t adErrFeatureNotAvailable = 3251;  // updating a read-only recordset
inline constexpr int32_t adErrIllegalOperation = 3219;  // not allowed in this context
inline constexpr int32_t adErrObjectClosed = 3704;
inline constexpr int32_t adErrObjectOpen = 3705;
inline constexpr int32_t adErrProviderNotFound = 3706;
inline constexpr int32_t adErrInvalidConnection = 3709;
inline constexpr int32_t errObjectNotFound = -2147217865;   // 0x80040E37: unknown table
inline constexpr int32_t errParamNotOptional = -2147217904; // 0x80040E10: unknown column
inline constexpr int32_t errSyntax = -2147217900;           // 0x80040E14: error in the command
inline constexpr int32_t errIntegrity = -2147217873;        // 0x80040E2F: constraint violated
inline constexpr int32_t errRowChanged = -2147217864;       // 0x80040E38: row to update is gone
inline constexpr int32_t errNoBackwardFetch = -2147217884;  // 0x80040E24: forward-only cursor
inline constexpr int32_t errNoTransaction = -2147168242;    // 0x8004D00E
inline constexpr int32_t errTransactionActive = -2147168237;  // 0x8004D013
inline constexpr int32_t errMultipleStep = -2147217887;     // 0x80040E21: a value was refused
inline constexpr int32_t errUnspecified = -2147467259;      // 0x80004005

namespace detail {
class Engine;
struct RecordsetData;
}  // namespace detail

class Recordset;

class Connection : public com::Object, public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> Create();
    // Releasing the last reference closes the connection (an open transaction
    // is rolled back).
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const std::string& value);  // 3705 while open
    CursorLocationEnum CursorLocation() const { return cursorLocation_; }
    void SetCursorLocation(CursorLocationEnum value);
    int32_t ConnectionTimeout() const { return connectionTimeout_; }
    void SetConnectionTimeout(int32_t seconds);
    ObjectStateEnum State() const;

    // An empty connection string opens the ConnectionString property; a given
    // one is stored there first, so it stays set when the open fails.
    void Open(const std::string& connectionString = {}, const std::string& userId = {},
              const std::string& password = {}, int32_t options = adOptionUnspecified);
    void Close();

    // Runs a statement. A statement that returns rows gives an open
    // recordset (forward-only, read-only); any other gives a closed one, or
    // none with adExecuteNoRecords. recordsAffected receives the number of
    // rows changed (-1 for a query).
    std::shared_ptr<Recordset> Execute(const std::string& commandText, int32_t* recordsAffected = nullptr,
                                       int32_t options = adOptionUnspecified);
    // The same with values bound to the "?" placeholders in order.
    std::shared_ptr<Recordset> Execute(const std::string& commandText, const std::vector<com::Variant>& parameters,
                                       int32_t* recordsAffected = nullptr, int32_t options = adOptionUnspecified);

    // One transaction at a time; BeginTrans gives its level (1).
    int32_t BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    // The engine's form of a statement (the dialect translation applied).
    std::string TranslateSql(const std::string& sql) const;

    // What a lookup by a text key (a person number, a UID) puts in its WHERE
    // clause, and the values it binds: "column = ?" and the key. On the file
    // database, a key holding characters beyond ASCII also finds the row an
    // older program wrote with it in Windows-1252, whose bytes the file keeps:
    // only where those bytes are not UTF-8 themselves, since then they are
    // another text's ("Ã©" in Windows-1252 is "é" in UTF-8). `order` puts
    // the exact rows first, each form's rows by `keyColumn` (the table's
    // key), so that every lookup by the key takes the same row first.
    struct KeyCondition {
        std::string sql;
        std::vector<com::Variant> parameters;
        std::string order;  // " ORDER BY ..."
    };
    KeyCondition TextKeyCondition(const std::string& column, const std::string& key,
                                  const std::string& keyColumn) const;

private:
    Connection() = default;
    friend class Recordset;
    detail::Engine& OpenEngine(const char* source) const;  // 3709 when closed

    std::string connectionString_;
    CursorLocationEnum cursorLocation_ = adUseServer;
    int32_t connectionTimeout_ = 15;
    std::unique_ptr<detail::Engine> engine_;
};

class Field {
public:
    const std::string& Name() const;
    DataTypeEnum Type() const;
    // The value in the current row: 3021 at BOF, EOF or on a deleted row.
    com::Variant Value() const;
    // Sets the value in the current row of an updatable recordset and starts
    // an edit (or continues AddNew); it is converted to the field's type.
    void SetValue(const com::Variant& value);
    Field& operator=(const com::Variant& value) {
        SetValue(value);
        return *this;
    }

private:
    friend struct detail::RecordsetData;
    friend class Fields;
    Field(detail::RecordsetData* rs, size_t index) : rs_(rs), index_(index) {}
    detail::RecordsetData* rs_;
    size_t index_;
};

class Fields {
public:
    int32_t Count() const;
    // By name: case-insensitive, the first column of that name, or
    // "Table.Column" where the engine reports the column's table. 3265 when
    // there is none.
    Field& Item(const std::string& name);
    // By position from 0; 3265 outside 0 to Count - 1.
    Field& Item(int32_t index);
    Field& operator[](const std::string& name) { return Item(name); }
    Field& operator[](int32_t index) { return Item(index); }

private:
    friend class Recordset;
    explicit Fields(detail::RecordsetData* rs) : rs_(rs) {}
    detail::RecordsetData* rs_;
};

class Recordset : public com::Object {
public:
    static std::shared_ptr<Recordset> Create();
    ~Recordset() override;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Properties taken by Open; 3705 while open.
    CursorLocationEnum CursorLocation() const;
    void SetCursorLocation(CursorLocationEnum value);
    CursorTypeEnum CursorType() const;
    void SetCursorType(CursorTypeEnum value);
    LockTypeEnum LockType() const;
    void SetLockType(LockTypeEnum value);

    // Opens a query on a connection. Unspecified cursor and lock types take
    // the properties. A client-side cursor is static whatever is asked.
    void Open(const std::string& source, const std::shared_ptr<Connection>& activeConnection,
              CursorTypeEnum cursorType = adOpenUnspecified, LockTypeEnum lockType = adLockUnspecified,
              int32_t options = adOptionUnspecified);
    // The same with values bound to the "?" placeholders in order.
    void Open(const std::string& source, const std::vector<com::Variant>& parameters,
              const std::shared_ptr<Connection>& activeConnection, CursorTypeEnum cursorType = adOpenUnspecified,
              LockTypeEnum lockType = adLockUnspecified, int32_t options = adOptionUnspecified);
    void Close();  // 3704 when closed; 3219 while an edit is pending
    ObjectStateEnum State() const;

    std::shared_ptr<Connection> ActiveConnection() const;
    // nullptr detaches the recordset: its rows stay readable, writes fail.
    void SetActiveConnection(const std::shared_ptr<Connection>& connection);

    // EOF and BOF (spelled so because EOF is a C macro).
    bool Eof() const;
    bool Bof() const;
    void MoveNext();      // 3021 at EOF
    void MovePrevious();  // 3021 at BOF; not on a server-side forward-only cursor
    void MoveFirst();     // 3021 when empty
    void MoveLast();      // 3021 when empty
    // -1 for a server-side forward-only cursor, else the number of rows.
    int32_t RecordCount() const;

    ado::Fields& GetFields();
    Field& Fields(const std::string& name) { return GetFields().Item(name); }
    Field& Fields(int32_t index) { return GetFields().Item(index); }

    // Changing rows of an updatable recordset over one table (lock type other
    // than read-only). Update writes the new or changed row; after a new row
    // its fields hold what the database stored, its identity included.
    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();
    EditModeEnum EditMode() const;

private:
    friend class Connection;
    Recordset();
    void Load(const std::string& source, const std::vector<com::Variant>& parameters,
              const std::shared_ptr<Connection>& connection, CursorTypeEnum cursorType, LockTypeEnum lockType);
    static detail::Engine& WriteEngine(detail::RecordsetData& d);
    std::unique_ptr<detail::RecordsetData> d_;
    ado::Fields fields_;
};

}  // namespace ado
