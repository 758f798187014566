// Storing image records: the row inserted or updated and read back, the
// values written, the comments, and the look-up of SaveEx by key or UID.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"
#include "records/images/cImage.h"
#include "records/images/tests/support/image_rows.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;
using imagetest::DateOf;
using imagetest::InsertComment;

// Tests of cImage saving, run once for each database engine named at the end of the file. The
// helpers read the tables with plain SQL over the fixture's connection, so a mistake that saving
// and loading share cannot hide itself. The counts in the tests rely on both tables being empty
// when a test starts.
class ImageSave : public hostdb::HostDatabaseTest {
protected:
    // The argument starts at FROM and may carry a WHERE clause.
    int32_t Count(const std::string& sqlFrom) { return Scalar("SELECT COUNT(*) " + sqlFrom).ToLong(); }
    // Handed back as a Variant, so that a test can tell a stored Null from a stored 0.
    Variant Column(const std::string& column, int32_t id) {
        return Scalar("SELECT " + column + " FROM ImageBild_T WHERE ImageBildID = " + std::to_string(id));
    }
    // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void. After
    // a miss the test goes on with the image as GetImage left it.
    cImage Reloaded(int32_t id) {
        cImage img;
        EXPECT_TRUE(img.GetImage(conn_, id));
        return img;
    }
    // Takes only comments with tabelID 1, the number the image's comments are stored under; a row
    // of another kind with the same objectID is left out. The order by CommentID is the order of
    // writing.
    std::vector<std::string> StoredComments(int32_t id) {
        std::vector<std::string> out;
        auto rs = conn_->Execute(
            "SELECT commentString FROM Comments_T WHERE tabelID = 1 AND objectID = ? ORDER BY CommentID",
            {Variant(id)});
        for (; !rs->Eof(); rs->MoveNext()) out.push_back(rs->Fields(0).Value().ToString());
        return out;
    }
};

TEST_P(ImageSave, ANewImageIsInsertedWithItsCommentsAndReadsBackFieldByField) {
    cImage img = imagetest::SampleImage();
    img.addComment("older, 'quoted' æ", "Dr A", DateOf(2006, 5, 1, 9, 30, 0), false);
    img.addComment("newer", "Dr B ü", DateOf(2006, 5, 2, 10, 0, 0), false);
    EXPECT_EQ(img.Save(conn_), 0);
    // Fatal, because every check below looks the row up by this key.
    ASSERT_GT(img.ID, 0);
    EXPECT_EQ(Count("FROM ImageBild_T"), 1);
    EXPECT_EQ(Column("ImageBildID", img.ID).ToLong(), img.ID);

    cImage back = Reloaded(img.ID);
    imagetest::ExpectSameStoredProperties(img, back);
    EXPECT_EQ(back.Root_RootDirectory, hostdb::kActiveRootDirectory);

    // The columns the image has no property for, and the written-only one.
    EXPECT_EQ(Column("ToothCollectionID", img.ID).ToLong(), 0);
    EXPECT_EQ(Column("HardwareSourceId_INT", img.ID).ToLong(), 100);
    // The sample has 600 by 601, so 600 rules out the larger of the two; the 300 by 150 case
    // further down rules out the smaller. Together they pin the value to DPIX.
    EXPECT_EQ(Column("ComputedDPI_INT", img.ID).ToLong(), 600);
    // ApprInvert true is stored as 1, while Approved true on the next line is stored as -1: the
    // two columns hold their flags differently.
    EXPECT_EQ(Column("Invert_BT", img.ID).ToLong(), 1);
    EXPECT_EQ(Column("Approved", img.ID).ToLong(), -1);
    EXPECT_EQ(Column("Pregnant_BT", img.ID).ToLong(), 2);
    EXPECT_EQ(Column("PrevXrayDate_DT", img.ID).ToDate(), 0);
    EXPECT_EQ(Column("Dosage_INT", img.ID).ToLong(), 0);
    EXPECT_EQ(Column("Comments_NVC", img.ID).ToString(), "");

    // The comment added last, which also has the later date, is written first.
    EXPECT_EQ(StoredComments(img.ID), (std::vector<std::string>{"newer", "older, 'quoted' æ"}));
    auto rs = imagetest::OneRow(*conn_, "SELECT * FROM Comments_T WHERE commentString = 'newer'");
    EXPECT_EQ(rs->Fields("signature").Value().ToString(), "Dr B ü");
    EXPECT_EQ(rs->Fields("dates").Value().ToDate(), DateOf(2006, 5, 2, 10, 0, 0));
    for (const auto& item : *img.Comments()) EXPECT_TRUE(item->bSaved);
}

// The first save gives the image its key, and the second finds that key set and updates the row.
// The comment stays in the image's list between the two saves, so the count of one row shows that
// it is not written again.
TEST_P(ImageSave, ASecondSaveUpdatesTheRowAndWritesNoCommentTwice) {
    cImage img = imagetest::SampleImage();
    img.addComment("once", "me", DateOf(2006, 5, 1), false);
    img.Save(conn_);
    const int32_t id = img.ID;

    // Everything the update writes changes; the capture time, root and
    // pregnancy value are fixed when the row is made.
    img.URL = "moved 'here' é.tif";
    img.Approved = false;
    img.ApprInvert = false;
    img.ImageType = imggTypeDXPanoramic;
    img.MirrRotStatus = 0;
    // DPIX stays 600, yet the computed resolution must fall to 0, since it needs both values.
    img.DPIY = 0;
    img.sTeeth = "36,";
    img.studyID = 8;
    img.seriesID = 9;
    img.HWSourceTxt = "other";
    img.ImageNumberInSeries = 2;
    img.DicomStatus = 3;
    img.AnaRegion = "T-11180";
    img.AnaRegionMod = "T-5100B";
    img.FrameNumber = 4;
    img.ApprGamma = 1;
    img.ApprContrast = 2;
    img.ApprBrightness = 3;
    img.CRC = "FFFF";
    img.Laterality = "L";
    img.PatID = 99;
    img.CapturePerson = "C";
    img.RespPerson = "R'R";
    img.Voltage_kV = 70;
    img.DCMDerived = 0;
    img.SubType = 1;
    img.Current_mA = 8;
    img.ApprCrop = "";
    img.ExposureTime_ms = 33;
    img.instanceUID = "9.9";
    // Kept before the property changes, because the row must still hold this first time after the
    // update.
    const double captured = img.dateTime;
    img.dateTime = DateOf(2010, 1, 1);
    img.RootId = 7;
    // On an insert 10 would be stored as Null; the update must leave the 2 of the first save.
    img.Pregnant = 10;
    EXPECT_EQ(img.Save(conn_), 0);

    EXPECT_EQ(img.ID, id);
    EXPECT_EQ(Count("FROM ImageBild_T"), 1);
    EXPECT_EQ(Count("FROM Comments_T"), 1);
    cImage back = Reloaded(id);
    // What the row should hold is the changed image with the capture time and root of the first
    // save put back. The pregnancy value is not part of the property comparison, so its column is
    // checked by itself.
    cImage expected = img;
    expected.dateTime = captured;
    expected.RootId = 1;
    imagetest::ExpectSameStoredProperties(expected, back);
    EXPECT_EQ(Column("Pregnant_BT", id).ToLong(), 2);
    EXPECT_EQ(Column("ComputedDPI_INT", id).ToLong(), 0);
    EXPECT_EQ(Column("Approved", id).ToLong(), 0);
}

// The value must fit a signed 16-bit number: 32767 is stored, while 32768 and -32769 raise
// overflow. 10 is the one value here stored as Null; 0 and negative numbers are stored as they
// are.
TEST_P(ImageSave, PregnancyValuesOnInsert) {
    struct Case {
        int32_t pregnant;
        bool storedNull;
        int32_t stored;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {10, true, 0, 0}, {0, false, 0, 0}, {1, false, 1, 0}, {-5, false, -5, 0},
        {32767, false, 32767, 0}, {32768, false, 0, com::errOverflow}, {-32769, false, 0, com::errOverflow},
    };
    for (const auto& c : cases) {
        // Counted anew in each round, since the rows of earlier cases stay in the table.
        const int32_t before = Count("FROM ImageBild_T");
        cImage img;
        img.Pregnant = c.pregnant;
        // ErrorOf gives 0 when nothing is raised, so one comparison serves both kinds of case.
        EXPECT_EQ(ErrorOf([&] { img.Save(conn_); }), c.error) << c.pregnant;
        if (c.error) {
            EXPECT_EQ(img.ID, 0) << c.pregnant;
            EXPECT_EQ(Count("FROM ImageBild_T"), before) << c.pregnant;  // failed before the insert
            continue;
        }
        const Variant stored = Column("Pregnant_BT", img.ID);
        EXPECT_EQ(stored.IsNull(), c.storedNull) << c.pregnant;
        if (!c.storedNull) {
            EXPECT_EQ(stored.ToLong(), c.stored) << c.pregnant;
        }
    }
}

// With either resolution 0 the result is 0; otherwise it is DPIX, as 300 by 150 gives 300.
TEST_P(ImageSave, ComputedResolutionNeedsBothResolutions) {
    struct Case {
        int32_t x, y, computed;
    };
    for (const auto& c : std::vector<Case>{{300, 0, 0}, {0, 300, 0}, {300, 300, 300}, {300, 150, 300}}) {
        cImage img;
        img.DPIX = c.x;
        img.DPIY = c.y;
        img.Save(conn_);
        EXPECT_EQ(Column("ComputedDPI_INT", img.ID).ToLong(), c.computed) << c.x << "x" << c.y;
        img.Save(conn_);  // the update works it out again
        EXPECT_EQ(Column("ComputedDPI_INT", img.ID).ToLong(), c.computed) << c.x << "x" << c.y;
    }
}

TEST_P(ImageSave, TheUIDIsStoredTrimmedOnInsertAndOnUpdate) {
    cImage img;
    // Blanks on both sides for the insert; the update below has them only at the end.
    img.instanceUID = " 1.2.3 ";
    img.Save(conn_);
    EXPECT_EQ(Column("SOPInstanceUID_NVC", img.ID).ToString(), "1.2.3");
    img.instanceUID = "1.2.4  ";
    img.Save(conn_);
    EXPECT_EQ(Column("SOPInstanceUID_NVC", img.ID).ToString(), "1.2.4");
    EXPECT_EQ(img.instanceUID, "1.2.4  ");  // the property keeps what the host set
}

// Save and SaveEx differ in the tooth list: Save stores all 200 characters, SaveEx cuts to 180.
// The comment's text and its signature are cut to 150 each, already by Save.
TEST_P(ImageSave, LongCommentsAndToothListsAreCut) {
    const std::string text200(200, 'c'), sig200(200, 's'), teeth200(200, '1');
    cImage img;
    img.sTeeth = teeth200;
    img.addComment(text200, sig200, DateOf(2006, 1, 1), false);
    img.Save(conn_);
    EXPECT_EQ(StoredComments(img.ID), (std::vector<std::string>{std::string(150, 'c')}));
    EXPECT_EQ(Scalar("SELECT signature FROM Comments_T").ToString(), std::string(150, 's'));
    EXPECT_EQ(Column("PriStructure", img.ID).ToString(), teeth200);  // Save keeps the whole list

    // An update by key, which replaces the full list stored above with the cut one; the fresh
    // image below takes the insert path to the same result.
    img.SaveEx(true, conn_);
    EXPECT_EQ(Column("PriStructure", img.ID).ToString(), std::string(180, '1'));
    cImage fresh;
    fresh.sTeeth = teeth200;
    fresh.SaveEx(false, conn_);
    EXPECT_EQ(Column("PriStructure", fresh.ID).ToString(), std::string(180, '1'));
    // The cut is made on the way to the database, and the property keeps its full length.
    EXPECT_EQ(fresh.sTeeth, teeth200);
}

// The limits count UTF-16 units, not bytes. With 149 letters in front, é and € are the 150th unit
// and stay, though they take two and three bytes. The emoji would need units 150 and 151, so it is
// dropped whole and 149 letters remain. The tooth list works the same way around 180.
TEST_P(ImageSave, CutsCountCharactersAndKeepEachWhole) {
    // Characters of two, three and four bytes at the cut; the last takes two UTF-16 units.
    const struct {
        std::string character, comment, teeth;
    } cases[] = {
        {"é", std::string(149, 'c') + "é", std::string(179, '1') + "é"},
        {"€", std::string(149, 'c') + "€", std::string(179, '1') + "€"},
        {"😀", std::string(149, 'c'), std::string(179, '1')},
    };
    for (const auto& c : cases) {
        conn_->Execute("DELETE FROM Comments_T");
        cImage img;
        // The two digits after the character make the text longer than the limit in every case, so
        // that a cut takes place.
        img.sTeeth = std::string(179, '1') + c.character + "22";
        img.addComment(std::string(149, 'c') + c.character + "dd", "s", DateOf(2006, 1, 1), false);
        img.SaveEx(false, conn_);
        EXPECT_EQ(Column("PriStructure", img.ID).ToString(), c.teeth) << c.character;
        EXPECT_EQ(StoredComments(img.ID), (std::vector<std::string>{c.comment})) << c.character;
    }
}

// With true, SaveEx goes by the image's ID. If no row has it, the image is inserted and its ID
// replaced by the new key.
TEST_P(ImageSave, SaveExByIdentityUpdatesOrInsertsWhenTheRowIsGone) {
    cImage img = imagetest::SampleImage();
    img.Save(conn_);
    const int32_t first = img.ID;
    img.CRC = "changed";
    EXPECT_EQ(img.SaveEx(true, conn_), 0);
    EXPECT_EQ(img.ID, first);
    EXPECT_EQ(Column("CRC", first).ToString(), "changed");

    // Removes the row behind the object's back, so that img.ID now points to nothing.
    conn_->Execute("DELETE FROM ImageBild_T");
    EXPECT_EQ(img.SaveEx(true, conn_), 0);
    EXPECT_GT(img.ID, first);  // keys are never reused
    EXPECT_EQ(Count("FROM ImageBild_T"), 1);
    EXPECT_EQ(Column("CRC", img.ID).ToString(), "changed");
}

// With false and no ID set, the row is found by UID. The image takes over that row's key, and its
// new comments are matched against the stored ones by author and text; the date does not count, as
// the dropped one is from 2007 and the stored one from 2006.
TEST_P(ImageSave, SaveExByUIDAdoptsTheStoredImageAndReconcilesItsComments) {
    cImage stored = imagetest::SampleImage();
    stored.Save(conn_);
    const int32_t id = stored.ID;
    InsertComment(*conn_, 1, id, "same", "Dr A", DateOf(2006, 5, 1));
    // Goes away in the save, because it is the word Deleted followed by a full date and time, and
    // the image being saved has a file name.
    InsertComment(*conn_, 1, id, "Deleted 2006-05-02 10:11:12", "Dr A", DateOf(2006, 5, 2));
    InsertComment(*conn_, 1, id, "Deleted yesterday", "Dr A", DateOf(2006, 5, 3));  // no date: stays
    // The same text on another kind of object with the same number stays.
    InsertComment(*conn_, 2, id, "Deleted 2006-05-02 10:11:12", "Dr A", DateOf(2006, 5, 2));

    cImage again = imagetest::SampleImage();
    again.instanceUID = stored.instanceUID + " ";  // as another program may pass it
    again.CRC = "new crc";
    again.addComment("same", "Dr A", DateOf(2007, 1, 1), false);       // already stored: dropped
    again.addComment("same", "Dr B", DateOf(2007, 1, 2), false);       // another author: written
    again.addComment("fresh 'one'", "Dr A", DateOf(2007, 1, 3), false);  // new: written
    EXPECT_EQ(again.SaveEx(false, conn_), 0);

    // The ID was 0 before the call, so this key can only come from the look-up.
    EXPECT_EQ(again.ID, id);
    EXPECT_EQ(Count("FROM ImageBild_T"), 1);
    EXPECT_EQ(Column("CRC", id).ToString(), "new crc");
    std::vector<std::string> own;
    // The dropped duplicate must also leave the image's own list, which had three comments before
    // the save and has two after it.
    for (const auto& item : *again.Comments()) own.push_back(item->Signature + ":" + item->str);
    EXPECT_EQ(own, (std::vector<std::string>{"Dr A:fresh 'one'", "Dr B:same"}));
    // First the two old rows that stay, then the two new ones. The last "same" is the one by Dr B.
    EXPECT_EQ(StoredComments(id), (std::vector<std::string>{"same", "Deleted yesterday", "fresh 'one'", "same"}));
    EXPECT_EQ(Count("FROM Comments_T WHERE tabelID = 2"), 1);
}

// The counterpart of the test above: the same kind of note stays when the URL of the saved image
// is empty.
TEST_P(ImageSave, SaveExWithoutAFileNameKeepsTheDeletionNotes) {
    cImage stored;
    stored.instanceUID = "5.6.7";
    stored.Save(conn_);
    InsertComment(*conn_, 1, stored.ID, "Deleted 2006-05-02 10:11:12", "Dr A", DateOf(2006, 5, 2));
    cImage again;
    again.instanceUID = "5.6.7";
    again.SaveEx(false, conn_);
    EXPECT_EQ(again.ID, stored.ID);
    EXPECT_EQ(StoredComments(stored.ID), (std::vector<std::string>{"Deleted 2006-05-02 10:11:12"}));
}

// The look-ups that end at the image's own key, at no row, or are not made at all. The rows add up
// over the test: two at first, three after the unknown UID, five after the two blank ones.
TEST_P(ImageSave, SaveExLookUps) {
    cImage a;
    a.instanceUID = "1.1";
    a.CRC = "a";
    a.Save(conn_);
    cImage b;
    b.instanceUID = "2.2";
    b.Save(conn_);

    // A key and a UID of another stored image: its own row is updated.
    cImage keyed;
    // The UID belongs to a and the key to b. The key decides, so only b's CRC may change.
    keyed.ID = b.ID;
    keyed.instanceUID = "1.1";
    keyed.CRC = "b";
    keyed.SaveEx(false, conn_);
    EXPECT_EQ(keyed.ID, b.ID);
    EXPECT_EQ(Column("CRC", b.ID).ToString(), "b");
    EXPECT_EQ(Column("CRC", a.ID).ToString(), "a");

    // A key and a UID that no row has: stored as a new image.
    cImage unknown;
    // This key does belong to a row, but with false a UID that is not found leads to an insert,
    // whatever the key.
    unknown.ID = a.ID;
    unknown.instanceUID = "3.3";
    unknown.SaveEx(false, conn_);
    EXPECT_GT(unknown.ID, b.ID);
    EXPECT_EQ(Count("FROM ImageBild_T"), 3);

    // No UID at all, or only blanks: a plain insert.
    for (const char* uid : {"", "   "}) {
        // The second round must not take the row the first one stored without a UID for its own;
        // each blank UID gives a new row.
        cImage plain;
        plain.instanceUID = uid;
        plain.SaveEx(false, conn_);
        EXPECT_GT(plain.ID, unknown.ID);
    }
    EXPECT_EQ(Count("FROM ImageBild_T"), 5);
}

// Images alike in file name and patient are told apart by their CRC alone. A key found by
// searching for such values, or by taking the highest one, could belong to the other connection's
// row.
TEST_P(ImageSave, TwoConnectionsEachGetTheKeyOfTheirOwnRow) {
    auto other = Connect();
    std::vector<cImage> images(6);
    for (size_t i = 0; i < images.size(); ++i) {
        // The same file name and patient from two workstations, alternating.
        images[i].URL = "same.tif";
        images[i].PatID = 5;
        images[i].CRC = "crc" + std::to_string(i);
        images[i].addComment("note " + std::to_string(i), "ws", DateOf(2006, 1, 1), false);
        // Even numbers go through the fixture's connection and odd ones through the second, so
        // each insert follows one made by the other.
        images[i].Save(i % 2 ? other : conn_);
    }
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(Column("CRC", images[i].ID).ToString(), "crc" + std::to_string(i));
        // The comments are stored under the image's new key, so a wrong key would also show here
        // as a missing or foreign note.
        EXPECT_EQ(StoredComments(images[i].ID), (std::vector<std::string>{"note " + std::to_string(i)}));
    }
    // After a save on one connection, the other's next insert still takes its own key.
    cImage late;
    late.CRC = "late";
    late.Save(other);
    cImage early;
    early.CRC = "early";
    conn_->Execute("INSERT INTO Comments_T (tabelID) VALUES (9)");  // another table's identity on this connection
    early.Save(conn_);
    EXPECT_EQ(Column("CRC", late.ID).ToString(), "late");
    EXPECT_EQ(Column("CRC", early.ID).ToString(), "early");

    // A row of the same file and patient with a higher key, written by the
    // other connection (an import that brings its own keys): the new row's
    // key is still the one this connection's insert got.
    other->Execute(
        "INSERT INTO ImageBild_T (ImageBildID, GraphicURL_NVC, PatientID, CRC) VALUES (100000, 'same.tif', 5, 'import')");
    cImage mine;
    mine.URL = "same.tif";
    mine.PatID = 5;
    mine.CRC = "mine";
    mine.Save(conn_);
    // A search by file name and patient that takes the highest key would give 100000 here.
    EXPECT_NE(mine.ID, 100000);
    EXPECT_EQ(Column("CRC", mine.ID).ToString(), "mine");
    EXPECT_EQ(Column("CRC", 100000).ToString(), "import");
}

// The error shows which step comes first. Save, and SaveEx without a UID, raise the error of an
// unset object; with a UID SaveEx raises the provider's error for an invalid connection.
TEST_P(ImageSave, WithoutAConnectionNothingIsStored) {
    cImage img;
    EXPECT_EQ(ErrorOf([&] { img.Save(nullptr); }), com::errObjectNotSet);
    EXPECT_EQ(ErrorOf([&] { img.SaveEx(false, nullptr); }), com::errObjectNotSet);
    img.instanceUID = "1";
    EXPECT_EQ(ErrorOf([&] { img.SaveEx(false, nullptr); }), ado::adErrInvalidConnection);
    // None of the failed calls may leave a key behind, or a later save would take the image for a
    // stored one.
    EXPECT_EQ(img.ID, 0);
}

INSTANTIATE_TEST_SUITE_P(All, ImageSave, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
