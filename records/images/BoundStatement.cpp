/*
 * Builds the SQL text and the parameter list in one pass over the same values, so the nth "?"
 * always meets the nth parameter. Only values are bound; table and column names go into the text
 * as given.
 */
#include "records/images/BoundStatement.h"

namespace BXClass {

BoundStatement InsertStatement(const std::string& table, const std::vector<ColumnValue>& values) {
    BoundStatement s;
    std::string columns, marks;
    for (const auto& v : values) {
        if (!columns.empty()) {
            columns += ", ";
            marks += ", ";
        }
        columns += v.column;
        marks += "?";
        s.parameters.push_back(v.value);
    }
    s.sql = "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ");";
    return s;
}

BoundStatement UpdateStatement(const std::string& table, const std::vector<ColumnValue>& values,
                               const char* keyColumn, const com::Variant& key) {
    BoundStatement s;
    std::string sets;
    for (const auto& v : values) {
        if (!sets.empty()) sets += ", ";
        sets += std::string(v.column) + "=?";
        s.parameters.push_back(v.value);
    }
    // Pushed last because its "?" stands in the WHERE clause, behind those of the SET list.
    s.parameters.push_back(key);
    s.sql = "UPDATE " + table + " SET " + sets + " WHERE " + keyColumn + "=?;";
    return s;
}

}  // namespace BXClass
