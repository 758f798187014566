// Reading image records: a row and its root folder into the properties,
// Nulls and odd rows, and the image's comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classes.h"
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
using imagetest::InsertRow;

// The sample image's stored form, written as the host's other programs do.
imagetest::Row SampleRow() {
    // Takes the values from the same sample the tests compare with, so both sides of a comparison
    // change together.
    const cImage s = imagetest::SampleImage();
    // Several column names differ from their property: AnatomicRegion holds ApprCrop and
    // PriStructure holds sTeeth. The blanks around the CRC, the UID and the crop are there to be
    // trimmed on reading, and the exposure time is stored as a floating-point number although the
    // property is an integer.
    return {{"ToothCollectionID", Variant(int32_t{0})},
            {"PatientID", Variant(s.PatID)},
            {"DateCaptured_SD", Variant::Date(s.dateTime)},
            {"HardwareSourceId_INT", Variant(int32_t{100})},
            {"HardwareSourcetxt_NVC", Variant(s.HWSourceTxt)},
            {"RootId", Variant(s.RootId)},
            {"GraphicURL_NVC", Variant(s.URL)},
            {"Invert_BT", Variant(int16_t{1})},
            {"Contrast_INT", Variant(s.ApprContrast)},
            {"Brightness_INT", Variant(s.ApprBrightness)},
            {"ExposureTime_F", Variant(double(s.ExposureTime_ms))},
            {"Responsible_Person_NVC", Variant(s.RespPerson)},
            {"Approved", Variant(int16_t{-1})},
            {"MirrRotStatus", Variant(s.MirrRotStatus)},
            {"ImageType", Variant(int32_t{s.ImageType})},
            {"CRC", Variant("  " + s.CRC + " ")},
            {"DPIY_INT", Variant(s.DPIY)},
            {"DPIX_INT", Variant(s.DPIX)},
            {"Voltage_INT", Variant(s.Voltage_kV)},
            {"Current_INT", Variant(s.Current_mA)},
            {"Capture_Person_NVC", Variant(s.CapturePerson)},
            {"Pregnant_BT", Variant(s.Pregnant)},
            {"Study_ID", Variant(s.studyID)},
            {"Series_ID", Variant(s.seriesID)},
            {"SOPInstanceUID_NVC", Variant(s.instanceUID + "   ")},
            {"ImageNumberInSeries", Variant(s.ImageNumberInSeries)},
            {"DicomStatus_INT", Variant(int32_t{s.DicomStatus})},
            {"FrameNumber_INT", Variant(s.FrameNumber)},
            {"AnatomicRegion", Variant(" " + s.ApprCrop + " ")},
            {"DCMDerived_BT", Variant(int16_t{s.DCMDerived})},
            {"Laterality", Variant(s.Laterality)},
            {"AnaRegion", Variant(s.AnaRegion)},
            {"AnaRegionMod", Variant(s.AnaRegionMod)},
            {"PriStructure", Variant(s.sTeeth)},
            {"SubType_INT", Variant(s.SubType)},
            {"Gamma_INT", Variant(s.ApprGamma)}};
}

// The row with one column's value replaced.
imagetest::Row With(imagetest::Row row, const std::string& column, const Variant& value) {
    // Works on its own copy of the row, so the caller's stays as it was. The column must be one
    // the row already lists; for another name nothing is replaced or added.
    for (auto& [name, v] : row) {
        if (name == column) v = value;
    }
    return row;
}

// Runs against both engines named in the instantiation below, with conn_ supplied by the base
// class.
class ImageRead : public hostdb::HostDatabaseTest {
protected:
    // Returns the new row's key, which the tests pass to GetImage.
    int32_t InsertSample() { return InsertRow(*conn_, "ImageBild_T", SampleRow()); }
};

TEST_P(ImageRead, GetImageReadsEveryStoredPropertyAndTheRootFolder) {
    const int32_t id = InsertSample();
    cImage img;
    // Marks both properties before the load, so that the checks at the end can tell "left alone"
    // from "read". The row does hold a Pregnant value, and it must not replace the 77.
    img.Pregnant = 77;
    img.Key = "K5";
    ASSERT_TRUE(img.GetImage(conn_, id));
    // The key is assigned by the database and is therefore not part of the sample.
    cImage expected = imagetest::SampleImage();
    expected.ID = id;
    imagetest::ExpectSameStoredProperties(expected, img);
    EXPECT_EQ(img.ID, id);
    // The folder is not in the image's row: it comes from the root row that RootId, here 1, points
    // to.
    EXPECT_EQ(img.Root_RootDirectory, hostdb::kActiveRootDirectory);
    // Read back trimmed: CRC, UID and crop.
    EXPECT_EQ(img.CRC, "ABCD1234");
    // The row holds this UID with three blanks after it.
    EXPECT_EQ(img.instanceUID, "1.2.752.24.7.1234.5");
    // Never read from the row.
    EXPECT_EQ(img.Pregnant, 77);
    EXPECT_EQ(img.Key, "K5");
}

TEST_P(ImageRead, GetImageOfAMissingRowIsFalseAndChangesNothing) {
    // The table is not empty, so the false result below comes from the key and not from a lack of
    // rows.
    InsertSample();
    cImage img = imagetest::SampleImage();
    img.ID = 5;
    img.Root_RootDirectory = "keep";
    // The return value is the sole sign that nothing was found. The object still describes its
    // earlier image, down to the ID of 5, and does not take on the 999 that was asked for.
    EXPECT_FALSE(img.GetImage(conn_, 999));
    cImage expected = imagetest::SampleImage();
    expected.ID = 5;
    imagetest::ExpectSameStoredProperties(expected, img);
    EXPECT_EQ(img.ID, 5);
    EXPECT_EQ(img.Root_RootDirectory, "keep");
}

TEST_P(ImageRead, GetImageWithoutASelectedColumnIsFalse) {
    const int32_t id = InsertSample();
    // Makes the query fail on the column although the row itself exists.
    conn_->Execute("ALTER TABLE ImageBild_T DROP COLUMN Gamma_INT");
    cImage img;
    // A missing column is reported like a missing row, by false and without an error, and no
    // property is filled, not even from the columns that remain.
    EXPECT_FALSE(img.GetImage(conn_, id));
    EXPECT_EQ(img.PatID, 0);
    // Other errors reach the caller.
    conn_->Execute("DROP TABLE ImageBild_T");
    // A missing table is not turned into false, and neither is a missing connection. Callers have
    // to expect both a false result and an error.
    EXPECT_EQ(ErrorOf([&] { img.GetImage(conn_, id); }), ado::errObjectNotFound);
    EXPECT_EQ(ErrorOf([&] { img.GetImage(nullptr, id); }), ado::adErrInvalidConnection);
}

TEST_P(ImageRead, AnImageWithoutARootRowKeepsItsFolder) {
    // The row is complete except that no root folder has the number 99.
    const int32_t id = InsertRow(*conn_, "ImageBild_T", With(SampleRow(), "RootId", Variant(int32_t{99})));
    cImage img;
    img.Root_RootDirectory = "before";
    ASSERT_TRUE(img.GetImage(conn_, id));
    EXPECT_EQ(img.RootId, 99);
    // The folder is written when a root row is found and otherwise left alone. An object used
    // again for another image can thus still hold the folder of the one before.
    EXPECT_EQ(img.Root_RootDirectory, "before");
    EXPECT_EQ(img.ApprGamma, 130);  // and read on after the root
}

TEST_P(ImageRead, ARootKeyWithoutItsTableIsReadAsRootId) {
    const int32_t id = InsertSample();
    // An expression column carries no table, so only its plain name finds it.
    auto rs = imagetest::OneRow(*conn_, "SELECT RootId + 0 AS RootId, ImageBildID, PatientID FROM ImageBild_T");
    // GetFromRecord fills the object from a record that is already open. This one has three
    // columns, and the many it lacks do not stop the others from being read.
    cImage img;
    img.GetFromRecord(*rs);
    EXPECT_EQ(img.RootId, 1);
    EXPECT_EQ(img.ID, id);
    EXPECT_EQ(img.PatID, 1234);
}

TEST_P(ImageRead, ARowOfNullsGivesEmptyValuesAndLeavesTheRootFolder) {
    // Only the key: every other column is Null. The load still reads every
    // column, so a later save cannot write back old values of this object.
    const int32_t id = InsertRow(*conn_, "ImageBild_T", {{"ToothCollectionID", Variant(int32_t{0})}});
    // Starts from a filled object, since a column skipped because of its Null would go unnoticed
    // in a new one.
    cImage img = imagetest::SampleImage();
    img.Root_RootDirectory = "before";
    ASSERT_TRUE(img.GetImage(conn_, id));
    // A new image serves as the expected result, because Null numbers and texts read as the values
    // a new image has, apart from the two set below.
    cImage expected;
    expected.ID = id;
    expected.MirrRotStatus = 1;  // a Null mirror state is the unturned image
    imagetest::ExpectSameStoredProperties(expected, img);
    // A Null RootId leads to no root row, so the folder is kept as for an unknown root.
    EXPECT_EQ(img.Root_RootDirectory, "before");
}

TEST_P(ImageRead, ANullInOneColumnDoesNotStopTheColumnsAfterIt) {
    struct Case {
        const char* column;
    };
    // Columns read early, in the middle and last.
    const std::vector<Case> cases = {{"Approved"}, {"Invert_BT"}, {"MirrRotStatus"}, {"CRC"}, {"DCMDerived_BT"}};
    // Each pass stores a full row with one Null in it. The four properties checked come from other
    // columns than the emptied one, so a read that broke off at the Null would leave some of them
    // at their starting values.
    for (const auto& c : cases) {
        const int32_t id = InsertRow(*conn_, "ImageBild_T", With(SampleRow(), c.column, Variant::Null()));
        cImage img;
        ASSERT_TRUE(img.GetImage(conn_, id)) << c.column;
        EXPECT_EQ(img.PatID, 1234) << c.column;
        EXPECT_EQ(img.ApprGamma, 130) << c.column;
        EXPECT_EQ(img.sTeeth, "11,12,48,") << c.column;
        // The crop text was stored with a blank on either side. Those are trimmed, while its
        // quotes and semicolons come through as stored.
        EXPECT_EQ(img.ApprCrop, "10;20;'300';400") << c.column;
    }
}

TEST_P(ImageRead, NullNumbersReadAsTheirDefaults) {
    struct Case {
        const char* column;
        // A pointer to the member lets one loop set and check a different property in each case.
        int32_t cImage::*property;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"MirrRotStatus", &cImage::MirrRotStatus, 1},  {"ExposureTime_F", &cImage::ExposureTime_ms, 0},
        {"Current_INT", &cImage::Current_mA, 0},       {"DPIX_INT", &cImage::DPIX, 0},
        {"ImageNumberInSeries", &cImage::ImageNumberInSeries, 0}, {"Study_ID", &cImage::studyID, 0},
    };
    for (const auto& c : cases) {
        const int32_t id = InsertRow(*conn_, "ImageBild_T", With(SampleRow(), c.column, Variant::Null()));
        cImage img;
        // A value that is neither stored nor a default: if it were still there after the load, the
        // Null would have been skipped instead of read as the default.
        img.*c.property = 4711;
        ASSERT_TRUE(img.GetImage(conn_, id)) << c.column;
        EXPECT_EQ(img.*c.property, c.expected) << c.column;
    }
}

TEST_P(ImageRead, AFieldThatDoesNotConvertLeavesOnlyItsProperty) {
    InsertSample();
    // Texts in number columns: the first two do not convert, the third is
    // read through its leading number.
    auto rs = imagetest::OneRow(*conn_,
                                "SELECT 'x' AS PatientID, 'y' AS Contrast_INT, ' 7 b' AS ImageNumberInSeries, "
                                "ImageBildID, Gamma_INT, PriStructure FROM ImageBild_T");
    // The two properties whose text will not convert get a value first, to show that it survives.
    cImage img;
    img.PatID = 3;
    img.ApprContrast = 4;
    img.GetFromRecord(*rs);
    // Unlike a Null, which sets the default, a value that cannot be converted leaves the property
    // as it was: 3 and 4 remain, not 0.
    EXPECT_EQ(img.PatID, 3);
    EXPECT_EQ(img.ApprContrast, 4);
    // In ' 7 b' the leading blank is passed over and reading ends after the digit, which gives 7.
    EXPECT_EQ(img.ImageNumberInSeries, 7);
    EXPECT_EQ(img.ApprGamma, 130);
    EXPECT_EQ(img.sTeeth, "11,12,48,");
}

TEST_P(ImageRead, CommentsLoadNewestFirstOnceAndOnlyTheImagesOwn) {
    const int32_t id = InsertSample();
    // Stored in the order 2, 3 and 1 May, so neither the insertion order nor its reverse is the
    // newest-first order expected below.
    InsertComment(*conn_, 1, id, "second", "Dr B", DateOf(2006, 5, 2, 8, 0, 0));
    InsertComment(*conn_, 1, id, "third", "Dr C", DateOf(2006, 5, 3, 8, 0, 0));
    InsertComment(*conn_, 1, id, "first 'quoted' åäö", "Dr A", DateOf(2006, 5, 1, 8, 0, 0));
    InsertComment(*conn_, 2, id, "a study's", "Dr X", DateOf(2006, 5, 4));  // another kind of object
    // The same kind of object under another key: both the kind and the key must match.
    InsertComment(*conn_, 1, id + 1, "another image's", "Dr Y", DateOf(2006, 5, 4));
    cImage img;
    ASSERT_TRUE(img.GetImage(conn_, id));
    img.GetComments(conn_);
    auto c = img.Comments();
    ASSERT_EQ(c->Count(), 3);
    const std::vector<std::string> texts = {"third", "second", "first 'quoted' åäö"};
    const std::vector<std::string> signatures = {"Dr C", "Dr B", "Dr A"};
    for (int32_t i = 0; i < 3; ++i) {
        // Positions in the collection count from 1, those in the vectors from 0.
        auto item = c->Item(Variant(i + 1));
        EXPECT_EQ(item->str, texts[i]);
        EXPECT_EQ(item->Signature, signatures[i]);
        // The comment's ID is that of the image it belongs to, not a key of its own. Comments read
        // from the database count as saved.
        EXPECT_EQ(item->ID, id);
        EXPECT_TRUE(item->bSaved);
    }
    EXPECT_EQ(c->Item(Variant(int32_t{1}))->DateStamp, DateOf(2006, 5, 3, 8, 0, 0));
    // Loaded once: a comment stored since does not appear.
    InsertComment(*conn_, 1, id, "fourth", "Dr D", DateOf(2006, 5, 5));
    // GetComments does nothing while the collection holds comments, so the count stays at 3 with
    // four stored.
    img.GetComments(conn_);
    EXPECT_EQ(img.Comments()->Count(), 3);
    // Loading the row again keeps the comments, and so nothing is loaded.
    ASSERT_TRUE(img.GetImage(conn_, id));
    img.GetComments(conn_);
    EXPECT_EQ(img.Comments()->Count(), 3);
    // Emptied, the collection loads again.
    img.SetComments(nullptr);
    img.GetComments(conn_);
    EXPECT_EQ(img.Comments()->Count(), 4);
}

TEST_P(ImageRead, ANullCommentFailsWithInvalidUseOfNullAndKeepsWhatCameBefore) {
    const int32_t id = InsertSample();
    // The complete comment is a day older than the incomplete one. Comments are read from the
    // oldest on and each is put in front, which yields the newest-first order, so this one is
    // already in the collection when the next one fails.
    InsertComment(*conn_, 1, id, "early", "Dr A", DateOf(2006, 5, 1));
    InsertRow(*conn_, "Comments_T",
              {{"dates", Variant::Date(DateOf(2006, 5, 2))},
               {"tabelID", Variant(int32_t{1})},
               {"objectID", Variant(id)},
               {"commentString", Variant("no signature")}});
    cImage img;
    // Setting the ID is enough: the comments can be loaded without reading the image's row first.
    img.ID = id;
    // The row below 2 May has no signature, and that Null is raised to the caller instead of being
    // read as an empty text.
    EXPECT_EQ(ErrorOf([&] { img.GetComments(conn_); }), com::errInvalidUseOfNull);
    ASSERT_EQ(img.Comments()->Count(), 1);
    EXPECT_EQ(img.Comments()->Item(Variant(int32_t{1}))->str, "early");
}

// Both engines must give the same results. The tests after this line need no database.
INSTANTIATE_TEST_SUITE_P(All, ImageRead, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

TEST(cImage, ANewImageIsEmptyAndCreatable) {
    // Creates the image by its registered name, then compares it with one constructed directly.
    auto img = com::CreateObjectAs<cImage>("BXClass.cImage");
    imagetest::ExpectSameStoredProperties(cImage(), *img);
    EXPECT_EQ(img->ID, 0);
    EXPECT_EQ(img->dateTime, 0);
    EXPECT_FALSE(img->Approved);
    EXPECT_EQ(img->ImageType, imggTypeSC);
    // The collection is there from the start, although nobody has set or loaded one.
    EXPECT_EQ(img->Comments()->Count(), 0);
}

TEST(cImage, AddCommentPutsTheNewestFirstWithTheImagesID) {
    cImage img;
    img.ID = 12;
    // Each comment goes to the front, so adding a, b and c leaves them as c, b, a.
    for (const char* t : {"a", "b", "c"}) img.addComment(t, "sig", 1.0, true);
    img.ID = 13;
    // The comment takes the image's ID at the moment it is added: this one gets 13, not the 99
    // passed last, and the earlier ones keep 12 after the change.
    img.addComment("new", "me", DateOf(2007, 1, 2), false, "ignored", 99);
    auto c = img.Comments();
    ASSERT_EQ(c->Count(), 4);
    std::vector<std::string> texts;
    for (const auto& item : *c) texts.push_back(item->str);
    EXPECT_EQ(texts, (std::vector<std::string>{"new", "c", "b", "a"}));
    auto first = c->Item(Variant(int32_t{1}));
    EXPECT_EQ(first->ID, 13);
    EXPECT_EQ(first->Signature, "me");
    EXPECT_FALSE(first->bSaved);
    EXPECT_EQ(first->DateStamp, DateOf(2007, 1, 2));
    EXPECT_EQ(c->Item(Variant(int32_t{2}))->ID, 12);
}

TEST(cImage, CommentsSetToNothingComeBackEmptyAndAGivenCollectionIsKept) {
    cImage img;
    img.addComment("x", "y", 0, false);
    // Setting null discards the comment added above, and the getter then returns an empty
    // collection rather than a null pointer.
    img.SetComments(nullptr);
    EXPECT_EQ(img.Comments()->Count(), 0);
    auto mine = std::make_shared<cComments>();
    img.SetComments(mine);
    // The image shares the given object, so later changes the caller makes to it are visible
    // through the image.
    EXPECT_EQ(img.Comments(), mine);
}

}  // namespace
