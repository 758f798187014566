// Series records: loaded by UID or key, the Null rules of the load, saved by
// key or UID, the refusal without UID or study, the location moves, deleted.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"
#include "records/studies/cSerie.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Each database test stores a series, mostly built by Sample, and reads it back through loadSeries
// into a second object or by plain SQL. loadSeries takes a single text: in these tests a dotted
// one such as "9.9" is looked up as a UID, a whole number as the row's key.
class Series : public hostdb::HostDatabaseTest {
protected:
    // ID stays 0, so the first save adds a row. The quotes in the UID and description test how
    // texts reach the SQL, and any nonzero studyID satisfies the save.
    static cSerie Sample() {
        cSerie s;
        s.instanceUID = "1.2.3.5'7";
        s.studyID = 4;
        s.Modality = "PX";
        s.seriesNumber = "3";
        s.TemplateID = 9;
        s.OrgServer = 2;
        s.SeriesDescription = "Status 'full'";
        // A time on a whole second, so it survives storing unchanged and can be compared exactly.
        s.SeriesDateTime = vb::DateSerial(2012, 3, 5).days + vb::TimeSerial(14, 7, 9).days;
        s.SeriesDerived = true;
        s.location = gdcmObjectLocBoth;
        s.ImgCount = 18;
        return s;
    }
    int32_t Count() { return Scalar("SELECT COUNT(*) FROM Series_T").ToLong(); }
};

TEST_P(Series, ASavedSeriesLoadsBackByUidAndByKey) {
    cSerie s = Sample();
    ASSERT_TRUE(s.SaveSeries(true, conn_));
    ASSERT_GT(s.ID, 0);
    // Read by SQL because the stored form matters: true is kept as 1, not as the -1 that Visual
    // Basic uses for True.
    EXPECT_EQ(Scalar("SELECT Derived_BT FROM Series_T").ToLong(), 1);
    for (const std::string& how : {s.instanceUID, std::to_string(s.ID)}) {
        cSerie back;
        // The load leaves SeriesName alone, so a name set beforehand is still there afterwards.
        back.SeriesName = "kept";
        ASSERT_TRUE(back.loadSeries(how, conn_)) << how;
        EXPECT_EQ(back.ID, s.ID);
        EXPECT_EQ(back.instanceUID, s.instanceUID);
        EXPECT_EQ(back.studyID, 4);
        EXPECT_EQ(back.Modality, "PX");
        EXPECT_EQ(back.seriesNumber, "3");
        EXPECT_EQ(back.TemplateID, 9);
        EXPECT_EQ(back.OrgServer, 2);
        EXPECT_EQ(back.SeriesDescription, "Status 'full'");
        EXPECT_EQ(back.SeriesDateTime, s.SeriesDateTime);
        EXPECT_TRUE(back.SeriesDerived);
        EXPECT_EQ(back.location, gdcmObjectLocBoth);
        EXPECT_EQ(back.ImgCount, 18);
        EXPECT_EQ(back.SeriesName, "kept");
    }
}

TEST_P(Series, ACountSetBeforeTheLoadSurvivesItAndAMissingRowChangesNothing) {
    cSerie s = Sample();
    ASSERT_TRUE(s.SaveSeries(true, conn_));
    // The stored count is 18. A load into an object whose ImgCount is 0 takes it over, as the test
    // above shows, while the 5 set here wins over the row.
    cSerie preset;
    preset.ImgCount = 5;
    ASSERT_TRUE(preset.loadSeries(std::to_string(s.ID), conn_));
    EXPECT_EQ(preset.ImgCount, 5);

    for (const std::string& how : {std::string("9.9"), std::to_string(s.ID + 50)}) {
        cSerie other = Sample();
        // A missing row is reported by the return value, not by an error, and the object keeps the
        // values it had.
        EXPECT_FALSE(other.loadSeries(how, conn_)) << how;
        EXPECT_EQ(other.ID, 0);
        EXPECT_EQ(other.Modality, "PX");
    }
}

TEST_P(Series, NullColumnsReadAsEmptyZeroAndTheZeroDate) {
    conn_->Execute("INSERT INTO Series_T (SeriesInstanceUID) VALUES ('4.4');");
    // Starting from a filled sample shows that Null columns overwrite old values instead of
    // leaving them: "PX" becomes empty and study 4 becomes 0.
    cSerie s = Sample();
    ASSERT_TRUE(s.loadSeries("4.4", conn_));
    // Unlike the other texts, a Null series number reads as "0", not as an empty text.
    EXPECT_EQ(s.seriesNumber, "0");
    EXPECT_EQ(s.Modality, "");
    EXPECT_EQ(s.SeriesDescription, "");
    EXPECT_EQ(s.SeriesDateTime, 0);
    EXPECT_FALSE(s.SeriesDerived);
    EXPECT_EQ(s.studyID, 0);
    EXPECT_EQ(s.location, gdcmObjectLocUnknown);
    EXPECT_EQ(s.ImgCount, 18);  // set before the load
}

TEST_P(Series, AKeyThatIsNoWholeNumberIsATypeError) {
    cSerie s;
    // The empty text counts as a bad key too. ErrorOf gives the number of the error raised, or 0
    // when there was none.
    for (const char* key : {"5 OR 1=1", "x", ""}) {
        EXPECT_EQ(ErrorOf([&] { s.loadSeries(key, conn_); }), com::errTypeMismatch) << key;
    }
}

TEST_P(Series, SavingWithoutUidOrStudyWritesNothing) {
    cSerie noUid = Sample();
    noUid.instanceUID.clear();
    cSerie noStudy = Sample();
    noStudy.studyID = 0;
    // Both ways of saving are refused, by key here and by UID in the next line, and the refusal is
    // a false return with no row written.
    EXPECT_FALSE(noUid.SaveSeries(true, conn_));
    EXPECT_FALSE(noStudy.SaveSeries(false, conn_));
    EXPECT_EQ(Count(), 0);
}

TEST_P(Series, SavingByUidUpdatesThatRowCutsTheDescriptionAndKeepsAStoredNumber) {
    cSerie s = Sample();
    ASSERT_TRUE(s.SaveSeries(true, conn_));
    // This object has no ID, so only the UID ties it to the stored row; the save then fills in the
    // ID.
    cSerie again = Sample();
    // An empty number does not erase the stored "3", whereas the description is replaced, its 70
    // characters cut to 64.
    again.seriesNumber.clear();
    again.SeriesDescription = std::string(70, 'x');
    ASSERT_TRUE(again.SaveSeries(false, conn_));
    EXPECT_EQ(again.ID, s.ID);
    EXPECT_EQ(Count(), 1);
    cSerie back;
    ASSERT_TRUE(back.loadSeries(std::to_string(s.ID), conn_));
    EXPECT_EQ(back.SeriesDescription, std::string(64, 'x'));
    EXPECT_EQ(back.seriesNumber, "3");
}

TEST(SeriesLocation, TheAvailabilityMovesTheLocation) {
    // Exactly "ONLINE" or "NEARLINE" adds the server to the location, so Local becomes Both. Any
    // other text takes the server away: Both becomes Local and Server becomes Unknown. The
    // comparison is case-sensitive, which is why "online" counts as not available. No database is
    // needed.
    const struct {
        const char* av;
        gdcmObjectLocation before, after;
    } cases[] = {
        {"ONLINE", gdcmObjectLocUnknown, gdcmObjectLocServer}, {"NEARLINE", gdcmObjectLocLocal, gdcmObjectLocBoth},
        {"ONLINE", gdcmObjectLocServer, gdcmObjectLocServer},  {"ONLINE", gdcmObjectLocBoth, gdcmObjectLocBoth},
        {"online", gdcmObjectLocBoth, gdcmObjectLocLocal},     {"", gdcmObjectLocServer, gdcmObjectLocUnknown},
        {"OFFLINE", gdcmObjectLocLocal, gdcmObjectLocLocal},   {"", gdcmObjectLocUnknown, gdcmObjectLocUnknown},
    };
    for (const auto& c : cases) {
        cSerie s;
        s.InstanceAv = c.av;
        s.location = c.before;
        s.adjustLocationStatus();
        EXPECT_EQ(s.location, c.after) << c.av << " " << c.before;
    }
}

TEST_P(Series, DeleteRemovesTheRowAndAMissingRowIsNoError) {
    cSerie s = Sample();
    ASSERT_TRUE(s.SaveSeries(true, conn_));
    // The second Delete below runs against a row already gone and must still report 0, meaning no
    // error.
    s.Delete(conn_);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(ErrorOf([&] { s.Delete(conn_); }), 0);
}

INSTANTIATE_TEST_SUITE_P(All, Series, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
