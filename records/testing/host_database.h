// The host's database as the record tests build it: one description of the
// tables the record classes read and write, turned into each engine's DDL
// (the file database and PostgreSQL through ODBC), with the indexes a real
// installation needs and the rows the host ships (the active image root and
// the hanging protocol's layout templates with their slots).
//
// Rules of the description, which the record classes' statements rely on:
// - names are unquoted, so PostgreSQL folds them and the statements may spell
//   a name in any letter case;
// - identity keys are never reused (rows of other tables point at them and
//   are not deleted with their owner);
// - flags are small integers (the system writes -1 and 0, sums them and tests
//   them with <> 0), positions, sizes and proportions doubles;
// - the text identities the host compares without regard to case (person
//   numbers, GUIDs, UIDs) compare so on both engines.
#pragma once

#include <string>
#include <vector>

#include "platform/ado/ado.h"
#include "platform/ado/tests/support/engines.h"

namespace hostdb {

enum class Type {
    Key,     // identity given by the database, never reused
    Int,     // 32-bit whole number
    Flag,    // small integer: -1/0 or 1/0
    Double,  // position, size, proportion, a number with a fraction
    Text,    // text of up to 255 characters
    Memo,    // text without a practical limit
    NoCase,  // text identity compared without regard to letter case
    Date,    // date and time
};

struct Column {
    std::string name;
    Type type;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
};

struct Index {
    std::string name;
    std::string table;
    std::string columns;  // comma-separated
};

enum class Engine { Sqlite, Postgres };

const std::vector<Table>& Tables();
const std::vector<Index>& Indexes();
// The DDL, indexes and seed rows in the engine's dialect, in order.
std::vector<std::string> Statements(Engine engine);
// Runs Statements(engine) on an empty database.
void Create(ado::Connection& conn, Engine engine);

// The DICOM IDs of the shipped layout templates and their slot counts.
struct ShippedTemplate {
    int dicomId;
    const char* name;
    int slots;
};
const std::vector<ShippedTemplate>& ShippedTemplates();
// The folder of the shipped active root (Root_T, Status 1).
inline constexpr const char* kActiveRootDirectory = "C:\\Brixola\\Images";

// A fresh host database per test on each engine; instantiate with
//   INSTANTIATE_TEST_SUITE_P(All, <fixture>, ::testing::Values("sqlite", "postgres"), adotest::EngineName);
class HostDatabaseTest : public adotest::EngineTest {
protected:
    void CreateTables(ado::Connection& conn) override;
    Engine engine() const { return IsSqlite() ? Engine::Sqlite : Engine::Postgres; }
};

}  // namespace hostdb
