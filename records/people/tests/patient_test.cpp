// Patients on the host's database, on both engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/com/classes.h"
#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/testing/expect_error.h"
#include "records/people/cPatient.h"
#include "records/people/tests/concurrent_writers.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

// Copies the identifiers in their order into plain texts, so that a whole collection can be
// compared in one check.
std::vector<std::string> Texts(const OtherPatIDs& ids) {
    std::vector<std::string> out;
    for (const auto& item : ids) out.push_back(item->str);
    return out;
}

class Patients : public hostdb::HostDatabaseTest {
protected:
    // A patient whose texts hold quotes, a backslash, a line break and letters beyond ASCII, so
    // that saving and loading must carry them unchanged. PrevXrayDate is left unset to cover a
    // missing date.
    static std::shared_ptr<cPatient> Full(const std::string& number) {
        auto p = std::make_shared<cPatient>();
        p->PatientID = number;
        p->FirstName = "Åsa";  // letters beyond ASCII
        p->LastName = "O'Neil-Sjö" "berg";
        p->BirthDate = vb::DateSerial(2001, 2, 3).days;
        p->Sex = "F'";
        p->RespDoctor = 12;
        p->Address = "Main Street 1\r\nC:\\town";
        p->TelOne = "+46 1";
        p->TelTwo = "2";
        p->TelMobile = "070";
        p->EMail = "asa@example.com";
        p->Comments = "said \"no\"; it's 'fine'";
        p->IDImg = "img";
        std::string a = "x1", b = "O'X2";
        p->OtherIDs()->Add(a, 0, "K0");
        p->OtherIDs()->Add(b, 1, "K1");
        return p;
    }
    // Reads one column past cPatient, to check what is really stored and not what a load makes of
    // it.
    std::string Column(const std::string& column, int32_t id) {
        return vb::CStr(Scalar("SELECT " + column + " FROM Patient_T WHERE PatientID = " + std::to_string(id)));
    }
};

TEST(cPatient, IsCreatedByProgIDWithItsOwnIdentifiers) {
    auto p = com::CreateObjectAs<cPatient>("BXClass.cPatient");
    ASSERT_TRUE(p->OtherIDs());
    EXPECT_EQ(p->OtherIDs()->Count(), 0);
    EXPECT_EQ(p->OtherIDs()->Delimiter(), "\\");
    // Two patients must not share one collection, or an identifier added to one would show up in
    // the other.
    EXPECT_NE(p->OtherIDs(), cPatient().OtherIDs());
    // This load is given no connection and finds nothing, which it reports as 0 without an error.
    EXPECT_EQ(p->LoadOnPatientID("AB12"), 0);
    auto shared = std::make_shared<OtherPatIDs>();
    p->SetOtherIDs(shared);
    // The collection is taken over as the same object, not copied, so later changes through either
    // pointer are seen by both.
    EXPECT_EQ(p->OtherIDs(), shared);
}

TEST_P(Patients, ANewPatientIsInsertedAndLoadsBackByNumberOrKey) {
    auto saved = Full("ab12");
    EXPECT_EQ(saved->Save(conn_), 0);
    ASSERT_GT(saved->ID, 0);
    EXPECT_EQ(saved->PatientID, "ab12");  // the property keeps its text
    // Upper case is applied to the stored number and identifiers only, which is why the object
    // still says "ab12" while a loaded patient says "AB12".
    EXPECT_EQ(Column("PersonNr_CH", saved->ID), "AB12");
    EXPECT_EQ(Column("Birthdate_CH", saved->ID), "2001-02-03");
    // A date of 0 means no date and is stored as an empty text.
    EXPECT_EQ(Column("PrevXrayDate_CH", saved->ID), "");
    EXPECT_EQ(Column("OtherIDs", saved->ID), "X1\\O'X2");
    EXPECT_EQ(Column("LastName_NVC", saved->ID), "O'Neil-Sjö" "berg");

    struct Case {
        std::string number;
        int32_t key;
    };
    // The number goes before the key: "AB12" is found although 999 is not its key, and the key
    // counts only when the number is empty. Lower case finds the row too, since numbers are stored
    // in upper case.
    for (const Case& c : {Case{"ab12", 0}, Case{"AB12", 999}, Case{"", saved->ID}}) {
        cPatient p;
        ASSERT_EQ(p.LoadOnPatientIDorPDBID(conn_, c.number, c.key), 1) << c.number;
        EXPECT_EQ(p.ID, saved->ID);
        EXPECT_EQ(p.PatientID, "AB12");
        EXPECT_EQ(p.FirstName, saved->FirstName);
        EXPECT_EQ(p.LastName, saved->LastName);
        EXPECT_EQ(p.BirthDate, saved->BirthDate);
        EXPECT_EQ(p.Sex, saved->Sex);
        EXPECT_EQ(p.RespDoctor, 12);
        EXPECT_EQ(p.Address, saved->Address);
        EXPECT_EQ(p.TelOne, saved->TelOne);
        EXPECT_EQ(p.TelTwo, saved->TelTwo);
        EXPECT_EQ(p.TelMobile, saved->TelMobile);
        EXPECT_EQ(p.EMail, saved->EMail);
        EXPECT_EQ(p.Comments, saved->Comments);
        EXPECT_EQ(p.IDImg, saved->IDImg);
        EXPECT_EQ(p.PrevXrayDate, 0);
        EXPECT_EQ(Texts(*p.OtherIDs()), (std::vector<std::string>{"X1", "O'X2"}));
        // The keys are rebuilt from the stored text as K and the position counted from 0, so the
        // second identifier is K1 again.
        EXPECT_EQ(p.OtherIDs()->Item(Variant("K1"))->str, "O'X2");
    }
}

TEST_P(Patients, SavingAgainUpdatesTheRowOfTheNumber) {
    auto p = Full("AB12");
    p->Save(conn_);
    const int32_t id = p->ID;
    p->Save(conn_);
    EXPECT_EQ(p->ID, id);
    p->LastName = "Changed";
    p->PrevXrayDate = vb::DateSerial(2024, 12, 31).days;
    // Emptied fields must overwrite what the row held; a save that skipped them would leave the
    // old birth date and identifiers in place.
    p->BirthDate = 0;
    p->OtherIDs()->FillFromString("");
    p->RespDoctor = 0;
    // With the ID cleared, Save still finds the row by its number and writes the key back into the
    // object.
    p->ID = 0;
    p->Save(conn_);
    EXPECT_EQ(p->ID, id);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T").ToLong(), 1);
    cPatient loaded;
    ASSERT_EQ(loaded.LoadOnPatientIDorPDBID(conn_, "", id), 1);
    EXPECT_EQ(loaded.LastName, "Changed");
    EXPECT_EQ(loaded.BirthDate, 0);
    EXPECT_EQ(loaded.PrevXrayDate, vb::DateSerial(2024, 12, 31).days);
    EXPECT_EQ(loaded.OtherIDs()->Count(), 0);
    EXPECT_EQ(Column("Birthdate_CH", id), "");

    // Another number is another patient; the old row stays.
    p->PatientID = "CD34";
    p->Save(conn_);
    // The object still carried the old key when it was saved, so it is the number and not the ID
    // that decides between update and insert.
    EXPECT_NE(p->ID, id);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T").ToLong(), 2);
    // A number is not trimmed when saving: with blanks it is a row of its own.
    p->PatientID = " CD34 ";
    p->Save(conn_);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T").ToLong(), 3);
}

// The index on person numbers is not unique: two rows may hold one number.
// A load by the number takes the first by key (the later key stored first
// here), and a save updates every row of its number, so the edit shows
// whichever row a later load takes, round after round.
TEST_P(Patients, APatientBesideAnotherOfItsNumberShowsItsEditWhenLoadedAgain) {
    conn_->Execute("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC) VALUES (5, 'TWIN1', 'Five')");
    conn_->Execute("INSERT INTO Patient_T (PatientID, PersonNr_CH, FirstName_NVC) VALUES (3, 'TWIN1', 'Three')");
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "Edit " + std::to_string(round);
        cPatient p;
        ASSERT_EQ(p.LoadOnPatientIDorPDBID(conn_, "twin1", 0), 1);
        // Row 5 was stored first, so getting 3 shows that the key decides and not the order of
        // storage.
        EXPECT_EQ(p.ID, 3);
        p.FirstName = name;
        EXPECT_EQ(p.Save(conn_), 0);
        EXPECT_EQ(p.ID, 3);  // the row the load took
        cPatient again;
        ASSERT_EQ(again.LoadOnPatientIDorPDBID(conn_, "TWIN1", 0), 1);
        EXPECT_EQ(again.ID, 3);
        EXPECT_EQ(again.FirstName, name);
        EXPECT_EQ(Column("FirstName_NVC", 3), name);
        // Row 5 was never loaded, but it has the same number, so Save changes it as well.
        EXPECT_EQ(Column("FirstName_NVC", 5), name);
    }
    // Still two rows after three rounds: a number held twice does not lead to another insert.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Patient_T").ToLong(), 2);
}

TEST_P(Patients, OtherIdentifiersAreCutTo255Characters) {
    cPatient p;
    p.PatientID = "LONG";
    for (int i = 0; i < 30; ++i) {
        // Each identifier has 9 characters, for example "ID10ZZZZZ". Thirty of them with 29
        // delimiters make the 299 checked below.
        std::string id = "ID" + std::to_string(10 + i) + std::string(5, 'Z');
        p.OtherIDs()->Add(id, i);
    }
    ASSERT_EQ(p.OtherIDs()->GetAllAsString().size(), 299u);
    p.Save(conn_);
    // Only the stored text is cut; the collection keeps all thirty. The cut ignores where
    // identifiers end: 25 of them with their delimiters fill 250 characters, and the last five are
    // "ID35Z", the start of the next one.
    EXPECT_EQ(Column("OtherIDs", p.ID), p.OtherIDs()->GetAllAsString().substr(0, 255));
}

TEST_P(Patients, RowsOfNullsAndOddTextsLoad) {
    struct Case {
        // The text closes the column list itself and opens the values, while the last parenthesis
        // is added when the statement is built. An empty text stands for a row with nothing but
        // its number.
        std::string insert;  // columns and values after PersonNr_CH
        double birth, previous;
        std::vector<std::string> others;
    };
    // Blanks around a date are ignored, blanks alone count as no date, and a birth date that
    // cannot be read becomes 0 without an error. Identifiers stored in lower case load in upper
    // case.
    const std::vector<Case> cases = {
        {"", 0, 0, {}},
        {", Birthdate_CH, PrevXrayDate_CH, OtherIDs) VALUES ('N', ' 2001-02-03 ', '   ', 'X1\\x2'", vb::DateSerial(2001, 2, 3).days, 0,
         {"X1", "X2"}},
        {", Birthdate_CH, PrevXrayDate_CH) VALUES ('N', 'not a date', '2024-12-31'", 0, vb::DateSerial(2024, 12, 31).days, {}},
    };
    for (const auto& c : cases) {
        conn_->Execute("DELETE FROM Patient_T");
        conn_->Execute(c.insert.empty() ? "INSERT INTO Patient_T (PersonNr_CH) VALUES ('N')"
                                        : "INSERT INTO Patient_T (PersonNr_CH" + c.insert + ")");
        cPatient p;
        // The old name must give way to an empty text, which shows that a NULL column is assigned
        // and not skipped.
        p.FirstName = "before";
        ASSERT_EQ(p.LoadOnPatientIDorPDBID(conn_, "n", 0), 1) << c.insert;
        EXPECT_EQ(p.FirstName, "");
        EXPECT_EQ(p.Comments, "");
        EXPECT_EQ(p.RespDoctor, 0);
        EXPECT_EQ(p.BirthDate, c.birth) << c.insert;
        EXPECT_EQ(p.PrevXrayDate, c.previous) << c.insert;
        EXPECT_EQ(Texts(*p.OtherIDs()), c.others) << c.insert;
        if (c.others.size() == 2) {
            EXPECT_EQ(p.OtherIDs()->Item(Variant("K1"))->str, "X2");
        }
    }
}

TEST_P(Patients, AFailedLoadShowsTheErrorAndGivesZero) {
    // Here it is the previous X-ray date that cannot be read. Unlike a bad birth date, it raises
    // error 13 and ends the load.
    conn_->Execute("INSERT INTO Patient_T (PersonNr_CH, FirstName_NVC, PrevXrayDate_CH) VALUES ('P1', 'Ann', 'abc')");
    // While the scope lasts, message boxes go to this scripted user, which records them in
    // user.boxes for the checks below.
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    cPatient p;
    EXPECT_EQ(p.LoadOnPatientIDorPDBID(conn_, "P1", 0), 0);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text.rfind("BXClass.LoadOnPatientIDorpdbid error: 13 ", 0), 0u)
        << user.boxes[0].box.text;
    EXPECT_EQ(user.boxes[0].box.text, "BXClass.LoadOnPatientIDorpdbid error: 13 " + com::DefaultDescription(13));
    EXPECT_EQ(bx::MessageBoxButtons(user.boxes[0].box.type), std::vector<int>{IDOK});
    EXPECT_EQ(p.FirstName, "Ann");  // what was read before the error stays

    // Not found: 0, nothing changed, no box.
    cPatient missing;
    missing.LastName = "kept";
    EXPECT_EQ(missing.LoadOnPatientIDorPDBID(conn_, "nobody", 0), 0);
    EXPECT_EQ(missing.LoadOnPatientIDorPDBID(conn_, "", 4242), 0);
    // The quotes are part of the number looked for, so the text matches no row and does not change
    // the query.
    EXPECT_EQ(missing.LoadOnPatientIDorPDBID(conn_, "x' OR '1'='1", 0), 0);
    EXPECT_EQ(missing.LastName, "kept");
    EXPECT_EQ(user.boxes.size(), 1u);

    // A missing table: the box carries the provider's number; Save raises it unchanged.
    conn_->Execute("ALTER TABLE Patient_T RENAME TO Patient_Away");
    // The result 0 is the same as for a patient who was not found; only the box tells the two
    // apart.
    EXPECT_EQ(missing.LoadOnPatientIDorPDBID(conn_, "P1", 0), 0);
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[1].box.text.rfind("BXClass.LoadOnPatientIDorpdbid error: " +
                                               std::to_string(ado::errObjectNotFound) + " ",
                                           0),
              0u);
    // Save shows no box of its own, so its callers have to handle the error, while callers of the
    // load see only 0.
    EXPECT_EQ(ErrorOf([&] { missing.Save(conn_); }), ado::errObjectNotFound);
}

TEST_P(Patients, TwoConnectionsInsertingAtOnceEachGetTheirOwnKeys) {
    constexpr int kPatients = 20;
    std::vector<std::vector<std::pair<int32_t, std::string>>> saved(2);
    const auto failures = peopletest::RunWriters(2, [&] { return Connect(); }, [&](int w, const auto& mine) {
        for (int i = 0; i < kPatients; ++i) {
            cPatient p;
            // The writer's index keeps the numbers apart. If both used the same number, a Save
            // could update the other's row instead of inserting one. The letter is already upper
            // case, so the stored number can be compared as it is.
            p.PatientID = "W" + std::to_string(w) + "-" + std::to_string(i);
            p.Save(mine);
            saved[w].push_back({p.ID, p.PatientID});
        }
    });
    EXPECT_EQ(failures, std::vector<std::string>(2));
    std::set<int32_t> keys;
    for (const auto& rows : saved) {
        for (const auto& [id, number] : rows) {
            keys.insert(id);
            // The row under the reported key must hold the writer's own number, which a key taken
            // from the other connection would not.
            EXPECT_EQ(Column("PersonNr_CH", id), number);
        }
    }
    // All 40 keys must differ, since the set keeps a repeated key only once.
    EXPECT_EQ(keys.size(), static_cast<size_t>(2 * kPatients));
}

INSTANTIATE_TEST_SUITE_P(All, Patients, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
