// Study records: loaded by UID or key, saved by key or UID with the cuts of
// the stored texts, keys that are whole numbers only, and deleted.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/classes.h"
#include "platform/testing/expect_error.h"
#include "platform/com/runtime.h"
#include "records/studies/cSerie.h"
#include "records/studies/cStudy.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Joins date and time into the day count the records use: whole days from 30 December 1899 plus
// the time as a fraction, so noon adds 0.5. Plain addition holds for dates from that day on, as
// Visual Basic counts the fraction the other way for earlier ones.
double DateOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return vb::DateSerial(year, month, day).days + vb::TimeSerial(hour, minute, second).days;
}

// The database tests save a study through savestudy and judge the result by loading it into
// another object or by counting rows. The first argument of savestudy picks how the row is found,
// true by key and false by UID; when none is found, a row is added and ID is set.
class Studies : public hostdb::HostDatabaseTest {
protected:
    // ID is left at 0, so saving a fresh sample by key adds a row. Two samples share one UID,
    // which lets a second one saved by UID reach the first one's row.
    cStudy Sample() {
        cStudy s;
        s.instanceUID = "1.2.3.4";
        s.studyID = "ST1";
        s.description = "Bitewings";
        s.dateTime = DateOf(2012, 3, 5, 14, 7, 9);
        s.accessionNumber = "ACC'9";
        s.referDrName = "Dr O'Neil";
        s.PhysOfRecord = "Dr P";
        s.PatientID = 12;
        return s;
    }
    // Counts the whole table, so the expected 0, 1 and 2 hold only if a test starts without stored
    // studies.
    int32_t Count() { return Scalar("SELECT COUNT(*) FROM Study_T").ToLong(); }
};

TEST_P(Studies, ASavedStudyLoadsBackByUidAndByKey) {
    cStudy s = Sample();
    ASSERT_TRUE(s.savestudy(true, conn_));
    ASSERT_GT(s.ID, 0);
    // The last form has spaces around the key: they are ignored and the number is still found.
    for (const std::string& how : {std::string("1.2.3.4"), std::to_string(s.ID), " " + std::to_string(s.ID) + " "}) {
        cStudy back;
        ASSERT_TRUE(back.loadStudy(how, conn_)) << how;
        EXPECT_EQ(back.ID, s.ID);
        EXPECT_EQ(back.instanceUID, "1.2.3.4");
        EXPECT_EQ(back.studyID, "ST1");
        EXPECT_EQ(back.description, "Bitewings");
        EXPECT_EQ(back.dateTime, s.dateTime);
        EXPECT_EQ(back.accessionNumber, "ACC'9");
        EXPECT_EQ(back.referDrName, "Dr O'Neil");
        EXPECT_EQ(back.PhysOfRecord, "Dr P");
        EXPECT_EQ(back.PatientID, 12);
    }
}

// As the "yyyy-mm-dd hh:nn:ss" text holds them, for studies and series alike.
TEST_P(Studies, StudyAndSeriesTimesAreKeptToTheSecond) {
    // This is 14:07:09.4. The 0.4 of a second is lost on saving, so both records read back as
    // 14:07:09.
    const double fraction = DateOf(2012, 3, 5, 14, 7, 9) + 0.4 / 86400;
    cStudy s = Sample();
    s.dateTime = fraction;
    ASSERT_TRUE(s.savestudy(true, conn_));
    cStudy back;
    ASSERT_TRUE(back.loadStudy(std::to_string(s.ID), conn_));
    EXPECT_EQ(back.dateTime, DateOf(2012, 3, 5, 14, 7, 9));

    cSerie series;
    series.instanceUID = "1.2.9";
    series.studyID = s.ID;
    series.SeriesDateTime = fraction;
    ASSERT_TRUE(series.SaveSeries(true, conn_));
    cSerie seriesBack;
    ASSERT_TRUE(seriesBack.loadSeries("1.2.9", conn_));
    EXPECT_EQ(seriesBack.SeriesDateTime, DateOf(2012, 3, 5, 14, 7, 9));

    // A time another program stored with its fraction reads as its text does.
    conn_->Execute("UPDATE Study_T SET StudyDateTime = '2012-03-05 14:07:09.6'");
    conn_->Execute("UPDATE Series_T SET SeriesDateTime = '2012-03-05 14:07:09.6'");
    ASSERT_TRUE(back.loadStudy(std::to_string(s.ID), conn_));
    // 09.6 reads as 10, so a stored fraction is rounded to the nearest second and not cut off.
    EXPECT_EQ(back.dateTime, DateOf(2012, 3, 5, 14, 7, 10));
    ASSERT_TRUE(seriesBack.loadSeries("1.2.9", conn_));
    EXPECT_EQ(seriesBack.SeriesDateTime, DateOf(2012, 3, 5, 14, 7, 10));
}

TEST_P(Studies, AMissingRowLoadsNothingAndChangesNothing) {
    cStudy s = Sample();
    ASSERT_TRUE(s.savestudy(true, conn_));
    for (const std::string& how : {std::string("9.9.9"), std::to_string(s.ID + 100)}) {
        cStudy other = Sample();
        // The 77 must survive the failed load. A caller can therefore not tell from ID whether a
        // row was found and has to look at the return value.
        other.ID = 77;
        EXPECT_FALSE(other.loadStudy(how, conn_)) << how;
        EXPECT_EQ(other.ID, 77);
        EXPECT_EQ(other.description, "Bitewings");
    }
}

TEST_P(Studies, AKeyThatIsNoWholeNumberIsATypeErrorNeverSql) {
    cStudy s = Sample();
    ASSERT_TRUE(s.savestudy(true, conn_));
    // The key must convert as a whole to a 32-bit number. Text with anything else in it is a type
    // mismatch, while 99999999999 is a number but lies above 2147483647 and so overflows.
    const struct {
        const char* key;
        int32_t error;
    } cases[] = {{"5 OR 1=1", com::errTypeMismatch}, {"1;DROP TABLE Study_T", com::errTypeMismatch},
                 {"", com::errTypeMismatch},         {"abc", com::errTypeMismatch},
                 {"99999999999", com::errOverflow}};
    for (const auto& c : cases) {
        cStudy other;
        EXPECT_EQ(ErrorOf([&] { other.loadStudy(c.key, conn_); }), c.error) << c.key;
        EXPECT_EQ(other.ID, 0);
    }
    // The stored row is still there, so the DROP TABLE text never ran as SQL.
    EXPECT_EQ(Count(), 1);
}

TEST_P(Studies, NullColumnsReadAsEmptyAndZeroAndAStoredEmptyStudyIdKeepsTheObjects) {
    conn_->Execute("INSERT INTO Study_T (StudyInstanceUID) VALUES ('7.7');");
    cStudy s;
    // Both fields are filled first to tell the two rules apart: an empty stored study ID leaves
    // "mine" in place, while the Null description wipes out "old".
    s.studyID = "mine";
    s.description = "old";
    ASSERT_TRUE(s.loadStudy("7.7", conn_));
    EXPECT_GT(s.ID, 0);
    EXPECT_EQ(s.studyID, "mine");
    EXPECT_EQ(s.description, "");
    EXPECT_EQ(s.accessionNumber, "");
    EXPECT_EQ(s.referDrName, "");
    EXPECT_EQ(s.PhysOfRecord, "");
    EXPECT_EQ(s.PatientID, 0);
    EXPECT_EQ(s.dateTime, 0);
}

TEST_P(Studies, SavedTextsAreCutAndTrimmedAndAnEmptyUidIsStoredAsTom) {
    cStudy s;
    s.description = std::string(70, 'd');
    s.studyID = std::string(20, 's');
    // Trimming comes before cutting. Of the 304 characters the outer spaces go first and 255 of
    // the 300 letters remain; cutting first would leave only 253 letters after the two leading
    // spaces.
    s.PhysOfRecord = "  " + std::string(300, 'p') + "  ";
    // A study without UID is accepted, where a series without one is refused.
    ASSERT_TRUE(s.savestudy(false, conn_));
    cStudy back;
    ASSERT_TRUE(back.loadStudy(std::to_string(s.ID), conn_));
    EXPECT_EQ(back.description, std::string(64, 'd'));
    EXPECT_EQ(back.studyID, std::string(16, 's'));
    EXPECT_EQ(back.PhysOfRecord, std::string(255, 'p'));
    EXPECT_EQ(back.instanceUID, "TOM");
    // dateTime was never set, and its zero is the date 30 December 1899.
    EXPECT_EQ(back.dateTime, DateOf(1899, 12, 30));
    // Looked up by its empty UID, a second save finds nothing and adds a row.
    ASSERT_TRUE(s.savestudy(false, conn_));
    EXPECT_EQ(Count(), 2);
}

TEST_P(Studies, SavingByUidUpdatesThatRowAndPatientZeroKeepsTheStoredPatient) {
    cStudy s = Sample();
    ASSERT_TRUE(s.savestudy(true, conn_));
    cStudy again = Sample();
    // A zero patient means "not given": the update leaves the stored 12 alone while the
    // description changes.
    again.PatientID = 0;
    again.description = "changed";
    ASSERT_TRUE(again.savestudy(false, conn_));
    EXPECT_EQ(again.ID, s.ID);
    EXPECT_EQ(Count(), 1);
    cStudy back;
    ASSERT_TRUE(back.loadStudy("1.2.3.4", conn_));
    EXPECT_EQ(back.description, "changed");
    EXPECT_EQ(back.PatientID, 12);
}

TEST_P(Studies, DeleteRemovesOnlyTheRowAndAMissingRowIsNoError) {
    cStudy s = Sample();
    ASSERT_TRUE(s.savestudy(true, conn_));
    const int32_t id = s.ID;
    s.Delete(conn_);
    EXPECT_EQ(Count(), 0);
    // Delete keeps the ID in the object, so the second call asks for the same row, finds nothing
    // and raises no error.
    EXPECT_EQ(s.ID, id);
    EXPECT_EQ(ErrorOf([&] { s.Delete(conn_); }), 0);
}

TEST(StudyProgIDs, CreateTheStudyClasses) {
    // The classes are created by their registered names, so this fails if one of the six is
    // renamed or is no longer registered. It needs no database and runs once, not per engine.
    for (const char* progId : {"BXClass.cStudy", "BXClass.cSerie", "BXClass.cTemplate", "BXClass.cTemplateAttribute", "BXClass.cImagecard", "BXClass.cImagecardAttribute"}) EXPECT_TRUE(com::CreateObject(progId)) << progId;
}

INSTANTIATE_TEST_SUITE_P(All, Studies, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
