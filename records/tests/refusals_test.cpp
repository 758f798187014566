// What the classes refuse, as the run time does, before anything is written:
// a connection or member object that is Nothing (91), and a date the run
// time cannot hold (6).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/user.h"
#include "platform/testing/expect_error.h"
#include "records/images/cImage.h"
#include "records/images/cImages.h"
#include "records/people/cClinic.h"
#include "records/people/cDoctor.h"
#include "records/people/cGlobalList.h"
#include "records/people/cGlobalLists.h"
#include "records/people/cPatient.h"
#include "records/studies/cImagecard.h"
#include "records/studies/cSerie.h"
#include "records/studies/cStudy.h"
#include "records/studies/cTemplate.h"
#include "records/testing/host_database.h"

namespace {

using namespace BXClass;
using bx::testing::ErrorOf;
using com::Variant;

TEST(NothingRaises91, ForANullConnection) {
    const std::shared_ptr<ado::Connection> none;
    struct Case {
        const char* member;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"cGlobalList.Save", [&] { cGlobalList().Save(none); }},
        {"cGlobalList.Save saved", [&] {
             cGlobalList l;
             l.GLSaved = true;
             l.Save(none);
         }},
        {"cGlobalList.Delete", [&] {
             cGlobalList l;
             l.GLSaved = true;
             l.Delete(none);
         }},
        {"cGlobalLists.DeleteAll", [&] {
             cGlobalLists lists;
             lists.Add();
             lists.DeleteAll(none);
         }},
        {"cGlobalLists.DeleteAllOnListID", [&] { cGlobalLists().DeleteAllOnListID(none, gglID_CIDCodes); }},
        {"cDoctor.DeleteDoctor", [&] { cDoctor().DeleteDoctor(none); }},
        {"cClinic.DeleteClinic", [&] { cClinic().DeleteClinic(none); }},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), com::errObjectNotSet) << c.member;
    // Where the member would not touch the connection, there is nothing to raise.
    EXPECT_TRUE(cGlobalList().Delete(none));
    EXPECT_EQ(ErrorOf([&] { cGlobalLists().DeleteAll(none); }), 0);
}

class Refusals : public hostdb::HostDatabaseTest {
protected:
    int32_t Rows(const std::string& table) { return Scalar("SELECT COUNT(*) FROM " + table).ToLong(); }
};

TEST_P(Refusals, APatientWithoutOtherIDsRaises91OnSaveAndShowsItOnLoad) {
    cPatient p;
    p.PatientID = "P1";
    p.SetOtherIDs(nullptr);
    EXPECT_EQ(ErrorOf([&] { p.Save(conn_); }), com::errObjectNotSet);
    EXPECT_EQ(Rows("Patient_T"), 0);

    conn_->Execute("INSERT INTO Patient_T (PersonNr_CH, FirstName_NVC, OtherIDs) VALUES ('P1', 'Ann', 'A\\B')");
    bx::ScriptedUser user;
    bx::UserScope scope(user);
    EXPECT_EQ(p.LoadOnPatientIDorPDBID(conn_, "P1", 0), 0);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].box.text, "BXClass.LoadOnPatientIDorpdbid error: 91 " + com::DefaultDescription(91));
}

TEST_P(Refusals, AnImageHoldingANullCommentRaises91AndWritesNothing) {
    cImage img;
    img.addComment("first", "Dr A", vb::DateSerial(2024, 1, 2).days, false);
    img.Comments()->AddObj(nullptr, 1);
    EXPECT_EQ(ErrorOf([&] { img.Save(conn_); }), com::errObjectNotSet);
    EXPECT_EQ(img.ID, 0);
    EXPECT_EQ(Rows("ImageBild_T"), 0);
    EXPECT_EQ(Rows("Comments_T"), 0);
}

TEST_P(Refusals, DatesTheRunTimeCannotHoldAreRefusedBeforeAnythingIsWritten) {
    const double tooLate = vb::DateSerial(9999, 12, 31).days + 1;  // 10000-01-01
    const double tooEarly = vb::DateSerial(100, 1, 1).days - 1;    // 99-12-31
    for (const double bad : {tooLate, tooEarly, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        cPatient p;
        p.PatientID = "P1";
        p.BirthDate = bad;
        EXPECT_EQ(ErrorOf([&] { p.Save(conn_); }), com::errOverflow);
        cPatient q;
        q.PatientID = "P2";
        q.PrevXrayDate = bad;
        EXPECT_EQ(ErrorOf([&] { q.Save(conn_); }), com::errOverflow);

        cImage img;
        img.dateTime = bad;
        EXPECT_EQ(ErrorOf([&] { img.Save(conn_); }), com::errOverflow);
        cImage commented;
        commented.addComment("late", "Dr A", bad, false);
        EXPECT_EQ(ErrorOf([&] { commented.Save(conn_); }), com::errOverflow);

        cImagecard card;
        card.ICCreateDate = bad;
        EXPECT_EQ(ErrorOf([&] { card.Save(conn_); }), com::errOverflow);
        cTemplate t;
        t.TCDate = bad;
        EXPECT_EQ(ErrorOf([&] { t.Save(conn_); }), com::errOverflow);
        cStudy study;
        study.dateTime = bad;
        EXPECT_EQ(ErrorOf([&] { study.savestudy(false, conn_); }), com::errOverflow);
    }
    for (const char* table : {"Patient_T", "ImageBild_T", "Comments_T", "ImageCard_T", "Study_T"})
        EXPECT_EQ(Rows(table), 0) << table;
    EXPECT_EQ(Rows("TemplateCard_T"), static_cast<int32_t>(hostdb::ShippedTemplates().size()));

    // The edges themselves are dates.
    cPatient edge;
    edge.PatientID = "EDGE";
    edge.BirthDate = vb::DateSerial(9999, 12, 31).days;
    edge.PrevXrayDate = vb::DateSerial(100, 1, 1).days;
    edge.Save(conn_);
    cPatient back;
    ASSERT_EQ(back.LoadOnPatientIDorPDBID(conn_, "EDGE", 0), 1);
    EXPECT_EQ(back.BirthDate, edge.BirthDate);
    EXPECT_EQ(back.PrevXrayDate, edge.PrevXrayDate);
}

TEST_P(Refusals, AWhereClauseCarriesNoSecondStatement) {
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, DateCaptured_SD) VALUES (1, '2024-01-02 10:00:00')");
    cImages images;
    EXPECT_EQ(images.LoadAll4Object(conn_, iootImageCard, 0, "WHERE PatientID=1"), 1);
    // The library's own ORDER BY then closes the last statement of the three.
    const std::string stacked = "WHERE PatientID=1; DELETE FROM ImageBild_T; SELECT * FROM ImageBild_T WHERE 1=1";
    EXPECT_EQ(ErrorOf([&] { images.LoadAll4Object(conn_, iootImageCard, 0, stacked); }), ado::errSyntax);
    EXPECT_EQ(Rows("ImageBild_T"), 1);
}

// A quote or a dollar quote that the server takes as part of a comment or a
// name hides no second statement. Comments and dollar quotes inside one
// statement run on the file database; on PostgreSQL a clause holds neither.
TEST_P(Refusals, AWhereClauseHidesNoSecondStatementInCommentsNamesOrQuotes) {
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, DateCaptured_SD) VALUES (1, '2024-01-02 10:00:00')");
    cImages images;
    const auto refused = [&](const std::string& clause) {
        conn_->Execute("DELETE FROM Comments_T");
        conn_->Execute("INSERT INTO Comments_T (tabelID, objectID, commentString) VALUES (1, 1, 'kept')");
        EXPECT_EQ(ErrorOf([&] { images.LoadAll4Object(conn_, iootImageCard, 0, clause); }), ado::errSyntax) << clause;
        EXPECT_EQ(Rows("Comments_T"), 1) << clause;
    };
    // The library's own ORDER BY closes the last statement of each.
    const std::vector<std::string> hidden = {
        "WHERE 1=0 /* ' */; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0 /* ' */",
        "WHERE 1=0 -- '\n; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0 -- '\n",
        "WHERE 1 = (SELECT 1 AS a$$); DELETE FROM Comments_T; SELECT * FROM ImageBild_T AS b$$ WHERE 1=0",
        "WHERE 'x' <> E'\\''; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 'a' <> 'b'",
        "WHERE 1 = (ARRAY[1])[length(']')]; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 'a' <> 'b'",
    };
    for (const auto& clause : hidden) refused(clause);
    struct Clause {
        std::string text;
        bool postgresOnly;  // the file database has no dollar quotes and no nested comments
    };
    const std::vector<Clause> single = {
        {"WHERE PatientID = 1 /* the patient's; first */ -- it's; all\n", false},
        {"WHERE PatientID = 1 /* a /* nested; */ it's */ AND $$it's; one$$ <> '' AND E'it\\'s;' <> '' "
         "AND 1 = (SELECT 1 AS a$$) -- \"; $$\n",
         true},
    };
    for (const auto& c : single) {
        if (!IsSqlite()) {
            refused(c.text);
        } else if (!c.postgresOnly) {
            EXPECT_EQ(images.LoadAll4Object(conn_, iootImageCard, 0, c.text), 1) << c.text;
        }
    }
    EXPECT_EQ(Rows("Comments_T"), 1);
}

// A clause is read as the server will run it: a literal continued after a
// newline keeps its first piece's escapes, and a backslash in a plain literal
// is read by the connection's setting as it stands when the clause runs.
TEST_P(Refusals, AWhereClauseIsReadByTheServersRulesForLiterals) {
    conn_->Execute("INSERT INTO Root_T (RootDirectory, Status) VALUES (?, 0)", {Variant("C:\\Images\\")});
    const Variant root = Scalar("SELECT MAX(RootID) FROM Root_T");
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, RootId, DateCaptured_SD) VALUES (1, ?, '2024-01-02 10:00:00')",
                   {root});
    cImages images;
    const auto load = [&](const std::string& clause) { return images.LoadAll4Object(conn_, iootImageCard, 0, clause); };
    const auto refused = [&](const std::string& clause) {
        conn_->Execute("DELETE FROM Comments_T");
        conn_->Execute("INSERT INTO Comments_T (tabelID, objectID, commentString) VALUES (1, 1, 'kept')");
        EXPECT_EQ(ErrorOf([&] { load(clause); }), ado::errSyntax) << clause;
        EXPECT_EQ(Rows("Comments_T"), 1) << clause;
    };
    // The library's own ORDER BY follows each on the comment's line.
    for (const char* clause : {
             "WHERE 1=0 AND GraphicURL_NVC = E'x'\n'\\''; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND GraphicURL_NVC = E'x' -- a comment\n'\\''; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND GraphicURL_NVC = E'x'\n'y'\r\n  -- and\n\n'z'\n'\\''; DELETE FROM Comments_T; --'",
         })
        refused(clause);
    // A Windows folder that ends in a backslash, with the server's default setting.
    EXPECT_EQ(load("WHERE RootDirectory = 'C:\\Images\\'"), 1);
    EXPECT_EQ(load("WHERE RootDirectory = 'C:\\Images\\' AND 'a;b' <> ''"), 1);
    if (!IsSqlite()) {
        EXPECT_EQ(load("WHERE RootDirectory = 'C:\\'\n'Images\\'"), 1);  // one literal in two pieces
        // A clause turns the setting off: from then on a literal holds no
        // backslash, which would escape.
        EXPECT_EQ(load("WHERE set_config('standard_conforming_strings', 'off', false) IS NOT NULL"), 1);
        refused("WHERE 1=0 AND GraphicURL_NVC = 'a\\'' ; DELETE FROM Comments_T; SELECT 1 --'");
        refused("WHERE 1=0 AND GraphicURL_NVC = 'a'\n'\\''; DELETE FROM Comments_T; --'");
        refused("WHERE RootDirectory = 'C:\\\\Images\\\\'");
        // On again for one transaction only: after its rollback it is off again.
        conn_->BeginTrans();
        EXPECT_EQ(load("WHERE set_config('standard_conforming_strings', 'on', true) IS NOT NULL"), 1);
        EXPECT_EQ(load("WHERE RootDirectory = 'C:\\Images\\'"), 1);
        conn_->RollbackTrans();
        refused("WHERE 1=0 AND GraphicURL_NVC = 'a\\'' ; DELETE FROM Comments_T; SELECT 1 --'");
        refused("WHERE RootDirectory = 'C:\\Images\\'");
        EXPECT_EQ(load("WHERE RootDirectory LIKE 'C:_Images_'"), 1);
    }
}

// A clause is judged as the server will run it once the ODBC driver has
// passed it on: the driver rewrites ODBC escapes and reads a few texts
// otherwise than the server. Every hostile clause is refused and the comments
// stay whole; the legitimate ones find their rows. A clause that sets another
// client encoding, in which the server would read what the driver sends as
// UTF-8 otherwise, is refused and the encoding set back: the clauses after it
// are read as before.
TEST_P(Refusals, AWhereClauseIsJudgedAsTheServerRunsItAfterTheDriver) {
    conn_->Execute("INSERT INTO Root_T (RootDirectory, Status) VALUES (?, 0)", {Variant("C:\\Images\\")});
    const Variant root = Scalar("SELECT MAX(RootID) FROM Root_T");
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, RootId, GraphicURL_NVC, DateCaptured_SD) "
                   "VALUES (1, ?, 'a;b', '2024-01-02 10:00:00')",
                   {root});
    cImages images;
    const auto refusedOn = [&](const std::shared_ptr<ado::Connection>& conn, const std::string& clause) {
        conn->Execute("DELETE FROM Comments_T");
        conn->Execute("INSERT INTO Comments_T (tabelID, objectID, commentString) VALUES (1, 1, 'kept')");
        const int32_t error = ErrorOf([&] { images.LoadAll4Object(conn, iootImageCard, 0, clause); });
        if (IsSqlite()) {
            EXPECT_NE(error, 0) << clause;  // the file database's own syntax error
        } else {
            EXPECT_EQ(error, ado::errSyntax) << clause;
        }
        EXPECT_EQ(Rows("Comments_T"), 1) << clause;
    };
    const auto refused = [&](const std::string& clause) { refusedOn(conn_, clause); };
    const auto found = [&](const std::string& clause) {
        EXPECT_EQ(images.LoadAll4Object(conn_, iootImageCard, 0, clause), 1) << clause;
    };
    // The driver's escapes, and literals it ends elsewhere than the server.
    // The library's own ORDER BY follows each on the comment's line.
    for (const char* clause : {
             "WHERE 1=0 AND DateCaptured_SD > E'2020-01-01'\n'\\'\\{d ''}; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND DateCaptured_SD > E'2020-01-01'\n'\\'\\{ts ''}; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND GraphicURL_NVC > E{d '\\'}' ; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND GraphicURL_NVC > e'\\'\\{d ''}; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND GraphicURL_NVC = E'x'\n'\\''; DELETE FROM Comments_T; --'",
             "WHERE 1=0 AND GraphicURL_NVC = E'x' -- a comment\r'\\''; DELETE FROM Comments_T; --'",
         })
        refused(clause);
    // Windows folders, a literal in two pieces; on the file database a
    // comment holding ";".
    found("WHERE RootDirectory = 'C:\\Images\\'");
    for (const char* commented : {
             "WHERE RootDirectory = 'C:\\Images\\' /* the root; it ends in \\ */ AND GraphicURL_NVC = 'a;b'",
             "WHERE GraphicURL_NVC = 'a;b' -- the image; its URL\n",
         }) {
        if (IsSqlite()) {
            found(commented);
        } else {
            refused(commented);
        }
    }
    if (IsSqlite()) return;
    refused("WHERE RootDirectory = E'C:\\\\Images\\\\'");
    found("WHERE RootDirectory = 'C:\\'\n'Images\\'");

    // A client encoding of several bytes a character, however a clause sets
    // it. A character's last byte would take in the next one, a backslash or
    // any of "~[]^|@$" and the like, outside literals too.
    const std::vector<std::string> encodings = {
        "WHERE set_config('client_encoding', 'SJIS', false) IS NOT NULL",
        "WHERE set_config('client_encoding', 'GBK', false) IS NOT NULL",
        "WHERE set_config('client_encoding', 'GB18030', false) IS NOT NULL",
    };
    for (const auto& set : encodings) {
        refused(set);
        EXPECT_EQ(Scalar("SHOW client_encoding").ToString(), "UTF8") << set;
        refused("WHERE 1=0 AND GraphicURL_NVC = E'Á\\'; DELETE FROM Comments_T; --'");
        for (const std::string s : {"Á~", "Á[", "Á\\", "€~", "€\\", "ソ\\"})
            refused("WHERE 1=0 AND EXISTS (SELECT 1 " + s + "$x$) ; DELETE FROM Comments_T; -- $x$");
        found("WHERE RootDirectory = 'C:\\Images\\'");
        found("WHERE GraphicURL_NVC IN ('a;b', 'Á~', '€[', 'ソ\\')");
    }
    EXPECT_EQ(ErrorOf([&] { conn_->Execute("SET client_encoding TO 'SJIS'"); }), ado::errSyntax);
    refused("WHERE 1=0 AND GraphicURL_NVC = E'Á\\'; DELETE FROM Comments_T; --'");
    found("WHERE RootDirectory = 'C:\\Images\\' AND GraphicURL_NVC <> 'Á'");
    // The string setting, turned off by a clause, is followed as before.
    found("WHERE set_config('standard_conforming_strings', 'off', false) IS NOT NULL");
    refused("WHERE 1=0 AND GraphicURL_NVC = 'a\\'' ; DELETE FROM Comments_T; SELECT 1 --'");
    refused("WHERE RootDirectory = 'C:\\\\Images\\\\'");
}

// On PostgreSQL a clause keeps to what the ODBC driver passes on unchanged
// and splits as the server does. Forms that one of the two would read
// otherwise than the other (the driver drops a brace outside its literals,
// joining what was around it; comments and dollar quotes each reader ends in
// its own way) are refused with the canary table whole, on the file database
// by its own check; the clauses the system and its hosts send find their rows.
TEST_P(Refusals, AClauseHoldsOnlyWhatEveryReaderReadsAlike) {
    conn_->Execute("INSERT INTO Root_T (RootDirectory, Status) VALUES (?, 0)", {Variant("C:\\Images\\")});
    const Variant root = Scalar("SELECT MAX(RootID) FROM Root_T");
    const auto image = [&](const Variant& rootId, const std::string& url, const std::string& person) {
        conn_->Execute("INSERT INTO ImageBild_T (PatientID, RootId, GraphicURL_NVC, Capture_Person_NVC, "
                       "DateCaptured_SD) VALUES (1, ?, ?, ?, '2024-01-02 10:00:00')",
                       {rootId, Variant(url), Variant(person)});
        return Scalar("SELECT MAX(ImageBildID) FROM ImageBild_T").ToLong();
    };
    const int32_t first = image(root, "a;b", "Dr A");
    const int32_t second = image(Variant(0), "x.tif", "Müller Łukasz");
    const int32_t third = image(Variant(0), "it's.tif", "Dr B");
    conn_->Execute("INSERT INTO Comments_T (tabelID, objectID, commentString) VALUES (1, 1, 'canary')");
    cImages images;
    const auto canaryWhole = [&] {
        return Scalar("SELECT COUNT(*) FROM Comments_T WHERE commentString = 'canary'").ToLong() == 1 &&
               Rows("Comments_T") == 1 && Rows("ImageBild_T") == 3;
    };
    // The library's own ORDER BY follows each.
    const std::vector<std::string> hostile = {
        "WHERE 1=0 AND GraphicURL_NVC = E}'\\'' ; DELETE FROM Comments_T; --'",
        "WHERE 1=0 -}- '\n; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0 -}- '",
        "WHERE 1=0 /}* ' */; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0 /}* ' */",
        // A line comment ended by a carriage return, which not every reader ends it at.
        "WHERE 1=0 -- '\r; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0 -- '\r",
        // Block comments, which the server nests.
        "WHERE 1=0 /* /* */ ; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0 /* */ */",
        "WHERE 1=0 /* ' /* */ */; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE '' = ''",
        // Dollar quotes whose tags not every reader takes as tags.
        "WHERE 1=0 AND '' <> $_$ $$ $_$; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE '' <> $$ $$",
        "WHERE 1=0 AND '' <> $1$ ' $1$; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE '' <> ' '",
        "WHERE 1=0 AND 1 = (SELECT 1 AS é$$); DELETE FROM Comments_T; SELECT * FROM ImageBild_T AS b$$ WHERE 1=0",
        "WHERE 1=0 AND '' <> $a$ -- $a$; DELETE FROM Comments_T; SELECT * FROM ImageBild_T WHERE 1=0",
    };
    for (const auto& clause : hostile) {
        const int32_t error = ErrorOf([&] { images.LoadAll4Object(conn_, iootImageCard, 0, clause); });
        // The file database reads a few of these as one statement ending in a comment.
        if (!IsSqlite()) {
            EXPECT_EQ(error, ado::errSyntax) << clause;
        }
        EXPECT_TRUE(canaryWhole()) << clause;
    }
    const auto ids = [&](const std::string& clause) {
        std::vector<int32_t> out;
        images.LoadAll4Object(conn_, iootImageCard, 0, clause);
        for (const auto& img : images) out.push_back(img->ID);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string firstAndThird = std::to_string(first) + ", " + std::to_string(third);
    const std::vector<std::pair<std::string, std::vector<int32_t>>> legitimate = {
        {"WHERE RootDirectory = 'C:\\Images\\'", {first}},
        {"WHERE GraphicURL_NVC = 'a;b'", {first}},
        {"WHERE GraphicURL_NVC = 'it''s.tif'", {third}},
        {"WHERE Capture_Person_NVC = 'Müller Łukasz'", {second}},
        {"WHERE Capture_Person_NVC LIKE 'mü%'", {second}},
        {"WHERE GraphicURL_NVC LIKE '%;%' OR GraphicURL_NVC LIKE '%.TIF'", {first, second, third}},
        {"WHERE ImageBildID IN (" + firstAndThird + ")", {first, third}},
        {"WHERE ImageBildID=" + std::to_string(first) + " OR ImageBildID=" + std::to_string(third), {first, third}},
        {"WHERE (ImageBildID >= " + std::to_string(second) + ") AND \"graphicurl_nvc\" <> 'x.tif'", {third}},
    };
    for (const auto& [clause, expected] : legitimate) EXPECT_EQ(ids(clause), expected) << clause;
    if (!IsSqlite()) {
        EXPECT_EQ(ids("WHERE ImageBildID::text = '" + std::to_string(second) + "'"), std::vector{second});
    }
    EXPECT_TRUE(canaryWhole());
}

// No clause changes how later values are stored: a clause that sets another
// client encoding is refused and UTF-8 set back before anything else runs, so
// a patient saved next is stored byte for byte and an existing one found. The
// server's other name of UTF-8 is UTF-8.
TEST_P(Refusals, NoClauseChangesHowLaterValuesAreStored) {
    cPatient existing;
    existing.PatientID = "ÄX1";
    existing.LastName = "Alt";
    existing.Save(conn_);
    // The clause's condition is worked out for a row, so there is one.
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, DateCaptured_SD) VALUES (?, '2024-01-02 10:00:00')",
                   {Variant(existing.ID)});
    const std::string clause = "WHERE set_config('client_encoding', 'SJIS', false) IS NOT NULL";
    cImages images;
    EXPECT_NE(ErrorOf([&] { images.LoadAll4Object(conn_, iootImageCard, 0, clause); }), 0);
    cPatient p;
    p.PatientID = "ÄX1";
    p.LastName = "Müller";
    p.Save(conn_);
    EXPECT_EQ(p.ID, existing.ID);
    EXPECT_EQ(Rows("Patient_T"), 1);
    const std::string hex = IsSqlite() ? "SELECT hex(LastName_NVC) || ' ' || hex(PersonNr_CH) FROM Patient_T"
                                       : "SELECT upper(encode(convert_to(LastName_NVC, 'UTF8'), 'hex')) || ' ' || "
                                         "upper(encode(convert_to(PersonNr_CH, 'UTF8'), 'hex')) FROM Patient_T";
    EXPECT_EQ(NativeQuery(hex), "4DC3BC6C6C6572 C3845831\n");  // Müller, ÄX1 in UTF-8
    if (IsSqlite()) return;
    EXPECT_EQ(Scalar("SHOW client_encoding").ToString(), "UTF8");

    conn_->Execute("SET client_encoding TO 'UNICODE'");
    conn_->Execute("INSERT INTO ImageBild_T (PatientID, Capture_Person_NVC, DateCaptured_SD) "
                   "VALUES (?, 'Müller', '2024-01-02 10:00:00')",
                   {Variant(p.ID)});
    EXPECT_EQ(images.LoadAll4Object(conn_, iootImageCard, 0, "WHERE Capture_Person_NVC = 'Müller'"), 1);
    EXPECT_EQ(images.LoadAll4Object(conn_, iootImageCard, 0, "WHERE Capture_Person_NVC IN ('Ä', 'Müller', '€')"), 1);
    EXPECT_EQ(Scalar("SHOW client_encoding").ToString(), "UNICODE");
}

INSTANTIATE_TEST_SUITE_P(All, Refusals, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

}  // namespace
