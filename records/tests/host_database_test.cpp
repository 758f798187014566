// The host's database that the record tests build: every described table and
// column exists on both engines, with the rules the record classes' SQL
// relies on, the shipped rows and the indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "records/testing/host_database.h"

namespace {

using com::Variant;
using hostdb::HostDatabaseTest;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class HostDatabase : public HostDatabaseTest {};

// Names the columns in upper case and the table in lower case, so the statement runs only if the
// engine ignores case in unquoted names. For Root_T it reads "SELECT ROOTID, ROOTDIRECTORY, STATUS
// FROM root_t WHERE 1=0".
TEST_P(HostDatabase, EveryDescribedColumnCanBeReadInAnyLetterCase) {
    // Pins the number of tables, since the loop below would also pass on a list that had lost
    // some. It has to change when a table is added or dropped.
    ASSERT_EQ(hostdb::Tables().size(), 15u);
    for (const auto& table : hostdb::Tables()) {
        std::string names;
        for (const auto& c : table.columns) names += (names.empty() ? "" : ", ") + vb::UCase(c.name);
        // The condition is never true, so no row is read, yet the result still describes its
        // columns.
        auto rs = conn_->Execute("SELECT " + names + " FROM " + vb::LCase(table.name) + " WHERE 1=0");
        EXPECT_EQ(rs->GetFields().Count(), static_cast<int32_t>(table.columns.size())) << table.name;
    }
}

// Inserts a row, deletes it and inserts again. The deleted row holds the highest key, the very
// case in which a SQLite key without AUTOINCREMENT would be given out again.
TEST_P(HostDatabase, IdentitiesAreNeverReused) {
    for (const auto& table : hostdb::Tables()) {
        const std::string key = table.columns.front().name;
        ASSERT_EQ(table.columns.front().type, hostdb::Type::Key) << table.name;
        // An insert has to name some column, so the second one is set to NULL and the key is left
        // to the database.
        const std::string other = table.columns.at(1).name;
        const std::string maxSql = "SELECT MAX(" + key + ") FROM " + table.name;
        conn_->Execute("INSERT INTO " + table.name + " (" + other + ") VALUES (NULL)");
        // New keys are higher than existing ones, so the maximum is the row just inserted, also in
        // tables that already hold shipped rows.
        const int32_t first = Scalar(maxSql).ToLong();
        conn_->Execute("DELETE FROM " + table.name + " WHERE " + key + " = " + std::to_string(first));
        conn_->Execute("INSERT INTO " + table.name + " (" + other + ") VALUES (NULL)");
        // Strictly greater, because a reused key would be equal: in an empty table the first
        // insert gets 1, and the one after the delete must not get 1 again.
        EXPECT_GT(Scalar(maxSql).ToLong(), first) << table.name;
    }
}

TEST_P(HostDatabase, TextIdentitiesCompareWithoutRegardToCase) {
    struct Case {
        const char* table;
        const char* column;
    };
    // These are the five NoCase columns of the description. The list is kept by hand, so a new
    // NoCase column is tested only once it is added here.
    const std::vector<Case> cases = {{"Patient_T", "PersonNr_CH"},       {"Doctor_T", "drGUID"},
                                     {"ImageBild_T", "SOPInstanceUID_NVC"}, {"Study_T", "StudyInstanceUID"},
                                     {"Series_T", "SeriesInstanceUID"}};
    for (const auto& c : cases) {
        const std::string table = c.table, column = c.column;
        conn_->Execute("INSERT INTO " + table + " (" + column + ") VALUES (?)", {Variant("ab12cd")});
        const std::string count = "SELECT COUNT(*) FROM " + table + " WHERE " + column;
        // Compared once with a literal and once with a bound parameter, since the record classes'
        // SQL may carry a value either way and both must use the column's collation.
        EXPECT_EQ(Scalar(count + " = 'AB12CD'").ToLong(), 1) << table;
        auto rs = conn_->Execute(count + " = ?", {Variant("Ab12Cd")});
        EXPECT_EQ(rs->Fields(0).Value().ToLong(), 1) << table;
        // A different last letter must not match, which rules out a comparison that accepts
        // everything.
        EXPECT_EQ(Scalar(count + " = 'ab12cx'").ToLong(), 0) << table;
        // The stored text keeps its own letters.
        EXPECT_EQ(Scalar("SELECT " + column + " FROM " + table).ToString(), "ab12cd");
    }
    // Other texts keep their case in comparisons.
    conn_->Execute("INSERT INTO Patient_T (LastName_NVC) VALUES ('smith')");
    // The opposite check on a plain Text column: the case-blind rule belongs to the NoCase columns
    // and not to the whole database.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T WHERE LastName_NVC = 'SMITH'").ToLong(), 0);
}

TEST_P(HostDatabase, FlagsHoldMinusOneAndAddUp) {
    // Rows 0 and 1 get -1 and row 2 gets 0, so the sum is -2 while two rows are nonzero.
    for (int i = 0; i < 3; ++i) {
        conn_->Execute("INSERT INTO ImageBild_T (Series_ID, Approved, DicomStatus_INT, GraphicURL_NVC) VALUES (5, ?, 2, 'a.tif')",
                       {Variant(int16_t(i < 2 ? -1 : 0))});
    }
    EXPECT_EQ(Scalar("SELECT Sum(Approved) FROM ImageBild_T WHERE Series_ID = 5").ToLong(), -2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ImageBild_T WHERE Approved <> 0").ToLong(), 2);
    // Writes -1 as a literal this time, into another table's flag. The value 0.5 is exact in
    // binary, so a column that dropped the fraction would be the only reason for a difference.
    conn_->Execute("INSERT INTO ImageCard_T (PatientId, ICName, ICFullViewWidth, ICMaximized) VALUES (1, 'c', 0.5, -1)");
    EXPECT_DOUBLE_EQ(Scalar("SELECT ICFullViewWidth FROM ImageCard_T").ToDouble(), 0.5);
}

TEST_P(HostDatabase, ShipsOneActiveRootAndTheHangingProtocolsTemplates) {
    auto roots = conn_->Execute("SELECT * FROM Root_T WHERE Status <> 0;");
    ASSERT_FALSE(roots->Eof());
    EXPECT_EQ(roots->Fields("RootDirectory").Value().ToString(), hostdb::kActiveRootDirectory);
    EXPECT_EQ(roots->Fields("Status").Value().ToLong(), 1);
    roots->MoveNext();
    EXPECT_TRUE(roots->Eof());

    std::set<int> ids;
    // The left join keeps a card without slots, and counting a column of the joined table ignores
    // NULLs, so such a card would show 0 slots instead of vanishing from the result.
    auto rs = conn_->Execute(
        "SELECT TemplateCard_T.TCDicomId, COUNT(TemplateAttribute_T.TemplateImageId) AS Slots, "
        "MAX(TemplateAttribute_T.TANumberInTemplate) AS Highest FROM TemplateCard_T LEFT JOIN TemplateAttribute_T "
        "ON TemplateCard_T.TemplateID = TemplateAttribute_T.TemplateID GROUP BY TemplateCard_T.TCDicomId");
    for (; !rs->Eof(); rs->MoveNext()) {
        const int id = rs->Fields("TCDicomId").Value().ToLong();
        ids.insert(id);
        const auto& shipped = hostdb::ShippedTemplates();
        auto it = std::find_if(shipped.begin(), shipped.end(), [&](const auto& t) { return t.dicomId == id; });
        // Has to stop the test here, as the next lines dereference the iterator.
        ASSERT_NE(it, shipped.end()) << id;
        EXPECT_EQ(rs->Fields("Slots").Value().ToLong(), it->slots) << id;
        // Catches numbering that starts at 0: a template of 4 slots would then have 3 as its
        // highest number.
        EXPECT_EQ(rs->Fields("Highest").Value().ToLong(), it->slots) << id;
    }
    // The loop checks only the cards it finds; comparing the whole set also reveals a missing one.
    EXPECT_EQ(ids, (std::set<int>{1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 14}));
}

TEST_P(HostDatabase, HasTheIndexesOfARealInstallation) {
    const std::string sql = IsSqlite() ? "SELECT name FROM sqlite_master WHERE type = 'index'"
                                       : "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()";
    // PostgreSQL stores unquoted names in lower case and SQLite as they were written, so both
    // sides are lowered before comparing. The catalogue may also list indexes the engine made for
    // itself, so the test asks only that the described ones are present.
    std::set<std::string> present;
    for (auto rs = conn_->Execute(sql); !rs->Eof(); rs->MoveNext()) present.insert(vb::LCase(rs->Fields(0).Value().ToString()));
    for (const auto& index : hostdb::Indexes()) EXPECT_TRUE(present.count(vb::LCase(index.name))) << index.name;
}

// Statements of the record classes as they reach the database: they run as
// written, joins, sums over flags and the identity read-back included.
TEST_P(HostDatabase, TheRecordClassesStatementsRun) {
    conn_->Execute(
        "INSERT INTO Patient_T (PersonNr_CH, Birthdate_CH, Firstname_NVC, LastName_NVC, Sex_CH,OtherIDs, RespDoctor, "
        "Address_NVC,TelOne_NVC, TelTwo_NVC, TelMobile_NVC, email_adress, Comments_NVC, PrevXrayDate_CH, IDImg) "
        "VALUES ('19121212-1212', '1912-12-12', 'Tolvan', 'Tolvansson', 'M','', 0, '', '', '', '', '', '', '', '' );");
    const int32_t patient = Scalar("SELECT MAX(PatientID) AS Max_ID FROM Patient_T WHERE (PersonNr_CH)='19121212-1212';").ToLong();
    conn_->Execute("INSERT INTO Study_T (StudyInstanceUID, studyID, Studydesc, StudyDateTime, PatientID) VALUES "
                   "('1.2.3', 'S1', 'desc', '2006-03-07 14:05:09', " + std::to_string(patient) + ")");
    // Study_T holds exactly one row, so selecting from it without a condition yields one series
    // that carries the generated Study_ID. The image insert below takes its Series_ID the same
    // way.
    conn_->Execute("INSERT INTO Series_T (SeriesInstanceUID, Study_ID, template_ID, NumberOfImages, Derived_BT, "
                   "SeriesDateTime) SELECT '1.2.3.4', Study_ID, 9, 1, 0, '2006-03-07 14:05:09' FROM Study_T");
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, Series_ID, Approved, DicomStatus_INT, GraphicURL_NVC, "
                   "DateCaptured_SD) SELECT " + std::to_string(patient) +
                   ", Series_ID, -1, 2, 'x.tif', '2006-03-07 14:05:09' FROM Series_T");
    // PostgreSQL demands that the plain columns be covered by GROUP BY, hence the long list. The
    // test on GraphicURL_NVC sits in the join condition and not in WHERE, so a series without
    // images keeps its row; ImageCount would still be 1 for it, while ZeroImages would be NULL.
    auto series = conn_->Execute(
        "SELECT Series_T.Template_ID, Series_T.SeriesDescription, Series_T.SeriesDateTime, Series_T.Derived_BT, "
        "Series_T.NumberOfImages, Series_T.Series_ID, Series_T.SeriesNumber,Series_T.SeriesInstanceUID,"
        "Series_T.OrgServerID , Study_T.StudyInstanceUID,Study_T.ReferDrName, Study_T.PhysOfRecord, "
        "Study_T.StudyDesc , Study_T.StudyDateTime, Study_T.StudyID, Study_T.Study_ID, Study_T.PatientID, "
        "Study_T.Accessionnumber, Count(Series_T.Series_ID) AS ImageCount, Max(ImageBild_T.ImageBildID) AS "
        "ZeroImages, Sum(ImageBild_T.Approved) AS ApprovedSum, Sum(ImageBild_T.DicomStatus_INT) AS "
        "DicomStatusSum, series_T.ICShortcut FROM (Study_T INNER JOIN Series_T ON Study_T.Study_ID = "
        "Series_T.study_id) LEFT JOIN ImageBild_T ON (Series_T.Series_ID = ImageBild_T.Series_ID and "
        "ImageBild_T.GraphicURL_NVC <> '') Where Study_T.patientid =" + std::to_string(patient) +
        " GROUP BY Series_T.Series_ID, Study_T.StudyInstanceUID, Study_T.StudyDateTime, Study_T.StudyID,"
        "Study_T.StudyDesc, Study_T.ReferDrName, Series_T.SeriesInstanceUID, Series_T.SeriesNumber, "
        "Study_T.Study_ID, Study_T.PatientID,  Study_T.PhysOfRecord,Study_T.Accessionnumber, "
        "Series_T.SeriesNumber,series_T.ICShortcut, Series_T.NumberOfImages, Series_T.OrgServerID, "
        "Series_T.SeriesDescription, Series_T.SeriesDateTime, Series_T.Derived_BT,Series_T.Template_ID "
        "ORDER BY Study_T.StudyDateTime DESC, Series_T.Series_ID DESC");
    ASSERT_FALSE(series->Eof());
    EXPECT_EQ(series->Fields("ImageCount").Value().ToLong(), 1);
    EXPECT_EQ(series->Fields("ApprovedSum").Value().ToLong(), -1);
    EXPECT_EQ(series->Fields("DicomStatusSum").Value().ToLong(), 2);

    auto cards = conn_->Execute(
        "SELECT Patient_T.PatientID as PatientID,  Patient_T.*, ImageCard_T.* FROM Patient_T INNER JOIN ImageCard_T "
        "ON Patient_T.PatientId=ImageCard_T.PatientId WHERE PersonNr_CH='19121212-1212' ORDER BY ICDateCreated desc ");
    // No card was saved for this patient, so the inner join is empty; the point is that the
    // statement runs.
    EXPECT_TRUE(cards->Eof());

    conn_->Execute("INSERT INTO GlobalList_T (ListID, ListText) VALUES ( 4, '1.2.826.0.1');");
    // Has to follow the insert on the same connection with no other insert between, or it would
    // give another row's key.
    const int32_t listRow = Scalar("SELECT @@IDENTITY").ToLong();
    EXPECT_EQ(Scalar("SELECT ListText FROM GlobalList_T WHERE GlobalListID = " + std::to_string(listRow)).ToString(),
              "1.2.826.0.1");
    EXPECT_EQ(Scalar("SELECT * FROM Root_T WHERE RootID=1;").ToLong(), 1);
}

// Runs each test above once per engine; without this line the parameterized tests would have no
// values to run with.
INSTANTIATE_TEST_SUITE_P(All, HostDatabase, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
