// The same cases on every engine: the file database and, when the server is
// there, PostgreSQL through ODBC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ado/ado.h"
#include "platform/ado/engine.h"
#include "platform/ado/tests/support/engines.h"
#include "platform/com/runtime.h"
#include "platform/testing/expect_error.h"

namespace {

using namespace ado;
using com::Variant;
using adotest::EngineTest;

// Runs its tests on both engines. Server and FileDatabase further down are separate fixtures
// because their cases hold for one engine only.
class Engines : public EngineTest {};

using bx::testing::ErrorOf;

// Parts left out mean midnight: Date(2024, 5, 1) is 45413.0, and with h = 12 it is 45413.5.
double Date(int y, int m, int d, int h = 0, int n = 0, int s = 0) { return detail::DateFromParts(y, m, d, h, n, s); }

// Sends each value in as a bound parameter and reads it back through a recordset, checking its
// type and its content.
TEST_P(Engines, ValuesOfEachTypeComeBackWithTheirType) {
    struct Case {
        const char* column;
        Variant value;
        com::VbVarType type;
    };
    const std::vector<Case> cases = {
        {"Num", Variant(int32_t{-123456}), com::vbLong},
        {"Small", Variant(int16_t{-7}), com::vbInteger},
        {"Amount", Variant(2.5), com::vbDouble},
        {"Label", Variant("O'Brien \\ \"x\""), com::vbString},
        {"Stamp", Variant::Date(Date(2024, 5, 1, 13, 45, 10)), com::vbDate},
        {"Flag", Variant(true), com::vbInteger},  // stored as -1
        {"Num", Variant::Null(), com::vbNull},
        {"Label", Variant::Null(), com::vbNull},
        {"Stamp", Variant::Null(), com::vbNull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value.TypeName());
        // With the table emptied for each case, the SELECT without a WHERE can only return the row
        // just inserted.
        conn_->Execute("DELETE FROM Item_T");
        int32_t affected = 0;
        conn_->Execute(std::string("INSERT INTO Item_T (") + c.column + ") VALUES (?)", {c.value}, &affected);
        EXPECT_EQ(affected, 1);
        auto rs = Recordset::Create();
        rs->Open(std::string("SELECT ") + c.column + " FROM Item_T", conn_, adOpenForwardOnly, adLockReadOnly);
        ASSERT_FALSE(rs->Eof());
        const Variant got = rs->Fields(c.column).Value();
        // The type is checked apart from the value because equality spans types: Flag goes in as a
        // Boolean and comes back as an Integer, yet has to compare equal. Two Nulls must compare
        // equal here too.
        EXPECT_EQ(got.VarType(), c.type);
        EXPECT_TRUE(got == c.value) << got.TypeName();
    }
}

// The date is part of the SQL text, not a bound value, so the type on reading can only come from
// the column.
TEST_P(Engines, DatesWrittenAsTextInSqlReadBackAsDates) {
    conn_->Execute("INSERT INTO Item_T (Num, Stamp) VALUES (1, '2023-12-31 23:59:58')");
    const Variant v = Scalar("SELECT Stamp FROM Item_T WHERE Num=1;");
    ASSERT_EQ(v.VarType(), com::vbDate);
    EXPECT_DOUBLE_EQ(v.ToDate(), Date(2023, 12, 31, 23, 59, 58));
}

TEST_P(Engines, NewRowGetsItsIdentityAndDefaultsAfterUpdate) {
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    // The condition matches no row. The recordset still knows its fields and table, which is all
    // that AddNew needs.
    rs->Open("SELECT * FROM Item_T WHERE ItemID =0", conn_, adOpenKeyset, adLockOptimistic, adCmdText);
    ASSERT_TRUE(rs->Eof());
    std::vector<int32_t> ids;
    for (int i = 0; i < 2; ++i) {
        rs->AddNew();
        EXPECT_EQ(rs->EditMode(), adEditAdd);
        rs->Fields("Label").SetValue(Variant("row " + std::to_string(i)));
        // The string "41" goes into an integer field; the vbLong check after Update shows that it
        // was converted rather than kept as text.
        rs->Fields("Num") = Variant("41");  // converted to the field's type
        rs->Update();
        // The id is read from the same recordset without opening it again, so Update itself has to
        // fetch what the database assigned.
        const Variant id = rs->Fields("ItemID").Value();
        ASSERT_FALSE(id.IsNull());
        ids.push_back(id.ToLong());
        EXPECT_EQ(rs->Fields("Num").Value().VarType(), com::vbLong);
        EXPECT_EQ(rs->Fields("Note").Value().ToString(), "new");  // the column's default
        // The identity the connection reports must be that of the row just added, in each pass of
        // the loop.
        EXPECT_EQ(Scalar("SELECT @@IDENTITY").ToLong(), ids.back());
    }
    EXPECT_GT(ids[1], ids[0]);
    rs->Close();
    EXPECT_EQ(Scalar("SELECT Label FROM Item_T WHERE ItemID=" + std::to_string(ids[1])).ToString(), "row 1");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Num=41").ToLong(), 2);
}

TEST_P(Engines, EditingARowChangesThatRowOnly) {
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (1, 'one')");
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (2, 'two')");
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    rs->Open("SELECT * FROM Item_T WHERE Num = 2", conn_, adOpenKeyset, adLockOptimistic);
    ASSERT_FALSE(rs->Eof());
    // Assigning a field only starts an edit; the database changes at Update.
    rs->Fields("Label") = Variant("changed");
    EXPECT_EQ(rs->EditMode(), adEditInProgress);
    rs->Update();
    rs->Close();
    EXPECT_EQ(Scalar("SELECT Label FROM Item_T WHERE Num=2").ToString(), "changed");
    EXPECT_EQ(Scalar("SELECT Label FROM Item_T WHERE Num=1").ToString(), "one");
}

TEST_P(Engines, UpdateOfARowDeletedMeanwhileIsAnError) {
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (1, 'one')");
    auto rs = Recordset::Create();
    // The recordset takes its row here, before the other connection deletes it.
    rs->Open("SELECT * FROM Item_T", conn_, adOpenKeyset, adLockOptimistic);
    Connect()->Execute("DELETE FROM Item_T");
    rs->Fields("Label") = Variant("lost");
    // The update finds no row to change. That has to be raised, since a silent success would lose
    // the caller's edit.
    EXPECT_EQ(ErrorOf([&] { rs->Update(); }), errRowChanged);
    rs->CancelUpdate();
    // CancelUpdate drops the pending "lost" and brings back the value that was read, even though
    // the row no longer exists in the database.
    EXPECT_EQ(rs->Fields("Label").Value().ToString(), "one");
}

TEST_P(Engines, DeleteRemovesTheCurrentRowAndMovingGoesOn) {
    for (int i = 1; i <= 3; ++i) conn_->Execute("INSERT INTO Item_T (Num) VALUES (" + std::to_string(i) + ")");
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    rs->Open("SELECT * FROM Item_T ORDER BY Num", conn_, adOpenKeyset, adLockOptimistic);
    rs->MoveNext();
    rs->Delete();
    // After Delete the position stays on the deleted row, which has no values to read until the
    // caller moves on.
    EXPECT_EQ(ErrorOf([&] { rs->Fields("Num").Value(); }), adErrNoCurrentRecord);
    rs->MoveNext();
    // One MoveNext leads from the deleted row 2 to row 3. If Delete had already moved on, this
    // step would have passed row 3 and reached the end.
    EXPECT_EQ(rs->Fields("Num").Value().ToLong(), 3);
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->Close();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T").ToLong(), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Num=2").ToLong(), 0);
}

TEST_P(Engines, CommittedTransactionStaysRolledBackOneIsGone) {
    // BeginTrans returns the nesting level, which is 1 for an outermost transaction.
    EXPECT_EQ(conn_->BeginTrans(), 1);
    conn_->Execute("INSERT INTO Item_T (Num) VALUES (10)");
    conn_->CommitTrans();
    conn_->BeginTrans();
    conn_->Execute("INSERT INTO Item_T (Num) VALUES (20)");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Num=20").ToLong(), 1);  // seen inside
    conn_->RollbackTrans();
    // A separate connection sees committed rows only, so it shows what really stayed: 10 and not
    // 20.
    auto other = Connect();
    auto rs = other->Execute("SELECT Num FROM Item_T");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("Num").Value().ToLong(), 10);
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    // The rollback ended the transaction, so there is nothing left to commit or to roll back.
    EXPECT_EQ(ErrorOf([&] { conn_->CommitTrans(); }), errNoTransaction);
    EXPECT_EQ(ErrorOf([&] { conn_->RollbackTrans(); }), errNoTransaction);
}

TEST_P(Engines, ReleasingAConnectionRollsBackItsOpenTransaction) {
    {
        // The pointer c is the only holder of this connection, so the end of the block releases it
        // with its transaction still open.
        auto c = Connect();
        c->BeginTrans();
        c->Execute("INSERT INTO Item_T (Num) VALUES (5)");
    }
    // The released connection no longer holds a lock either: this write goes through.
    conn_->Execute("INSERT INTO Item_T (Num) VALUES (6)");
    // Only the row with Num 6 is left; a count of 2 would mean that the released connection had
    // committed its insert.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T").ToLong(), 1);
}

TEST_P(Engines, ErrorsCarryTheAdoNumbers) {
    // This row is what the duplicate key case collides with, and what the last check reads.
    conn_->Execute("INSERT INTO Code_T (Code, Txt) VALUES ('A', 'x')");
    struct Case {
        const char* what;
        int32_t number;
        std::function<void()> run;
    };
    // The lambdas run later, one after another on the same connection, so each failure must leave
    // it fit for the next case. Code_T has two fields, at positions 0 and 1, which makes 2 the
    // first position past the end.
    const std::vector<Case> cases = {
        {"unknown field", adErrItemNotFound,
         [&] { conn_->Execute("SELECT * FROM Code_T")->Fields("NoSuchField"); }},
        {"position past the last field", adErrItemNotFound,
         [&] { conn_->Execute("SELECT * FROM Code_T")->Fields(2); }},
        {"unknown table", errObjectNotFound, [&] { conn_->Execute("SELECT * FROM Missing_T"); }},
        {"unknown column", errParamNotOptional, [&] { conn_->Execute("SELECT NoSuchColumn FROM Code_T"); }},
        {"syntax", errSyntax, [&] { conn_->Execute("SELEC * FROM Code_T"); }},
        {"duplicate key", errIntegrity, [&] { conn_->Execute("INSERT INTO Code_T (Code) VALUES ('A')"); }},
        {"value at EOF", adErrNoCurrentRecord,
         [&] { conn_->Execute("SELECT * FROM Code_T WHERE Code='Z'")->Fields("Txt").Value(); }},
        {"MoveNext at EOF", adErrNoCurrentRecord,
         [&] { conn_->Execute("SELECT * FROM Code_T WHERE Code='Z'")->MoveNext(); }},
        {"AddNew on read-only", adErrFeatureNotAvailable, [&] { conn_->Execute("SELECT * FROM Code_T")->AddNew(); }},
        {"backwards on forward-only", errNoBackwardFetch,
         [&] { conn_->Execute("SELECT * FROM Code_T")->MovePrevious(); }},
        {"NUL in the statement", errSyntax,
         [&] { conn_->Execute(std::string("DELETE FROM Code_T WHERE Code='B'") + '\0' + " OR 1=1"); }},
        {"too few parameters", errParamNotOptional,
         [&] { conn_->Execute("SELECT * FROM Code_T WHERE Code=? AND Txt=?", {Variant("A")}); }},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.run), c.number) << c.what;
    // The connection is still usable after all of these.
    EXPECT_EQ(Scalar("SELECT Txt FROM Code_T WHERE Code='A'").ToString(), "x");
}

TEST_P(Engines, NamesAreCaseInsensitive) {
    conn_->Execute("INSERT INTO Code_T (Code, Txt) VALUES ('K', 'v')");
    auto rs = conn_->Execute("select * from CODE_t where code='K'");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("TXT").Value().ToString(), "v");
    EXPECT_EQ(rs->Fields("txt").Value().ToString(), "v");
    // The name is compared without regard to case because PostgreSQL folds unquoted names to lower
    // case.
    EXPECT_TRUE(detail::SameText(rs->Fields(1).Name(), "Txt"));
    EXPECT_EQ(rs->GetFields().Count(), 2);
}

TEST_P(Engines, TranslatedStatementsRun) {
    conn_->Execute("INSERT INTO Code_T (Code, Txt) VALUES ('AB12', 'one')");
    conn_->Execute("INSERT INTO Code_T (Code, Txt) VALUES ('CD34', 'DELETE * FROM Code_T')");
    // LIKE compares without regard to case, as on the file database and SQL Server.
    EXPECT_EQ(Scalar("SELECT * FROM Code_T WHERE Code like 'ab12';").ToString(), "AB12");
    int32_t affected = -1;
    // The form "DELETE * FROM" is rewritten to "DELETE FROM" before the engine sees it. The row
    // count must still reach the caller.
    conn_->Execute("DELETE * FROM Code_T where Code = 'AB12'", &affected);
    EXPECT_EQ(affected, 1);
    // The text inside a literal is left alone.
    EXPECT_EQ(Scalar("SELECT Txt FROM Code_T").ToString(), "DELETE * FROM Code_T");
    conn_->Execute("INSERT INTO Item_T (Num) VALUES (1)");
    // Item_T has received a single insert, so its highest ItemID is the identity that insert was
    // given.
    const int32_t id = Scalar("SELECT MAX(ItemID) FROM Item_T").ToLong();
    EXPECT_EQ(Scalar("SELECT @@IDENTITY").ToLong(), id);
}

TEST_P(Engines, JoinsInTheFileDatabaseFormRun) {
    conn_->Execute("CREATE TABLE Study_T (Study_ID INTEGER PRIMARY KEY, PatientID INTEGER)");
    conn_->Execute("CREATE TABLE Series_T (Series_ID INTEGER PRIMARY KEY, Study_ID INTEGER)");
    conn_->Execute("CREATE TABLE Img_T (ImgID INTEGER PRIMARY KEY, Series_ID INTEGER, URL VARCHAR(50), Approved INTEGER)");
    conn_->Execute("INSERT INTO Study_T VALUES (1, 7)");
    conn_->Execute("INSERT INTO Series_T VALUES (10, 1)");
    conn_->Execute("INSERT INTO Series_T VALUES (11, 1)");
    // Series 10 gets two images and series 11 none, so the left join has both a matched and an
    // unmatched side.
    conn_->Execute("INSERT INTO Img_T VALUES (100, 10, 'a.tif', -1)");
    conn_->Execute("INSERT INTO Img_T VALUES (101, 10, 'b.tif', -1)");
    auto rs = Recordset::Create();
    // The URL condition stands in the ON clause, so series 11 stays in the result with Null image
    // columns; in the WHERE clause it would drop out. The static cursor is needed for the row
    // count below.
    rs->Open("SELECT Series_T.Series_ID, Count(Series_T.Series_ID) AS ImageCount, Max(Img_T.ImgID) AS ZeroImages, "
             "Sum(Img_T.Approved) AS ApprovedSum FROM (Study_T INNER JOIN Series_T ON Study_T.Study_ID = "
             "Series_T.study_id) LEFT JOIN Img_T ON (Series_T.Series_ID = Img_T.Series_ID and Img_T.URL <> '') "
             "Where Study_T.patientid =7 GROUP BY Series_T.Series_ID ORDER BY Series_T.Series_ID DESC",
             conn_, adOpenStatic, adLockReadOnly, adCmdText);
    ASSERT_EQ(rs->RecordCount(), 2);
    // The descending order puts series 11 first. It has no image, so Max over its ImgID is Null.
    EXPECT_EQ(rs->Fields("Series_ID").Value().ToLong(), 11);
    EXPECT_TRUE(rs->Fields("ZeroImages").Value().IsNull());
    rs->MoveNext();
    // Series 10 has two joined rows, which gives a count of 2 and an Approved sum of -1 + -1 = -2.
    // Its size is compared without the sign.
    EXPECT_EQ(rs->Fields("imagecount").Value().ToLong(), 2);
    EXPECT_EQ(std::abs(rs->Fields("ApprovedSum").Value().ToLong()), 2);
}

TEST_P(Engines, QuoteBackslashAndNulInABoundValue) {
    // None of these characters is doubled or escaped: a bound value has to arrive as it is, both
    // when stored and when compared.
    const std::string plain = "it's a \\path\\ \"quoted\"";
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (1, ?)", {Variant(plain)});
    EXPECT_EQ(Scalar("SELECT Label FROM Item_T WHERE Num=1").ToString(), plain);
    auto found = conn_->Execute("SELECT Num FROM Item_T WHERE Label = ?", {Variant(plain)});
    EXPECT_FALSE(found->Eof());

    // Joined from pieces so that the string's length covers the NUL and the tail after it.
    const std::string withNul = std::string("a'b\\c") + '\0' + "tail";
    if (IsSqlite()) {
        // The file database keeps the whole value, NUL and all.
        conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (2, ?)", {Variant(withNul)});
        const Variant v = Scalar("SELECT Label FROM Item_T WHERE Num=2");
        // The type is asserted first because the pointer from AsString is dereferenced on the next
        // line.
        ASSERT_TRUE(v.IsString());
        EXPECT_EQ(*v.AsString(), withNul);
    } else {
        // PostgreSQL text cannot hold NUL (its driver would cut the value short
        // at it): the value is refused and nothing is written.
        EXPECT_EQ(ErrorOf([&] { conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (2, ?)", {Variant(withNul)}); }),
                  errMultipleStep);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Num=2").ToLong(), 0);
    }
}

TEST_P(Engines, CursorsCountAndMoveAsAdoDoes) {
    for (int i = 1; i <= 3; ++i) conn_->Execute("INSERT INTO Item_T (Num) VALUES (" + std::to_string(i) + ")");
    auto forward = Recordset::Create();
    forward->Open("SELECT Num FROM Item_T ORDER BY Num", conn_, adOpenForwardOnly, adLockReadOnly);
    // A forward-only cursor on the server does not know its number of rows and reports -1.
    EXPECT_EQ(forward->RecordCount(), -1);
    EXPECT_FALSE(forward->Bof());

    auto client = Recordset::Create();
    client->SetCursorLocation(adUseClient);
    client->Open("SELECT Num FROM Item_T ORDER BY Num", conn_, adOpenForwardOnly, adLockReadOnly);
    EXPECT_EQ(client->RecordCount(), 3);
    // A client cursor fetches its rows up front, so the forward-only request turns into a static
    // cursor that can count and move backwards.
    EXPECT_EQ(client->CursorType(), adOpenStatic);
    client->MoveLast();
    EXPECT_EQ(client->Fields("Num").Value().ToLong(), 3);
    // From row 3 the three steps lead to row 2, to row 1 and then before the first row. Reaching
    // that place is no error, but a further step back from it is.
    client->MovePrevious();
    client->MovePrevious();
    client->MovePrevious();
    EXPECT_TRUE(client->Bof());
    EXPECT_EQ(ErrorOf([&] { client->MovePrevious(); }), adErrNoCurrentRecord);
    client->MoveFirst();
    EXPECT_EQ(client->Fields(0).Value().ToLong(), 1);

    // A connection's cursor location is taken by the recordsets opened on it.
    conn_->SetCursorLocation(adUseClient);
    auto inherited = Recordset::Create();
    inherited->Open("SELECT Num FROM Item_T", conn_, adOpenForwardOnly, adLockReadOnly);
    EXPECT_EQ(inherited->RecordCount(), 3);

    // With no rows, BOF and EOF are both true and even MoveFirst has nowhere to go.
    auto empty = conn_->Execute("SELECT Num FROM Item_T WHERE Num > 99");
    EXPECT_TRUE(empty->Eof());
    EXPECT_TRUE(empty->Bof());
    EXPECT_EQ(ErrorOf([&] { empty->MoveFirst(); }), adErrNoCurrentRecord);
}

TEST_P(Engines, DetachedRecordsetStaysReadable) {
    conn_->Execute("INSERT INTO Code_T (Code, Txt) VALUES ('D', 'kept')");
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    rs->Open("SELECT * FROM Code_T", conn_, adOpenForwardOnly, adLockReadOnly);
    // The recordset is detached before the connection closes. Its client cursor already holds the
    // rows, so it can outlive the connection.
    rs->SetActiveConnection(nullptr);
    conn_->Close();
    EXPECT_EQ(conn_->State(), adStateClosed);
    EXPECT_EQ(rs->Fields("Txt").Value().ToString(), "kept");
    // A closed connection refuses to execute; it does not reopen by itself.
    EXPECT_EQ(ErrorOf([&] { conn_->Execute("SELECT 1"); }), adErrInvalidConnection);
    conn_->Open();  // the connection string stayed set
    EXPECT_EQ(conn_->State(), adStateOpen);
}

TEST_P(Engines, TestQueryOfTheConnectionProviderRuns) {
    conn_->Execute("CREATE TABLE Patient_T (PatientID INTEGER PRIMARY KEY, PersonNr_CH VARCHAR(20))");
    conn_->Execute("CREATE TABLE Version (Ver INTEGER)");
    auto rs = Recordset::Create();
    // Both tables are empty, so the product of the two has no rows. The point is that the query
    // opens: State is open while Eof is true.
    rs->Open("SELECT * FROM Patient_T, Version WHERE PatientID=1;", conn_, adOpenForwardOnly, adLockReadOnly, -1);
    EXPECT_EQ(rs->State(), adStateOpen);
    EXPECT_TRUE(rs->Eof());
    rs->Close();
    EXPECT_EQ(rs->State(), adStateClosed);
    // Closing is not repeatable: a second Close raises.
    EXPECT_EQ(ErrorOf([&] { rs->Close(); }), adErrObjectClosed);
}

TEST_P(Engines, ExecuteOfAStatementWithoutRowsGivesAClosedRecordset) {
    // Starts at -1 so that the 0 checked below must have been written by Execute: the table is
    // empty and the UPDATE changes no row.
    int32_t affected = -1;
    auto rs = conn_->Execute("UPDATE Item_T SET Num = 1", &affected);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->State(), adStateClosed);
    EXPECT_EQ(affected, 0);
    // With adExecuteNoRecords the caller gets a null pointer instead of a closed recordset, so it
    // must not be used without a check. The braces make the first operand an integer, so the two
    // options combine as numbers.
    EXPECT_EQ(conn_->Execute("UPDATE Item_T SET Num = 1", nullptr, int32_t{adCmdText} | adExecuteNoRecords), nullptr);
}

TEST_P(Engines, TheDeleteLoopEndsAtEofAfterTheLastRow) {
    // Zero rows is a case of its own: the loop body must never run.
    for (int rows = 0; rows <= 3; ++rows) {
        SCOPED_TRACE(rows);
        conn_->Execute("DELETE FROM Item_T");
        for (int i = 1; i <= rows; ++i) conn_->Execute("INSERT INTO Item_T (Num) VALUES (" + std::to_string(i) + ")");
        auto rs = Recordset::Create();
        rs->SetCursorLocation(adUseClient);
        rs->Open("SELECT * FROM Item_T", conn_, adOpenKeyset, adLockOptimistic);
        int deleted = 0;
        while (!rs->Eof()) {
            rs->Delete();
            ++deleted;
            // After the last row is deleted, this move has to arrive at EOF without raising.
            // Otherwise a plain delete loop would fail on its final pass.
            rs->MoveNext();
        }
        EXPECT_EQ(deleted, rows);
        EXPECT_EQ(rs->RecordCount(), 0);
        // At EOF a further move is still an error.
        EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), adErrNoCurrentRecord);
        rs->Close();
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T").ToLong(), 0);
    }
}

TEST_P(Engines, TextsRoundTripAsUtf8) {
    std::string controls;
    // Starts at 1 because PostgreSQL text cannot hold NUL.
    for (int b = 1; b < 32; ++b) controls += static_cast<char>(b);
    const std::vector<std::string> texts = {
        "Müller Łukasz 😀",                          // outside the code page, a four-byte character
        "€ Š Ÿ ™ — “quoted” ‘single’ 'apostrophe'",  // the code page's high half
        "中文 עברית \uFEFF",                         // wide scripts, a byte-order mark
        "\"double\" '' ; -- /* */",
        controls + "\x7F",
        "Ä",                                          // one character, not two
    };
    for (const auto& text : texts) {
        conn_->Execute("DELETE FROM Item_T");
        conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (1, ?)", {Variant(text)});
        // The same text goes in once more as a literal with its apostrophes doubled. The bound
        // path and the literal path must store the same characters, so the count below finds both
        // rows.
        conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (2, '" + vb::Replace(text, "'", "''") + "')");
        EXPECT_EQ(Scalar("SELECT Label FROM Item_T WHERE Num = 1").ToString(), text);
        EXPECT_EQ(Scalar("SELECT Label FROM Item_T WHERE Num = 2").ToString(), text);
        auto rs = conn_->Execute("SELECT COUNT(*) FROM Item_T WHERE Label = ?", {Variant(text)});
        EXPECT_EQ(rs->Fields(0).Value().ToLong(), 2);
    }
    // The database holds the characters themselves, so its own functions see them.
    conn_->Execute("DELETE FROM Item_T");
    conn_->Execute("INSERT INTO Item_T (Label) VALUES (?)", {Variant("ü€😀")});
    // The two functions differ in name only for this purpose: on a UTF-8 database, PostgreSQL's
    // ascii returns the code point just as SQLite's unicode does.
    const char* code = IsSqlite() ? "unicode" : "ascii";
    // Positions count from 1. If the UTF-8 bytes were held as single characters, position 2 would
    // be the second byte of ü and not the euro sign.
    for (const auto& [position, expected] : std::vector<std::pair<int, int32_t>>{{1, 0xFC}, {2, 0x20AC}, {3, 0x1F600}})
        EXPECT_EQ(Scalar(std::string("SELECT ") + code + "(substr(Label, " + std::to_string(position) +
                         ", 1)) FROM Item_T")
                      .ToLong(),
                  expected);
    // Three characters, although they take 2 + 3 + 4 = 9 bytes in UTF-8.
    EXPECT_EQ(Scalar("SELECT length(Label) FROM Item_T").ToLong(), 3);
}

TEST_P(Engines, CodePageBytesAreTakenAsTheirCharacters) {
    // Not UTF-8: an older caller's Windows-1252 text, stored as the characters it means.
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (1, ?)", {Variant("M\xFCller \x80 \xC3")});
    // The final \xC3 would begin a two-byte UTF-8 sequence but nothing follows it, so it is read
    // as a character of its own, like the bytes before it.
    EXPECT_EQ(Scalar("SELECT Label FROM Item_T").ToString(), "Müller € Ã");
    if (IsSqlite()) {
        // A row another program wrote in the code page reads the same way.
        conn_->Execute("UPDATE Item_T SET Label = CAST(X'4DFC80' AS TEXT)");
        EXPECT_EQ(Scalar("SELECT Label FROM Item_T").ToString(), "Mü€");
    }
}

TEST_P(Engines, AReaderIsNotHeldUpByAnotherConnectionsOpenTransaction) {
    // The file database gets this from its write-ahead log.
    if (IsSqlite()) {
        EXPECT_EQ(NativeQuery("PRAGMA journal_mode"), "wal\n");
    }
    // A reader on another connection sees the last commit while a writer holds its transaction.
    auto writer = Connect();
    // Runs outside any transaction and is therefore committed at once, before the writer begins
    // its own.
    conn_->Execute("INSERT INTO Item_T (Num) VALUES (1)");
    writer->BeginTrans();
    writer->Execute("INSERT INTO Item_T (Num) VALUES (2)");
    // The read must return at once with 1: it neither waits for the writer nor sees its
    // uncommitted row.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T").ToLong(), 1);
    writer->CommitTrans();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T").ToLong(), 2);
}

TEST_P(Engines, ACommandIsOneStatement) {
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (1, 'a;b')");
    // The third text has an empty statement between its semicolons, which must not hide the UPDATE
    // behind it.
    for (const char* stacked : {"SELECT * FROM Item_T; DELETE FROM Item_T", "SELECT 1;DELETE FROM Item_T;",
                                "SELECT * FROM Item_T WHERE Label = 'x' ; ; UPDATE Item_T SET Num = 2"})
        EXPECT_EQ(ErrorOf([&] { conn_->Execute(stacked); }), errSyntax) << stacked;
    // A ";" inside a literal or at the end is no second statement.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Label = 'a;b' ; ").ToLong(), 1);
    // Num is still 1 and the row still exists, so no UPDATE or DELETE behind a semicolon has run.
    EXPECT_EQ(Scalar("SELECT Num FROM Item_T").ToLong(), 1);
    if (!IsSqlite()) {
        // The server's reading of a backslash in a plain literal follows the
        // setting, however a statement changed it: while it is off, a
        // literal holds no backslash.
        const std::string stacked = "SELECT 'a\\'' ; DELETE FROM Item_T; SELECT 1 --'";
        conn_->Execute("SET standard_conforming_strings TO off");
        EXPECT_EQ(ErrorOf([&] { conn_->Execute(stacked); }), errSyntax);
        // This text holds one statement under either setting. It is refused all the same, because
        // the rule is about the backslash and not about what follows it.
        EXPECT_EQ(ErrorOf([&] { conn_->Execute("SELECT 'a\\\\b;'"); }), errSyntax);
        EXPECT_EQ(Scalar("SELECT 'a;b'").ToString(), "a;b");
        conn_->Execute("RESET standard_conforming_strings");
        EXPECT_EQ(Scalar("SELECT 'a\\b;'").ToString(), "a\\b;");
        // The very text refused above now comes back as a value, and the row count behind it is
        // untouched.
        EXPECT_EQ(Scalar(stacked).ToString(), "a\\' ; DELETE FROM Item_T; SELECT 1 --");
        EXPECT_EQ(Scalar("SELECT Num FROM Item_T").ToLong(), 1);
    }
}

TEST_P(Engines, BoundBooleansAreMinusOneAndZero) {
    struct Case {
        const char* column;
        bool value;
        int32_t stored;
    };
    const std::vector<Case> cases = {{"Flag", true, -1}, {"Flag", false, 0}, {"Num", true, -1}, {"Small", true, -1}};
    for (const auto& c : cases) {
        conn_->Execute("DELETE FROM Item_T");
        conn_->Execute(std::string("INSERT INTO Item_T (") + c.column + ") VALUES (?)", {Variant(c.value)});
        EXPECT_EQ(Scalar(std::string("SELECT ") + c.column + " FROM Item_T").ToLong(), c.stored) << c.column;
        // The value in a condition is converted like the stored one. If true were bound as 1 here,
        // it would not match the stored -1.
        auto rs = conn_->Execute(std::string("SELECT COUNT(*) FROM Item_T WHERE ") + c.column + " = ?",
                                 {Variant(c.value)});
        EXPECT_EQ(rs->Fields(0).Value().ToLong(), 1) << c.column;
    }
    // Through a recordset's field too.
    conn_->Execute("DELETE FROM Item_T");
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    // No row matches, so the recordset serves only for adding one.
    rs->Open("SELECT * FROM Item_T WHERE ItemID = 0", conn_, adOpenKeyset, adLockOptimistic);
    rs->AddNew();
    rs->Fields("Flag") = Variant(true);
    rs->Update();
    EXPECT_EQ(Scalar("SELECT Flag FROM Item_T").ToLong(), -1);
}

TEST_P(Engines, IdentityBeforeAnyInsertIsZero) {
    auto fresh = Connect();
    // PostgreSQL's lastval() raises an error in a session that has not yet drawn a sequence value,
    // so the zero has to be supplied for that engine.
    auto rs = fresh->Execute("SELECT @@IDENTITY");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields(0).Value().ToLong(), 0);
    fresh->Execute("INSERT INTO Item_T (Num) VALUES (5)");
    // This is the table's only row, so the maximum is the id of the insert made on fresh.
    const int32_t id = Scalar("SELECT MAX(ItemID) FROM Item_T").ToLong();
    EXPECT_GT(id, 0);
    EXPECT_EQ(fresh->Execute("SELECT @@IDENTITY")->Fields(0).Value().ToLong(), id);
}

// Every Engines test runs once per name in this list.
INSTANTIATE_TEST_SUITE_P(All, Engines, ::testing::Values("sqlite", "postgres"), adotest::EngineName);

// The server holds characters: it takes an older client's Windows-1252 in
// that client's code page.
class Server : public EngineTest {};

TEST_P(Server, RowsAnOlderProgramWroteInTheCodePageAreFoundByTheirTexts) {
    // Written before this workstation opens the database: "Müller €", the key "KÖLN" and “quoted”.
    WriteInCodePage("INSERT INTO Item_T (Num, Label) VALUES (1, 'M\xFCller \x80');\n"
                    "INSERT INTO Code_T (Code, Txt) VALUES ('K\xD6LN', '\x93quoted\x94')");
    // Connects only after the rows are written, so they are old data from this connection's point
    // of view.
    auto conn = Connect();
    EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM Item_T WHERE Label = ?", {Variant("Müller €")})
                  ->Fields(0).Value().ToLong(),
              1);
    // A recordset finds the row it changes again by its text key.
    auto rs = Recordset::Create();
    rs->SetCursorLocation(adUseClient);
    // The key is bound as UTF-8 while the row was sent in the code page. Update later has to find
    // the same row by that key.
    rs->Open("SELECT * FROM Code_T WHERE Code = ?", {Variant("KÖLN")}, conn, adOpenKeyset, adLockOptimistic);
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("Txt").Value().ToString(), "“quoted”");
    rs->Fields("Txt") = Variant("changed");
    rs->Update();
    rs->Close();
    EXPECT_EQ(Scalar("SELECT Txt FROM Code_T").ToString(), "changed");
    // Every other program reads the characters too.
    EXPECT_EQ(NativeQuery("SELECT Label FROM Item_T"), "Müller €\n");
}

// A statement that sets another client encoding, however it does so, fails
// and leaves UTF-8 set again before anything else runs: the server would
// otherwise take every later text the driver sends as UTF-8 in that encoding.
TEST_P(Server, NoStatementChangesHowLaterValuesAreStored) {
    // The function hides the change on the server: the text "SELECT bx_big5()" says nothing about
    // an encoding, so checking the statement's words alone would not catch it.
    conn_->Execute("CREATE FUNCTION bx_big5() RETURNS text AS "
                   "'SELECT set_config(''client_encoding'', ''BIG5'', false)' LANGUAGE sql");
    const std::vector<std::string> setters = {
        "SET client_encoding TO 'SJIS'",
        "SET NAMES 'GBK'",
        "SELECT set_config('client_encoding', 'LATIN1', false)",
        "SELECT COUNT(*) FROM Item_T WHERE set_config('client_encoding', 'EUC_JP', false) IS NOT NULL",
        "SELECT bx_big5()",
    };
    const std::string muller = "Müller";
    // Converts to UTF-8 and then to hex on the server, so a wrong decoding on the way to the
    // client cannot make wrong bytes look right.
    const auto storedBytes = [&](int num) {
        return NativeQuery("SELECT encode(convert_to(Label, 'UTF8'), 'hex') FROM Item_T WHERE Num = " +
                           std::to_string(num));
    };
    int num = 0;
    for (const auto& setter : setters) {
        // Inside a transaction the refused setter must not spoil the work around it: the insert
        // that follows has to succeed and be committed.
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(setter + (inTransaction ? " in a transaction" : ""));
            if (inTransaction) conn_->BeginTrans();
            EXPECT_EQ(ErrorOf([&] { conn_->Execute(setter); }), errSyntax);
            EXPECT_EQ(Scalar("SHOW client_encoding").ToString(), "UTF8");
            // Each pass adds one row under a new number, so storedBytes looks at this row alone.
            conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (?, ?)", {Variant(++num), Variant(muller)});
            if (inTransaction) conn_->CommitTrans();
            EXPECT_EQ(storedBytes(num), "4dc3bc6c6c6572\n");  // M, ü in UTF-8, ller
            // Every row so far holds the same label, so the count equals num. A row stored in
            // another encoding would be missing from it.
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Label = 'Müller'").ToLong(), num);
        }
    }
    // Set back inside a transaction that is then rolled back: UTF-8 as before it.
    conn_->BeginTrans();
    // The last argument limits this setting to the transaction, so the rollback would undo it in
    // any case. The check after it shows that undoing does not bring another encoding back.
    EXPECT_EQ(ErrorOf([&] { conn_->Execute("SELECT set_config('client_encoding', 'SJIS', true)"); }), errSyntax);
    conn_->RollbackTrans();
    EXPECT_EQ(Scalar("SHOW client_encoding").ToString(), "UTF8");

    // UNICODE is the server's other name of UTF-8, which it keeps as given.
    conn_->Execute("SET client_encoding TO 'UNICODE'");
    EXPECT_EQ(Scalar("SHOW client_encoding").ToString(), "UNICODE");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Label = 'Müller'").ToLong(), num);
    conn_->Execute("INSERT INTO Item_T (Num, Label) VALUES (?, ?)", {Variant(++num), Variant(muller)});
    EXPECT_EQ(storedBytes(num), "4dc3bc6c6c6572\n");
    // Another spelling of the same encoding is accepted as well; only a real change is refused.
    conn_->Execute("SET client_encoding TO 'utf-8'");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item_T WHERE Label = 'Müller'").ToLong(), num);
}

INSTANTIATE_TEST_SUITE_P(Server, Server, ::testing::Values("postgres"), adotest::EngineName);

// The file database is the host's file: the library writes only what it is
// asked to write, and reads an older program's Windows-1252 bytes as their
// characters.
class FileDatabase : public EngineTest {};

TEST_P(FileDatabase, OpeningAndUsingTheFileLeavesTheHostsBytesAndTriggersAlone) {
    // The host's binary held as text: a raw MD5 hash, a PNG signature bound
    // as text in a BLOB column, a serialization header in a column of no
    // type, and bytes that are partly UTF-8; an older program's "Müller €".
    const std::string hostRows =
        "INSERT INTO HostSecret (ID, Hash, Picture, Header, Mixed) VALUES (1, "
        "CAST(X'5F4DCC3B5AA765D61D8327DEB882CF99' AS TEXT), CAST(X'89504E470D0A1A0A' AS TEXT), "
        "CAST(X'ACED0005737200' AS TEXT), CAST(X'4DC3BC6C6C6572FC80' AS TEXT));\n"
        "INSERT INTO Item_T (Num, Label) VALUES (1, CAST(X'4DFC6C6C65722080' AS TEXT))";
    const std::string stored = "SELECT hex(Hash), hex(Picture), hex(Header), hex(Mixed) FROM HostSecret";
    const std::string bytes = "5F4DCC3B5AA765D61D8327DEB882CF99|89504E470D0A1A0A|ACED0005737200|4DC3BC6C6C6572FC80\n";
    // The triggers note each update in Fired. An empty Fired table therefore proves that the
    // library updated none of these rows, which comparing the bytes alone would not show.
    NativeQuery("CREATE TABLE HostSecret (ID INTEGER PRIMARY KEY, Hash VARCHAR(32), Picture BLOB, Header, Mixed TEXT);\n"
                "CREATE TABLE Fired (Name TEXT);\n"
                "CREATE TRIGGER HostSecret_Audit AFTER UPDATE ON HostSecret BEGIN INSERT INTO Fired VALUES ('secret'); "
                "END;\n"
                "CREATE TRIGGER Item_Audit AFTER UPDATE OF Label ON Item_T BEGIN INSERT INTO Fired VALUES ('item'); "
                "END;\n" +
                hostRows);
    // A normal session on the host's file: open, read old text, then insert a row, find it and
    // delete it. It issues no UPDATE itself, so any entry in Fired would come from the library.
    const auto use = [&] {
        auto conn = Connect();
        EXPECT_EQ(conn->Execute("SELECT Label FROM Item_T WHERE Num = 1")->Fields(0).Value().ToString(), "Müller €");
        // Valid UTF-8 and single code page bytes are told apart within one value: C3 BC is read as
        // ü, while the later FC and 80 fit no UTF-8 sequence and become ü and € on their own.
        EXPECT_EQ(conn->Execute("SELECT Mixed FROM HostSecret")->Fields(0).Value().ToString(), "Müller\u00FC€");
        conn->Execute("INSERT INTO Item_T (Num, Label) VALUES (2, ?)", {Variant("Jörg")});
        EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM Item_T WHERE Label = ?", {Variant("Jörg")})
                      ->Fields(0).Value().ToLong(),
                  1);
        conn->Execute("DELETE FROM Item_T WHERE Num = 2");
    };
    use();
    // The text was decoded for the reader only; the stored bytes are the ones the host wrote.
    EXPECT_EQ(NativeQuery(stored), bytes);
    EXPECT_EQ(NativeQuery("SELECT hex(Label) FROM Item_T"), "4DFC6C6C65722080\n");
    EXPECT_EQ(NativeQuery("SELECT COUNT(*) FROM Fired"), "0\n");

    // A host whose update trigger raises, or calls a function only the host
    // registers, works with the library all the same.
    NativeQuery("CREATE TRIGGER HostSecret_Guard BEFORE UPDATE ON HostSecret BEGIN "
                "SELECT RAISE(ABORT, 'the host''s rows are the host''s'); END;\n"
                "CREATE TABLE HostLog (ID INTEGER PRIMARY KEY, Note TEXT);\n"
                "INSERT INTO HostLog VALUES (1, CAST(X'FF' AS TEXT));\n"
                "CREATE TRIGGER HostLog_Hook AFTER UPDATE ON HostLog BEGIN SELECT host_notify(new.ID); END");
    // Connects anew with the stricter triggers in place. An UPDATE by the library would now fail:
    // HostSecret raises, and HostLog calls a function that the test registers nowhere.
    use();
    EXPECT_EQ(NativeQuery(stored), bytes);
    EXPECT_EQ(NativeQuery("SELECT hex(Note) FROM HostLog"), "FF\n");
    EXPECT_EQ(NativeQuery("SELECT hex(Label) FROM Item_T"), "4DFC6C6C65722080\n");
    EXPECT_EQ(NativeQuery("SELECT COUNT(*) FROM Fired"), "0\n");
}

TEST_P(FileDatabase, AFileThatCannotBeWrittenOpensAndReadsAsBefore) {
    conn_->Execute("PRAGMA journal_mode=DELETE");  // a file of its own, without a log beside it
    NativeQuery("INSERT INTO Item_T (Num, Label) VALUES (1, CAST(X'4DFC6C6C6572' AS TEXT))");
    // Releases the connection before the copy is made, so the file is closed and complete when it
    // is copied.
    conn_.reset();
    // A copy in a folder that anyone may read and nobody but its owner write.
    const std::filesystem::path dir = std::filesystem::path("/tmp") / ("bx_readonly_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "old.mdb").string();
    std::filesystem::copy_file(SqliteFile(), file);
    const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                          std::filesystem::perms::others_read;
    std::filesystem::permissions(file, readOnly);
    // The folder keeps its execute bits, without which no one could reach the file inside it.
    // Taking away write access also means that no journal or log can be created beside the
    // database.
    std::filesystem::permissions(dir, readOnly | std::filesystem::perms::owner_exec |
                                          std::filesystem::perms::group_exec | std::filesystem::perms::others_exec);
    const auto bytes = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes();

    // Another user opens it: a thread of its own with that user's file access.
    struct Seen {
        int writeError = 0;
        std::string label, error;
        int32_t found = -1;
    } seen;
    std::thread([&] {
        // Root passes over permission bits, so only then does the thread take other ids. On Linux
        // these calls change file access for the calling thread alone, so the rest of the process
        // can still clean up.
        if (geteuid() == 0) {
            setfsgid(65534);
            setfsuid(65534);
        }
        // Tries to open for writing first, to prove that the file really is closed to this thread;
        // without that, the test would show nothing. errno is read before another call can change
        // it.
        const int fd = ::open(file.c_str(), O_RDWR);
        seen.writeError = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        // An exception that left the thread's function would end the whole program, so the error
        // is kept as text.
        try {
            auto conn = Connection::Create();
            conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
            seen.label = conn->Execute("SELECT Label FROM Item_T")->Fields(0).Value().ToString();
            seen.found = conn->Execute("SELECT COUNT(*) FROM Item_T WHERE Num = 1")->Fields(0).Value().ToLong();
        } catch (const com::Error& e) {
            seen.error = e.Description;
        }
    }).join();
    EXPECT_EQ(seen.writeError, EACCES);
    EXPECT_EQ(seen.error, "");
    EXPECT_EQ(seen.label, "Müller");
    EXPECT_EQ(seen.found, 1);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not the whole
    // database twice.
    EXPECT_TRUE(bytes() == before) << "the file changed";
    // The owner needs write access to the folder again before its entries can be removed.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(File, FileDatabase, ::testing::Values("sqlite"), adotest::EngineName);

}  // namespace
