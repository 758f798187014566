// A save whose row another workstation deletes after the save looked it up
// and before it updates it: the caller never holds the key of a row that is
// not there. A patient or an image is stored as a new row, as when the lookup
// no longer finds it; a study or a series, saved through a recordset, and an
// image saved without a lookup fail with the error the recordset gives for a
// row it cannot find.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"
#include "records/images/cImage.h"
#include "records/people/cPatient.h"
#include "records/studies/cSerie.h"
#include "records/studies/cStudy.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

class RowGone : public hostdb::HostDatabaseTest {
protected:
    int32_t Count(const std::string& fromWhere) { return Scalar("SELECT COUNT(*) " + fromWhere).ToLong(); }

    // Runs `save` on conn_ while the row `id` of `table` goes between the
    // save's lookup and its update. On the server another connection deletes
    // it in a transaction it commits only once the save waits for the row, as
    // another workstation's would. The file database lets one connection
    // write at a time and shows nothing of a connection that waits, so there
    // the row goes at the save's update itself, by a trigger that deletes it
    // and drops the update.
    void WhileTheRowGoes(const std::string& table, const std::string& key, int32_t id,
                         const std::function<void()>& save) {
        if (IsSqlite()) {
            const std::string trigger = "gone_" + table + "_" + std::to_string(id);
            conn_->Execute("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON " + table + " WHEN OLD." + key + " = " +
                           std::to_string(id) + " BEGIN DELETE FROM " + table + " WHERE " + key + " = OLD." + key +
                           "; SELECT RAISE(IGNORE); END");
            save();
            return;
        }
        auto other = Connect();
        other->BeginTrans();
        other->Execute("DELETE FROM " + table + " WHERE " + key + " = ?", {Variant(id)});
        const int32_t saver = Scalar("SELECT pg_backend_pid()").ToLong();
        auto watcher = Connect();
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread thread([&] {
            try {
                save();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        bool waited = false;
        while (!done && !waited) {
            waited = watcher->Execute("SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND pid = ?", {Variant(saver)})
                         ->Fields(0)
                         .Value()
                         .ToLong() > 0;
            if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        other->CommitTrans();
        thread.join();
        EXPECT_TRUE(waited) << "the save never waited for the row the other connection deleted";
        if (failure) std::rethrow_exception(failure);
    }
};

TEST_P(RowGone, TheCallerNeverHoldsTheKeyOfARowThatWent) {
    struct Case {
        const char* what;
        const char* table;
        const char* key;
        std::function<int32_t()> store;                       // the stored row: its key
        std::function<void(int32_t id, int32_t& held)> save;  // held: the key the object has after the save
        int32_t error;                                        // 0: stored as a new row
        std::string stored;                                   // the new row's condition, beside its key
    };
    const auto heldAfter = [](auto& object, int32_t& held, const std::function<void()>& call) {
        try {
            call();
        } catch (...) {
            held = object.ID;
            throw;
        }
        held = object.ID;
    };
    const std::vector<Case> cases = {
        {"a patient saved by its number", "Patient_T", "PatientID",
         [&] {
             cPatient p;
             p.PatientID = "GONE1";
             p.FirstName = "Ann";
             p.Save(conn_);
             return p.ID;
         },
         [&](int32_t id, int32_t& held) {
             cPatient p;
             EXPECT_EQ(p.LoadOnPatientIDorPDBID(conn_, "gone1", 0), 1);
             EXPECT_EQ(p.ID, id);
             p.FirstName = "Eve";
             heldAfter(p, held, [&] { EXPECT_EQ(p.Save(conn_), 0); });
         },
         0, "PersonNr_CH = 'GONE1' AND FirstName_NVC = 'Eve'"},
        {"an image found by its UID", "ImageBild_T", "ImageBildID",
         [&] {
             cImage i;
             i.instanceUID = "1.2.1";
             i.PatID = 1;
             i.Save(conn_);
             return i.ID;
         },
         [&](int32_t, int32_t& held) {
             cImage i;
             i.instanceUID = "1.2.1";
             i.PatID = 1;
             i.CRC = "new";
             i.addComment("seen", "dr", vb::DateSerial(2024, 1, 2).days, false);
             heldAfter(i, held, [&] { i.SaveEx(false, conn_); });
         },
         0, "SOPInstanceUID_NVC = '1.2.1' AND CRC = 'new'"},
        {"an image found by its key", "ImageBild_T", "ImageBildID",
         [&] {
             cImage i;
             i.instanceUID = "1.2.2";
             i.Save(conn_);
             return i.ID;
         },
         [&](int32_t id, int32_t& held) {
             cImage i;
             i.ID = id;
             i.instanceUID = "1.2.2";
             i.CRC = "new";
             heldAfter(i, held, [&] { i.SaveEx(true, conn_); });
         },
         0, "SOPInstanceUID_NVC = '1.2.2' AND CRC = 'new'"},
        {"an image loaded and saved", "ImageBild_T", "ImageBildID",
         [&] {
             cImage i;
             i.instanceUID = "1.2.3";
             i.Save(conn_);
             return i.ID;
         },
         [&](int32_t id, int32_t& held) {
             cImage i;
             EXPECT_TRUE(i.GetImage(conn_, id));
             i.CRC = "new";
             i.addComment("late", "dr", vb::DateSerial(2024, 1, 2).days, false);
             heldAfter(i, held, [&] { i.Save(conn_); });
         },
         ado::errRowChanged, ""},
        {"a study found by its UID", "Study_T", "Study_ID",
         [&] {
             cStudy s;
             s.instanceUID = "1.3.1";
             s.PatientID = 1;
             s.savestudy(false, conn_);
             return s.ID;
         },
         [&](int32_t, int32_t& held) {
             cStudy s;
             s.instanceUID = "1.3.1";
             s.description = "new";
             heldAfter(s, held, [&] { s.savestudy(false, conn_); });
         },
         ado::errRowChanged, ""},
        {"a series found by its UID", "Series_T", "Series_ID",
         [&] {
             cSerie s;
             s.instanceUID = "1.4.1";
             s.studyID = 1;
             s.SaveSeries(false, conn_);
             return s.ID;
         },
         [&](int32_t, int32_t& held) {
             cSerie s;
             s.instanceUID = "1.4.1";
             s.studyID = 1;
             s.SeriesDescription = "new";
             heldAfter(s, held, [&] { s.SaveSeries(false, conn_); });
         },
         ado::errRowChanged, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = c.store();
        ASSERT_GT(id, 0);
        const std::string table = c.table, key = c.key;
        int32_t held = -1;
        EXPECT_EQ(ErrorOf([&] { WhileTheRowGoes(table, key, id, [&] { c.save(id, held); }); }), c.error);
        // Gone: the save reached its update of that row.
        EXPECT_EQ(Count("FROM " + table + " WHERE " + key + " = " + std::to_string(id)), 0);
        if (c.error != 0) {
            // As before the save: a study or series found by its UID has no
            // key, a loaded image keeps the one it was loaded with; nothing
            // is stored in its stead (the image's comment neither).
            EXPECT_EQ(held, std::string(c.table) == "ImageBild_T" ? id : 0);
            EXPECT_EQ(Count("FROM " + table + " WHERE " + key + " > " + std::to_string(id)), 0);
            EXPECT_EQ(Count("FROM Comments_T WHERE commentString = 'late'"), 0);
            continue;
        }
        EXPECT_GT(held, 0);
        EXPECT_NE(held, id);
        EXPECT_EQ(Count("FROM " + table + " WHERE " + key + " = " + std::to_string(held) + " AND " + c.stored), 1);
        EXPECT_EQ(Count("FROM " + table + " WHERE " + c.stored), 1);
    }
    // The image's comment went with it to its new row.
    EXPECT_EQ(Count("FROM Comments_T c INNER JOIN ImageBild_T i ON c.objectID = i.ImageBildID "
                    "WHERE c.commentString = 'seen' AND i.SOPInstanceUID_NVC = '1.2.1'"),
              1);
}

// An update the host's trigger keeps from changing its row changes no row,
// yet the row is there: the save takes it as stored, as the host wants it,
// and never stores the record a second time beside it.
TEST_P(RowGone, ARowTheHostKeepsIsNeverStoredAgain) {
    cPatient p;
    p.PatientID = "KEPT1";
    p.FirstName = "Ann";
    p.Save(conn_);
    const int32_t patient = p.ID;
    // A patient an older program wrote in Windows-1252: on the file database
    // the save finds its row by the older form of the number.
    cPatient q;
    q.PatientID = "OLD5";
    q.FirstName = "Ann";
    q.Save(conn_);
    const int32_t olderPatient = q.ID;
    ASSERT_GT(olderPatient, 0);
    WriteInCodePage("UPDATE Patient_T SET PersonNr_CH = '\xC5" "B15' WHERE PatientID = " +
                    std::to_string(olderPatient) + ";\n");
    cImage i;
    i.instanceUID = "1.2.9";
    i.PatID = patient;
    i.CRC = "old";
    i.Save(conn_);
    const int32_t image = i.ID;
    ASSERT_GT(patient, 0);
    ASSERT_GT(image, 0);
    for (const char* table : {"Patient_T", "ImageBild_T"}) {
        if (IsSqlite()) {
            conn_->Execute(std::string("CREATE TRIGGER kept_") + table + " BEFORE UPDATE ON " + table +
                           " BEGIN SELECT RAISE(IGNORE); END");
        } else {
            if (std::string(table) == "Patient_T")
                conn_->Execute("CREATE FUNCTION kept() RETURNS trigger AS 'BEGIN RETURN NULL; END' LANGUAGE plpgsql");
            conn_->Execute(std::string("CREATE TRIGGER kept_") + table + " BEFORE UPDATE ON " + table +
                           " FOR EACH ROW EXECUTE FUNCTION kept()");
        }
    }
    struct Case {
        const char* what;
        std::function<int32_t()> save;  // the key the record has after it
        int32_t id;
        std::string sameRecord;
    };
    const std::vector<Case> cases = {
        {"a patient loaded by its number",
         [&] {
             cPatient q;
             EXPECT_EQ(q.LoadOnPatientIDorPDBID(conn_, "KEPT1", 0), 1);
             q.FirstName = "Eve";
             EXPECT_EQ(q.Save(conn_), 0);
             return q.ID;
         },
         patient, "FROM Patient_T WHERE PersonNr_CH = 'KEPT1'"},
        {"a patient an older program wrote, loaded by its number",
         [&] {
             cPatient q;
             EXPECT_EQ(q.LoadOnPatientIDorPDBID(conn_, "ÅB15", 0), 1);
             q.FirstName = "Eve";
             EXPECT_EQ(q.Save(conn_), 0);
             return q.ID;
         },
         olderPatient, "FROM Patient_T WHERE PatientID <> " + std::to_string(patient)},
        {"an image looked up by its key",
         [&] {
             cImage j;
             j.ID = image;
             j.instanceUID = "1.2.9";
             j.CRC = "new";
             j.SaveEx(true, conn_);
             return j.ID;
         },
         image, "FROM ImageBild_T WHERE SOPInstanceUID_NVC = '1.2.9'"},
        {"an image looked up by its UID",
         [&] {
             cImage j;
             j.instanceUID = "1.2.9";
             j.CRC = "new";
             j.SaveEx(false, conn_);
             return j.ID;
         },
         image, "FROM ImageBild_T WHERE SOPInstanceUID_NVC = '1.2.9'"},
        {"an image loaded and saved",
         [&] {
             cImage j;
             EXPECT_TRUE(j.GetImage(conn_, image));
             j.CRC = "new";
             EXPECT_EQ(ErrorOf([&] { j.Save(conn_); }), 0);
             return j.ID;
         },
         image, "FROM ImageBild_T WHERE SOPInstanceUID_NVC = '1.2.9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.save(), c.id);
        EXPECT_EQ(Count(c.sameRecord), 1);
    }
    // The trigger did keep the rows: the updates reached them and changed nothing.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T WHERE FirstName_NVC = 'Ann'").ToLong(), 2);
    EXPECT_EQ(Scalar("SELECT CRC FROM ImageBild_T WHERE ImageBildID = " + std::to_string(image)).ToString(), "old");
}

INSTANTIATE_TEST_SUITE_P(All, RowGone, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
