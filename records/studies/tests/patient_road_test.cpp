// One patient's whole road through the record classes on each engine: the
// patient, a study, a series of four bitewings with their anatomy, the
// series hung on its template and saved as an image card, and the patient's
// card list built from the database and loaded in full.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "records/images/cImages.h"
#include "records/people/cPatient.h"
#include "records/studies/cUniCard.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using com::Variant;

// The fixture adds nothing to HostDatabaseTest; the suite's parameter names the engine, and conn_
// comes from the base. The single test is one chain: each save fills in the key that the next
// record stores, patient.ID into the study, study.ID into the series, and all three into the
// images. Steps can therefore not be reordered, and a failed ASSERT stops the chain before later
// checks work on missing keys.
class PatientRoad : public hostdb::HostDatabaseTest {};

TEST_P(PatientRoad, FromPatientToHungSeriesToSavedCardToCardList) {
    cPatient patient;
    patient.PatientID = "ROAD-1";
    patient.FirstName = "Ann";
    // The apostrophe makes the save carry a quote character inside a text value on both engines.
    patient.LastName = "O'Hara";
    patient.Save(conn_);
    ASSERT_GT(patient.ID, 0);

    // Dates are doubles counting days from 30 December 1899, so this is 45334 and a whole number
    // means midnight. The series time below adds the fraction for 10:15, about 0.4271.
    const double studyDay = vb::DateSerial(2024, 2, 12).days;
    cStudy study;
    study.PatientID = patient.ID;
    study.instanceUID = "1.2.752.24.1";
    study.studyID = "ST-1";
    study.description = "Check-up";
    study.dateTime = studyDay;
    study.referDrName = "Dr Ref";
    // With false the save looks for the row by instanceUID. Nothing is stored under this UID yet,
    // so a new row is added and study.ID becomes usable for the series.
    ASSERT_TRUE(study.savestudy(false, conn_));

    const double seriesTime = studyDay + vb::TimeSerial(10, 15, 0).days;
    cSerie series;
    series.instanceUID = "1.2.752.24.1.1";
    series.studyID = study.ID;
    series.Modality = "IO";
    series.SeriesDescription = "Bitewings";
    series.SeriesDateTime = seriesTime;
    series.seriesNumber = "1";
    series.ImgCount = 4;
    ASSERT_TRUE(series.SaveSeries(false, conn_));

    // Captured in this order; two carry their anatomy, two only their teeth.
    struct Shot {
        std::string uid, teeth, lat, region, mod;
        int32_t slot;  // where the protocol hangs it
        // What the image must carry once hung: for the two shots with only teeth these values are
        // worked out, for example 16,17,46,47 gives "R" and "T-5100B". For the two that brought
        // their own anatomy they equal lat and mod.
        std::string wantLat, wantMod;
    };
    // The slots run 3, 1, 4, 2 in capture order, so numbering the images simply as they were taken
    // would fail the checks.
    const std::vector<Shot> shots = {
        {"1.2.752.24.1.1.1", "24,25,34,35,", "", "", "", 3, "L", "T-51009"},
        {"1.2.752.24.1.1.2", "16,17,46,47,", "", "", "", 1, "R", "T-5100B"},
        {"1.2.752.24.1.1.3", "", "L", "T-D1217", "T-5100C", 4, "L", "T-5100C"},
        {"1.2.752.24.1.1.4", "", "R", "T-D1213", "T-51008", 2, "R", "T-51008"},
    };
    for (size_t i = 0; i < shots.size(); ++i) {
        cImage image;
        image.URL = "road_" + std::to_string(i) + ".tif";
        image.PatID = patient.ID;
        image.studyID = study.ID;
        image.seriesID = series.ID;
        image.instanceUID = shots[i].uid;
        image.sTeeth = shots[i].teeth;
        image.Laterality = shots[i].lat;
        image.AnaRegion = shots[i].region;
        image.AnaRegionMod = shots[i].mod;
        // A day has 1440 minutes, so image i lies i minutes after the series: the fourth is at
        // 10:18. The times differ and rise in capture order, the order in which the loaded card's
        // images are expected further down.
        image.dateTime = seriesTime + static_cast<double>(i) / 1440;
        image.Approved = true;
        image.DicomStatus = 2;
        image.ImageType = imggTypeDXIntraOral;
        image.SaveEx(false, conn_);
    }

    // Hung, then the series and its images saved with what the protocol decided.
    auto images = std::make_shared<cImages>();
    // The images are read back from the database, not reused from the loop above, so the hanging
    // works on what was really stored. A count other than 4 ends the test, as the slot checks need
    // all four.
    ASSERT_EQ(images->LoadAll4Object(conn_, iootSeries, series.ID), 4);
    // HangSeries returns the DICOM ID of the chosen template, not its row key, and leaves the same
    // number in series.TemplateID. Its results on the images are in memory until they are saved.
    EXPECT_EQ(series.HangSeries(images, conn_), 7);
    EXPECT_EQ(series.TemplateID, 7);
    // Keyed by UID, so the check does not depend on the order the collection has after hanging.
    std::map<std::string, int32_t> slotOf;
    for (const auto& image : *images) {
        slotOf[image->instanceUID] = image->FrameNumber;
        // All four end up with the same region, although the first two shots had none and the
        // third was saved with "T-D1217".
        EXPECT_EQ(image->AnaRegion, "T-D1213") << image->instanceUID;
        // Without this save the slot would live only in these objects, and LoadCardFull below,
        // which reads from the database, could not give back the FrameNumber.
        image->Save(conn_);
    }
    // An image that went missing would read as slot 0 here, because the map creates absent
    // entries, and 0 matches none of the wanted slots 1 to 4.
    for (const auto& shot : shots) EXPECT_EQ(slotOf[shot.uid], shot.slot) << shot.uid;
    // With true the save goes by the key set in the first save. It must follow HangSeries, as the
    // list entry below is expected to show TemplateID 7.
    ASSERT_TRUE(series.SaveSeries(true, conn_));
    series.SeriesName = "Bitewings of the day";
    // The card takes its name from SeriesName and both its dates from the series time, which the
    // list checks below confirm.
    series.SaveAsIC(conn_, images);

    // The list: the card and the series, both of the series' time; the card first.
    cUniCards list;
    // The lookup ignores case: "road-1" finds the patient stored as "ROAD-1". The return value is
    // the patient's key.
    ASSERT_EQ(list.GetICAndSEList4Patient(conn_, "road-1"), patient.ID);
    ASSERT_EQ(list.Count(), 2);
    // Item takes a number as a position counted from 1 and a text as a key, such as the "K-1" used
    // further down.
    auto cardEntry = list.Item(Variant(1)), seriesEntry = list.Item(Variant(2));
    ASSERT_EQ(cardEntry->CardType(), ctImagecard);
    ASSERT_EQ(seriesEntry->CardType(), ctseries);
    // This reference is read again after LoadCardFull, so the checks rely on the load filling this
    // same card object.
    const cImagecard& card = *cardEntry->Imagecard;
    EXPECT_EQ(cardEntry->Key, "IC" + std::to_string(card.ICID));
    EXPECT_EQ(card.ICName, "Bitewings of the day");
    EXPECT_EQ(card.ICPID, patient.ID);
    EXPECT_EQ(card.ICCreateDate, seriesTime);
    EXPECT_EQ(card.ICLastUpdate, seriesTime);
    EXPECT_EQ(card.ICDescription, "");
    EXPECT_EQ(card.ICWidth, 1000);
    EXPECT_EQ(card.ICHeight, 700);

    const cSerie& listed = *seriesEntry->Series;
    EXPECT_EQ(seriesEntry->Key, "SE" + std::to_string(series.ID));
    EXPECT_EQ(listed.ID, series.ID);
    EXPECT_EQ(listed.instanceUID, "1.2.752.24.1.1");
    EXPECT_EQ(listed.SeriesDescription, "Bitewings");
    EXPECT_EQ(listed.SeriesDateTime, seriesTime);
    EXPECT_EQ(listed.seriesNumber, "1");
    EXPECT_EQ(listed.studyID, study.ID);
    EXPECT_EQ(listed.TemplateID, 7);
    EXPECT_EQ(listed.ImgCount, 4);
    // The test itself never assigns location or Approved on the series; only the images were given
    // Approved.
    EXPECT_EQ(listed.location, gdcmObjectLocBoth);
    EXPECT_TRUE(listed.Approved);
    EXPECT_FALSE(listed.SeriesDerived);
    EXPECT_EQ(listed.OrgServer, 0);
    const cStudy& listedStudy = *seriesEntry->Study;
    EXPECT_EQ(listedStudy.ID, study.ID);
    EXPECT_EQ(listedStudy.studyID, "ST-1");
    EXPECT_EQ(listedStudy.description, "Check-up");
    EXPECT_EQ(listedStudy.instanceUID, "1.2.752.24.1");
    EXPECT_EQ(listedStudy.dateTime, studyDay);
    EXPECT_EQ(listedStudy.referDrName, "Dr Ref");

    // The card in full: its placed images on the template's four slots.
    cTemplate bitewings;
    bitewings.GetTemplate(conn_, 0, 7);
    // Slots are keyed by their number in the template, the number an image carries as FrameNumber.
    // Two slots sharing a number would collapse into one entry and fail the size check.
    std::map<int32_t, std::shared_ptr<cTemplateAttribute>> slots;
    for (const auto& s : *bitewings.TemplateAttributes()) slots[s->TANumberInTemplate] = s;
    ASSERT_EQ(slots.size(), 4u);
    int32_t id = card.ICID;
    cardEntry->LoadCardFull(conn_, "", id, ctImagecard);
    ASSERT_EQ(cardEntry->colImages->Count(), 4);
    // The placed entries know only an ImageID. This map leads from there to the slot number, and
    // slots leads on to the rectangle the entry must have.
    std::map<int32_t, int32_t> slotOfImage;
    for (const auto& image : *cardEntry->colImages) slotOfImage[image->ID] = image->FrameNumber;
    int32_t sequence = 0;
    for (const auto& placed : *card.ImagecardAttributes()) {
        EXPECT_EQ(placed->IASequence, ++sequence);
        EXPECT_EQ(placed->ICID, card.ICID);
        // Checked with count first, since reading an unknown ImageID through the brackets would
        // quietly add it with slot 0.
        ASSERT_EQ(slotOfImage.count(placed->ImageID), 1u);
        const auto& slot = slots[slotOfImage[placed->ImageID]];
        ASSERT_TRUE(slot) << placed->ImageID;
        EXPECT_DOUBLE_EQ(placed->IAPosX, slot->TAPosX);
        EXPECT_DOUBLE_EQ(placed->IAPosY, slot->TAPosY);
        EXPECT_DOUBLE_EQ(placed->IAWidth, slot->TAWidth);
        EXPECT_DOUBLE_EQ(placed->IAHeight, slot->TAHeight);
    }
    // An empty collection would skip the loop and pass every check inside it; this proves that
    // four entries were visited.
    EXPECT_EQ(sequence, 4);
    // Positions follow the capture order, not the slots: Item 1 is the first shot, which hangs in
    // slot 3.
    for (size_t i = 0; i < shots.size(); ++i) {
        auto image = cardEntry->colImages->Item(Variant(static_cast<int32_t>(i + 1)));
        EXPECT_EQ(image->instanceUID, shots[i].uid);
        EXPECT_EQ(image->FrameNumber, shots[i].slot);
        EXPECT_EQ(image->Laterality, shots[i].wantLat);
        EXPECT_EQ(image->AnaRegion, "T-D1213");
        EXPECT_EQ(image->AnaRegionMod, shots[i].wantMod);
        EXPECT_EQ(image->URL, "road_" + std::to_string(i) + ".tif");
        EXPECT_EQ(image->PatID, patient.ID);
    }

    // The series in full lays out the same card, unsaved.
    int32_t seriesId = 0;
    // The id argument is also an output: it goes in as 0 and comes back as the key of the series.
    seriesEntry->LoadCardFull(conn_, "", seriesId, ctseries);
    EXPECT_EQ(seriesId, series.ID);
    EXPECT_EQ(seriesEntry->Template->TCDicomID, 7);
    const cImagecard& laidOut = *seriesEntry->Imagecard;
    // A zero ICID marks a card that was laid out in memory and has no row of its own.
    EXPECT_EQ(laidOut.ICID, 0);
    EXPECT_EQ(laidOut.ICWidth, 1000);
    ASSERT_EQ(laidOut.ImagecardAttributes()->Count(), 4);
    for (int32_t k = 1; k <= 4; ++k) {
        // The entries are keyed "K-1" to "K-4", and entry k belongs to the image at position k.
        auto placed = laidOut.ImagecardAttributes()->Item(Variant("K-" + std::to_string(k)));
        auto image = seriesEntry->colImages->Item(Variant(k));
        EXPECT_EQ(placed->ImageID, image->ID);
        EXPECT_EQ(placed->IAMirrRotStatus, 1);
        EXPECT_DOUBLE_EQ(placed->IAPosX, slots[image->FrameNumber]->TAPosX);
        EXPECT_DOUBLE_EQ(placed->IAPosY, slots[image->FrameNumber]->TAPosY);
    }
}

INSTANTIATE_TEST_SUITE_P(All, PatientRoad, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
