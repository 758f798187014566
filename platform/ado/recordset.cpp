/*
 * Runs a query, keeps every returned row in memory, and turns later edits into INSERT, UPDATE and
 * DELETE statements on the source's table. Field, Fields and Recordset work on one shared
 * RecordsetData, which holds the rows, the position and the edit state. Load fills it, the moves
 * change the position, and a field assignment or AddNew starts an edit that lives only in memory
 * until Update writes it or CancelUpdate drops it. A move with an edit pending calls Update first,
 * while Close refuses until the edit is settled. Deleted rows stay in the list with a flag, so
 * every walk over the rows has to skip them.
 */
#include <climits>
#include <cmath>

#include "platform/ado/ado.h"
#include "platform/ado/dialect.h"
#include "platform/ado/engine.h"

namespace ado {

using detail::Fail;
using detail::RecordsetData;
using detail::SameText;

namespace {

constexpr const char* kSource = "ADODB.Recordset";
constexpr const char* kNoCurrent =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record.";
constexpr const char* kReadOnly =
    "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
    "locktype.";
constexpr const char* kRowGone = "Row cannot be located for updating. Some values may have been changed since it "
                                 "was last read.";

bool IsDate(DataTypeEnum t) { return t == adDate || t == adDBTimeStamp; }

// A value assigned to a field takes the field's type, as ADO converts it.
com::Variant Coerce(const com::Variant& v, DataTypeEnum type) {
    // An Empty value is stored as Null too, so no typed conversion below ever sees either of them.
    if (v.IsNull() || v.IsEmpty()) return com::Variant::Null();
    switch (type) {
    case adBoolean: return com::Variant(v.ToBool());
    case adSmallInt: return com::Variant(v.ToInteger());
    case adInteger: return com::Variant(v.ToLong());
    // Magnitudes up to 2147483647 become a Long. Larger ones stay a Double rounded to a whole
    // number, so 3000000000.4 is kept as 3000000000.
    case adBigInt: {
        const double d = v.ToDouble();
        if (std::fabs(d) <= INT32_MAX) return com::Variant(v.ToLong());
        return com::Variant(std::nearbyint(d));
    }
    case adDouble: return com::Variant(v.ToDouble());
    case adDate:
    case adDBTimeStamp: return com::Variant::Date(v.ToDate());
    case adVarWChar: return com::Variant(v.ToString());
    // Types without a case, binary columns among them, keep the value exactly as it was assigned.
    default: return v;
    }
}

// A value the engine gave back for a field, in the field's type where it
// comes as text or a number of another kind (generated columns).
com::Variant Normalize(const com::Variant& v, DataTypeEnum type) {
    if (v.IsNull()) return v;
    // Text that does not parse as a date falls through and is returned unchanged rather than
    // failing the read.
    if (IsDate(type) && v.IsString()) {
        double days = 0;
        if (detail::DateFromText(*v.AsString(), &days)) return com::Variant::Date(days);
    }
    // A stored 1 or -1 becomes True and 0 becomes False; a value that is already Boolean is left
    // alone.
    if (type == adBoolean && v.IsNumber() && v.VarType() != com::vbBoolean) return com::Variant(v.ToDouble() != 0);
    return v;
}

}  // namespace

namespace detail {

// Counts on every call, because deleted rows remain in the list and rows.size() would include
// them. A row still being added counts as live.
size_t RecordsetData::Live() const {
    size_t n = 0;
    for (const auto& r : rows) n += r.deleted ? 0 : 1;
    return n;
}

void RecordsetData::RequireOpen(const char* source) const {
    if (!open) Fail(adErrObjectClosed, source, "Operation is not allowed when the object is closed.");
}

// The gate to the current row. The position is tested before it is used as an index, since it can
// be -1 before the first row or rows.size() after the last. The reference points into the row
// list, so it must not be kept across AddNew, which may reallocate that list.
RecordsetData::Row& RecordsetData::Current(const char* source) {
    RequireOpen(source);
    if (Bof() || Eof() || rows[static_cast<size_t>(pos)].deleted) Fail(adErrNoCurrentRecord, source, kNoCurrent);
    return rows[static_cast<size_t>(pos)];
}

}  // namespace detail

// Field

const std::string& Field::Name() const { return rs_->names.at(index_); }

DataTypeEnum Field::Type() const { return rs_->columns.at(index_).type; }

com::Variant Field::Value() const { return rs_->Current("ADODB.Field").values.at(index_); }

void Field::SetValue(const com::Variant& value) {
    RecordsetData& d = *rs_;
    d.RequireOpen("ADODB.Field");
    if (d.lock == adLockReadOnly) Fail(adErrFeatureNotAvailable, "ADODB.Field", kReadOnly);
    RecordsetData::Row& row = d.Current("ADODB.Field");
    // Converted before any edit state changes, so a conversion that throws leaves the row and the
    // edit mode as they were.
    const com::Variant converted = Coerce(value, d.columns.at(index_).type);
    // Only the first assignment takes the snapshot. If a field goes from 1 to 2 and then to 3,
    // original still holds 1, which CancelUpdate restores and Update uses to find the row. During
    // AddNew the mode is already set, so no snapshot is taken.
    if (d.edit == adEditNone) {
        d.original = row.values;
        d.changed.assign(d.columns.size(), false);
        d.edit = adEditInProgress;
    }
    row.values[index_] = converted;
    // Flagged even when the new value equals the old one, so the column is still written.
    d.changed[index_] = true;
}

// Fields

int32_t Fields::Count() const { return rs_->open ? static_cast<int32_t>(rs_->fields.size()) : 0; }

Field& Fields::Item(const std::string& name) {
    RecordsetData& d = *rs_;
    d.RequireOpen("ADODB.Fields");
    // The first match in column order wins. With ID in both Orders and Customers, "ID" gives
    // whichever comes first, and "Customers.ID" matches the qualified name built by Load.
    for (size_t i = 0; i < d.columns.size(); ++i) {
        if (SameText(d.names[i], name) || SameText(d.columns[i].name, name)) return d.fields[i];
    }
    // Needed for a qualified request on a column whose name is unique, since Load leaves that name
    // bare: "Orders.Total" is split and compared with the column's own table. The split is at the
    // last dot, so the table part may itself contain dots.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string table = name.substr(0, dot);
        const std::string column = name.substr(dot + 1);
        for (size_t i = 0; i < d.columns.size(); ++i) {
            if (SameText(d.columns[i].name, column) && SameText(d.columns[i].table, table)) return d.fields[i];
        }
    }
    Fail(adErrItemNotFound, "ADODB.Fields",
         "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

Field& Fields::Item(int32_t index) {
    RecordsetData& d = *rs_;
    d.RequireOpen("ADODB.Fields");
    // The index counts from zero. The negative test has to come before the cast, which would turn
    // -1 into a huge unsigned number.
    if (index < 0 || static_cast<size_t>(index) >= d.fields.size())
        Fail(adErrItemNotFound, "ADODB.Fields",
             "Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return d.fields[static_cast<size_t>(index)];
}

// Recordset

Recordset::Recordset() : d_(std::make_unique<RecordsetData>()), fields_(d_.get()) {}

Recordset::~Recordset() = default;

std::shared_ptr<Recordset> Recordset::Create() { return std::shared_ptr<Recordset>(new Recordset()); }

CursorLocationEnum Recordset::CursorLocation() const { return d_->location; }

void Recordset::SetCursorLocation(CursorLocationEnum value) {
    if (d_->open) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    d_->location = value;
    // Makes Load keep this choice; without the flag each Load takes the location from its
    // connection.
    d_->locationSet = true;
}

CursorTypeEnum Recordset::CursorType() const { return d_->cursor; }

// The stored type serves as the default when Open is called with adOpenUnspecified.
void Recordset::SetCursorType(CursorTypeEnum value) {
    if (d_->open) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    d_->cursor = value;
}

LockTypeEnum Recordset::LockType() const { return d_->lock; }

void Recordset::SetLockType(LockTypeEnum value) {
    if (d_->open) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    d_->lock = value;
}

void Recordset::Open(const std::string& source, const std::shared_ptr<Connection>& activeConnection,
                     CursorTypeEnum cursorType, LockTypeEnum lockType, int32_t options) {
    Open(source, std::vector<com::Variant>{}, activeConnection, cursorType, lockType, options);
}

void Recordset::Open(const std::string& source, const std::vector<com::Variant>& parameters,
                     const std::shared_ptr<Connection>& activeConnection, CursorTypeEnum cursorType,
                     LockTypeEnum lockType, int32_t /*options*/) {
    if (d_->open) Fail(adErrObjectOpen, kSource, "Operation is not allowed when the object is open.");
    // A connection passed in wins; otherwise the one from SetActiveConnection or from the previous
    // Load is used.
    const std::shared_ptr<Connection> connection = activeConnection ? activeConnection : d_->connection;
    if (!connection)
        Fail(adErrInvalidConnection, kSource,
             "The connection cannot be used to perform this operation. It is either closed or invalid in this "
             "context.");
    Load(source, parameters, connection, cursorType == adOpenUnspecified ? d_->cursor : cursorType,
         lockType == adLockUnspecified ? d_->lock : lockType);
}

void Recordset::Load(const std::string& source, const std::vector<com::Variant>& parameters,
                     const std::shared_ptr<Connection>& connection, CursorTypeEnum cursorType,
                     LockTypeEnum lockType) {
    detail::Engine& engine = connection->OpenEngine(kSource);
    // The statement runs before any member changes, so an error here leaves the recordset as it
    // was.
    detail::Result result = engine.Run(connection->TranslateSql(source), parameters);

    RecordsetData& d = *d_;
    d.connection = connection;
    d.source = source;
    d.affected = result.affected;
    if (!d.locationSet) d.location = connection->CursorLocation();
    // A client-side cursor is a static copy of the rows, whatever was asked.
    d.cursor = d.location == adUseClient ? adOpenStatic : cursorType;
    d.lock = lockType;
    if (!result.hasRows) return;  // a statement without rows leaves the recordset closed

    d.columns = std::move(result.columns);
    d.names.clear();
    // A name that occurs more than once is qualified with its table: two ID columns become
    // "Orders.ID" and "Customers.ID". An expression has no table and keeps its bare name even when
    // that repeats.
    for (const auto& c : d.columns) {
        size_t same = 0;
        for (const auto& other : d.columns) same += SameText(other.name, c.name) ? 1 : 0;
        d.names.push_back(same > 1 && !c.table.empty() ? c.table + "." + c.name : c.name);
    }
    d.fields.clear();
    // Field i must stay paired with column i, because Field and Fields use the same index for
    // names, columns and row values.
    for (size_t i = 0; i < d.columns.size(); ++i) d.fields.push_back(d.MakeField(i));
    d.rows.clear();
    d.rows.reserve(result.rows.size());
    for (auto& values : result.rows) d.rows.push_back({std::move(values), false});
    // With no rows this equals rows.size(), so no row is current.
    d.pos = 0;
    d.edit = adEditNone;
    // The new source may name another table, so the primary key is looked up again at the first
    // write that needs it.
    d.keysRead = false;
    d.open = true;
}

void Recordset::Close() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    // A pending edit is neither saved nor dropped silently; the caller must call Update or
    // CancelUpdate first.
    if (d.edit != adEditNone) Fail(adErrIllegalOperation, kSource, "Operation is not allowed in this context.");
    // The connection, cursor type, lock type and location survive, so the recordset can be opened
    // again without giving them anew.
    d.open = false;
    d.rows.clear();
    d.columns.clear();
    d.names.clear();
    d.fields.clear();
    d.keys.clear();
    d.keysRead = false;
    d.pos = 0;
}

ObjectStateEnum Recordset::State() const { return d_->open ? adStateOpen : adStateClosed; }

std::shared_ptr<Connection> Recordset::ActiveConnection() const { return d_->connection; }

void Recordset::SetActiveConnection(const std::shared_ptr<Connection>& connection) { d_->connection = connection; }

bool Recordset::Eof() const {
    d_->RequireOpen(kSource);
    return d_->Eof();
}

bool Recordset::Bof() const {
    d_->RequireOpen(kSource);
    return d_->Bof();
}

void Recordset::MoveNext() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    // From a row just deleted, even the last one, the move goes on to EOF.
    const bool onDeleted = d.pos >= 0 && d.pos < static_cast<int64_t>(d.rows.size()) &&
                           d.rows[static_cast<size_t>(d.pos)].deleted;
    // This test has to precede Update, so a move that is refused writes nothing.
    if (d.Eof() && !onDeleted) Fail(adErrNoCurrentRecord, kSource, kNoCurrent);
    // If the write throws, the position has not changed and the edit is still pending.
    if (d.edit != adEditNone) Update();  // moving off an edited row writes it, as ADO does
    const auto n = static_cast<int64_t>(d.rows.size());
    // With rows 0, 1 and 2 and row 1 deleted, a move from 0 lands on 2, and the next one stops at
    // 3, which is EOF.
    do {
        ++d.pos;
    } while (d.pos < n && d.rows[static_cast<size_t>(d.pos)].deleted);
}

void Recordset::MovePrevious() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    // The rows are all in memory, yet a forward-only server cursor still refuses to go back. A
    // client cursor is exempt.
    if (d.location != adUseClient && d.cursor == adOpenForwardOnly)
        Fail(errNoBackwardFetch, kSource, "Rowset does not support fetching backward.");
    if (d.Bof()) Fail(adErrNoCurrentRecord, kSource, kNoCurrent);
    if (d.edit != adEditNone) Update();
    // From EOF this lands on the last live row; when no live row lies before the position it stops
    // at -1, which is BOF.
    do {
        --d.pos;
    } while (d.pos >= 0 && d.rows[static_cast<size_t>(d.pos)].deleted);
}

void Recordset::MoveFirst() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    // Besides reporting an empty set, this guarantees a live row, which is what ends the unbounded
    // loop below.
    if (d.Live() == 0) Fail(adErrNoCurrentRecord, kSource, kNoCurrent);
    if (d.edit != adEditNone) Update();
    d.pos = 0;
    while (d.rows[static_cast<size_t>(d.pos)].deleted) ++d.pos;
}

void Recordset::MoveLast() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    if (d.Live() == 0) Fail(adErrNoCurrentRecord, kSource, kNoCurrent);
    if (d.edit != adEditNone) Update();
    // Starts on the last slot, deleted or not, and walks back; the Live() test above keeps the
    // walk from passing slot 0.
    d.pos = static_cast<int64_t>(d.rows.size()) - 1;
    while (d.rows[static_cast<size_t>(d.pos)].deleted) --d.pos;
}

int32_t Recordset::RecordCount() const {
    const RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    // Here -1 means the count is not available for this kind of cursor, not that there are no
    // rows.
    if (d.location != adUseClient && d.cursor == adOpenForwardOnly) return -1;
    return static_cast<int32_t>(std::min<size_t>(d.Live(), INT32_MAX));
}

ado::Fields& Recordset::GetFields() { return fields_; }

EditModeEnum Recordset::EditMode() const { return d_->edit; }

namespace {

// The engine pointer is borrowed and serves a single write, so a Target must not be stored.
struct Target {
    detail::Engine* engine;
    std::string table;
};

Target WriteTarget(RecordsetData& d, detail::Engine& engine) {
    const std::string table = SingleTableOf(d.source);
    // A source that yields no single table, such as a join, can be read but not written back.
    if (table.empty()) Fail(errUnspecified, kSource, "Insufficient base table information for updating or refreshing.");
    return {&engine, table};
}

// "WHERE" and the conditions that find the row as it was read: by the
// table's primary key, or by every column when it has none that was read.
std::string RowCriteria(RecordsetData& d, detail::Engine& engine, const std::string& table,
                        const std::vector<com::Variant>& values, std::vector<com::Variant>* params) {
    // Looked up once per Load. The flag is separate from the list because an empty list is a valid
    // answer for a table without a key.
    if (!d.keysRead) {
        d.keys = engine.PrimaryKey(table);
        d.keysRead = true;
    }
    std::vector<size_t> columns;
    for (const auto& key : d.keys) {
        for (size_t i = 0; i < d.columns.size(); ++i) {
            if (SameText(d.columns[i].name, key)) {
                columns.push_back(i);
                break;
            }
        }
    }
    // Part of a key does not identify a row: with key (OrderID, Line) and only OrderID selected,
    // the condition would match every line of the order. All columns read are compared instead.
    if (d.keys.empty() || columns.size() != d.keys.size()) {
        columns.clear();
        for (size_t i = 0; i < d.columns.size(); ++i) columns.push_back(i);
    }
    std::string sql = " WHERE ";
    for (size_t k = 0; k < columns.size(); ++k) {
        const size_t i = columns[k];
        if (k) sql += " AND ";
        // In SQL "= NULL" is never true, so a Null needs its own form and takes no parameter.
        if (values[i].IsNull()) {
            sql += QuoteName(d.columns[i].name) + " IS NULL";
        } else {
            sql += QuoteName(d.columns[i].name) + " = ?";
            // Appended after whatever the caller has already put there, which must match the order
            // of the question marks in the whole statement.
            params->push_back(values[i]);
        }
    }
    return sql;
}

}  // namespace

// Asks the connection at each write, as SetActiveConnection may have replaced or cleared it since
// the rows were read.
detail::Engine& Recordset::WriteEngine(detail::RecordsetData& d) {
    if (!d.connection)
        Fail(adErrInvalidConnection, kSource,
             "The connection cannot be used to perform this operation. It is either closed or invalid in this "
             "context.");
    return d.connection->OpenEngine(kSource);
}

void Recordset::AddNew() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    if (d.lock == adLockReadOnly) Fail(adErrFeatureNotAvailable, kSource, kReadOnly);
    // Only one edit can be pending, so an earlier one is written first. If that fails, no row is
    // added.
    if (d.edit != adEditNone) Update();
    d.rows.push_back({std::vector<com::Variant>(d.columns.size(), com::Variant::Null()), false});
    // Remembered so that CancelUpdate can return to the row that was current before.
    d.beforeAdd = d.pos;
    d.pos = static_cast<int64_t>(d.rows.size()) - 1;
    // Nothing is flagged yet, so columns the caller never assigns stay out of the INSERT and get
    // the database's defaults instead of Null.
    d.changed.assign(d.columns.size(), false);
    d.original.clear();
    d.edit = adEditAdd;
}

void Recordset::Update() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    if (d.lock == adLockReadOnly) Fail(adErrFeatureNotAvailable, kSource, kReadOnly);
    if (d.edit == adEditNone) return;
    const Target target = WriteTarget(d, WriteEngine(d));
    RecordsetData::Row& row = d.rows[static_cast<size_t>(d.pos)];
    std::vector<com::Variant> params;

    // With only Name and Qty assigned, the statement lists those two columns with VALUES (?, ?).
    // With nothing assigned it becomes DEFAULT VALUES. If it throws, the mode stays adEditAdd, so
    // the values can be corrected and Update called again.
    if (d.edit == adEditAdd) {
        std::string names, marks;
        for (size_t i = 0; i < d.columns.size(); ++i) {
            if (!d.changed[i]) continue;
            if (!names.empty()) names += ", ", marks += ", ";
            names += QuoteName(d.columns[i].name);
            marks += "?";
            params.push_back(row.values[i]);
        }
        std::string sql = "INSERT INTO " + target.table;
        sql += names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")";
        // Each engine's form of reading the stored row back from the insert.
        const detail::Result stored = target.engine->Run(d.connection->TranslateSql(sql + " RETURNING *"), params);
        // The row as stored: the identity and the defaults the database gave it.
        if (!stored.rows.empty()) {
            // Matched by name, since the table's column order can differ from the query's. A
            // column the table does not return keeps its value in memory.
            for (size_t i = 0; i < d.columns.size(); ++i) {
                for (size_t j = 0; j < stored.columns.size(); ++j) {
                    if (SameText(stored.columns[j].name, d.columns[i].name)) {
                        row.values[i] = Normalize(stored.rows[0][j], d.columns[i].type);
                        break;
                    }
                }
            }
        }
        d.edit = adEditNone;
        return;
    }

    std::string sets;
    for (size_t i = 0; i < d.columns.size(); ++i) {
        if (!d.changed[i]) continue;
        if (!sets.empty()) sets += ", ";
        sets += QuoteName(d.columns[i].name) + " = ?";
        params.push_back(row.values[i]);
    }
    if (sets.empty()) {
        d.edit = adEditNone;
        return;
    }
    // Uses the values as read, not as edited: if a key was changed from 5 to 6, the stored row is
    // still found under 5. It must follow the SET loop so that its parameters come last.
    const std::string where = RowCriteria(d, *target.engine, target.table, d.original, &params);
    const detail::Result r = target.engine->Run("UPDATE " + target.table + " SET " + sets + where, params);
    // No row matched, so it was deleted or its compared values changed. The edit stays pending,
    // and CancelUpdate can drop it.
    if (r.affected == 0) Fail(errRowChanged, kSource, kRowGone);
    d.edit = adEditNone;
}

void Recordset::CancelUpdate() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    if (d.edit == adEditAdd) {
        // The new row is still the last one, because a further AddNew or a move would have written
        // it first.
        d.rows.pop_back();
        d.pos = d.beforeAdd;
    } else if (d.edit == adEditInProgress) {
        d.rows[static_cast<size_t>(d.pos)].values = d.original;
    }
    d.edit = adEditNone;
}

void Recordset::Delete() {
    RecordsetData& d = *d_;
    d.RequireOpen(kSource);
    if (d.lock == adLockReadOnly) Fail(adErrFeatureNotAvailable, kSource, kReadOnly);
    if (d.edit == adEditAdd) {
        CancelUpdate();  // the new row was never written
        return;
    }
    // Puts the values as read back into the row, so the criteria below look for what the database
    // holds and not for unsaved changes.
    if (d.edit == adEditInProgress) CancelUpdate();
    RecordsetData::Row& row = d.Current(kSource);
    const Target target = WriteTarget(d, WriteEngine(d));
    std::vector<com::Variant> params;
    const std::string where = RowCriteria(d, *target.engine, target.table, row.values, &params);
    const detail::Result r = target.engine->Run("DELETE FROM " + target.table + where, params);
    // Thrown before the flag is set, so a failed delete leaves the row live in memory.
    if (r.affected == 0) Fail(errRowChanged, kSource, kRowGone);
    row.deleted = true;  // stays current, as deleted, until the next move
}

}  // namespace ado
