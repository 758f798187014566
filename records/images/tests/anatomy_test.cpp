// Anatomic descriptions with their tooth charts, stored and loaded by group
// ID, and the DICOM codes an image derives from its tooth list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/testing/expect_error.h"
#include "records/images/cAnatomicDescription.h"
#include "records/images/cImage.h"
#include "records/images/tests/support/image_rows.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Gives the numbers in the chart's order, not in the order they were selected, so expected lists
// have to be written in chart order: "48,11," is expected as 11, 48.
std::vector<int16_t> SelectedTeeth(cAnatomicDescription& d) {
    std::vector<int16_t> out;
    for (const auto& t : *d.cTeeth()) {
        if (t->Selected) out.push_back(t->TNumber);
    }
    return out;
}

TEST(cAnatomicDescription, ANewDescriptionHasAnEmptyChartThatIsKept) {
    auto d = com::CreateObjectAs<cAnatomicDescription>("BXClass.cAnatomicDescription");
    EXPECT_EQ(d->ID, 0);
    EXPECT_EQ(d->ADId, 0);
    EXPECT_EQ(d->ADType, adtIntraOral);
    auto chart = d->cTeeth();
    EXPECT_EQ(chart->Count(), 0);
    // Compares the objects themselves: a getter that made a new chart on each call would fail
    // here, and selections made through it would be lost.
    EXPECT_EQ(d->cTeeth(), chart);
    EXPECT_EQ(d->GetAsString(true), "");
    // Creating by ProgID works only when the registrars in cTeeth.cpp are linked in and have run.
    for (const char* progId : {"BXClass.cTooth", "BXClass.cTeeth", "BXClass.cAnatomics"}) {
        EXPECT_TRUE(com::CreateObject(progId)) << progId;
    }
}

TEST(cAnatomicDescription, InitCollectionGivesTheFiftyTwoTeethInChartOrder) {
    cAnatomicDescription d;
    auto old = d.cTeeth();
    old->Add(true, 11, "Tooth11");
    d.InitCollection();
    auto chart = d.cTeeth();
    // InitCollection has to put a new chart in place of the old one; clearing and refilling the
    // old one would change it under a caller who still holds it.
    EXPECT_NE(chart, old);
    EXPECT_EQ(old->Count(), 1);  // a chart kept by a caller stays as it was
    ASSERT_EQ(chart->Count(), 52);
    std::vector<int16_t> numbers;
    for (const auto& t : *chart) {
        EXPECT_FALSE(t->Selected);
        numbers.push_back(t->TNumber);
    }
    // The permanent teeth come first, four quadrants of eight, then the milk teeth, four quadrants
    // of five: 32 + 20 = 52.
    std::vector<int16_t> expected;
    for (int q : {1, 2, 3, 4}) {
        for (int p = 1; p <= 8; ++p) expected.push_back(static_cast<int16_t>(q * 10 + p));
    }
    for (int q : {5, 6, 7, 8}) {
        for (int p = 1; p <= 5; ++p) expected.push_back(static_cast<int16_t>(q * 10 + p));
    }
    EXPECT_EQ(numbers, expected);
    // Ties keys to positions at both ends of the chart: 11 is the first tooth and 85 the last. The
    // small letter in "tooth85" shows that keys are found whatever their case.
    EXPECT_EQ(chart->Item(Variant("Tooth11")), chart->Item(Variant(int32_t{1})));
    EXPECT_EQ(chart->Item(Variant("tooth85")), chart->Item(Variant(int32_t{52})));
    EXPECT_EQ(chart->Item(Variant("Tooth19")), nullptr);
    EXPECT_EQ(chart->Item(Variant(int32_t{53})), nullptr);
}

TEST(cAnatomicDescription, GetAsStringInChartOrderRunTogetherOrWithCommas) {
    cAnatomicDescription d;
    d.InitCollection();
    EXPECT_EQ(d.GetAsString(), "");
    EXPECT_EQ(d.GetAsString(true), "");
    // Selected out of order on purpose: the text must follow the chart, not the sequence of
    // selection.
    for (const char* key : {"Tooth48", "Tooth11", "Tooth12"}) d.cTeeth()->Item(Variant(key))->Selected = true;
    EXPECT_EQ(d.GetAsString(), "111248");
    EXPECT_EQ(d.GetAsString(true), "11,12,48,");
    d.cTeeth()->Item(Variant("Tooth85"))->Selected = true;
    // The milk tooth 85 comes after 48 because its quadrant stands later in the chart. The comma
    // form ends with a comma as well.
    EXPECT_EQ(d.GetAsString(true), "11,12,48,85,");
    // A chart that lacks one of the teeth cannot be written.
    d.cTeeth()->Remove(Variant("Tooth55"));
    // Tooth 55 is not selected, so the error comes from its absence alone: writing needs a
    // complete chart. An empty chart is different and gives an empty text, as the first test
    // shows.
    EXPECT_EQ(ErrorOf([&] { d.GetAsString(true); }), com::errObjectNotSet);
}

TEST(cAnatomicDescription, SetTeethFromStringReadsTheCommaForm) {
    struct Case {
        std::string text;
        std::vector<int16_t> selected;
        int32_t error;
    };
    // The text is read as pairs at positions 1, 4, 7 and so on, whatever stands between them.
    // "111248" gives "11" and then "24" from positions 4 and 5. In "11, 12," the second pair is a
    // blank and "1", and in "11,1" it is a lone "1"; neither is a tooth.
    const std::vector<Case> cases = {
        {"11,12,48,", {11, 12, 48}, 0},
        {"11,12,48", {11, 12, 48}, 0},
        {"48,11,", {11, 48}, 0},
        {"", {}, 0},
        {"   ", {}, 0},
        {"85,", {85}, 0},
        {"111248", {11, 24}, 0},               // run together: the pairs straddle the numbers
        {"11,19,", {11}, com::errObjectNotSet},  // 19 is no tooth; what came before stays
        {"11, 12,", {11}, com::errObjectNotSet},
        {"11,1", {11}, com::errObjectNotSet},
        // Positions count characters of two, three and four bytes; a four-byte
        // one is two UTF-16 units, so a pair holds half of it.
        {"11é12,", {11, 12}, 0},
        {"11€12,", {11, 12}, 0},
        {"11😀2,", {11}, com::errObjectNotSet},
    };
    for (const auto& c : cases) {
        cAnatomicDescription d;
        auto passed = std::make_shared<cTeeth>();
        // An expected 0 means that nothing is raised. The error is compared first, and the chart
        // is then checked for failing texts too.
        EXPECT_EQ(ErrorOf([&] { d.SetTeethFromString(c.text, passed); }), c.error) << c.text;
        // Holds for blank and failing texts as well: the full chart is there whatever the text
        // says.
        EXPECT_EQ(d.cTeeth()->Count(), 52) << c.text;
        EXPECT_EQ(SelectedTeeth(d), c.selected) << c.text;
        EXPECT_EQ(passed->Count(), 0) << c.text;  // the passed chart is not used
    }
}

TEST(cTeeth, AddItemAndRemove) {
    cTeeth teeth;
    auto keyed = teeth.Add(true, 16, "Tooth16");
    auto unkeyed = teeth.Add(false, 17);
    EXPECT_TRUE(keyed->Selected);
    EXPECT_EQ(keyed->TNumber, 16);
    EXPECT_EQ(teeth.Item(Variant("TOOTH16")), keyed);
    EXPECT_EQ(teeth.Item(Variant(int32_t{2})), unkeyed);
    // Differs from the first key in case only and still counts as a duplicate. The count below
    // shows that the refused tooth was not added.
    EXPECT_EQ(ErrorOf([&] { teeth.Add(false, 16, "tooth16"); }), com::errDuplicateKey);
    EXPECT_EQ(teeth.Count(), 2);
    EXPECT_EQ(teeth.Item(Variant("Tooth17")), nullptr);
    // Removing an unknown key raises, whereas Item gives nullptr for it. The test asks for some
    // error, not for a particular one.
    EXPECT_NE(ErrorOf([&] { teeth.Remove(Variant("Tooth17")); }), 0);
    teeth.Remove(Variant("Tooth16"));
    EXPECT_EQ(teeth.Count(), 1);
}

TEST(cImage, CodesDerivedFromTheTeeth) {
    struct Case {
        std::string teeth;
        std::string laterality, region, modifier;  // "-" : left as it was
    };
    // The modifier looks at permanent teeth alone, so "72," sets side and jaw but no modifier. The
    // first matching rule wins: "12,16," has a molar and position 2 but no 3, hence T-5100C.
    // "11,12,14,15," matches none: position 1 rules out T-51008, 4 rules out T-51005 and 5 rules
    // out T-51006.
    const std::vector<Case> cases = {
        {"", "-", "-", "-"},
        {"11,21,", "B", "T-11170", "T-51005"},
        {"45,", "R", "T-11180", "T-51009"},
        {"72,", "L", "T-11180", "-"},
        {"16,46,", "R", "T-D1213", "T-5100B"},
        {"55,", "R", "T-11170", "-"},
        {"36,", "L", "T-11180", "T-5100B"},
        {"11,", "R", "T-11170", "T-51005"},
        {"12,", "R", "T-11170", "T-51006"},
        {"13,", "R", "T-11170", "T-51007"},
        {"14,", "R", "T-11170", "T-51009"},
        {"15,", "R", "T-11170", "T-51009"},
        {"16,", "R", "T-11170", "T-5100B"},
        {"17,", "R", "T-11170", "T-5100B"},
        {"18,", "R", "T-11170", "T-5100B"},
        {"12,14,", "R", "T-11170", "T-51008"},
        {"12,16,", "R", "T-11170", "T-5100C"},
        {"11,12,15,", "R", "T-11170", "T-51005"},
        {"11,12,14,", "R", "T-11170", "T-51006"},
        {"11,12,14,15,", "R", "T-11170", "-"},
        {"51,52,53,54,55,61,62,63,64,65,71,72,73,74,75,81,82,83,84,85,", "B", "T-D1213", "-"},
        {"21,31,", "L", "T-D1213", "T-51005"},
        {"11,12,48,", "R", "T-D1213", "T-5100C"},
    };
    for (const auto& c : cases) {
        cImage img;
        img.sTeeth = c.teeth;
        // A marker that no derivation produces, so that a code left alone can be told from one
        // that was set or cleared.
        img.Laterality = "old";
        img.AnaRegion = "old";
        img.AnaRegionMod = "old";
        img.LateralityFromTeeth();
        img.AnaRegionFromTeeth();
        img.AnaRegionModFromTeeth();
        EXPECT_EQ(img.Laterality, c.laterality == "-" ? "old" : c.laterality) << c.teeth;
        EXPECT_EQ(img.AnaRegion, c.region == "-" ? "old" : c.region) << c.teeth;
        EXPECT_EQ(img.AnaRegionMod, c.modifier == "-" ? "old" : c.modifier) << c.teeth;
        EXPECT_EQ(img.sTeeth, c.teeth);
    }
}

// Works on the StandardGroupName table of a host database. The suite at the end runs each test of
// this fixture once per engine, so the SQL written here has to suit both.
class AnatomicDescription : public hostdb::HostDatabaseTest {
protected:
    // The row is found by StandardNameID, the identity a description holds in ID, and not by the
    // group ID in TGId. The column name goes into the SQL as it stands.
    Variant Column(const std::string& column, int32_t id) {
        return Scalar("SELECT " + column + " FROM StandardGroupName WHERE StandardNameID = " + std::to_string(id));
    }
    int32_t Rows() { return Scalar("SELECT COUNT(*) FROM StandardGroupName").ToLong(); }
    int32_t InsertGroup(const imagetest::Row& row) { return imagetest::InsertRow(*conn_, "StandardGroupName", row); }
};

TEST_P(AnatomicDescription, ANewDescriptionGetsItsIdentityAndAGroupID) {
    cAnatomicDescription d;
    // Quotes and a letter outside ASCII, to show that the text is stored and read back unchanged.
    d.ADName = "Upper 'front' å";
    d.ADComments = "c";
    d.ADOrderNo = 3;
    d.ADLaterality = "R";
    d.ADAnaRegion = "T-11170";
    d.ADAnaRegionMod = "T-51005";
    // Meant to be overwritten: for an intraoral description the save writes the tooth list from
    // the chart. The teeth are given as "21,11," and come back in chart order as "11,21,".
    d.ADPriStructure = "set by the caller";
    d.SetTeethFromString("21,11,");
    EXPECT_EQ(d.SaveSGN(conn_), Variant(true));
    ASSERT_GT(d.ID, 0);
    // Without a group ID of its own, the new row gets its identity plus 1000: row 1 becomes group
    // 1001.
    EXPECT_EQ(d.ADId, d.ID + 1000);
    EXPECT_EQ(d.ADPriStructure, "11,21,");
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Column("TGId", d.ID).ToLong(), d.ADId);
    EXPECT_EQ(Column("Name", d.ID).ToString(), "Upper 'front' å");
    EXPECT_EQ(Column("ADPriStructure", d.ID).ToString(), "11,21,");
    EXPECT_EQ(Column("OrderNo", d.ID).ToLong(), 3);
    EXPECT_EQ(Column("ADType", d.ID).ToLong(), 0);
    // Tooth 11 is selected, yet its column holds 0: the selection is stored in ADPriStructure, and
    // the load below has to restore it without help from the tooth columns.
    EXPECT_EQ(Column("Tooth11", d.ID).ToLong(), 0);
    EXPECT_EQ(Column("Tooth85", d.ID).ToLong(), 0);

    cAnatomicDescription back;
    back.LoadSGN(conn_, d.ADId);
    EXPECT_EQ(back.ID, d.ID);
    EXPECT_EQ(back.ADName, d.ADName);
    EXPECT_EQ(back.ADComments, "c");
    EXPECT_EQ(back.ADOrderNo, 3);
    EXPECT_EQ(back.ADLaterality, "R");
    EXPECT_EQ(back.ADAnaRegion, "T-11170");
    EXPECT_EQ(back.ADAnaRegionMod, "T-51005");
    EXPECT_EQ(SelectedTeeth(back), (std::vector<int16_t>{11, 21}));
}

TEST_P(AnatomicDescription, SavingKeepsAGivenGroupIDAndUpdatesAStoredRow) {
    cAnatomicDescription d;
    d.ADName = "general";
    d.ADType = adtGeneralDX;
    d.ADId = 5;
    // Another kind than intraoral: here the caller's text is stored and not replaced by a list
    // made from the chart.
    d.ADPriStructure = "kept for other kinds";
    EXPECT_EQ(d.SaveSGN(conn_), Variant(true));
    EXPECT_EQ(d.ADId, 5);
    EXPECT_EQ(Column("TGId", d.ID).ToLong(), 5);
    EXPECT_EQ(Column("ADPriStructure", d.ID).ToString(), "kept for other kinds");

    // Set behind the object's back, so that the check at the end can tell whether the update
    // writes the tooth columns.
    conn_->Execute("UPDATE StandardGroupName SET Tooth36 = 1");
    const int32_t id = d.ID;
    d.ADName = "renamed";
    // The change of kind makes the chart count again; as it is empty, the earlier text is replaced
    // by an empty one.
    d.ADType = adtIntraOral;  // now intraoral with an empty chart: no teeth
    d.ADOrderNo = 9;
    EXPECT_EQ(d.SaveSGN(conn_), Variant(true));
    EXPECT_EQ(d.ID, id);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Column("Name", id).ToString(), "renamed");
    EXPECT_EQ(Column("OrderNo", id).ToLong(), 9);
    EXPECT_EQ(Column("ADPriStructure", id).ToString(), "");
    EXPECT_EQ(Column("Tooth36", id).ToLong(), 1);  // the tooth columns are not the update's
}

TEST_P(AnatomicDescription, AFailedSaveLeavesNoRowAndNoTransactionAndClaimsNoIdentity) {
    // Breaks the save on purpose: a new row needs the Tooth85 column. The failure shows as a false
    // result and not as a raised error.
    conn_->Execute("ALTER TABLE StandardGroupName DROP COLUMN Tooth85");
    cAnatomicDescription d;
    d.ADName = "x";
    EXPECT_EQ(d.SaveSGN(conn_), Variant(false));
    // A description that claimed an identity after a failed save would look stored, and its next
    // save would update a row that does not exist.
    EXPECT_EQ(d.ID, 0);
    EXPECT_EQ(d.ADId, 0);
    EXPECT_EQ(Rows(), 0);
    // BeginTrans gives the nesting level, so 1 means that the failed save left no transaction
    // open.
    EXPECT_EQ(conn_->BeginTrans(), 1);  // nothing left open
    conn_->RollbackTrans();

    // Inside the host's own transaction the save fails and leaves it alone.
    cAnatomicDescription other;
    conn_->BeginTrans();
    conn_->Execute("INSERT INTO StandardGroupName (Name, TGId) VALUES ('host', 1)");
    // The host's row goes in before the failing save and must survive it: the commit below keeps
    // it. A save that rolled back the host's transaction would leave no row.
    EXPECT_EQ(other.SaveSGN(conn_), Variant(false));
    conn_->CommitTrans();
    EXPECT_EQ(Rows(), 1);
    // A missing connection gives false as well, whereas DeleteSGN raises for it.
    EXPECT_EQ(cAnatomicDescription().SaveSGN(nullptr), Variant(false));
}

TEST_P(AnatomicDescription, LoadingByGroupID) {
    // The lower-case region code with blanks around it and the left-out laterality are there to be
    // tidied by the load: they come back as T-D1213 and as an empty text.
    const int32_t older = InsertGroup({{"Name", Variant("first")},
                                       {"Comments", Variant("")},
                                       {"OrderNo", Variant(int32_t{1})},
                                       {"TGId", Variant(int32_t{7})},
                                       {"ADType", Variant(int32_t{1})},
                                       {"ADAnaRegion", Variant(" t-d1217 ")},
                                       {"ADPriStructure", Variant("11,")}});
    InsertGroup({{"Name", Variant("second")},
                 {"Comments", Variant("")},
                 {"OrderNo", Variant(int32_t{2})},
                 {"TGId", Variant(int32_t{7})},
                 {"ADType", Variant(int32_t{0})}});
    cAnatomicDescription d;
    d.ADName = "mine";
    d.LoadSGN(conn_, 7);
    EXPECT_EQ(d.ID, older);  // of two rows of a group, the first stored
    // A name the object already has is kept, although the row says "first". The last part of this
    // test shows the other case, where an unnamed object takes the stored name.
    EXPECT_EQ(d.ADName, "mine");
    EXPECT_EQ(d.ADType, adtGeneralDX);
    EXPECT_EQ(d.ADAnaRegion, "T-D1213");
    EXPECT_EQ(d.ADLaterality, "");  // Null
    EXPECT_EQ(d.ADPriStructure, "11,");
    EXPECT_EQ(d.cTeeth()->Count(), 52);  // other kinds: a chart without teeth
    EXPECT_TRUE(SelectedTeeth(d).empty());

    cAnatomicDescription none;
    none.ADName = "n";
    none.ADOrderNo = 4;
    none.LoadSGN(conn_, 8);
    // A group without rows is no error: the object keeps its values, and its chart stays empty
    // instead of getting the 52 teeth.
    EXPECT_EQ(none.ID, 0);
    EXPECT_EQ(none.ADName, "n");
    EXPECT_EQ(none.ADOrderNo, 4);
    EXPECT_EQ(none.cTeeth()->Count(), 0);

    cAnatomicDescription unnamed;
    // With the older row gone, the second one becomes the group's first, so its name is what the
    // load must give.
    conn_->Execute("DELETE FROM StandardGroupName WHERE StandardNameID = " + std::to_string(older));
    unnamed.LoadSGN(conn_, 7);
    EXPECT_EQ(unnamed.ADName, "second");
}

TEST_P(AnatomicDescription, ARegionCodeOfTheWholeJawReadsAsTheCurrentOne) {
    for (const char* stored : {"T-D1217", "t-d1217", "  T-D1217 ", "T-D1213", "T-11170"}) {
        // Each round uses group 3 again and a load takes the group's first row, so the previous
        // round's row has to go first.
        conn_->Execute("DELETE FROM StandardGroupName");
        InsertGroup({{"Comments", Variant("")},
                     {"OrderNo", Variant(int32_t{0})},
                     {"TGId", Variant(int32_t{3})},
                     {"ADType", Variant(int32_t{0})},
                     {"ADAnaRegion", Variant(stored)}});
        cAnatomicDescription d;
        d.LoadSGN(conn_, 3);
        // T-D1217 is read as T-D1213 whatever its case and the blanks around it. T-11170 shows
        // that other codes pass unchanged.
        const std::string expected = std::string(stored) == "T-11170" ? "T-11170" : "T-D1213";
        EXPECT_EQ(d.ADAnaRegion, expected) << stored;
    }
}

TEST_P(AnatomicDescription, ANullCommentFailsTheLoadAfterTheEarlierProperties) {
    // Comments is left out and therefore Null, which the load refuses. A Null laterality, by
    // contrast, reads as an empty text in the test of loading by group ID.
    InsertGroup({{"OrderNo", Variant(int32_t{0})},
                 {"TGId", Variant(int32_t{3})},
                 {"ADType", Variant(int32_t{0})},
                 {"ADLaterality", Variant("L")}});
    cAnatomicDescription d;
    EXPECT_EQ(ErrorOf([&] { d.LoadSGN(conn_, 3); }), com::errInvalidUseOfNull);
    // The load is not all or nothing: what was read before the error stays in the object, so a
    // caller that catches the error holds a partly filled description.
    EXPECT_EQ(d.ADLaterality, "L");
    EXPECT_GT(d.ID, 0);
    EXPECT_EQ(d.ADOrderNo, 0);
}

TEST_P(AnatomicDescription, DeletingOneRowOrAWholeGroup) {
    cAnatomicDescription a, b, c;
    // Two rows share group 20 and a third is in 21, so that deleting by row and by group give
    // different counts: 3 rows, then 2, then 1.
    a.ADId = b.ADId = 20;
    c.ADId = 21;
    for (auto* d : {&a, &b, &c}) ASSERT_EQ(d->SaveSGN(conn_), Variant(true));
    a.DeleteSGN(conn_);
    EXPECT_EQ(Rows(), 2);
    EXPECT_GT(a.ID, 0);  // the object stays as it was
    // Deletes by b's group ID. Row a has gone already and b is the last of group 20; c must
    // survive.
    b.DeleteSGNOnTGId(conn_);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Column("TGId", c.ID).ToLong(), 21);
    EXPECT_EQ(ErrorOf([&] { c.DeleteSGN(nullptr); }), com::errObjectNotSet);
}

INSTANTIATE_TEST_SUITE_P(All, AnatomicDescription, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
