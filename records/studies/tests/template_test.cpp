// Layout templates: loaded by DICOM ID or key with their slots in slot-number
// order, the fallbacks of the stored values, and saved new or again.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/runtime.h"
#include "records/studies/cTemplate.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using com::Variant;

// A template has two numbers: TCID, the key of its row, and TCDicomID, the number that names the
// layout. GetTemplate takes both, and the tests load by either one, change or add rows, and load
// again to see what was stored.
class Templates : public hostdb::HostDatabaseTest {
protected:
    // Finds the row key by plain SQL, so that the expected value does not come from GetTemplate
    // itself.
    int32_t KeyOfDicom(int dicomId) {
        return Scalar("SELECT TemplateID FROM TemplateCard_T WHERE TCDicomId = " + std::to_string(dicomId)).ToLong();
    }
};

TEST_P(Templates, EveryShippedTemplateLoadsByDicomIdWithItsSlotsInOrder) {
    // The list gives the DICOM ID, name and slot count of the templates that must already be in
    // the test database.
    for (const auto& shipped : hostdb::ShippedTemplates()) {
        cTemplate t;
        t.GetTemplate(conn_, 0, shipped.dicomId);
        EXPECT_EQ(t.TCID, KeyOfDicom(shipped.dicomId)) << shipped.name;
        EXPECT_EQ(t.TCDicomID, shipped.dicomId);
        EXPECT_EQ(t.TCName, shipped.name);
        EXPECT_EQ(t.TCWidth, 1000);
        EXPECT_EQ(t.TCHeight, 700);
        ASSERT_EQ(t.TemplateAttributes()->Count(), shipped.slots);
        // Slot numbers must start at 1 and run on without gaps or repeats, in the order the
        // collection returns them.
        int32_t expected = 1;
        for (const auto& slot : *t.TemplateAttributes()) {
            EXPECT_EQ(slot->TANumberInTemplate, expected++);
            EXPECT_EQ(slot->TCID, t.TCID);
            // A slot's key in the collection is "K" followed by its row ID, not by its slot
            // number.
            EXPECT_EQ(t.TemplateAttributes()->Item(Variant("K" + std::to_string(slot->ID))), slot);
        }
    }
}

TEST_P(Templates, ANonZeroDicomIdWinsOverTheKeyAndAMissingOneClearsOnlyTheKey) {
    const int dicomId = hostdb::ShippedTemplates().front().dicomId;
    const int other = hostdb::ShippedTemplates().back().dicomId;
    cTemplate t;
    // The two arguments name different templates on purpose; the DICOM ID decides, and the key
    // counts only when that is 0, as in the second call.
    t.GetTemplate(conn_, KeyOfDicom(other), dicomId);
    EXPECT_EQ(t.TCDicomID, dicomId);
    t.GetTemplate(conn_, KeyOfDicom(other), 0);
    EXPECT_EQ(t.TCDicomID, other);
    const int32_t slots = t.TemplateAttributes()->Count();
    // After a miss only TCID becomes 0; number and slots are still those of the template loaded
    // before. TCID is thus the value to check after a load.
    t.GetTemplate(conn_, 0, 424242);
    EXPECT_EQ(t.TCID, 0);
    EXPECT_EQ(t.TCDicomID, other);
    EXPECT_EQ(t.TemplateAttributes()->Count(), slots);
}

TEST_P(Templates, StoredValuesFallBackToThePreviewAndTheirDefaults) {
    conn_->Execute(
        "INSERT INTO TemplateCard_T (TCName, TCFullViewWidth, TCPreviewWidth, TCDicomId) VALUES (NULL, 0, 800, 5000)");
    cTemplate t;
    t.GetTemplate(conn_, 0, 5000);
    ASSERT_GT(t.TCID, 0);
    EXPECT_EQ(t.TCName, "");
    // The full view width is stored as 0, so the preview's 800 is taken. For the height neither
    // column was filled and it stays 0.
    EXPECT_EQ(t.TCWidth, 800);
    EXPECT_EQ(t.TCHeight, 0);
    EXPECT_EQ(t.TCForcedImageType, -1);
    EXPECT_FALSE(t.TCHidden);
    const std::string id = std::to_string(t.TCID);
    // This slot has no number and no proportion, and its full view position is 0. It should come
    // back with its order number 3, the default 0.7 and the preview position 0.4.
    conn_->Execute("INSERT INTO TemplateAttribute_T (TemplateID, TASequence, TANumberInTemplate, TAProportions, "
                   "TAFullViewPosX, TAPreviewPosX) VALUES (" + id + ", 3, NULL, NULL, 0, 0.4)");
    conn_->Execute("INSERT INTO TemplateAttribute_T (TemplateID, TASequence, TANumberInTemplate, TAProportions, "
                   "TAGroupName) VALUES (" + id + ", 1, 1, 1.25, 'Molar')");
    // Only the slots are read again, using the TCID already in the object; the result is their
    // number.
    ASSERT_EQ(t.LoadTemplateAttributes(conn_), 2);
    // Engines sort a Null slot number differently: take the slots by order number.
    std::shared_ptr<cTemplateAttribute> first, second;
    for (const auto& slot : *t.TemplateAttributes()) (slot->TASequence == 1 ? first : second) = slot;
    // Any slot not of order 1 lands in second, so this also fails if both rows came back with the
    // same side of the test.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->TANumberInTemplate, 1);
    EXPECT_FLOAT_EQ(first->TAProportions, 1.25F);
    EXPECT_EQ(first->TAADName, "Molar");
    EXPECT_EQ(second->TANumberInTemplate, 3);  // Null: the order number
    EXPECT_FLOAT_EQ(second->TAProportions, 0.7F);
    EXPECT_DOUBLE_EQ(second->TAPosX, 0.4);
    EXPECT_EQ(second->TAADName, "");
}

TEST_P(Templates, ANewTemplateIsInsertedWithAllItsSlotsAndAgainUpdated) {
    cTemplate loaded;
    loaded.GetTemplate(conn_, 0, hostdb::ShippedTemplates().back().dicomId);
    const int32_t slots = loaded.TemplateAttributes()->Count();
    ASSERT_GT(slots, 0);
    const int32_t before = Scalar("SELECT COUNT(*) FROM TemplateAttribute_T").ToLong();

    cTemplate t;
    t.SetTemplateAttributes(loaded.TemplateAttributes());  // carries identities of the shipped rows
    t.TCName = "O'Brien's layout";
    t.TCWidth = 0.35;
    t.TCHeight = 2.5;
    t.TCHidden = true;
    // TCID is 0, so a row is added. The slots must be added with it although they carry IDs: the
    // table grows by their count, which shows that the shipped rows were not taken over.
    ASSERT_TRUE(t.Save(conn_));
    ASSERT_GT(t.TCID, loaded.TCID);
    // No DICOM ID was set, so Save assigns one, from 1000 up to 100000999.
    EXPECT_GE(t.TCDicomID, 1000);
    EXPECT_LT(t.TCDicomID, 100001000);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TemplateAttribute_T").ToLong(), before + slots);

    cTemplate back;
    back.GetTemplate(conn_, t.TCID);
    EXPECT_EQ(back.TCName, "O'Brien's layout");
    EXPECT_DOUBLE_EQ(back.TCWidth, 0.35);
    EXPECT_TRUE(back.TCHidden);
    EXPECT_EQ(back.TemplateAttributes()->Count(), slots);

    back.TCComments = "again";
    back.TemplateAttributes()->Item(Variant(1))->TAWidth = 0.5;
    // This object was loaded and has its TCID, so the same rows are updated: the slot total below
    // is unchanged after the second save.
    ASSERT_TRUE(back.Save(conn_));
    cTemplate again;
    again.GetTemplate(conn_, 0, t.TCDicomID);
    EXPECT_EQ(again.TCComments, "again");
    EXPECT_DOUBLE_EQ(again.TemplateAttributes()->Item(Variant(1))->TAWidth, 0.5);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TemplateAttribute_T").ToLong(), before + slots);

    cTemplate fixed;
    fixed.TCName = "fixed";
    // A DICOM ID set beforehand is kept, even one below the range that Save assigns from.
    fixed.TCDicomID = 7;
    ASSERT_TRUE(fixed.Save(conn_));
    EXPECT_EQ(fixed.TCDicomID, 7);
}

TEST_P(Templates, ASlotsProportionIsWrittenAsTheSingleItIs) {
    // Widened to a double, the float 0.7 would be 0.699999988. The column must instead hold the
    // short decimal of the float, 0.7, and for a third 0.33333334.
    const std::vector<std::pair<float, double>> cases = {
        {0.7f, 0.7}, {1.25f, 1.25}, {0.1f, 0.1}, {1.0f / 3, 0.33333334}, {0.0f, 0.0}};
    for (const auto& [proportion, written] : cases) {
        cTemplateAttribute slot;
        slot.TCID = 1;
        slot.TAProportions = proportion;
        ASSERT_TRUE(slot.Save(conn_));
        // The comparison is exact on purpose, as a tolerance would hide the widening error. The
        // row is found by the ID that Save put into the slot.
        EXPECT_EQ(Scalar("SELECT TAProportions FROM TemplateAttribute_T WHERE TemplateImageId = " +
                         std::to_string(slot.ID))
                      .ToDouble(),
                  written)
            << proportion;
    }
}

// Runs each test above once per engine, with EngineName supplying the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(All, Templates, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
