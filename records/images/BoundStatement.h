// Statements of the image and anatomy records with their values bound: the
// columns and their values side by side, in the statement's order, turned
// into "?" placeholders and the matching parameter list.
#pragma once

#include <string>
#include <vector>

#include "platform/ado/ado.h"
#include "records/modGeneral.h"

namespace BXClass {

using modGeneral::InsertReturningKey;
using modGeneral::Require;

struct ColumnValue {
    const char* column;
    com::Variant value;
};

struct BoundStatement {
    std::string sql;
    std::vector<com::Variant> parameters;
};

// "INSERT INTO <table> (<columns>) VALUES (?, ...);"
BoundStatement InsertStatement(const std::string& table, const std::vector<ColumnValue>& values);
// "UPDATE <table> SET <column>=?, ... WHERE <keyColumn>=?;"
BoundStatement UpdateStatement(const std::string& table, const std::vector<ColumnValue>& values,
                               const char* keyColumn, const com::Variant& key);

}  // namespace BXClass
