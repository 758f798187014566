// New rows' keys under the host's triggers: an audit trigger on every table
// the classes insert into writes a row of its own elsewhere, and each class
// still learns the key of its own new row. On the server the trigger also
// keeps the statement each insert came in, which shows the form SQL Server
// gets of it (there is no SQL Server here), where an OUTPUT clause without
// INTO is refused on a table with a trigger.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ado/dialect.h"
#include "platform/com/runtime.h"
#include "records/images/cAnatomicDescription.h"
#include "records/images/cImage.h"
#include "records/people/cClinic.h"
#include "records/people/cDoctor.h"
#include "records/people/cGlobalList.h"
#include "records/people/cPatient.h"
#include "records/studies/cImagecard.h"
#include "records/studies/cSerie.h"
#include "records/studies/cStudy.h"
#include "records/studies/cTemplate.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using com::Variant;

struct Keyed {
    const char* table;
    const char* key;
};

const std::vector<Keyed> kTables = {
    {"Patient_T", "PatientID"},           {"GlobalList_T", "GlobalListID"},
    {"ImageBild_T", "ImageBildID"},       {"Comments_T", "CommentID"},
    {"StandardGroupName", "StandardNameID"}, {"ImageCard_T", "ImageCardID"},
    {"ImageAttribute_T", "ImageAttributeID"}, {"ImageManipulation_T", "ImageManipulationID"},
    {"TemplateCard_T", "TemplateID"},     {"TemplateAttribute_T", "TemplateImageId"},
    // Saved through a recordset, which reads the whole stored row back.
    {"Study_T", "Study_ID"},              {"Series_T", "Series_ID"},
    {"Doctor_T", "drID"},                 {"Clinic_T", "ClinicID"},
};

class KeysUnderTriggers : public hostdb::HostDatabaseTest {
protected:
    void CreateTables(ado::Connection& conn) override {
        hostdb::HostDatabaseTest::CreateTables(conn);
        // The audit table's keys run far above the others', so a key taken
        // from it cannot pass for a right one.
        if (IsSqlite()) {
            conn.Execute(
                "CREATE TABLE Audit_T (AuditID INTEGER PRIMARY KEY AUTOINCREMENT, What VARCHAR(50), Query TEXT)");
            conn.Execute("INSERT INTO Audit_T (AuditID, What) VALUES (70000, 'start')");
            for (const auto& t : kTables)
                conn.Execute(std::string("CREATE TRIGGER audit_") + t.table + " AFTER INSERT ON " + t.table +
                             " BEGIN INSERT INTO Audit_T (What) VALUES ('" + t.table + "'); END");
        } else {
            conn.Execute("CREATE TABLE Audit_T (AuditID SERIAL PRIMARY KEY, What VARCHAR(50), Query TEXT)");
            conn.Execute("ALTER SEQUENCE audit_t_auditid_seq RESTART WITH 70000");
            conn.Execute(
                "CREATE FUNCTION audit() RETURNS trigger AS 'BEGIN INSERT INTO Audit_T (What, Query) VALUES "
                "(TG_TABLE_NAME, current_query()); RETURN NEW; END' LANGUAGE plpgsql");
            for (const auto& t : kTables)
                conn.Execute(std::string("CREATE TRIGGER audit_") + t.table + " AFTER INSERT ON " + t.table +
                             " FOR EACH ROW EXECUTE FUNCTION audit()");
        }
    }
    int32_t Newest(const Keyed& t) {
        return Scalar(std::string("SELECT MAX(") + t.key + ") FROM " + t.table).ToLong();
    }
    int32_t Newest(const char* table) {
        for (const auto& t : kTables)
            if (std::string(t.table) == table) return Newest(t);
        ADD_FAILURE() << table;
        return -1;
    }
};

TEST_P(KeysUnderTriggers, EveryNewRowsKeyIsItsOwn) {
    cPatient p;
    p.PatientID = "K1";
    p.Save(conn_);
    EXPECT_EQ(p.ID, Newest("Patient_T"));

    cGlobalList list;
    list.ListID = gglID_CIDCodes;
    list.ListText = "x";
    list.Save(conn_);
    EXPECT_EQ(list.GlobalListID, Newest("GlobalList_T"));

    cImage img;
    img.PatID = p.ID;
    img.addComment("comment", "Dr A", vb::DateSerial(2024, 1, 2).days, false);
    img.Save(conn_);
    EXPECT_EQ(img.ID, Newest("ImageBild_T"));
    EXPECT_EQ(Scalar("SELECT objectID FROM Comments_T").ToLong(), img.ID);  // the comment is the image's

    cAnatomicDescription d;
    d.ADName = "front";
    EXPECT_EQ(d.SaveSGN(conn_), Variant(true));
    EXPECT_EQ(d.ID, Newest("StandardGroupName"));
    EXPECT_EQ(d.ADId, d.ID + 1000);

    cImagecard card;
    card.ICPID = p.ID;
    card.ICName = "card";
    for (int i = 0; i < 2; ++i) {
        auto placed = std::make_shared<cImagecardAttribute>();
        placed->ImageID = img.ID;
        placed->IAPosX = 0.2 * i;
        auto m = std::make_shared<cImageManipulation>();
        m->SetManipulationType(6);
        m->LongParameter = 90;
        placed->Manipulations()->Add(m);
        card.ImagecardAttributes()->Add(placed, Variant("K" + std::to_string(i)));
    }
    ASSERT_TRUE(card.Save(conn_));
    EXPECT_EQ(card.ICID, Newest("ImageCard_T"));
    std::vector<int32_t> placedIds;
    for (const auto& placed : *card.ImagecardAttributes()) {
        EXPECT_EQ(placed->ICID, card.ICID);
        placedIds.push_back(placed->ID);
    }
    auto rs = conn_->Execute("SELECT ImageAttributeID FROM ImageAttribute_T WHERE ImageCardID = ? ORDER BY 1",
                             {Variant(card.ICID)});
    std::vector<int32_t> stored;
    for (; !rs->Eof(); rs->MoveNext()) stored.push_back(rs->Fields(0).Value().ToLong());
    EXPECT_EQ(placedIds, stored);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ImageManipulation_T m JOIN ImageAttribute_T a ON "
                     "m.ImageAttributeID = a.ImageAttributeID WHERE a.ImageCardID = " +
                     std::to_string(card.ICID))
                  .ToLong(),
              2);

    cTemplate t;
    t.TCName = "layout";
    for (int i = 0; i < 3; ++i) {
        auto slot = std::make_shared<cTemplateAttribute>();
        slot->TANumberInTemplate = i + 1;
        t.TemplateAttributes()->Add(slot);
    }
    ASSERT_TRUE(t.Save(conn_));
    EXPECT_EQ(t.TCID, Newest("TemplateCard_T"));
    int32_t last = 0;
    for (const auto& slot : *t.TemplateAttributes()) {
        EXPECT_EQ(Scalar("SELECT TemplateID FROM TemplateAttribute_T WHERE TemplateImageId = " +
                         std::to_string(slot->ID))
                      .ToLong(),
                  t.TCID);
        EXPECT_GT(slot->ID, last);
        last = slot->ID;
    }
    EXPECT_EQ(last, Newest("TemplateAttribute_T"));

    cStudy study;
    study.instanceUID = "1.2.3";
    study.PatientID = p.ID;
    ASSERT_TRUE(study.savestudy(false, conn_));
    EXPECT_EQ(study.ID, Newest("Study_T"));
    cSerie series;
    series.instanceUID = "1.2.3.4";
    series.studyID = study.ID;
    ASSERT_TRUE(series.SaveSeries(false, conn_));
    EXPECT_EQ(series.ID, Newest("Series_T"));
    cDoctor doctor;
    doctor.DrName = "Dr A";
    ASSERT_TRUE(doctor.SaveDoctor(conn_));
    EXPECT_EQ(doctor.drID, Newest("Doctor_T"));
    cClinic clinic;
    clinic.ClinicName = "North";
    ASSERT_TRUE(clinic.SaveClinic(conn_));
    EXPECT_EQ(clinic.ID, Newest("Clinic_T"));

    // Every insert ran its trigger, and no key came from the audit table.
    EXPECT_GE(Scalar("SELECT COUNT(*) FROM Audit_T").ToLong(), 16);
    EXPECT_LT(std::max({p.ID, list.GlobalListID, img.ID, d.ID, card.ICID, t.TCID, last, study.ID, series.ID,
                        doctor.drID, clinic.ID}),
              70000);
    if (IsSqlite()) return;  // the file database does not tell a trigger its statement

    // As SQL Server gets them: an insert whose key is read becomes the insert
    // itself, then a read of its own row by the identity it gave; any other
    // insert stays as it is.
    const std::string before = "DECLARE @BXNoCount INT; SET @BXNoCount = @@OPTIONS & 512; SET NOCOUNT ON; ";
    for (const auto& table : kTables) {
        auto rs =
            conn_->Execute("SELECT DISTINCT Query FROM Audit_T WHERE What = ?", {Variant(vb::LCase(table.table))});
        ASSERT_FALSE(rs->Eof()) << table.table;
        for (; !rs->Eof(); rs->MoveNext()) {
            const std::string insert = rs->Fields(0).Value().ToString();
            const std::string sqlServer = ado::TranslateForOdbc(insert);
            const size_t returning = insert.rfind(" RETURNING ");
            if (returning == std::string::npos) {
                EXPECT_EQ(sqlServer, insert) << table.table;
                continue;
            }
            const std::string columns = insert.substr(returning + 11);
            EXPECT_TRUE(columns == "*" || vb::SameText(columns, table.key)) << insert;
            const std::string into = "INSERT INTO ";
            ASSERT_EQ(insert.rfind(into, 0), 0u) << insert;
            const size_t name = into.size();
            const std::string written = insert.substr(name, insert.find_first_of(" (", name) - name);
            EXPECT_TRUE(vb::SameText(written, table.table)) << insert;
            EXPECT_EQ(sqlServer, before + insert.substr(0, returning) + "; IF @BXNoCount = 0 SET NOCOUNT OFF; SELECT " +
                                     columns + " FROM " + written + " WHERE $IDENTITY = SCOPE_IDENTITY()")
                << insert;
            EXPECT_EQ(sqlServer.find("OUTPUT"), std::string::npos) << sqlServer;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, KeysUnderTriggers, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
