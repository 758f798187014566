// The folder of the current patient's images, on the file database and on
// PostgreSQL, reached through the connection provider's stored settings: the
// host's patient ID is compared whole, so wildcard and quote characters in it
// never lead to another patient's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "conn/Conn.h"
#include "conn/connstring.h"
#include "link/Appl.h"
#include "link/tests/support/link_host_run.h"
#include "platform/testing/sandbox.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXLink;
using link_test::HostRun;
using link_test::OnFreshThread;

const std::string kRoot = hostdb::kActiveRootDirectory;

class PatientFolder : public hostdb::HostDatabaseTest {
protected:
    void SetUp() override {
        hostdb::HostDatabaseTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before conn_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        conn_->Execute("CREATE TABLE Version (Major INTEGER)");
        // The neighbours are chosen to expose a pattern match: read as a pattern, "a_c" would also
        // fit "abc" with key 20, and "AB%" would also fit "ABX1" with key 77.
        const std::pair<int32_t, const char*> patients[] = {
            {20, "abc"}, {2000, "a_c"}, {77, "ABX1"}, {501, "AB%"}, {1234, "O'Brien"}, {3, "plain"}};
        for (const auto& [key, id] : patients)
            conn_->Execute("INSERT INTO Patient_T (PatientID, PersonNr_CH) VALUES (?, ?)",
                           {com::Variant(key), com::Variant(std::string(id))});
        // A number an older program wrote in the code page.
        WriteInCodePage("INSERT INTO Patient_T (PatientID, PersonNr_CH) VALUES (88, '\xC5" "B12')");
        StoreAsHostDatabase();
    }

    // The host's database settings, as the host's own setup stores them.
    void StoreAsHostDatabase() {
        BXConn::Conn provider;
        provider.GetHostInfo();  // the identity whose settings these are
        bool allUsers = true;
        if (IsSqlite()) {
            const std::string key = "Data Source=";
            const size_t from = connectionString_.find(key) + key.size();
            // The path runs from behind "Data Source=" to the next semicolon. Without one, find
            // gives npos and substr takes the rest of the string.
            const std::string file = connectionString_.substr(from, connectionString_.find(';', from) - from);
            provider.SaveToRegistry("", file, "", "", BXConn::dbTypeJet, false, allUsers, true);
        } else {
            const std::string map = bx::testing::MakeTempDir("servers") + "/ado_servers.ini";
            // The section name must equal the server name saved below, which leads to the
            // connection string. The temporary stream closes at the end of this statement, so the
            // file is complete before its path is published.
            std::ofstream(map) << "[BXLINK\\PGTEST]\nODBC=" << connectionString_ << "\n";
            setenv("BX_ADO_SERVERS", map.c_str(), 1);
            provider.SaveToRegistry("BXLINK\\PGTEST", "", "", "", BXConn::dbTypeSqlServer, false, allUsers, true);
        }
    }
};

TEST_P(PatientFolder, TheHostsPatientIDIsComparedWhole) {
    struct Case {
        const char* what;
        std::string current;  // the host's current patient ("-": none)
        std::string folder;
    };
    // The patient's key gives the last folder and a lower round number the one above it: 3 and 88
    // lie under 0_, 501 under 500_, 1234 under 1000_. Letter case is ignored, but the rest of the
    // ID must agree in full. Without a match the folder is empty.
    const Case cases[] = {
        {"a plain ID", "plain", kRoot + "\\0_\\3"},
        {"a quote in the ID", "O'Brien", kRoot + "\\1000_\\1234"},
        {"the ID in other letter case", "o'brien", kRoot + "\\1000_\\1234"},
        {"a percent sign is no wildcard", "AB%", kRoot + "\\500_\\501"},
        {"a lone percent sign matches nobody", "%", ""},
        {"an underscore is no wildcard", "a_c", kRoot + "\\2000_\\2000"},
        {"a quote cannot end the value", "x'OR'1'='1", ""},
        {"the beginning of an ID is not the ID", "ABX", ""},
        {"an ID an older program wrote", "\xC5" "B12", kRoot + "\\0_\\88"},
        {"no current patient", "-", ""},
    };
    OnFreshThread([&] {
        HostRun host("current plain\n");
        auto appl = link_test::Connect(host);
        ASSERT_TRUE(appl);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // One connection serves the whole table, so each call has to ask the host again for
            // its current patient.
            host.SetScript("current " + c.current + "\n");
            EXPECT_EQ(appl->GetCurrentPatientFolder(), c.folder);
        }
    });
}

TEST_P(PatientFolder, WithoutAnActiveRootTheFolderBeginsWithTheSeparator) {
    // The patient is still found, so the result is the path without its root and not the empty
    // text of an unknown patient.
    conn_->Execute("UPDATE Root_T SET Status = 0");
    OnFreshThread([&] {
        HostRun host("current O'Brien\n");
        auto appl = link_test::Connect(host);
        ASSERT_TRUE(appl);
        EXPECT_EQ(appl->GetCurrentPatientFolder(), "\\1000_\\1234");
    });
}

INSTANTIATE_TEST_SUITE_P(All, PatientFolder, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
