// Image collections loaded per owner or by the host's clause, images added
// from values or as objects, and the manipulation values of placed images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/testing/expect_error.h"
#include "records/images/cImageManipulation.h"
#include "records/images/cImages.h"
#include "records/images/tests/support/image_rows.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;
using imagetest::DateOf;
using imagetest::InsertRow;

// Collects the URLs in iteration order, so one comparison checks which images are present and how
// they are ordered.
std::vector<std::string> Urls(const cImages& images) {
    std::vector<std::string> out;
    for (const auto& img : images) out.push_back(img->URL);
    return out;
}

// Each TEST_P below runs once per engine named in the instantiation. The connection conn_ comes
// from the base class.
class ImageCollection : public hostdb::HostDatabaseTest {
protected:
    // Stores one image row and returns the key InsertRow reports, which the tests compare with the
    // loaded image's ID. Root 1 is a root folder row that exists; a test passes another number to
    // get an image without one.
    int32_t Image(const std::string& url, int32_t patient, int32_t series, double captured, int32_t root = 1) {
        return InsertRow(*conn_, "ImageBild_T",
                         {{"GraphicURL_NVC", Variant(url)},
                          {"PatientID", Variant(patient)},
                          {"Series_ID", Variant(series)},
                          {"DateCaptured_SD", Variant::Date(captured)},
                          {"RootId", Variant(root)}});
    }
};

TEST_P(ImageCollection, APatientsImagesInCaptureOrderKeyedByID) {
    // The later capture is inserted first, so insertion order alone would put it at the front. The
    // two images sharing t1 need the row key as a second sort criterion, or their order would be
    // left to the database.
    const double t1 = DateOf(2006, 3, 7, 9, 0, 0), t2 = DateOf(2006, 3, 7, 10, 0, 0);
    const int32_t late = Image("late", 5, 1, t2);
    const int32_t sameA = Image("same time, lower key", 5, 1, t1);
    const int32_t sameB = Image("same time, higher key", 5, 2, t1, 99);  // no root row
    Image("another patient's", 6, 1, t1);
    cImages images;
    // The collection starts with an image in it: a load that appended instead of replacing would
    // show this URL in the list below.
    images.Add("dropped by the load", 0, imggTypeSC, "", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", "",
               nullptr, "", "", 0, 0, 0, false, "", "");

    EXPECT_EQ(images.LoadAll4Object(conn_, iootPatient, 5), 3);
    EXPECT_EQ(Urls(images), (std::vector<std::string>{"same time, lower key", "same time, higher key", "late"}));
    // A load keys its images by "K" plus the row key, so an image stored under 12 is found as
    // "K12".
    for (int32_t id : {late, sameA, sameB}) {
        auto img = images.Item(Variant("K" + std::to_string(id)));
        ASSERT_TRUE(img) << id;
        EXPECT_EQ(img->ID, id);
        EXPECT_EQ(img->PatID, 5);
        EXPECT_EQ(img->Key, "");  // the collection's key is not the image's
    }
    // A missing root row must not cost the caller the image. The image with root 99 is still
    // loaded and keeps that RootId, while its folder stays empty.
    EXPECT_EQ(images.Item(Variant("K" + std::to_string(sameA)))->Root_RootDirectory, hostdb::kActiveRootDirectory);
    EXPECT_EQ(images.Item(Variant("K" + std::to_string(sameB)))->RootId, 99);
    EXPECT_EQ(images.Item(Variant("K" + std::to_string(sameB)))->Root_RootDirectory, "");
    // A number is a position counted from 1, so 3 is the last image by capture time although it
    // was inserted first, and 4 is past the end.
    EXPECT_EQ(images.Item(Variant(int32_t{3}))->ID, late);
    EXPECT_EQ(images.Item(Variant(int32_t{4})), nullptr);
    EXPECT_EQ(images.Item(Variant("K999")), nullptr);
    // The row key as bare text finds nothing, because the "K" belongs to the key.
    EXPECT_EQ(images.Item(Variant(std::to_string(late))), nullptr);
}

TEST_P(ImageCollection, ASeriesImagesOrTheHostsClause) {
    const double t = DateOf(2006, 3, 7);
    // Date values count days, so the added 0.1 is 2 hours 24 minutes. The fractions give the three
    // images a definite capture order.
    const int32_t a = Image("a", 5, 1, t + 0.1);
    const int32_t b = Image("b", 5, 2, t + 0.2);
    const int32_t c = Image("c", 6, 2, t + 0.3);
    cImages images;
    // Series 2 holds an image of patient 5 and one of patient 6, and both are loaded: the series
    // is matched without regard to the patient.
    EXPECT_EQ(images.LoadAll4Object(conn_, iootSeries, 2), 2);
    EXPECT_EQ(Urls(images), (std::vector<std::string>{"b", "c"}));

    // With a clause the owner is not used, whatever its type.
    const std::string clause = "WHERE ImageBildID=" + std::to_string(c) + " OR ImageBildID=" + std::to_string(a);
    // Two of these types are refused when no clause is given, so their success here shows that the
    // clause is considered before the type. The owner passed is b's key, yet b is not loaded. The
    // clause names c before a, and the result still follows capture time.
    for (auto type : {iootUnknown, iootPatient, iootImageCard, iootSeries}) {
        EXPECT_EQ(images.LoadAll4Object(conn_, type, b, clause), 2) << type;
        EXPECT_EQ(Urls(images), (std::vector<std::string>{"a", "c"})) << type;
    }
    // An owner without images is not an error: the load returns 0 and the images of the previous
    // load are gone.
    EXPECT_EQ(images.LoadAll4Object(conn_, iootPatient, 77), 0);
    EXPECT_EQ(images.Count(), 0);
}

TEST_P(ImageCollection, AnOwnerTypeWithoutAClauseFailsWithAnEmptyCollection) {
    Image("a", 5, 1, DateOf(2006, 3, 7));
    cImages images;
    // Filled first, so that the count of 0 after the failure proves the old images were removed
    // rather than never there.
    images.LoadAll4Object(conn_, iootPatient, 5);
    ASSERT_EQ(images.Count(), 1);
    // These types have no selection of their own. The error leaves no images of the former owner
    // behind for a caller that carries on after it.
    for (auto type : {iootUnknown, iootImageCard}) {
        EXPECT_NE(ErrorOf([&] { images.LoadAll4Object(conn_, type, 5); }), 0) << type;
        EXPECT_EQ(images.Count(), 0) << type;
    }
    // The database's own errors pass unchanged.
    EXPECT_EQ(ErrorOf([&] { images.LoadAll4Object(conn_, iootPatient, 5, "WHERE NoSuchColumn = 1"); }),
              ado::errParamNotOptional);
}

// The engine name is the test parameter, and EngineName turns it into the suffix of the test's
// name. The plain TEST cases further down take no parameter and open no connection.
INSTANTIATE_TEST_SUITE_P(All, ImageCollection, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

TEST(cImages, AddSetsEveryGivenPropertyAndKeepsTheCommentsObject) {
    cImages images;
    // Created here rather than passed as null, so that the test can tell this object from one the
    // image makes for itself.
    auto comments = std::make_shared<cComments>();
    // The numbers run from 11 to 25 without repeating, apart from the date, so two swapped
    // arguments show up as two wrong properties. The vertical resolution comes before the
    // horizontal one: 14 is DPIY and 15 is DPIX.
    auto img = images.Add("u.tif", 11, imggTypeDXPanoramic, "11,", true, 12, 38783.5, 13, 14, 15, 16, 17, 18, 19, 20,
                          21, 22, "1.2", "R", "T-11170", "T-51005", comments, "C:\\Root", "hw", 23, 24, 25, true, "cap",
                          "resp", "Mine");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->URL, "u.tif");
    EXPECT_EQ(img->ID, 11);
    EXPECT_EQ(img->ImageType, imggTypeDXPanoramic);
    EXPECT_EQ(img->sTeeth, "11,");
    EXPECT_TRUE(img->Approved);
    EXPECT_EQ(img->PatID, 12);
    EXPECT_EQ(img->dateTime, 38783.5);
    EXPECT_EQ(img->MirrRotStatus, 13);
    EXPECT_EQ(img->DPIY, 14);
    EXPECT_EQ(img->DPIX, 15);
    EXPECT_EQ(img->RootId, 16);
    EXPECT_EQ(img->Pregnant, 17);
    EXPECT_EQ(img->ImageNumberInSeries, 18);
    EXPECT_EQ(img->DicomStatus, 19);
    EXPECT_EQ(img->studyID, 20);
    EXPECT_EQ(img->FrameNumber, 21);
    EXPECT_EQ(img->seriesID, 22);
    EXPECT_EQ(img->instanceUID, "1.2");
    EXPECT_EQ(img->Laterality, "R");
    EXPECT_EQ(img->AnaRegion, "T-11170");
    EXPECT_EQ(img->AnaRegionMod, "T-51005");
    // Compares pointers, not contents: the image must hold the caller's own collection and not a
    // copy.
    EXPECT_EQ(img->Comments(), comments);
    EXPECT_EQ(img->Root_RootDirectory, "C:\\Root");
    EXPECT_EQ(img->HWSourceTxt, "hw");
    EXPECT_EQ(img->ApprGamma, 23);
    EXPECT_EQ(img->ApprBrightness, 24);
    EXPECT_EQ(img->ApprContrast, 25);
    EXPECT_TRUE(img->ApprInvert);
    EXPECT_EQ(img->CapturePerson, "cap");
    EXPECT_EQ(img->RespPerson, "resp");
    // The key "Mine" went to the collection alone. AddObject differs here, as it also writes the
    // key into the image.
    EXPECT_EQ(img->Key, "");
    EXPECT_EQ(img->CRC, "");  // not among the values: as in a new image
    // Added as "Mine" and found as "mine": keys are compared without regard to case.
    EXPECT_EQ(images.Item(Variant("mine")), img);
}

TEST(cImages, AddWithoutKeyOrCommentsAndWithATakenKey) {
    cImages images;
    auto unkeyed = images.Add("a", 0, imggTypeSC, "", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", "",
                              nullptr, "", "", 0, 0, 0, false, "", "");
    // A null comments argument gives the image an empty collection, so the result can be used
    // without a null check.
    EXPECT_EQ(unkeyed->Comments()->Count(), 0);
    // An image added without a key can still be reached by its position.
    EXPECT_EQ(images.Item(Variant(int32_t{1})), unkeyed);
    images.Add("b", 0, imggTypeSC, "", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", "", nullptr, "", "", 0,
               0, 0, false, "", "", "K1");
    // "k1" clashes with "K1" because case is ignored. The repeated ID of 0 plays no part, since
    // the first two images share it and were both accepted.
    EXPECT_EQ(ErrorOf([&] {
                  images.Add("c", 0, imggTypeSC, "", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", "",
                             nullptr, "", "", 0, 0, 0, false, "", "", "k1");
              }),
              com::errDuplicateKey);
    // The refused image left no trace, neither as an extra entry nor in place of the one that
    // holds the key.
    EXPECT_EQ(Urls(images), (std::vector<std::string>{"a", "b"}));
}

TEST(cImages, AddObjectHandsTheImageToTheCollection) {
    struct Case {
        std::string key;
        std::string taken;  // a key already in the collection
        int32_t error;
    };
    // One case with a free key, one without a key, and one whose key differs from a taken one in
    // case alone.
    const std::vector<Case> cases = {{"K7", "", 0}, {"", "", 0}, {"K7", "k7", com::errDuplicateKey}};
    for (const auto& c : cases) {
        cImages images;
        // An empty text here means that the collection starts empty.
        if (!c.taken.empty()) {
            auto first = std::make_shared<cImage>();
            images.AddObject(first, c.taken);
        }
        auto img = std::make_shared<cImage>();
        img->URL = "mine";
        // AddObject clears the variable it is given, so img keeps a second reference through which
        // the image can be examined afterwards.
        auto variable = img;
        std::shared_ptr<cImage> result;
        EXPECT_EQ(ErrorOf([&] { result = images.AddObject(variable, c.key); }), c.error) << c.key;
        // Holds in the failing case too: the refused image carries "K7" although the collection
        // did not take it.
        EXPECT_EQ(img->Key, c.key);
        if (c.error) {
            EXPECT_EQ(variable, img);  // left as it was
            EXPECT_EQ(images.Count(), 1);
            continue;
        }
        EXPECT_EQ(result, img);
        // On success the caller's variable is emptied and the image is reached through the result
        // or the collection.
        EXPECT_EQ(variable, nullptr);
        // The count is also the last position, so this shows that the image was appended.
        EXPECT_EQ(images.Item(Variant(images.Count())), img);
        if (!c.key.empty()) {
            EXPECT_EQ(images.Item(Variant(c.key)), img);
        }
    }
    cImages images;
    // An empty variable raises an error of its own instead of adding an empty entry.
    std::shared_ptr<cImage> nothing;
    EXPECT_EQ(ErrorOf([&] { images.AddObject(nothing, "K1"); }), com::errObjectNotSet);
}

TEST(cImages, ItemNeverRaisesButRemoveDoes) {
    cImages images;
    auto img = std::make_shared<cImage>();
    images.AddObject(img, "K1");
    // The single image is at position 1, so 0 and 2 lie just outside the range on either side. An
    // unknown key, a Null and an empty Variant likewise give a null pointer, which callers of Item
    // must check for.
    for (const Variant& key : {Variant("K2"), Variant(int32_t{0}), Variant(int32_t{2}), Variant::Null(), Variant()}) {
        EXPECT_EQ(images.Item(key), nullptr) << key.TypeName();
    }
    // Removing an unknown key is reported as an error, unlike looking it up.
    EXPECT_NE(ErrorOf([&] { images.Remove(Variant("K2")); }), 0);
    images.Remove(Variant("K1"));
    EXPECT_EQ(images.Count(), 0);
}

TEST(cImageManipulation, PlainValuesWithASixteenBitType) {
    // The type is reached through a getter and a setter because the setter checks its range; the
    // other values are plain fields.
    auto m = com::CreateObjectAs<cImageManipulation>("BXClass.cImageManipulation");
    EXPECT_EQ(m->ManipulationType(), 0);
    EXPECT_EQ(m->LongParameter, 0);
    EXPECT_EQ(m->StringParameter, "");
    EXPECT_EQ(m->ImageManipulationID, 0);
    EXPECT_EQ(m->UndoImageHandle, 0);
    EXPECT_EQ(m->IAID, 0);
    struct Case {
        int32_t value;
        int16_t after;
        int32_t error;
    };
    // One object goes through the cases in turn, so a refused value must leave the one before it:
    // 32768 is one above the 16-bit range and leaves 32767, and -32769 leaves -32768. The last
    // case shows that the setter still works after an overflow.
    const std::vector<Case> cases = {{ManCosmetic, 1, 0},      {UndoStop, 11, 0},
                                     {32767, 32767, 0},        {32768, 32767, com::errOverflow},
                                     {-32768, -32768, 0},      {-32769, -32768, com::errOverflow},
                                     {ManCrop, 22, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { m->SetManipulationType(c.value); }), c.error) << c.value;
        EXPECT_EQ(m->ManipulationType(), c.after) << c.value;
    }
}

TEST(BXClassProgIDs, CreateTheImageClasses) {
    // The classes must be registered under these exact names, or creating them by name fails.
    for (const char* progId : {"BXClass.cImage", "BXClass.cImages", "BXClass.cImageManipulation"}) {
        EXPECT_TRUE(com::CreateObject(progId)) << progId;
    }
    EXPECT_EQ(com::CreateObjectAs<cImages>("BXClass.cImages")->Count(), 0);
}

}  // namespace
