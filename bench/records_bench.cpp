// The record classes at a real practice's scale: 100,000 patients, 20
// doctors, 300,000 studies and series, 1,000,000 images, 200,000 image cards
// with 1,000,000 placed images, in a database shaped like the host's with its
// indexes, on the file database (SQLite) and, when BX_PG_ODBC names a server
// (scripts/services starts one), on PostgreSQL. Everything is measured
// through the classes: a patient by person number, the images of a patient,
// an image saved with SaveEx, a card saved and reloaded, a patient's card
// list; and what every workstation pays again and again on that database: a
// connection opened and released, and a DICOM UID from BXreg's Registry,
// which opens the host's database through BXConn for each UID.
//
// The rows are generated inside the engine in one statement per table and
// kept between runs: the file database in BX_RECORDS_BENCH_DIR (default
// records_bench_data beside this program), PostgreSQL in a schema of its own.
// BX_RECORDS_BENCH_SCALE (default 1) scales every count, for a quick run.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "platform/com/classes.h"
#include "platform/testing/sandbox.h"
#include "platform/win32/registry.h"
#include "records/images/cImages.h"
#include "records/people/cPatient.h"
#include "records/studies/cImagecard.h"
#include "records/studies/cUniCard.h"
#include "records/testing/host_database.h"
#include "reg/settings/Registry.h"

namespace {

using com::Variant;

constexpr int32_t kDoctors = 20;
constexpr int32_t kFullPatients = 100000;
// Per patient: studies (each with one series), images, cards; per card: placed images.
constexpr int32_t kStudies = 3, kImages = 10, kCards = 2, kPlaced = 5;

int32_t Patients() {
    static const int32_t n = [] {
        const char* s = std::getenv("BX_RECORDS_BENCH_SCALE");
        const double scale = s && *s ? std::atof(s) : 1.0;
        const auto p = static_cast<int32_t>(kFullPatients * scale);
        return p < 10 ? 10 : p;
    }();
    return n;
}

std::string DataDir() {
    const char* d = std::getenv("BX_RECORDS_BENCH_DIR");
    if (d && *d) return d;
    return (std::filesystem::path(bx::testing::ProgramDir()) / "records_bench_data").string();
}

std::string Text(int64_t n) { return std::to_string(n); }

class Generator {
public:
    Generator(ado::Connection& conn, hostdb::Engine engine) : conn_(conn), pg_(engine == hostdb::Engine::Postgres) {}

    void Run() {
        const auto start = std::chrono::steady_clock::now();
        const int64_t p = Patients();
        conn_.BeginTrans();
        std::vector<std::string> indexes;
        for (const auto& sql : hostdb::Statements(pg_ ? hostdb::Engine::Postgres : hostdb::Engine::Sqlite)) {
            if (sql.rfind("CREATE INDEX", 0) == 0) {
                indexes.push_back(sql);  // after the rows: one build instead of a million updates
            } else {
                conn_.Execute(sql);
            }
        }
        conn_.Execute("CREATE TABLE bench_numbers (i INTEGER PRIMARY KEY)");
        const int64_t most = p * kImages;
        if (pg_) {
            Exec("INSERT INTO bench_numbers (i) SELECT generate_series(1, " + Text(most) + ")");
        } else {
            Exec("INSERT INTO bench_numbers (i) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                 "WHERE i < " + Text(most) + ") SELECT i FROM n");
        }
        // The GUID's braces by their codes: on the server a statement holds none.
        const std::string brace = pg_ ? "chr" : "char";
        Exec("INSERT INTO Doctor_T (drID, DrName_NVC, DrFirstName_NVC, DrLastName_NVC, DrType_INT, drGUID, DrLogin) "
             "SELECT i, 'Doctor ' || " + Str("i") + ", 'First', 'Last', 1, " + brace +
             "(123) || 'D0C70000-0000-0000-0000-' || " + Str("i") + " || " + brace + "(125), 'doc' || " + Str("i") +
             " FROM bench_numbers WHERE i <= " + Text(kDoctors));
        Exec("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC, LastName_NVC, Birthdate_CH, Sex_CH, "
             "RespDoctor, OtherIDs) SELECT i, 'P' || " + Str("i") + ", 'First', 'Last ' || " + Str("i") +
             ", '19700101', 'F', 1 + i % " + Text(kDoctors) + ", '' FROM bench_numbers WHERE i <= " + Text(p));
        Exec("INSERT INTO Study_T (Study_ID, StudyInstanceUID, studyID, Studydesc, StudyDateTime, accessionNumber, "
             "referDrName, PhysOfRecord, PatientID) SELECT i, '1.2.826.0.1.3680043.10.1066.1.' || " + Str("i") +
             ", 'S' || " + Str("i") + ", 'Study', " + Date("i") + ", '', '', '', (i - 1) / " + Text(kStudies) +
             " + 1 FROM bench_numbers WHERE i <= " + Text(p * kStudies));
        Exec("INSERT INTO Series_T (Series_ID, SeriesInstanceUID, Modality, template_ID, Study_ID, NumberOfImages, "
             "orgServerID, SeriesDescription, SeriesDateTime, Derived_BT, location, seriesNumber) SELECT i, "
             "'1.2.826.0.1.3680043.10.1066.2.' || " + Str("i") + ", 'IO', 10, i, 3, 0, 'Series', " + Date("i") +
             ", 0, 1, '1' FROM bench_numbers WHERE i <= " + Text(p * kStudies));
        // Ten images a patient, spread over the patient's three series.
        const std::string patient = "((i - 1) / " + Text(kImages) + " + 1)";
        const std::string series =
            "((" + patient + " - 1) * " + Text(kStudies) + " + 1 + ((i - 1) % " + Text(kImages) + ") % " +
            Text(kStudies) + ")";
        Exec("INSERT INTO ImageBild_T (ImageBildID, PatientID, DateCaptured_SD, RootId, GraphicURL_NVC, Approved, "
             "MirrRotStatus, ImageType, DPIX_INT, DPIY_INT, Study_ID, Series_ID, SOPInstanceUID_NVC, "
             "ImageNumberInSeries, DicomStatus_INT, FrameNumber_INT, Laterality, AnaRegion, AnaRegionMod, "
             "PriStructure, HardwareSourceId_INT, Invert_BT, Contrast_INT, Brightness_INT, Gamma_INT) SELECT i, " +
             patient + ", " + Date("i / 10") + ", 1, 'img' || " + Str("i") + " || '.tif', -1, 0, 1, 600, 600, " +
             series + ", " + series + ", '1.2.826.0.1.3680043.10.1066.3.' || " + Str("i") + ", 1, 2, 0, 'R', "
             "'T-D1213', 'T-5100B', '16,17,46,47,', 100, 0, 0, 0, 0 FROM bench_numbers WHERE i <= " +
             Text(p * kImages));
        Exec("INSERT INTO ImageCard_T (ImageCardID, PatientID, ICName, ICDateCreated, ICLastUpdate, ICDescription, "
             "ICFullViewWidth, ICFullViewHeight, ICMaximized) SELECT i, (i - 1) / " + Text(kCards) +
             " + 1, 'Card', " + Date("i") + ", " + Date("i") + ", '', 1000, 700, 0 FROM bench_numbers WHERE i <= " +
             Text(p * kCards));
        // Five placed images a card, from the five images of its half of the patient's ten.
        const std::string card = "((i - 1) / " + Text(kPlaced) + " + 1)";
        const std::string image = "(((" + card + " - 1) / " + Text(kCards) + ") * " + Text(kImages) + " + 1 + ((" +
                                  card + " - 1) % " + Text(kCards) + ") * " + Text(kPlaced) + " + (i - 1) % " +
                                  Text(kPlaced) + ")";
        Exec("INSERT INTO ImageAttribute_T (ImageAttributeID, ImageCardID, ImageBildId, IAFullViewWidth, "
             "IAFullViewHeight, IAFullViewPosX, IAFullViewPosY, IASequence, IAComments, IAMirrRotStatus) SELECT i, " +
             card + ", " + image + ", 0.19, 0.19, ((i - 1) % 5) * 0.2, 0, (i - 1) % 5 + 1, '', 0 "
             "FROM bench_numbers WHERE i <= " + Text(p * kCards * kPlaced));
        for (const auto& sql : indexes) Exec(sql);
        if (pg_) {
            // The keys given above: new rows continue after them.
            for (const char* key : {"Doctor_T.drID", "Patient_T.PatientID", "Study_T.Study_ID", "Series_T.Series_ID",
                                    "ImageBild_T.ImageBildID", "ImageCard_T.ImageCardID",
                                    "ImageAttribute_T.ImageAttributeID"}) {
                std::string k = key;
                for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // as the server folded them
                const std::string table = k.substr(0, k.find('.')), column = k.substr(k.find('.') + 1);
                Exec("SELECT setval(pg_get_serial_sequence('" + table + "', '" + column + "'), (SELECT MAX(" + column +
                     ") FROM " + table + "))");
            }
            Exec("ANALYZE");
        }
        conn_.Execute("DROP TABLE bench_numbers");
        conn_.Execute("CREATE TABLE bench_meta (patients INTEGER)");
        conn_.Execute("INSERT INTO bench_meta (patients) VALUES (" + Text(p) + ")");
        conn_.CommitTrans();
        if (!pg_) conn_.Execute("ANALYZE");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "generated %s database of %d patients in %.1f s\n", pg_ ? "PostgreSQL" : "SQLite",
                     Patients(), seconds);
    }

private:
    void Exec(const std::string& sql) { conn_.Execute(sql, nullptr, ado::adExecuteNoRecords); }
    std::string Str(const std::string& expr) const { return "CAST(" + expr + " AS VARCHAR(20))"; }
    // A date a number of days after the start of 2015, at ten past ten.
    std::string Date(const std::string& days) const {
        const std::string d = "((" + days + ") % 3000)";
        if (pg_) return "(TIMESTAMP '2015-01-01 10:10:00' + " + d + " * INTERVAL '1 day')";
        return "datetime('2015-01-01 10:10:00', '+' || " + d + " || ' days')";
    }

    ado::Connection& conn_;
    bool pg_;
};

bool Complete(ado::Connection& conn) {
    try {
        auto rs = conn.Execute("SELECT patients FROM bench_meta");
        return !rs->Eof() && rs->Fields(0).Value().ToLong() == Patients();
    } catch (const com::Error&) {
        return false;
    }
}

std::string SqliteFile() { return DataDir() + "/records_" + Text(Patients()) + ".db"; }

std::string PostgresSchema() { return "records_bench_" + Text(Patients()); }

// The connection string of the engine's database: the file database by its
// host path (which stays as it is), the server with the bench's schema.
std::string ConnectionString(int64_t engine) {
    if (engine == 0) return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + SqliteFile();
    const char* pg = std::getenv("BX_PG_ODBC");
    if (!pg || !*pg) com::Raise(ado::adErrInvalidConnection, "records_bench", "BX_PG_ODBC is not set");
    return std::string(pg) + ";ConnSettings={SET search_path TO " + PostgresSchema() + "}";
}

std::shared_ptr<ado::Connection> OpenSqlite() {
    std::filesystem::create_directories(DataDir());
    const std::string file = SqliteFile();
    auto open = [&] {
        auto conn = ado::Connection::Create();
        conn->Open(ConnectionString(0));
        return conn;
    };
    if (std::filesystem::exists(file)) {
        auto conn = open();
        if (Complete(*conn)) return conn;
    }
    std::filesystem::remove(file);
    std::ofstream(file).close();
    auto conn = open();
    Generator(*conn, hostdb::Engine::Sqlite).Run();
    return conn;
}

std::shared_ptr<ado::Connection> OpenPostgres() {
    auto conn = ado::Connection::Create();
    conn->Open(ConnectionString(1));
    if (Complete(*conn)) return conn;
    auto admin = ado::Connection::Create();
    admin->Open(std::getenv("BX_PG_ODBC"));
    admin->Execute("DROP SCHEMA IF EXISTS " + PostgresSchema() + " CASCADE");
    admin->Execute("CREATE SCHEMA " + PostgresSchema());
    Generator(*conn, hostdb::Engine::Postgres).Run();
    return conn;
}

// One database per engine for the whole run; nullptr (and the benchmark
// skipped) when it cannot be had.
std::shared_ptr<ado::Connection> Database(benchmark::State& state) {
    static std::map<int64_t, std::shared_ptr<ado::Connection>> open;
    static std::map<int64_t, std::string> failed;
    const int64_t engine = state.range(0);
    if (!open.count(engine) && !failed.count(engine)) {
        try {
            open[engine] = engine == 0 ? OpenSqlite() : OpenPostgres();
        } catch (const com::Error& e) {
            failed[engine] = e.Description;
        }
    }
    if (failed.count(engine)) {
        state.SkipWithError(failed[engine].c_str());
        return nullptr;
    }
    return open[engine];
}

// Patients picked over the whole table, the same in every run.
class Picker {
public:
    int32_t Next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int32_t>((state_ >> 33) % static_cast<uint64_t>(Patients())) + 1;
    }

private:
    uint64_t state_ = 42;
};

void BM_PatientByPersonNumber(benchmark::State& state) {
    auto conn = Database(state);
    if (!conn) return;
    Picker pick;
    for (auto _ : state) {
        BXClass::cPatient patient;
        const int32_t id = pick.Next();
        if (patient.LoadOnPatientIDorPDBID(conn, "P" + Text(id), 0) != 1 || patient.ID != id) {
            state.SkipWithError("patient not found");
            return;
        }
    }
}

void BM_ImagesOfPatient(benchmark::State& state) {
    auto conn = Database(state);
    if (!conn) return;
    Picker pick;
    for (auto _ : state) {
        BXClass::cImages images;
        if (images.LoadAll4Object(conn, BXClass::iootPatient, pick.Next()) != kImages) {
            state.SkipWithError("wrong number of images");
            return;
        }
    }
}

void BM_ImageSaveEx(benchmark::State& state) {
    auto conn = Database(state);
    if (!conn) return;
    Picker pick;
    for (auto _ : state) {
        state.PauseTiming();
        BXClass::cImage image;
        image.GetImage(conn, (pick.Next() - 1) * kImages + 1);
        image.Approved = !image.Approved;
        state.ResumeTiming();
        image.SaveEx(false, conn);  // found by its instance UID and updated
    }
}

void BM_CardSavedAndReloaded(benchmark::State& state) {
    auto conn = Database(state);
    if (!conn) return;
    Picker pick;
    for (auto _ : state) {
        state.PauseTiming();
        BXClass::cImagecard card;
        const int32_t id = (pick.Next() - 1) * kCards + 1;
        card.GetImageCard(conn, id);
        card.ICDescription = card.ICDescription.empty() ? "seen" : "";
        state.ResumeTiming();
        card.Save(conn);
        BXClass::cImagecard again;
        again.GetImageCard(conn, id);
        if (again.ImagecardAttributes()->Count() != kPlaced) {
            state.SkipWithError("wrong number of placed images");
            return;
        }
    }
}

void BM_CardListOfPatient(benchmark::State& state) {
    auto conn = Database(state);
    if (!conn) return;
    Picker pick;
    for (auto _ : state) {
        BXClass::cUniCards list;
        list.GetICAndSEList4Patient(conn, "P" + Text(pick.Next()));
        if (list.Count() != kCards + kStudies) {
            state.SkipWithError("wrong number of entries");
            return;
        }
    }
}

// A workstation's connection: opened on the whole database and released.
void BM_ConnectionOpened(benchmark::State& state) {
    if (!Database(state)) return;  // the rows are there
    const std::string cs = ConnectionString(state.range(0));
    for (auto _ : state) {
        auto conn = ado::Connection::Create();
        conn->Open(cs);
        conn->Close();
    }
}

void SetMachineText(const std::string& key, const std::string& name, const std::string& text) {
    const bool readOnly = bx::MachineHiveReadOnly();
    bx::SetMachineHiveReadOnly(false);
    HKEY k = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &k, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(k);
    }
    bx::SetMachineHiveReadOnly(readOnly);
}

constexpr const char* kDicomRoot = "1.2.826.0.1.3680043.2.1143";

// The host's settings name the bench's database as the main one, which
// holds the DICOM root and the table BXConn's test query reads besides
// Patient_T.
void InstallAsHostDatabase(ado::Connection& conn, int64_t engine) {
    conn.Execute("CREATE TABLE IF NOT EXISTS Version (Major INTEGER)");
    conn.Execute("DELETE FROM GlobalList_T WHERE ListID = 4");
    conn.Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES (4, ?)", {Variant(kDicomRoot)});
    const std::string key = "Software\\Vantro Data AB\\Brixola 3\\DB";
    SetMachineText(key, "DB_PerUser", "0");
    if (engine == 0) {
        SetMachineText(key, "DatabaseType", "1");
        SetMachineText(key, "DBDatabase", SqliteFile());
        return;
    }
    // A server name that the server map gives the bench's ODBC string.
    const std::string map = bx::testing::MakeTempDir("servers") + "/ado_servers.ini";
    std::ofstream(map) << "[RECORDSBENCH]\nODBC=" << ConnectionString(1) << "\n";
    setenv("BX_ADO_SERVERS", map.c_str(), 1);
    SetMachineText(key, "DatabaseType", "0");
    SetMachineText(key, "DBServerName", "RECORDSBENCH");
    SetMachineText(key, "DBDatabase", "");
}

void BM_GetDCMUID(benchmark::State& state) {
    auto conn = Database(state);
    if (!conn) return;
    InstallAsHostDatabase(*conn, state.range(0));
    auto registry = com::CreateObjectAs<BXreg::Registry>("BXreg.Registry");
    for (auto _ : state) {
        if (registry->GetDCMUID().rfind(std::string(kDicomRoot) + ".", 0) != 0) {
            state.SkipWithError("the UID is not below the database's root");
            return;
        }
    }
}

#define RECORDS_BENCH(fn) \
    BENCHMARK(fn)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()

RECORDS_BENCH(BM_PatientByPersonNumber);
RECORDS_BENCH(BM_ImagesOfPatient);
RECORDS_BENCH(BM_ImageSaveEx);
RECORDS_BENCH(BM_CardSavedAndReloaded);
RECORDS_BENCH(BM_CardListOfPatient);
RECORDS_BENCH(BM_ConnectionOpened);
RECORDS_BENCH(BM_GetDCMUID);

}  // namespace

int main(int argc, char** argv) {
    // The data stays between runs; the registry and desktop the classes may
    // touch do not.
    const std::string dir = DataDir();
    setenv("BX_RECORDS_BENCH_DIR", dir.c_str(), 1);
    bx::testing::EnterSandbox();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bx::testing::LeaveSandbox();
    return 0;
}
