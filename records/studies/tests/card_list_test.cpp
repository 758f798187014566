// A patient's card list: cards and series merged newest first, the values
// each entry takes, the empty series deleted and kept on the platform's
// clock, the failures shown, and an entry loaded in full.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/testing/expect_error.h"
#include "platform/win32/clock.h"
#include "records/images/tests/support/image_rows.h"
#include "records/studies/cUniCard.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;
using imagetest::DateOf;
using imagetest::InsertRow;

// The platform's clock stopped for one test.
class StoppedClock {
public:
    // SetClock is given a pointer to the member, so the object has to live as long as the test
    // needs the stopped time. The destructor passes null to end that, which also means two of
    // these must not overlap.
    StoppedClock() { bx::SetClock(&clock_); }
    ~StoppedClock() { bx::SetClock(nullptr); }
    void Advance(int64_t ms) { clock_.Advance(ms); }

private:
    bx::ManualClock clock_;
};

// Collects the Key field of the entries in list order. That field is separate from the key the
// collection files an entry under, and the two can differ after AddObj.
std::vector<std::string> Keys(const cUniCards& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry->Key);
    return out;
}

// The helpers insert rows directly and return the new keys, so the tests don't depend on the
// classes' own save methods. The connection comes from the base class, and the whole set runs once
// per database engine.
class CardList : public hostdb::HostDatabaseTest {
protected:
    int32_t Patient(const std::string& personNr) {
        return InsertRow(*conn_, "Patient_T", {{"PersonNr_CH", Variant(personNr)}, {"LastName_NVC", Variant("N")}});
    }
    // The full height is 0 and the preview height 350.5, so every card made here takes its height
    // from the preview and comes out at 350. The last update lies one day after the creation date,
    // which makes a mix-up of the two visible.
    int32_t Card(int32_t patient, const std::string& name, double created, double fullWidth = 1000,
                 double previewWidth = 0) {
        return InsertRow(*conn_, "ImageCard_T",
                         {{"PatientID", Variant(patient)},
                          {"ICName", Variant(name)},
                          {"ICDateCreated", Variant::Date(created)},
                          {"ICLastUpdate", Variant::Date(created + 1)},
                          {"ICDescription", Variant("about " + name)},
                          {"ICFullViewWidth", Variant(fullWidth)},
                          {"ICFullViewHeight", Variant(0.0)},
                          {"ICPreviewWidth", Variant(previewWidth)},
                          {"ICPreviewHeight", Variant(350.5)}});
    }
    // The referring doctor is Null and the physician of record is filled, so both outcomes of
    // TextOf are covered. The instance UID is formed from the date.
    int32_t Study(int32_t patient, const std::string& studyId, double when) {
        return InsertRow(*conn_, "Study_T",
                         {{"PatientID", Variant(patient)},
                          {"StudyInstanceUID", Variant("1.2." + std::to_string(when))},
                          {"studyID", Variant(studyId)},
                          {"Studydesc", Variant("study")},
                          {"StudyDateTime", Variant::Date(when)},
                          {"accessionNumber", Variant("ACC")},
                          {"referDrName", Variant()},
                          {"PhysOfRecord", Variant("Dr P")}});
    }
    // A series; a Null date when `when` is negative.
    int32_t Series(int32_t study, double when, int32_t orgServer = 0, int32_t templateId = 10,
                   const std::string& uid = {}) {
        // Without a given UID the series gets the next one from the counter. Derived_BT is always
        // 1, so SeriesDerived is expected to be true.
        return InsertRow(*conn_, "Series_T",
                         {{"Study_ID", Variant(study)},
                          {"SeriesInstanceUID", Variant(uid.empty() ? "1.3." + std::to_string(++uids_) : uid)},
                          {"Modality", Variant("IO")},
                          {"template_ID", Variant(templateId)},
                          {"orgServerID", Variant(orgServer)},
                          {"SeriesDescription", Variant("series")},
                          {"SeriesDateTime", when < 0 ? Variant() : Variant::Date(when)},
                          {"Derived_BT", Variant(int16_t{1})},
                          {"seriesNumber", Variant("7")}});
    }
    // Approval is written as -1 or 0, the form whose sum the list compares with the image count.
    // An empty url makes an image the list's query leaves out; the capture date sets the order of
    // loading, and the frame number selects a template slot.
    int32_t Image(int32_t patient, int32_t series, bool approved, int32_t status, const std::string& url = "a.tif",
                  double captured = 40000, int32_t frame = 0) {
        return InsertRow(*conn_, "ImageBild_T",
                         {{"PatientID", Variant(patient)},
                          {"Series_ID", Variant(series)},
                          {"GraphicURL_NVC", Variant(url)},
                          {"Approved", Variant(int16_t{approved ? int16_t{-1} : int16_t{0}})},
                          {"DicomStatus_INT", Variant(status)},
                          {"DateCaptured_SD", Variant::Date(captured)},
                          {"FrameNumber_INT", Variant(frame)}});
    }
    // Asks the table and not the list, because a series missing from the list might still be
    // stored.
    bool SeriesStored(int32_t id) {
        return Scalar("SELECT COUNT(*) FROM Series_T WHERE Series_ID = " + std::to_string(id)).ToLong() == 1;
    }
    // The test framework builds a new fixture for each test, so the first series without a given
    // UID is always "1.3.1".
    int uids_ = 0;
};

// The older card is inserted first and the series date falls between the two cards, so the
// expected order can come only from sorting. The quote in the person number checks that it reaches
// the query as a value, and the second patient that other people's rows stay out.
TEST_P(CardList, CardsAndSeriesComeNewestFirstWithTheirValues) {
    const int32_t patient = Patient("P'1");
    Patient("OTHER");
    const int32_t older = Card(patient, "May 1", DateOf(2021, 5, 1, 9));
    // With a full width of 0 the preview's 640.5 is used and rounded to the even 640. The older
    // card keeps the default full width of 1000, which covers the other path.
    const int32_t newer = Card(patient, "May 3", DateOf(2021, 5, 3, 9), 0, 640.5);
    const int32_t study = Study(patient, "S1", DateOf(2021, 4, 1));
    const int32_t series = Series(study, DateOf(2021, 5, 2, 8, 30, 15));
    Image(patient, series, true, 2);

    cUniCards list;
    EXPECT_EQ(list.GetICAndSEList4Patient(conn_, "p'1"), patient);  // the person number in any case
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"IC" + std::to_string(newer), "SE" + std::to_string(series),
                                                     "IC" + std::to_string(older)}));
    // The list method sets the cursor location on the caller's connection and leaves it set.
    EXPECT_EQ(conn_->CursorLocation(), ado::adUseClient);

    auto card = list.Item(Variant(1));
    EXPECT_EQ(card->CardType(), ctImagecard);
    EXPECT_FALSE(card->Fullyloaded);
    ASSERT_TRUE(card->Imagecard);
    EXPECT_EQ(card->Imagecard->ICID, newer);
    EXPECT_EQ(card->Imagecard->ICPID, patient);
    EXPECT_EQ(card->Imagecard->ICName, "May 3");
    EXPECT_EQ(card->Imagecard->ICDescription, "about May 3");
    EXPECT_EQ(card->Imagecard->ICCreateDate, DateOf(2021, 5, 3, 9));
    EXPECT_EQ(card->Imagecard->ICLastUpdate, DateOf(2021, 5, 4, 9));
    EXPECT_EQ(card->Imagecard->ICWidth, 640);   // the preview's, half to even
    EXPECT_EQ(card->Imagecard->ICHeight, 350);  // the same
    // Placed images are not read for the list; they arrive with LoadCardFull.
    EXPECT_EQ(card->Imagecard->ImagecardAttributes()->Count(), 0);
    EXPECT_EQ(card->SortDate(), DateOf(2021, 5, 3, 9));
    EXPECT_EQ(list.Item(Variant("IC" + std::to_string(older)))->Imagecard->ICWidth, 1000);

    auto entry = list.Item(Variant("SE" + std::to_string(series)));
    EXPECT_EQ(entry->CardType(), ctseries);
    ASSERT_TRUE(entry->Series && entry->Study);
    const cSerie& s = *entry->Series;
    EXPECT_EQ(s.ID, series);
    EXPECT_EQ(s.SeriesDateTime, DateOf(2021, 5, 2, 8, 30, 15));
    EXPECT_EQ(s.SeriesDescription, "series");
    EXPECT_EQ(s.seriesNumber, "7");
    EXPECT_EQ(s.instanceUID, "1.3.1");
    EXPECT_EQ(s.studyID, study);
    EXPECT_TRUE(s.SeriesDerived);
    EXPECT_EQ(s.TemplateID, 10);
    EXPECT_EQ(s.OrgServer, 0);
    EXPECT_EQ(s.ImgCount, 1);
    EXPECT_EQ(s.Modality, "");  // not part of the list's query
    EXPECT_EQ(entry->Study->ID, study);
    EXPECT_EQ(entry->Study->studyID, "S1");
    EXPECT_EQ(entry->Study->description, "study");
    EXPECT_EQ(entry->Study->dateTime, DateOf(2021, 4, 1));
    EXPECT_EQ(entry->Study->accessionNumber, "ACC");
    EXPECT_EQ(entry->Study->referDrName, "");
    EXPECT_EQ(entry->Study->PhysOfRecord, "Dr P");
    // Both stay null until LoadCardFull is called on the entry.
    EXPECT_FALSE(entry->Template);
    EXPECT_FALSE(entry->colImages);
}

// The card is inserted last and still comes before the series of the same moment, because cards
// enter the working collection first. The query then gives third, second, first, by falling key.
// Third goes before the card, second is appended with the study's date of 9 January, and first,
// equal to the card, passes it and lands before second.
TEST_P(CardList, EqualDatesPutTheCardFirstAndAStudyIsSharedByItsSeries) {
    const int32_t patient = Patient("P2");
    const double day = DateOf(2022, 1, 10, 12);
    // The empty study ID is deliberate: the list replaces it with "&NEWSTUDY", checked below.
    const int32_t study = Study(patient, "", DateOf(2022, 1, 9));
    const int32_t first = Series(study, day);
    const int32_t second = Series(study, -1);  // no date: the study's
    const int32_t third = Series(study, DateOf(2022, 1, 11));
    const int32_t card = Card(patient, "same day", day);
    for (int32_t s : {first, second, third}) Image(patient, s, false, 0);

    cUniCards list;
    EXPECT_EQ(list.GetICAndSEList4Patient(conn_, "P2"), patient);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"SE" + std::to_string(third), "IC" + std::to_string(card),
                                                     "SE" + std::to_string(first), "SE" + std::to_string(second)}));
    auto a = list.Item(Variant(1)), b = list.Item(Variant(3)), c = list.Item(Variant(4));
    // Compares pointers, not values: the three rows follow each other in the query, so the entries
    // must hold the same cStudy object.
    EXPECT_EQ(a->Study, b->Study);
    EXPECT_EQ(b->Study, c->Study);
    EXPECT_EQ(a->Study->studyID, "&NEWSTUDY");
    EXPECT_EQ(c->Series->SeriesDateTime, 0);
    EXPECT_EQ(c->SortDate(), DateOf(2022, 1, 9));
}

// The cases differ in one image each, to show that a single deviation changes the result. The sums
// for approval are -4, -3 and -4 against a count of 4, and for the status 8, 8 and 7 against an
// expected 8.
TEST_P(CardList, SeriesValuesFollowTheirImages) {
    const int32_t patient = Patient("P3");
    const int32_t study = Study(patient, "S", DateOf(2020, 1, 1));
    struct Case {
        const char* what;
        std::vector<std::pair<bool, int32_t>> images;  // approved, DICOM status
        int32_t count;
        gdcmObjectLocation location;
        bool approved;
    };
    const std::vector<Case> cases = {
        {"all approved and sent", {{true, 2}, {true, 2}, {true, 2}, {true, 2}}, 4, gdcmObjectLocBoth, true},
        {"one not approved", {{true, 2}, {false, 2}, {true, 2}, {true, 2}}, 4, gdcmObjectLocBoth, false},
        {"one not sent", {{true, 2}, {true, 2}, {true, 1}, {true, 2}}, 4, gdcmObjectLocLocal, true},
    };
    std::vector<int32_t> ids;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The series lie one day apart, and the results are looked up by key, so the order of the
        // list plays no part here.
        const int32_t series = Series(study, DateOf(2020, 1, 1) + static_cast<double>(i));
        for (const auto& [approved, status] : cases[i].images) Image(patient, series, approved, status);
        // An image without a file counts for nothing.
        Image(patient, series, false, 0, "");
        ids.push_back(series);
    }
    cUniCards list;
    list.GetICAndSEList4Patient(conn_, "P3");
    ASSERT_EQ(list.Count(), static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        auto entry = list.Item(Variant("SE" + std::to_string(ids[i])));
        EXPECT_EQ(entry->Series->ImgCount, cases[i].count) << cases[i].what;
        EXPECT_EQ(entry->Series->location, cases[i].location) << cases[i].what;
        EXPECT_EQ(entry->Series->Approved, cases[i].approved) << cases[i].what;
    }
}

// The clock is stopped before the dates are computed, so the ages are exact and the time the test
// takes cannot push a series over the limit.
TEST_P(CardList, EmptySeriesTenMinutesOldOrFromAServerAreDeletedTheRestKept) {
    StoppedClock clock;
    // Dates are counted in days, which makes a minute 1/1440.
    const double now = vb::Now().days, minute = 1.0 / 1440;
    const int32_t patient = Patient("P4");
    const int32_t study = Study(patient, "S", now - 1);
    const int32_t young = Series(study, now - 5 * minute);
    const int32_t old = Series(study, now - 11 * minute);
    const int32_t fromServer = Series(study, now - 5 * minute, 2);
    // Undated means Null, which the list reads as 0 and so as older than any limit.
    const int32_t undated = Series(study, -1);
    const int32_t onlyFileless = Series(study, now - 30 * minute);
    // This image has no file, so the join drops it and the series counts as empty in spite of
    // having an image row.
    Image(patient, onlyFileless, true, 2, "");
    // Both old and from a server, yet kept: the conditions for deleting apply only to a series
    // without images.
    const int32_t ancientWithImages = Series(study, now - 400, 2);
    Image(patient, ancientWithImages, true, 2);
    // Empty and an hour old, but it belongs to another patient, whose series the query for P4 does
    // not reach.
    const int32_t otherPatients = Series(Study(Patient("P5"), "S", now - 1), now - 60 * minute);

    cUniCards list;
    EXPECT_EQ(list.GetICAndSEList4Patient(conn_, "P4"), patient);
    EXPECT_EQ(Keys(list),
              (std::vector<std::string>{"SE" + std::to_string(young), "SE" + std::to_string(ancientWithImages)}));
    for (int32_t gone : {old, fromServer, undated, onlyFileless}) EXPECT_FALSE(SeriesStored(gone)) << gone;
    for (int32_t kept : {young, ancientWithImages, otherPatients}) EXPECT_TRUE(SeriesStored(kept)) << kept;
    // A kept empty series reports no images, an unknown location and approval, so that it does not
    // look as if something were waiting.
    const cSerie& kept = *list.Item(Variant(1))->Series;
    EXPECT_EQ(kept.ImgCount, 0);
    EXPECT_EQ(kept.location, gdcmObjectLocUnknown);
    EXPECT_TRUE(kept.Approved);

    // Six minutes on, the young series is eleven minutes old.
    clock.Advance(6 * 60 * 1000);
    // Advancing the clock deletes nothing by itself. The series goes when a list is read again, so
    // a second list is needed before the table is checked.
    cUniCards later;
    later.GetICAndSEList4Patient(conn_, "P4");
    EXPECT_EQ(Keys(later), (std::vector<std::string>{"SE" + std::to_string(ancientWithImages)}));
    EXPECT_FALSE(SeriesStored(young));
}

// The scripted user records message boxes in place of showing them, and the scope installs it for
// the length of the test. It is declared after the user so that it ends first.
TEST_P(CardList, FailuresAreShownWithTheStepReachedAndWhatWasMergedStays) {
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    cUniCards none;
    // An unknown number is not a failure: the result is 0, the list is empty and no box appears.
    EXPECT_EQ(none.GetICAndSEList4Patient(conn_, "nobody' OR ''='"), 0);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_TRUE(user.boxes.empty());

    const int32_t patient = Patient("P6");
    Card(patient, "one", DateOf(2021, 1, 2));
    Card(patient, "two", DateOf(2021, 1, 1));
    cUniCards list;
    EXPECT_EQ(list.GetICAndSEList4Patient(conn_, "P6"), patient);
    ASSERT_EQ(list.Count(), 2);
    // Again on the same list: the first key already there stops the call.
    EXPECT_EQ(list.GetICAndSEList4Patient(conn_, "P6"), patient);
    EXPECT_EQ(list.Count(), 2);
    ASSERT_EQ(user.boxes.size(), 1u);
    // Traces the second call: card "one" is compared with itself, has the same date and is passed
    // over; at position 2 the older "two" makes it insert there, where its key already exists.
    // That is error 457 at step 16, after the patient's key was set, so the call still returns it.
    EXPECT_EQ(user.boxes[0].box.text, "cUniCards.GetICAndSEList4Patient error: 457, 16\r\n" +
                                          com::DefaultDescription(457));
    EXPECT_EQ(bx::MessageBoxButtons(user.boxes[0].box.type), std::vector<int>{IDOK});

    // A card without a name: nothing is listed and no patient is known yet.
    conn_->Execute("UPDATE ImageCard_T SET ICName = NULL WHERE ICName = 'two'");
    cUniCards broken;
    // Card "one" is read first and without trouble, then the Null name of "two" raises error 94 at
    // step 2. The patient's key is handed over after the card loop, so the result is 0, and the
    // merge was never reached, so the list is empty.
    EXPECT_EQ(broken.GetICAndSEList4Patient(conn_, "P6"), 0);
    EXPECT_EQ(broken.Count(), 0);
    ASSERT_EQ(user.boxes.size(), 2u);
    // Compares just the beginning of the text: the number and the step are fixed, the description
    // after them is left open.
    EXPECT_EQ(user.boxes[1].box.text.rfind("cUniCards.GetICAndSEList4Patient error: 94, 2\r\n", 0), 0u)
        << user.boxes[1].box.text;
}

// Loads an entry that came from the list, so its series is already there and the load adds images,
// template and card. The capture dates rise with the insertion order, which lets the k-th placed
// image be matched to the k-th inserted one.
TEST_P(CardList, ASeriesEntryLoadsItsImagesTemplateAndALaidOutCard) {
    const int32_t patient = Patient("P7");
    const int32_t study = Study(patient, "S", DateOf(2020, 1, 1));
    const int32_t series = Series(study, DateOf(2020, 2, 2), 0, 10, "1.9.77");
    // Frames 2 and 1 have slots of template 10; 9 has none, nor has 0.
    const int32_t frames[] = {2, 9, 1, 0};
    std::vector<int32_t> images;
    for (int i = 0; i < 4; ++i) images.push_back(Image(patient, series, true, 0, "x.tif", 40000 + i, frames[i]));

    cUniCards list;
    list.GetICAndSEList4Patient(conn_, "P7");
    auto entry = list.Item(Variant(1));
    // Zero asks the load to report the key of the entry's series, which the next lines check.
    int32_t id = 0;
    EXPECT_EQ(entry->LoadCardFull(conn_, "", id, ctseries), 0);
    EXPECT_EQ(id, series);
    EXPECT_EQ(entry->CardType(), ctseries);
    ASSERT_TRUE(entry->colImages && entry->Template && entry->Imagecard);
    ASSERT_EQ(entry->colImages->Count(), 4);
    EXPECT_EQ(entry->Template->TCDicomID, 10);
    const cImagecard& card = *entry->Imagecard;
    // The laid-out card was never stored, so it has neither a key nor a name.
    EXPECT_EQ(card.ICID, 0);
    EXPECT_EQ(card.ICWidth, 1000);
    EXPECT_EQ(card.ICHeight, 700);
    EXPECT_EQ(card.ICName, "");
    ASSERT_EQ(card.ImagecardAttributes()->Count(), 4);
    // Finds the template slot for a frame number, or null when there is none; the loop below uses
    // that to choose between the slot's position and the grid.
    auto slot = [&](int32_t number) {
        for (const auto& s : *entry->Template->TemplateAttributes())
            if (s->TANumberInTemplate == number) return s;
        return std::shared_ptr<cTemplateAttribute>();
    };
    // Expected places for the two images without a slot. They are filled in order: frame 9, the
    // second image, at 0 and frame 0, the fourth, at 0.2.
    const struct {
        double x, y;
    } grid[] = {{0, 0}, {0.2, 0}};
    int g = 0;
    for (int k = 1; k <= 4; ++k) {
        // Placed images of an unsaved card have the temporary keys -1 to -4, so the collection
        // files them under "K-1" to "K-4".
        auto placed = card.ImagecardAttributes()->Item(Variant("K-" + std::to_string(k)));
        ASSERT_TRUE(placed) << k;
        EXPECT_EQ(placed->ID, -k);
        EXPECT_EQ(placed->IASequence, k);
        EXPECT_EQ(placed->ImageID, images[static_cast<size_t>(k - 1)]);
        EXPECT_EQ(placed->ICID, 0);
        EXPECT_EQ(placed->IAMirrRotStatus, 1);
        if (auto s = slot(frames[k - 1])) {
            EXPECT_DOUBLE_EQ(placed->IAPosX, s->TAPosX) << k;
            EXPECT_DOUBLE_EQ(placed->IAPosY, s->TAPosY) << k;
            EXPECT_DOUBLE_EQ(placed->IAHeight, s->TAHeight) << k;
        } else {
            EXPECT_NEAR(placed->IAPosX, grid[g].x, 1e-12) << k;
            EXPECT_NEAR(placed->IAPosY, grid[g].y, 1e-12) << k;
            EXPECT_DOUBLE_EQ(placed->IAWidth, 0.19) << k;
            ++g;
        }
    }
    // Proves that both ways were taken: two images went to the grid and so the other two had a
    // slot. Without it the loop would pass even if the stored template had slots for other frames.
    EXPECT_EQ(g, 2);

    // A new entry by the series' UID, with a template that is not stored:
    // the card is 1000 by 700 and every image on the grid.
    conn_->Execute("UPDATE Series_T SET template_ID = 4242");
    // Three more images, captured later than the first four, bring the total to seven, enough to
    // start a second row of the grid.
    for (int i = 0; i < 3; ++i) Image(patient, series, true, 0, "y.tif", 40010 + i);
    cUniCard fresh;
    int32_t none = 0;
    // The entry has no series yet, so it is loaded by the UID, and the key is then returned
    // through the zero variable.
    fresh.LoadCardFull(conn_, "1.9.77", none, ctseries);
    EXPECT_EQ(none, series);
    ASSERT_TRUE(fresh.Series && fresh.Imagecard);
    EXPECT_EQ(fresh.Series->instanceUID, "1.9.77");
    // The template was not found and had size 0, so the defaults seen here were written into the
    // template object by the layout.
    EXPECT_EQ(fresh.Template->TCWidth, 1000);
    EXPECT_EQ(fresh.Template->TCHeight, 700);
    EXPECT_EQ(fresh.Imagecard->ICWidth, 1000);
    ASSERT_EQ(fresh.Imagecard->ImagecardAttributes()->Count(), 7);
    // The grid advances by 0.2, so five images fill the width of a row and the sixth begins the
    // next one, at 0 across and 0.2 down.
    auto sixth = fresh.Imagecard->ImagecardAttributes()->Item(Variant(6));
    EXPECT_NEAR(sixth->IAPosX, 0, 1e-12);
    EXPECT_NEAR(sixth->IAPosY, 0.2, 1e-12);
}

// Image a is placed before b but captured after it, so the placed images and the loaded images
// must come in opposite orders. The third image belongs to the patient but not to the card and
// must not be loaded.
TEST_P(CardList, ACardEntryLoadsItsPlacedImagesRenumberedAndItsImages) {
    const int32_t patient = Patient("P8");
    const int32_t card = Card(patient, "card", DateOf(2021, 1, 1));
    const int32_t a = Image(patient, 0, true, 0, "a.tif", 40002), b = Image(patient, 0, true, 0, "b.tif", 40001);
    Image(patient, 0, true, 0, "c.tif", 40000);  // not on the card
    // The stored sequences start above 1 and have a gap, so the renumbering to 1 and 2 can be
    // seen.
    for (const auto& [image, sequence] : {std::pair{a, 5}, std::pair{b, 9}}) {
        InsertRow(*conn_, "ImageAttribute_T",
                  {{"ImageCardID", Variant(card)}, {"ImageBildId", Variant(image)}, {"IASequence", Variant(sequence)}});
    }
    cUniCards list;
    list.GetICAndSEList4Patient(conn_, "P8");
    auto entry = list.Item(Variant(1));
    int32_t id = card;
    // The list already gave this entry its card, so this call adds the placed images to it. The
    // fresh entry further down takes the other path and reads the whole card by its key.
    EXPECT_EQ(entry->LoadCardFull(conn_, "", id, ctImagecard), 0);
    ASSERT_EQ(entry->Imagecard->ImagecardAttributes()->Count(), 2);
    EXPECT_EQ(entry->Imagecard->ImagecardAttributes()->Item(Variant(1))->IASequence, 1);
    EXPECT_EQ(entry->Imagecard->ImagecardAttributes()->Item(Variant(2))->IASequence, 2);
    ASSERT_EQ(entry->colImages->Count(), 2);
    EXPECT_EQ(entry->colImages->Item(Variant(1))->ID, b);  // in capture order
    EXPECT_EQ(entry->colImages->Item(Variant(2))->ID, a);
    EXPECT_FALSE(entry->Template);

    cUniCard fresh;
    fresh.LoadCardFull(conn_, "", id, ctImagecard);
    ASSERT_TRUE(fresh.Imagecard);
    EXPECT_EQ(fresh.Imagecard->ICName, "card");
    EXPECT_EQ(fresh.CardType(), ctImagecard);
    EXPECT_EQ(fresh.colImages->Count(), 2);

    cUniCard empty;
    // An unknown type enters neither branch: the call still succeeds and leaves nothing but an
    // empty image collection, in spite of the valid card key.
    EXPECT_EQ(empty.LoadCardFull(conn_, "", id, ctUnknown), 0);
    EXPECT_EQ(empty.CardType(), ctUnknown);
    EXPECT_EQ(empty.SortDate(), 0);
    EXPECT_EQ(empty.colImages->Count(), 0);

    // A card without placed images loads no images at all.
    const int32_t bare = Card(patient, "bare", DateOf(2021, 1, 2));
    cUniCard nothing;
    int32_t bareId = bare;
    nothing.LoadCardFull(conn_, "", bareId, ctImagecard);
    EXPECT_EQ(nothing.colImages->Count(), 0);
}

// The new entry is filed under "X" between the two cards, although its missing date would put it
// last in a sorted list: AddObj follows the given key and not the date.
TEST_P(CardList, AddObjPutsAnEntryBeforeAKeyAndRefusesWhatItCannotPlace) {
    const int32_t patient = Patient("P9");
    const int32_t newer = Card(patient, "newer", DateOf(2021, 1, 2));
    const int32_t older = Card(patient, "older", DateOf(2021, 1, 1));
    cUniCards list;
    list.GetICAndSEList4Patient(conn_, "P9");
    auto added = std::make_shared<cUniCard>();
    EXPECT_TRUE(list.AddObj(added, "X", "IC" + std::to_string(older)));
    // The middle text is empty because AddObj files the entry under "X" without setting its Key
    // field.
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"IC" + std::to_string(newer), "", "IC" + std::to_string(older)}));
    // Collection keys are matched regardless of case, so "x" finds what was added as "X".
    EXPECT_EQ(list.Item(Variant("x")), added);
    // An empty or unknown key to insert before gives error 5, and a key already in use gives 457
    // even though the place itself exists. The count afterwards shows that none of the three
    // attempts added an entry.
    for (const auto& [key, before, error] :
         {std::tuple{"Y", "", 5}, std::tuple{"Y", "nothing", 5}, std::tuple{"X", "X", 457}}) {
        const std::string k = key, b = before;  // the lambda refers to names, not bindings
        EXPECT_EQ(ErrorOf([&] { list.AddObj(std::make_shared<cUniCard>(), k, b); }), error) << key << before;
    }
    EXPECT_EQ(list.Count(), 3);
    list.Remove(Variant("X"));
    EXPECT_EQ(list.Count(), 2);
    // Two entries are left, so position 3 is outside the list and raises error 9.
    EXPECT_EQ(ErrorOf([&] { list.Item(Variant(3)); }), 9);

    // Sort dates: a card without a creation date by its last update; an
    // entry holding nothing at all by the zero date.
    auto undated = std::make_shared<cImagecard>();
    undated->ICLastUpdate = 123;
    cUniCard entry;
    entry.Imagecard = undated;
    EXPECT_EQ(entry.CardType(), ctImagecard);
    EXPECT_EQ(entry.SortDate(), 123);
    // Setting a series turns the entry into a series entry although the card is still there. The
    // date drops from 123 to 0 because the series has no date and there is no study to fall back
    // on.
    entry.Series = std::make_shared<cSerie>();
    EXPECT_EQ(entry.CardType(), ctseries);
    EXPECT_EQ(entry.SortDate(), 0);
}

// Runs every test of the fixture once on each engine, so the queries of the list have to work in
// both SQL dialects.
INSTANTIATE_TEST_SUITE_P(All, CardList, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
