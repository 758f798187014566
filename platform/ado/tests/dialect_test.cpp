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

TEST(Dialect, FindsAStackedStatementAsPostgresReadsTheText) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"SELECT 1", false},
        {"SELECT 1; ", false},
        {"SELECT 1;;", false},
        {"SELECT ';DELETE' FROM T", false},
        {"SELECT \"a;b\" FROM T", false},
        {"CREATE FUNCTION f() RETURNS trigger AS $$ BEGIN INSERT INTO A VALUES (1); RETURN NEW; END $$ LANGUAGE plpgsql",
         false},
        {"CREATE FUNCTION f() AS $body$ x; y $body$", false},
        {"SELECT $é$;$é$", false},
        {"SELECT 1; DELETE FROM T", true},
        {"SELECT $$a$$; DELETE FROM T", true},
        {"SELECT $1; DELETE FROM T", true},
        {"SELECT 'it''s'; x", true},
        // Nothing in a comment quotes, and block comments nest.
        {"SELECT 1 /* ; */", false},
        {"SELECT 1 -- ; x", false},
        {"SELECT 1; -- done", false},
        {"SELECT 1; /* done */ ;", false},
        {"SELECT 1 /* a /* b */ ; c */ FROM T", false},
        {"SELECT 1 /* ' */; DELETE FROM T; SELECT 1 /* ' */", true},
        {"SELECT 1 -- '\n; DELETE FROM T; SELECT 1 -- '\n", true},
        {"SELECT 1 -- x\r; DELETE FROM T", true},
        {"SELECT 1 /* \" */; DELETE FROM T /* \" */", true},
        {"SELECT 1 /* $$ */; DELETE FROM T /* $$ */", true},
        {"SELECT 1 /* a /* b */ c */; DELETE FROM T", true},
        {"SELECT '/*'; DELETE FROM T; SELECT '*/'", true},
        {"SELECT '--'; DELETE FROM T", true},
        {"SELECT $$ -- $$; DELETE FROM T", true},
        // A "$" after a name's character belongs to the name.
        {"SELECT 1 AS a$$; DELETE FROM T; SELECT 1 AS b$$", true},
        {"SELECT a$b$; DELETE FROM T; SELECT 1 AS $b$", true},
        {"SELECT 1 AS é$$; DELETE FROM T; SELECT $$", true},
        {"SELECT 1 AS a$$ FROM T", false},
        {"SELECT 1 AS x, $$;$$ FROM T", false},
        {"SELECT x.$$;$$", false},
        // E'...' takes backslash escapes; other literals do not.
        {"SELECT E'\\''; DELETE FROM T; SELECT ''''", true},
        {"SELECT e'\\\\'; DELETE FROM T", true},
        {"SELECT E'\\'; x'", false},
        {"SELECT 'C:\\'; DELETE FROM T", true},
        {"SELECT name'\\'; DELETE FROM T; SELECT '", true},
        // Brackets quote nothing on PostgreSQL.
        {"SELECT (ARRAY[1])[length(']')]; DELETE FROM T; SELECT ''''", true},
    };
    for (const auto& [sql, stacked] : cases) EXPECT_EQ(ado::HasStackedStatement(sql), stacked) << sql;
}

// A plain literal's backslash is read by the connection's
// standard_conforming_strings, and a literal continued after a newline is
// one literal, read by its first piece's rules.
TEST(Dialect, ReadsPlainLiteralsByTheSettingAndContinuedLiteralsAsOne) {
    struct Case {
        std::string sql;
        bool stackedWhenOn, stackedWhenOff;
    };
    const std::vector<Case> cases = {
        {"SELECT 'C:\\Images\\'", false, false},
        {"SELECT 'C:\\Images\\' AS a WHERE 'a;b' <> ''", false, true},
        {"SELECT 'a\\'' ; DELETE FROM T; SELECT 1 --'", false, true},
        {"SELECT 'a\\\\'; DELETE FROM T", true, true},
        {"SELECT 'it''s'; DELETE FROM T", true, true},
        // Continued: the E'' piece's escapes hold in the pieces after it.
        {"SELECT E'x'\n'\\''; DELETE FROM T; --'", true, true},
        {"SELECT E'x' -- a comment\n'\\''; DELETE FROM T; --'", true, true},
        {"SELECT E'x'  \t-- one\r\n  -- two\n\n'y'\n'\\''; DELETE FROM T; --'", true, true},
        {"SELECT E'x'\r'\\''; DELETE FROM T; --'", true, true},
        {"SELECT 'x'\n'\\''; DELETE FROM T; --'", false, true},
        {"SELECT 'x'\n'y'; DELETE FROM T", true, true},
        // No newline, or a block comment between: the next literal is a
        // literal of its own, read by its own rules.
        {"SELECT E'x' '\\''; DELETE FROM T; --'", false, true},
        {"SELECT E'x' /* c */\n'\\''; DELETE FROM T; --'", false, true},
        {"SELECT E'x'\n/* c */ '\\''; DELETE FROM T; --'", false, true},
        {"SELECT E'x' -- a comment '\\''; DELETE FROM T; --'", false, false},
        // Neither names nor dollar quotes continue.
        {"SELECT \"x\"\n'\\''; DELETE FROM T; --'", false, true},
        {"SELECT $$x$$\n'\\''; DELETE FROM T; --'", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ado::HasStackedStatement(c.sql), c.stackedWhenOn) << c.sql;
        EXPECT_EQ(ado::HasStackedStatement(c.sql, true), c.stackedWhenOn) << c.sql;
        EXPECT_EQ(ado::HasStackedStatement(c.sql, false), c.stackedWhenOff) << c.sql;
    }
    // The session is asked only where a literal holds a backslash.
    const std::vector<std::pair<std::string, bool>> backslashes = {
        {"SELECT 'C:\\Images\\'", true},
        {"SELECT 'x'\n'\\'", true},
        {"SELECT E'\\'', 'a'", true},
        {"SELECT \"a\\b\"", true},
        {"SELECT $$\\$$", true},
        {"SELECT 1 -- \\\n/* \\ */", false},
        {"SELECT 'it''s'", false},
        {"SELECT 1", false},
    };
    for (const auto& [sql, holds] : backslashes) EXPECT_EQ(ado::LiteralHoldsBackslash(sql), holds) << sql;
    EXPECT_EQ(ado::CountPlaceholders("SELECT 'a\\', ?'", true, true), 1u);
    EXPECT_EQ(ado::CountPlaceholders("SELECT 'a\\', ?'", true, false), 0u);
    EXPECT_EQ(ado::CountPlaceholders("SELECT E'a'\n'\\', ?'", true), 0u);
}

// PostgreSQL's ODBC driver rewrites ODBC escapes outside its literals, and
// reads a few texts otherwise than the server: such a text is not passed on.
TEST(Dialect, FindsWhereTheDriverWouldChangeWhatTheServerReads) {
    struct Case {
        std::string sql;
        bool changedWhenOn, changedWhenOff;
    };
    const std::vector<Case> cases = {
        // Escapes, wherever the driver finds them (with the setting off, the
        // driver too reads the second piece's backslashes as escapes).
        {"SELECT {d '2020-01-01'}", true, true},
        {"SELECT {fn UCASE('a')}", true, true},
        {"SELECT E{d '\\'}' ; DELETE FROM T; --'", true, true},
        {"SELECT E'x'\n'\\'\\{d ''}; DELETE FROM T; --'", true, false},
        {"SELECT E'x'\n'\\'\\{ts ''}; DELETE FROM T; --'", true, false},
        // Only the server continues a literal, takes e'' escapes, ends a
        // comment at a carriage return, or quotes with these tags.
        {"SELECT E'x'\n'\\'?'", true, false},
        {"SELECT E'x'\n'\\'; x'", true, false},
        {"SELECT e'\\'?'", true, false},
        {"SELECT xE'\\'?'", true, false},
        {"SELECT 1 -- x\r?", true, true},
        {"SELECT $_a$ ? $_a$", true, true},
        {"SELECT $1$ ? $1$", true, true},
        {"SELECT 1 AS _$$, ?", true, true},
        // Both read these alike.
        {"SELECT 'C:\\'\n'Images\\'", false, false},
        {"SELECT 'C:\\Images\\'", false, false},
        {"SELECT E'C:\\\\Images\\\\'", false, false},
        {"SELECT 'x'\n'y'", false, false},
        {"SELECT ?, ';', '{d ''x''}', \"a?{\", $$?;$$, $é$?$é$, E'\\'?' -- ? {\n/* ; /* { */ ? */", false, false},
        {"SELECT 1 AS a$$, ? FROM T; ", false, false},
        {"SELECT 1; DELETE FROM T", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ado::DriverChangesStatement(c.sql), c.changedWhenOn) << c.sql;
        EXPECT_EQ(ado::DriverChangesStatement(c.sql, false), c.changedWhenOff) << c.sql;
    }
}

TEST(Dialect, CountsOnlyThePlaceholdersOutsideLiterals) {
    EXPECT_EQ(ado::CountPlaceholders("SELECT * FROM T WHERE a = ? AND b = '?' AND \"c?\" = ?"), 2u);
    EXPECT_EQ(ado::CountPlaceholders("INSERT INTO T VALUES (?,?,?)"), 3u);
    EXPECT_EQ(ado::CountPlaceholders("SELECT 'it''s ?'"), 0u);
    // Nor, on PostgreSQL, those in its comments, dollar quotes and escapes.
    const std::vector<std::pair<std::string, size_t>> postgres = {
        {"SELECT ? -- why?\n, ?", 2}, {"SELECT ? /* why? /* and? */ ? */", 1}, {"SELECT $$?$$, E'\\'?', ?", 1},
        {"SELECT a$$, ? FROM T", 1},  {"SELECT [?]", 1},
    };
    for (const auto& [sql, count] : postgres) EXPECT_EQ(ado::CountPlaceholders(sql, true), count) << sql;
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
