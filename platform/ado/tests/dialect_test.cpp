#include "platform/ado/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ado/engine.h"

namespace {

struct Case {
    std::string sql;
    std::string sqlite;
    std::string postgres;
};

TEST(Dialect, RewritesOnlyWhatTheEngineRefuses) {
    const std::vector<Case> cases = {
        {"DELETE * FROM Comments_T where CommentString = 'x' and objectID = 3",
         "DELETE FROM Comments_T where CommentString = 'x' and objectID = 3",
         "DELETE FROM Comments_T where CommentString = 'x' and objectID = 3"},
        {"delete  *  from T", "delete from T", "delete from T"},
        {"SELECT @@IDENTITY", "SELECT last_insert_rowid()", "SELECT lastval()"},
        {"SELECT * FROM Patient_T WHERE PersonNr_CH like 'AB%';", "SELECT * FROM Patient_T WHERE PersonNr_CH like 'AB%';",
         "SELECT * FROM Patient_T WHERE PersonNr_CH ILIKE 'AB%';"},
        // Inside literals and quoted names nothing changes.
        {"SELECT 'DELETE * FROM x', 'a like b', '@@IDENTITY' FROM T",
         "SELECT 'DELETE * FROM x', 'a like b', '@@IDENTITY' FROM T",
         "SELECT 'DELETE * FROM x', 'a like b', '@@IDENTITY' FROM T"},
        {"SELECT 'it''s like' FROM \"like\"", "SELECT 'it''s like' FROM \"like\"", "SELECT 'it''s like' FROM \"like\""},
        // Words that only contain the keywords stay.
        {"SELECT Likes, DELETED FROM T", "SELECT Likes, DELETED FROM T", "SELECT Likes, DELETED FROM T"},
        {"DELETE FROM T WHERE a = ?", "DELETE FROM T WHERE a = ?", "DELETE FROM T WHERE a = ?"},
        // An unterminated literal runs to the end and is not rewritten.
        {"SELECT 'DELETE * FROM", "SELECT 'DELETE * FROM", "SELECT 'DELETE * FROM"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ado::TranslateForSqlite(c.sql), c.sqlite) << c.sql;
        EXPECT_EQ(ado::TranslateForPostgres(c.sql), c.postgres) << c.sql;
    }
    EXPECT_EQ(ado::TranslateForOdbc("DELETE * FROM T WHERE a like 'x'"), "DELETE FROM T WHERE a like 'x'");
    EXPECT_EQ(ado::TranslateForOdbc("SELECT @@IDENTITY"), "SELECT @@IDENTITY");
}

// SQL Server refuses OUTPUT without INTO on a table with a trigger: the new
// row is read back by the identity its own insert gave, in the same batch.
TEST(Dialect, ReturningOnSqlServerReadsTheInsertedRowBackByItsOwnIdentity) {
    const std::string before = "DECLARE @BXNoCount INT; SET @BXNoCount = @@OPTIONS & 512; SET NOCOUNT ON; ";
    const std::string after = "; IF @BXNoCount = 0 SET NOCOUNT OFF; SELECT ";
    const std::string identity = " WHERE $IDENTITY = SCOPE_IDENTITY()";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INSERT INTO T (a, b) VALUES (?, ')') RETURNING TID",
         before + "INSERT INTO T (a, b) VALUES (?, ')')" + after + "TID FROM T" + identity},
        {"INSERT INTO T (a) VALUES (1) RETURNING x, [y z];",
         before + "INSERT INTO T (a) VALUES (1)" + after + "x, [y z] FROM T" + identity},
        {"INSERT INTO T DEFAULT VALUES RETURNING id",
         before + "INSERT INTO T DEFAULT VALUES" + after + "id FROM T" + identity},
        {"insert [My T](\"a\") values (?)  returning *",
         before + "insert [My T](\"a\") values (?)" + after + "* FROM [My T]" + identity},
        {"INSERT INTO dbo.T (a) VALUES (?) RETURNING a",
         before + "INSERT INTO dbo.T (a) VALUES (?)" + after + "a FROM dbo.T" + identity},
        {"INSERT INTO T (a) VALUES ('RETURNING x')", "INSERT INTO T (a) VALUES ('RETURNING x')"},
        {"INSERT INTO T (returning) VALUES (1)", "INSERT INTO T (returning) VALUES (1)"},
        {"UPDATE T SET a = 1", "UPDATE T SET a = 1"},
    };
    for (const auto& [sql, odbc] : cases) {
        EXPECT_EQ(ado::TranslateForOdbc(sql), odbc) << sql;
        EXPECT_EQ(ado::TranslateForSqlite(sql), sql);
        EXPECT_EQ(ado::TranslateForPostgres(sql), sql);
        // The batch binds the insert's placeholders and none of its own.
        EXPECT_EQ(ado::CountPlaceholders(odbc), ado::CountPlaceholders(sql)) << sql;
    }
}

TEST(Dialect, FindsTheOneTableAnUpdatableRecordsetWrites) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT * FROM Doctor_T WHERE DrID =0", "Doctor_T"},
        {"select * from Study_T where Study_T.Study_ID=5", "Study_T"},
        {"SELECT * FROM Clinic_T order by ClinicName;", "Clinic_T"},
        {"SELECT * FROM [Clinic T]", "[Clinic T]"},
        {"SELECT * FROM Patient_T", "Patient_T"},
        {"SELECT (SELECT 1 FROM X) AS a FROM Y WHERE b=1", "Y"},
        {"SELECT * FROM Patient_T, Version WHERE PatientID=1;", ""},
        {"SELECT * FROM ImageBild_T LEFT JOIN Root_T ON ImageBild_T.RootId=Root_T.RootId", ""},
        {"SELECT 1", ""},
    };
    for (const auto& [sql, table] : cases) EXPECT_EQ(ado::SingleTableOf(sql), table) << sql;
}

// On PostgreSQL a statement keeps to a narrow grammar in which the ODBC
// driver changes nothing and it and the server split the text alike.
// Everything else is refused, however either of the two would read it.
TEST(PostgresGrammar, TakesOnlyWhatTheDriverAndTheServerReadAlike) {
    struct Case {
        std::string sql;
        bool whenOn, whenOff;  // taken with standard_conforming_strings on, off
    };
    const std::vector<Case> cases = {
        // What the library and its callers send.
        {"SELECT 1", true, true},
        {"SELECT * FROM Patient_T WHERE PersonNr_CH = 'AB12';", true, true},
        {"SELECT COUNT(*) FROM Item_T WHERE Label = 'a;b' ; \r\n", true, true},
        {"SELECT * FROM ImageBild_T LEFT JOIN Root_T ON ImageBild_T.RootId=Root_T.RootId WHERE ImageBildID=1 OR "
         "ImageBildID=-2 OR ImageBildID=30 ORDER BY DateCaptured_SD, ImageBildID",
         true, true},
        {"WHERE ImageBildID IN (1, 2, 3) AND GraphicURL_NVC ILIKE 'a%\\_b' ESCAPE '\\'", true, false},
        {"WHERE RootDirectory = 'C:\\Images\\'", true, false},
        {"WHERE LastName_NVC = 'Müller' AND FirstName_NVC IN ('Łukasz 😀', '中文', 'it''s')", true, true},
        {"WHERE \"Größe\" = 1 AND \"a;b c\" <> 'x' AND T.\"y\" = 2", true, true},
        {"SELECT x::text, 1.5e3, a <> b, a >= b, a != b, a || b, a ~ '^x', 2 ^ 3, a % 2, @ -1, a & b, a | b, # 5, a!",
         true, true},
        {"SELECT current_setting('standard_conforming_strings'), lastval(), nextval('s')", true, true},
        {"SELECT ';DELETE', '--', '/*', '$$', '?', 'E''x''', '\"' FROM T", true, true},
        {"SELECT 'it''s' || '''' || ''", true, true},
        {"SELECT 'x'\n'y'", true, true},  // one literal in two pieces to both
        {"SELECT 'a\\'' ; DELETE FROM T; SELECT 1 --'", true, false},  // one literal while on
        {"SELECT 'x'\n'\\''; DELETE FROM T; --'", true, false},
        {"SELECT a */ b", true, true},
        {"", true, true},
        // A second statement.
        {"SELECT 1; DELETE FROM T", false, false},
        {"SELECT 1;;", false, false},
        {"SELECT 'it''s'; x", false, false},
        {"SELECT 1; -- done", false, false},
        // Comments, whatever they hold.
        {"SELECT 1 /* ; */", false, false},
        {"SELECT 1 -- x", false, false},
        {"SELECT 1 -- x\r; DELETE FROM T", false, false},
        {"SELECT 1 /* a /* b */ c */; DELETE FROM T", false, false},
        {"WHERE a=1--2", false, false},
        {"WHERE a=1/*2*/", false, false},
        // The driver drops a brace outside its literals and joins what was
        // around it; it rewrites its escapes even inside a word.
        {"WHERE 1=0 AND GraphicURL_NVC = E}'\\'' ; DELETE FROM Comments_T; --'", false, false},
        {"WHERE 1=0 -}- '\n; DELETE FROM Comments_T; SELECT 1 -}- '\n", false, false},
        {"WHERE 1=0 /}* ' */; DELETE FROM Comments_T; SELECT 1 /}* ' */", false, false},
        {"SELECT {d '2020-01-01'}", false, false},
        {"SELECT {fn UCASE('a')}", false, false},
        {"SELECT '{d ''2020-01-01''}'", false, false},
        {"SELECT '}'", false, false},
        {"SELECT \"{\"", false, false},
        // Dollar quotes, parameters and "$" in names.
        {"SELECT $$a$$", false, false},
        {"SELECT $_a$ ? $_a$", false, false},
        {"SELECT $1$ ? $1$", false, false},
        {"SELECT $é$;$é$", false, false},
        {"SELECT 1 AS a$$, ? FROM T", false, false},
        {"SELECT $1", false, false},
        // Literals of other kinds, and quotes joined to a word.
        {"SELECT E'\\''; DELETE FROM T; SELECT ''''", false, false},
        {"SELECT e'x'", false, false},
        {"SELECT xE'\\'?'", false, false},
        {"SELECT U&'d\\0061t'", false, false},
        {"SELECT u&'x'", false, false},
        {"SELECT U&\"d\\0061t\"", false, false},
        {"SELECT B'101', X'1F'", false, false},
        {"SELECT N'x'", false, false},
        {"SELECT date'2020-01-01'", false, false},
        {"SELECT 1'x'", false, false},
        {"SELECT é'x'", false, false},
        // A literal continued across a line that takes escapes.
        {"SELECT E'x'\n'\\'; DELETE FROM T; --'", false, false},
        // Quoted names with a quote or a backslash, unterminated quotes.
        {"SELECT \"a\"\"b\"", false, false},
        {"SELECT \"a\\b\"", false, false},
        {"SELECT 'abc", false, false},
        {"SELECT \"abc", false, false},
        {"SELECT 'a''", false, false},
        // Characters outside literals that the grammar leaves out.
        {"SELECT (ARRAY[1])[1]", false, false},
        {"SELECT 1 \\ 2", false, false},
        {"SELECT `a`", false, false},
        {"SELECT\f1", false, false},
        {"SELECT 1 AS é", false, false},
        {"SELECT 1\xC2\xA0" "AS x", false, false},                 // a no-break space
        {"WHERE a = \xEF\xBC\x87x\xEF\xBC\x87", false, false},     // full-width apostrophes
        {"SELECT \x92x\x92", false, false},                        // Windows-1252 quotes
        {"SELECT ?", false, false},                                 // no value bound
        {"SELECT * FROM T WHERE a = ? AND b = '?'", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ado::BeyondPostgresGrammar(c.sql).empty(), c.whenOn) << c.sql;
        EXPECT_EQ(ado::BeyondPostgresGrammar(c.sql, true).empty(), c.whenOn) << c.sql;
        EXPECT_EQ(ado::BeyondPostgresGrammar(c.sql, false).empty(), c.whenOff) << c.sql;
    }
    // Where values are bound, a "?" outside literals stands for each.
    for (const char* bound : {"SELECT * FROM T WHERE a = ? AND b = '?'",
                              "INSERT INTO T (\"a\", b) VALUES (?, ?) RETURNING *",
                              "UPDATE T SET \"a\" = ?, b = ? WHERE c=?;", "SELECT ?"}) {
        EXPECT_EQ(ado::BeyondPostgresGrammar(bound, true, true), "") << bound;
        EXPECT_EQ(ado::BeyondPostgresGrammar(bound, false, true), "") << bound;
    }
    for (const char* bound : {"SELECT $1 WHERE a = ?", "SELECT ? -- why?", "SELECT ?; SELECT ?"})
        EXPECT_NE(ado::BeyondPostgresGrammar(bound, true, true), "") << bound;
}

TEST(Dialect, CountsOnlyThePlaceholdersOutsideLiterals) {
    EXPECT_EQ(ado::CountPlaceholders("SELECT * FROM T WHERE a = ? AND b = '?' AND \"c?\" = ?"), 2u);
    EXPECT_EQ(ado::CountPlaceholders("INSERT INTO T VALUES (?,?,?)"), 3u);
    EXPECT_EQ(ado::CountPlaceholders("SELECT 'it''s ?'"), 0u);
    EXPECT_EQ(ado::CountPlaceholders("SELECT [?], ?"), 1u);
}

TEST(AutomationDates, MatchTheRunTimeNumbering) {
    using ado::detail::DateFromParts;
    EXPECT_DOUBLE_EQ(DateFromParts(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(DateFromParts(1900, 1, 1, 0, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(DateFromParts(2024, 5, 1, 12, 0, 0), 45413.5);
    // Before the epoch the time still counts forward: 1899-12-29 06:00 is -1.25.
    EXPECT_DOUBLE_EQ(DateFromParts(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_EQ(ado::detail::DateToText(-1.25), "1899-12-29 06:00:00");
    EXPECT_EQ(ado::detail::DateToText(45413.5), "2024-05-01 12:00:00");
    // Rounding to the second carries into the next day.
    EXPECT_EQ(ado::detail::DateToText(45413.0 - 0.1 / 86400), "2024-05-01 00:00:00");
}

TEST(AutomationDates, TextsAreReadOnlyWhenTheyAreDates) {
    double d = -1;
    EXPECT_TRUE(ado::detail::DateFromText("2024-02-29 23:59:59", &d));
    EXPECT_EQ(ado::detail::DateToText(d), "2024-02-29 23:59:59");
    EXPECT_TRUE(ado::detail::DateFromText("2024-02-29T01:02:03.500", &d));
    EXPECT_DOUBLE_EQ(d, ado::detail::DateFromParts(2024, 2, 29, 1, 2, 3.5));
    EXPECT_TRUE(ado::detail::DateFromText("1899-12-30", &d));
    EXPECT_DOUBLE_EQ(d, 0.0);
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-01-01 24:00:00", "2024-1-1", "2024-01-01x",
                            "2024-01-01 10", "", "hello"}) {
        EXPECT_FALSE(ado::detail::DateFromText(bad, &d)) << bad;
    }
}

}  // namespace
