// Cost per statement of the database layer: rows inserted in one transaction
// with a bound statement, and keyed SELECTs read through a recordset, on the
// file database (SQLite) and on PostgreSQL through ODBC when BX_PG_ODBC names
// a server (scripts/services starts one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ado/ado.h"

namespace {

constexpr int kRows = 100000;
constexpr int kSelects = 10000;

struct Target {
    std::string connectionString;
    std::string ddl;
};

std::string TempDatabase() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("ado_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return (dir / "bench.mdb").string();
    }();
    std::filesystem::remove(path);
    std::ofstream(path).close();
    return path;
}

// A new database with the bench table; nullptr when the engine is not there.
std::shared_ptr<ado::Connection> Prepare(bool server, benchmark::State& state) {
    auto conn = ado::Connection::Create();
    try {
        if (server) {
            const char* pg = std::getenv("BX_PG_ODBC");
            if (!pg || !*pg) {
                state.SkipWithError("BX_PG_ODBC is not set");
                return nullptr;
            }
            conn->Open(pg);
            conn->Execute("DROP TABLE IF EXISTS bench_t");
            conn->Execute("CREATE TABLE bench_t (ID INTEGER PRIMARY KEY, Num INTEGER, Label VARCHAR(50))");
        } else {
            // A host path passes through the path mapping unchanged.
            conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + TempDatabase());
            conn->Execute("CREATE TABLE bench_t (ID INTEGER PRIMARY KEY, Num INTEGER, Label VARCHAR(50))");
        }
    } catch (const com::Error& e) {
        state.SkipWithError(e.Description.c_str());
        return nullptr;
    }
    return conn;
}

void Insert(std::shared_ptr<ado::Connection>& conn, int rows) {
    conn->BeginTrans();
    for (int i = 0; i < rows; ++i) {
        conn->Execute("INSERT INTO bench_t (ID, Num, Label) VALUES (?, ?, ?)",
                      {com::Variant(int32_t{i}), com::Variant(int32_t{i * 7}), com::Variant("row")}, nullptr,
                      int32_t{ado::adCmdText} | ado::adExecuteNoRecords);
    }
    conn->CommitTrans();
}

void BM_InsertInOneTransaction(benchmark::State& state) {
    const bool server = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto conn = Prepare(server, state);
        if (!conn) return;
        state.ResumeTiming();
        Insert(conn, kRows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    // Seconds per statement (shown with a unit prefix, e.g. 5u = 5 microseconds).
    state.counters["per_statement"] = benchmark::Counter(
        kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KeyedSelect(benchmark::State& state) {
    const bool server = state.range(0) != 0;
    auto conn = Prepare(server, state);
    if (!conn) return;
    Insert(conn, kRows);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSelects; ++i) {
            auto rs = ado::Recordset::Create();
            rs->Open("SELECT * FROM bench_t WHERE ID = ?", {com::Variant(int32_t{(i * 7919) % kRows})}, conn,
                     ado::adOpenForwardOnly, ado::adLockReadOnly);
            sum += rs->Fields("Num").Value().ToLong();
            rs->Close();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSelects);
    state.counters["per_statement"] = benchmark::Counter(
        kSelects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_InsertInOneTransaction)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_KeyedSelect)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
