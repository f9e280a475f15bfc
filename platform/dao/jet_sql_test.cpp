/*
 * Runs Jet SQL against a small database and compares the answers, column types and error codes
 * with those expected of Jet. The fixture builds a Roads table of four rows, and the expected
 * numbers in its tests are worked out from those rows. Statements go through db.Execute for writes
 * and through Value or CJetQuery for reads; ErrorOf turns a thrown error into its code. Two
 * further groups need no database: one holds the one-pass scan against the tokenizer, the other
 * tries JetLike on patterns.
 */
#include <gtest/gtest.h>

#include "platform/dao/jet_functions.h"
#include "platform/dao/jet_translate.h"
#include "platform/dao/testing/dao_test_fixture.h"

using daotest::ErrorOf;
using daotest::Value;

namespace {

// Rows 1 to 4 are Abby, bob, Cab1 and O'Brien, and tests rely on their gaps. Pop is 5, 9, NULL,
// NULL; Len is 1.5, 2.5 and twice the default 0; Day is set in the first two rows only. Open is
// left to its default of true except in row 3.
class JetSqlTest : public daotest::DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        daotest::MakeFieldInfoTable(db);
        CDaoTableDef td(&db);
        td.Create("Roads");
        daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
        daotest::AddField(td, "Name", dbText, 20, 0, false, true, "");
        daotest::AddField(td, "Pop", dbLong, 4, 0, false, false, "");
        daotest::AddField(td, "Len", dbDouble, 8, 0, false, false, "0");
        daotest::AddField(td, "Day", dbDate, 8, 0, false, false, "");
        daotest::AddField(td, "Open", dbBoolean, 1, 0, false, false, "true");
        // The key is added before Append, so the table is created with it. The tests of duplicate
        // and missing keys depend on it.
        daotest::AddPrimary(td, "VrID_Index", "VrID");
        td.Append();
        db.Execute(
            "INSERT INTO [Roads] ([VrID],[Name],[Pop],[Len],[Day]) VALUES (1,'Abby',5,1.5,#2000-01-01 "
            "00:00:00#)");
        db.Execute(
            "INSERT INTO [Roads] ([VrID],[Name],[Pop],[Len],[Day]) VALUES (2,'bob',9,2.5,#2009-06-30 "
            "12:00:00#)");
        db.Execute("INSERT INTO [Roads] ([VrID],[Name],[Pop],[Open]) VALUES (3,'Cab1',NULL,False)");
        db.Execute("INSERT INTO [Roads] ([VrID],[Name]) VALUES (4,'O''Brien')");
    }
};

TEST_F(JetSqlTest, StatementsOfTheEngineGiveJetsAnswers) {
    // The field-description row forms as the engine writes them.
    db.Execute(
        "INSERT INTO [VrFieldInfo] (VrTableName,VrFieldName,VrFieldCaption,VrFieldDomain) VALUES "
        "('Roads','Name','Name','') ");
    // The INSERT named none of the four fields read here, so these values were filled in by the
    // table.
    EXPECT_EQ(Value(db, "SELECT VrFieldFormat FROM VrFieldInfo").GetString(), "######.#####");
    EXPECT_EQ(Value(db, "SELECT VrFieldUpdatable FROM VrFieldInfo"), COleVariant(int16_t(-1), VT_BOOL));
    EXPECT_EQ(Value(db, "SELECT VrFieldSign FROM VrFieldInfo"), COleVariant(LONG(0)));
    EXPECT_EQ(Value(db, "SELECT VrID FROM VrFieldInfo"), COleVariant(LONG(1)));
    // The row holds 'Roads' and 'Name'. The update finds it only if text compares without case;
    // otherwise the caption would still read 'Name' below.
    db.Execute(
        "UPDATE [VrFieldInfo] SET VrFieldCaption = 'It''s' WHERE (VrTableName = 'roads') AND "
        "(VrFieldName = 'NAME')");
    EXPECT_EQ(Value(db, "SELECT VrFieldCaption FROM VrFieldInfo").GetString(), "It's");
    db.Execute("Update [VrFieldInfo] Set VrTableName = 'Streets' Where VrTableName = 'Roads'");
    EXPECT_EQ(Value(db, "SELECT VrTableName FROM VrFieldInfo").GetString(), "Streets");
    db.Execute("DELETE FROM [VrFieldInfo] WHERE (VrTableName = 'Streets') AND (VrFieldName = 'Name')");
    EXPECT_EQ(Value(db, "Select Count(*) From VrFieldInfo"), COleVariant(LONG(0)));

    // expected carries the type as well as the value, so an answer of the right size in the wrong
    // type fails too.
    struct Case {
        const char* sql;
        COleVariant expected;
    };
    // Avg is (5 + 9) / 2 = 7, with the NULLs left out. Var sees 1.5 and 2.5, which lie 0.5 from
    // their mean of 2: (0.25 + 0.25) / (2 - 1) = 0.5. Max of Name is O'Brien only when case is
    // ignored, since by bytes 'b' sorts after 'O'. In the same way Left(Name, 1) >= 'b' holds for
    // bob, Cab1 and O'Brien. The longest Mid length is the largest signed 64-bit number, so adding
    // the start to it would overflow.
    const Case cases[] = {
        {"Select Count(*) From Roads", COleVariant(LONG(4))},
        {"SELECT Count(1) from Roads Where Open = TRUE", COleVariant(LONG(3))},
        {"SELECT Max([Pop]) FROM [Roads] WHERE VrID < 3", COleVariant(LONG(9))},
        {"SELECT Min([Name]) FROM [Roads]", COleVariant("Abby")},
        {"SELECT Max([Name]) FROM [Roads]", COleVariant("O'Brien")},
        {"SELECT Avg([Pop]) FROM [Roads]", COleVariant(7.0)},
        {"SELECT Sum([Pop]) FROM [Roads]", COleVariant(LONG(14))},
        {"SELECT Max([Day]) FROM [Roads]", COleVariant(COleDateTime(2009, 6, 30, 12, 0, 0))},
        {"SELECT Var([Len]) FROM [Roads] WHERE Len > 0", COleVariant(0.5)},
        {"SELECT StDev([Len]) FROM [Roads] WHERE VrID = 1",
         [] {
             // The deviation of a single value has no divisor, n - 1 being 0, so the answer is
             // NULL and not 0.
             COleVariant v;
             v.vt = VT_NULL;
             return v;
         }()},
        {"SELECT Count(*) FROM Roads WHERE  (Name='ABBY') ", COleVariant(LONG(1))},
        {"SELECT Count(*) FROM Roads WHERE  (Name like '*a?#') ", COleVariant(LONG(1))},
        {"SELECT Count(*) FROM Roads WHERE  (Name like 'b*') ", COleVariant(LONG(1))},
        {"SELECT Count(*) FROM Roads WHERE  (Day BETWEEN #2000-01-01 00:00:00# and #2009-12-31 23:59:59#) ",
         COleVariant(LONG(2))},
        {"SELECT Count(*) FROM Roads WHERE  (Pop IS NULL) ", COleVariant(LONG(2))},
        {"SELECT Count(*) FROM Roads WHERE  (Pop IS NOT NULL) ", COleVariant(LONG(2))},
        {"SELECT Count(*) FROM Roads WHERE  (Pop BETWEEN 1 and 9) ", COleVariant(LONG(2))},
        {"SELECT Count(*) FROM Roads WHERE VrID IN (1, 3, 7)", COleVariant(LONG(2))},
        {"SELECT Count(*) FROM Roads WHERE  (Name='O''Brien') ", COleVariant(LONG(1))},
        // Text compares without case wherever it stands, not only against a column.
        {"SELECT Count(*) FROM Roads WHERE Name & '' = 'ABBY'", COleVariant(LONG(1))},
        {"SELECT Count(*) FROM Roads WHERE UCase(Name) = 'abby'", COleVariant(LONG(1))},
        {"SELECT Count(*) FROM Roads WHERE Left(Name, 1) >= 'b'", COleVariant(LONG(3))},
        {"SELECT Count(*) FROM Roads WHERE 'a' = 'A'", COleVariant(LONG(4))},
        {"SELECT Count(*) FROM Roads WHERE Name = \"bob\"", COleVariant(LONG(1))},
        {"SELECT Count(*) FROM Roads WHERE Day < #1/31/2009#", COleVariant(LONG(1))},
        {"SELECT Open FROM Roads WHERE VrID = 3", COleVariant(int16_t(0), VT_BOOL)},
        {"SELECT [Name] & '-' & VrID FROM Roads WHERE VrID = 2", COleVariant("bob-2")},
        {"SELECT 7 Mod 4 * 1 FROM Roads WHERE VrID = 1", COleVariant(LONG(3))},
        {"SELECT 7 \\ 2 FROM Roads WHERE VrID = 1", COleVariant(LONG(3))},
        {"SELECT 2 ^ 3 FROM Roads WHERE VrID = 1", COleVariant(8.0)},
        {"SELECT IIf(Pop > 6, 'big', 'small') FROM Roads WHERE VrID = 1", COleVariant("small")},
        {"SELECT Nz(Pop, -1) FROM Roads WHERE VrID = 3", COleVariant(LONG(-1))},
        {"SELECT Len(Name) FROM Roads WHERE VrID = 4", COleVariant(LONG(7))},
        {"SELECT Mid(Name, 2, 2) FROM Roads WHERE VrID = 1", COleVariant("bb")},
        {"SELECT Mid(Name, 2, 9223372036854775807) FROM Roads WHERE VrID = 1", COleVariant("bby")},
        {"SELECT TOP 1 Name FROM Roads ORDER BY Name DESC", COleVariant("O'Brien")},
        {"SELECT Name FROM Roads ORDER BY 1", COleVariant("Abby")},
        {"SELECT Lakes.VrID FROM Roads AS Lakes WHERE Lakes.VrID = 2", COleVariant(LONG(2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        COleVariant got = Value(db, c.sql);
        // Compared apart from the value, so that a failure shows whether the type or the value is
        // wrong: Avg must give the Double 7.0, not the Long 7.
        EXPECT_EQ(got.vt, c.expected.vt);
        EXPECT_TRUE(got == c.expected);
    }
    // No Step is made, so these types come from the prepared statement and not from a row. The
    // alias avg in the last one is also the name of a function.
    EXPECT_EQ(CJetQuery(db, "SELECT Count(*) FROM Roads").GetColumnType(0), dbLong);
    EXPECT_EQ(CJetQuery(db, "SELECT Min([Day]) FROM Roads").GetColumnType(0), dbDate);
    EXPECT_EQ(CJetQuery(db, "SELECT Avg([Pop]) AS avg FROM Roads").GetColumnType(0), dbDouble);
}

TEST_F(JetSqlTest, WritesThatChangeManyRows) {
    // Double quotes hold text here, as single quotes do; the x is not looked up as a field.
    db.Execute("Update [Roads] Set [Name] = \"x\"");
    EXPECT_EQ(db.GetRecordsAffected(), 4);
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads WHERE Name = 'X'"), COleVariant(LONG(4)));
    db.Execute("Update [Roads] Set [Open] = TRUE ");
    db.Execute("Update [Roads] Set [Pop] = 12  Where VrID > 1");
    // Row 1 keeps 5 and the other three rows get 12: 5 + 36 = 41.
    EXPECT_EQ(Value(db, "SELECT Sum(Pop) FROM Roads"), COleVariant(LONG(41)));
    db.Execute("Update [Roads] Set [Len] = 0.500000 ");
    // The text is converted because the field is a date; the Min below must come back as a date,
    // not as text.
    db.Execute("Update [Roads] Set [Day] = \"2009-01-01 10:00:00\" ");
    EXPECT_EQ(Value(db, "SELECT Min(Day) FROM Roads"), COleVariant(COleDateTime(2009, 1, 1, 10, 0, 0)));
    db.Execute("Update [Roads] Set [Pop] = VrID * 2 ");
    EXPECT_EQ(Value(db, "SELECT Pop FROM Roads WHERE VrID = 4"), COleVariant(LONG(8)));
    // Copies a Long into a text field, so row 4's 8 becomes the text "8".
    db.Execute("Update [Roads] Set [Name] = [Pop] ");
    EXPECT_EQ(Value(db, "SELECT Name FROM Roads WHERE VrID = 4"), COleVariant("8"));
    db.Execute("DELETE * FROM [Roads] WHERE VrID = 4");
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    // Reads and writes the same table. Rows 1 to 3 give 11 to 13, which clash with no key, and the
    // total of 6 shows that the SELECT did not take up the rows being inserted.
    db.Execute("INSERT INTO Roads SELECT VrID + 10, Name, Pop, Len, Day, Open FROM Roads");
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads"), COleVariant(LONG(6)));
    db.Execute("DELETE * FROM [Roads]");
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads"), COleVariant(LONG(0)));
}

// Each statement has to fail with its own code and leave the table as it was; the last part shows
// conversions that are accepted.
TEST_F(JetSqlTest, ValuesThatDoNotFitAreRefusedWithJetsErrors) {
    struct Case {
        const char* sql;
        long error;
    };
    // Inserts into Roads that test another field use the free key 9, so that a duplicate key
    // cannot hide the error meant. 3000000000 is above 2147483647, the largest Long, and the long
    // name has 21 characters for a width of 20. An unknown name in the field list of an INSERT has
    // an error of its own; in a SET or WHERE it counts as a parameter without a value.
    const Case cases[] = {
        {"INSERT INTO Roads (VrID, Name) VALUES (1, 'dup')", jet_err::kDuplicateKey},
        {"INSERT INTO Roads (Name) VALUES ('no key')", jet_err::kIndexNull},
        {"INSERT INTO Roads (VrID, Pop) VALUES (9, 'abc')", jet_err::kTypeMismatch},
        {"INSERT INTO Roads (VrID, Pop) VALUES (9, 3000000000)", jet_err::kOverflow},
        {"INSERT INTO Roads (VrID, Name) VALUES (9, '123456789012345678901')", jet_err::kFieldTooSmall},
        {"INSERT INTO Roads (VrID, Day) VALUES (9, 'not a date')", jet_err::kTypeMismatch},
        {"INSERT INTO Roads (VrID, Nope) VALUES (9, 1)", jet_err::kUnknownInsertField},
        {"UPDATE Roads SET Pop = 'x' WHERE VrID = 1", jet_err::kTypeMismatch},
        {"UPDATE Roads SET Pop = Name WHERE VrID = 1", jet_err::kTypeMismatch},
        {"UPDATE Roads SET VrID = NULL WHERE VrID = 1", jet_err::kIndexNull},
        {"INSERT INTO VrFieldInfo (VrTableName, VrFieldName, VrFieldCaption, VrFieldDomain, VrFieldFormat) "
         "VALUES ('a', 'b', 'c', '', '')",
         jet_err::kZeroLength},
        {"INSERT INTO VrFieldInfo (VrTableName, VrFieldName, VrFieldCaption) VALUES ('a', 'b', NULL)",
         jet_err::kRequired},
        {"INSERT INTO VrFieldInfo (VrTableName, VrFieldName, VrFieldCaption) VALUES ('a', 'b', 'c')",
         jet_err::kRequired},  // VrFieldDomain is required and has no default
        {"SELECT * FROM Roads", jet_err::kSelectExecuted},
        {"UPDATE Nowhere SET a = 1", jet_err::kInputTableNotFound},
        {"UPDATE Roads SET Nope = 1", jet_err::kTooFewParameters},
        {"DELETE FROM Roads WHERE Nope = 1", jet_err::kTooFewParameters},
        {"DELETE FROM Roads WHERE Shell(1) = 1", jet_err::kUndefinedFunction},
        {"DELETE FROM Roads WHERE Name = 'x", jet_err::kSyntaxExpression},
        {"PRAGMA writable_schema = 1", jet_err::kInvalidStatement},
        {"", jet_err::kInvalidStatement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ErrorOf([&] { db.Execute(c.sql); }), c.error);
    }
    // Nothing of the refused statements reached the table.
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads"), COleVariant(LONG(4)));
    // The row count alone would miss an UPDATE that got through; the sum of 5 + 9 shows that Pop
    // is unchanged too.
    EXPECT_EQ(Value(db, "SELECT Sum(Pop) FROM Roads"), COleVariant(LONG(14)));
    // Values that convert are converted as Jet converts them.
    db.Execute("INSERT INTO Roads (VrID, Pop, Open, Name) VALUES ('10', 2.5, 5, 42)");
    // 2.5 becomes 2, not 3. The row is found by the number 10 although its key was given as the
    // text '10'.
    EXPECT_EQ(Value(db, "SELECT Pop FROM Roads WHERE VrID = 10"), COleVariant(LONG(2)));
    // A number other than 0 is stored as True, which reads back as -1 and not as the 5 given.
    EXPECT_EQ(Value(db, "SELECT Open FROM Roads WHERE VrID = 10"), COleVariant(int16_t(-1), VT_BOOL));
    EXPECT_EQ(Value(db, "SELECT Name FROM Roads WHERE VrID = 10"), COleVariant("42"));
}

TEST_F(JetSqlTest, ValuesThatDoNotMatchTheFieldsAreRefusedWithJetsText) {
    // One value too many and one too few; both must give the same error.
    for (const char* sql :
         {"INSERT INTO Roads (VrID, Name) VALUES (9, 'x', 1)", "INSERT INTO Roads (VrID, Name) VALUES (9)"}) {
        SCOPED_TRACE(sql);
        // Caught by hand and not through ErrorOf, because the message is checked as well as the
        // code.
        try {
            db.Execute(sql);
            // Without this line, a statement that was accepted would pass through the loop
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const CDaoException& e) {
            EXPECT_EQ(e.GetErrorCode(), jet_err::kValueCount);
            EXPECT_EQ(e.GetMessageText(), "Number of query values and destination fields are not the same.");
        }
    }
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads"), COleVariant(LONG(4)));
}

// Quotes, brackets, semicolons and dashes inside a text or a name must stay part of it, and a
// second statement after the first must be refused.
TEST_F(JetSqlTest, HostileNamesAndValuesRunOnlyTheOneStatement) {
    const char* values[] = {"x'; DROP TABLE Roads; --",
                            "x\"; DELETE FROM Roads",
                            "]; DELETE FROM Roads; --",
                            "a'' OR ''1''=''1",
                            "-- comment",
                            "x'); ATTACH DATABASE 'y' AS z; --"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        // Name is 20 characters wide, so a longer value would be refused for its size before its
        // content was tried.
        CString text = CString(v).Left(20);
        // text is what must be stored and quoted is how it is written in SQL: each single quote is
        // doubled, and reading it back has to undo that.
        CString quoted = text;
        quoted.Replace("'", "''");
        db.Execute("UPDATE [Roads] SET Name = '" + quoted + "' WHERE VrID = 1");
        EXPECT_EQ(Value(db, "SELECT Name FROM Roads WHERE VrID = 1").GetString(), text);
        // The same literal has to work in a WHERE as well, and finds just the row updated above.
        EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads WHERE Name = '" + quoted + "'"),
                  COleVariant(LONG(1)));
        CString bracketed = text;
        // A ']' would end the bracketed name early. What is left is one name that the table does
        // not have, and so a parameter without a value.
        bracketed.Remove(']');
        EXPECT_EQ(ErrorOf([&] { db.Execute("UPDATE [Roads] SET [" + bracketed + "] = 1"); }),
                  jet_err::kTooFewParameters);
    }
    // A second statement, a stray semicolon, internal tables and constructs outside Jet's SQL. The
    // loop asks only that each is refused, not with which code.
    const char* statements[] = {
        "DELETE FROM Roads WHERE VrID = 1; DELETE FROM Roads",
        "DELETE FROM Roads WHERE VrID = 1;; ",
        "UPDATE Roads SET Pop = 1 WHERE VrID = 1 -- ; DROP TABLE Roads",
        "DELETE FROM [Roads]; ATTACH 'x' AS y",
        "DELETE FROM [vr`tables]",
        "DELETE FROM sqlite_master",
        "UPDATE Roads SET Pop = (SELECT count(*) FROM [vr`fields])",
        "INSERT INTO Roads (VrID) SELECT load_extension('x') FROM Roads",
        "DELETE FROM Roads WHERE Name GLOB '*'",
    };
    for (const char* s : statements) {
        SCOPED_TRACE(s);
        EXPECT_NE(ErrorOf([&] { db.Execute(s); }), 0);
    }
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads"), COleVariant(LONG(4)));
    // A name that spells the cache key of another statement's tokens is its own statement.
    db.Execute("UPDATE [Roads] SET [Pop] = 5 WHERE VrID = 0");
    EXPECT_EQ(ErrorOf([&] {
                  // The literal is split after \x1F because a hex escape takes in all hex digits
                  // that follow: unsplit, the 5 would become part of the escape. Were this
                  // statement taken for the cached one before it, it would run without an error.
                  db.Execute(
                      "UPDATE [Roads] SET [Pop\x1F"
                      "5=\x1F"
                      "2] WHERE VrID = 0");
              }),
              jet_err::kTooFewParameters);
    // The same trial with IS NULL, whose two words are keywords where the update had an operator
    // and a number. VrID = 0 matches no row, so these statements leave the data alone.
    db.Execute("DELETE FROM [Roads] WHERE [Pop] IS NULL AND VrID = 0");
    EXPECT_EQ(ErrorOf([&] {
                  db.Execute(
                      "DELETE FROM [Roads] WHERE [Pop\x1F"
                      "0IS\x1F"
                      "0NULL] AND VrID = 0");
              }),
              jet_err::kTooFewParameters);
    // A trailing ';' alone is Jet's own statement end.
    db.Execute("DELETE FROM Roads WHERE VrID = 4;");
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM Roads"), COleVariant(LONG(3)));
    // "--" is two minus signs in Jet, never a comment.
    db.Execute("UPDATE Roads SET Pop = 1 --2 WHERE VrID = 1");
    // 1 - (-2) is 3. Read as a comment, the dashes would also have cut off the WHERE and set Pop
    // to 1 in all rows.
    EXPECT_EQ(Value(db, "SELECT Pop FROM Roads WHERE VrID = 1"), COleVariant(LONG(3)));
}

// The one-pass scan that Execute runs gives what tokenizing first gives, also when its key and literals
// are handed back from a statement of another shape.
TEST(JetScan, KeyAndLiteralsMatchTheTokensOnReusedStorage) {
    // The order puts different shapes after each other, so that leftovers in the reused storage
    // would show: the long text comes first and an empty one last. Two numbers are beyond their
    // types: 1e999 is too large for a double, and 12345678901234567890 for a signed 64-bit
    // integer. Doubled quotes appear both in texts and in a bracketed name.
    const char* texts[] = {
        "INSERT INTO [Roads] ([VrID],[Name]) VALUES (1,'a rather long text that is not short')",
        "INSERT INTO [Roads] ([VrID],[Name]) VALUES ('x', 2.5)",
        "UPDATE Roads SET Name = 'O''Brien''s', Len = 1e999, Day = #2000-01-02# WHERE VrID = .5e1",
        "SELECT TOP 5 Name FROM Roads WHERE Pop > -3 ORDER BY 2, 'z' GROUP BY Name HAVING Pop < 4",
        "DELETE FROM Roads",
        "SELECT 1.25, 'it''s', 12345678901234567890 FROM [Ro''ads];",
        "INSERT INTO [Roads] ([VrID],[Name]) VALUES (3,'')",
    };
    // Declared outside the loop on purpose: each scan gets the key and literals that the one
    // before it filled.
    std::string key;
    std::vector<JetValue> literals;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The slower way, in separate steps, gives the key and literals that the scan must match.
        std::vector<JetToken> tokens = JetTokenize(text);
        std::vector<char> mask = JetParamMask(tokens);
        std::vector<JetValue> expected = JetLiterals(tokens, mask);
        JetScanStatement(text, key, literals);
        EXPECT_EQ(key, JetStatementKey(tokens, mask));
        // Stops the test on a different count, because the loop below reads both vectors at the
        // same index.
        ASSERT_EQ(literals.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(literals[k].kind, expected[k].kind);
            EXPECT_EQ(literals[k].isDate, expected[k].isDate);
            // Compared for numbers too, so that text left from an earlier statement in the same
            // slot is noticed.
            EXPECT_EQ(literals[k].s, expected[k].s);
            // The integer is compared only where the kind says that it holds the value; the Real
            // case below does the same.
            if (expected[k].kind == JetValue::Int) {
                EXPECT_EQ(literals[k].i, expected[k].i);
            }
            if (expected[k].kind == JetValue::Real) {
                EXPECT_EQ(literals[k].d, expected[k].d);
            }
        }
    }
    // A failing scan leaves nothing that the next one would take up.
    EXPECT_NE(ErrorOf([&] { JetScanStatement("SELECT 'open", key, literals); }), 0);
    JetScanStatement("DELETE FROM Roads WHERE VrID = 7", key, literals);
    ASSERT_EQ(literals.size(), 1u);
    EXPECT_EQ(literals[0].i, 7);
    // The text of the failed scan must not remain beside the number 7.
    EXPECT_EQ(literals[0].s, "");
}

TEST(JetLike, PatternsMatchAsJetMatches) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // '?' stands for one character, not one byte: the Chinese character takes three bytes in
    // UTF-8. A '*' in brackets is an ordinary star, '!' turns a set round, and '#' is a digit. A
    // bracket that is not closed matches nothing, not even the same text. The pattern has to cover
    // the whole text, so "ab" does not match "abc".
    const Case cases[] = {
        {"*a?#", "Cab1", true}, {"*a?#", "Cabx", false},  {"a*", "ABC", true},     {"?", "中", true},
        {"[a-c]x", "Bx", true}, {"[!a-c]x", "bx", false}, {"[!a-c]x", "dx", true}, {"#*", "9lives", true},
        {"a[*]b", "a*b", true}, {"a[", "a[", false},      {"", "", true},          {"*", "", true},
        {"ab", "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JetLike(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    // Many '*' against a long text that fails late: no backtracking through every split.
    EXPECT_FALSE(JetLike("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(250, 'a').c_str()));
    // The same pattern succeeds once the text ends in b, so the refusal above is not due to its
    // length.
    EXPECT_TRUE(JetLike("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", (std::string(250, 'a') + "b").c_str()));
}

// Operator chains and long In lists are translated whole, as SQLite would run them; what one statement may
// cost is bounded with Jet's "Query is too complex", whether by its length or by SQLite's own bounds.
TEST_F(JetSqlTest, LongChainsAndListsAndTheirBound) {
    // Count(*) gives one row even when nothing matches, so Step must succeed before the value is
    // read.
    auto count = [&](const std::string& where) {
        CJetQuery q(db, ("SELECT Count(*) FROM Roads WHERE " + where).c_str());
        EXPECT_TRUE(q.Step());
        return q.GetValue(0).lVal;
    };
    // 5 VrID Mod 6, kept by every further Mod 6; '*' binds tighter than Mod on both sides of each.
    std::string chain = "VrID * 5 Mod 6";
    // For VrID 1 to 4, five times the number Mod 6 is 5, 4, 3 and 2. These are all below 6, so
    // twenty more rounds leave them as they are, and only VrID 2 gives 4.
    for (int i = 0; i < 20; ++i) chain += " Mod 6 * 1";
    EXPECT_EQ(count(chain + " = 4"), 1);  // VrID 2 only: 10 Mod 6
    std::string list = "VrID In (";
    // The 60000 numbers from 100 to 60099 match no row. The two matches come from the 2 and 4 at
    // the very end, so the list was not cut short.
    for (int i = 100; i < 60100; ++i) list += std::to_string(i) + ",";
    EXPECT_EQ(count(list + "2, 4)"), 2);

    // Three ways to be too large: a deep chain of operators, a list of 260001 items, and a text
    // that alone fills the byte limit, so that the statement around it goes beyond it.
    std::string deep = "VrID = 7";
    for (int i = 0; i < 5000; ++i) deep += " Mod 5";
    std::string many = "VrID In (";
    for (int i = 0; i < 260000; ++i) many += "1,";
    many += "2)";
    std::string huge = "VrID = 1 AND Name <> '" + std::string(kJetMaxStatementBytes, 'x') + "'";
    for (const std::string* where : {&deep, &many, &huge}) {
        EXPECT_EQ(
            daotest::ErrorOf([&] { CJetQuery q(db, ("SELECT VrID FROM Roads WHERE " + *where).c_str()); }),
            jet_err::kTooComplex);
        // Each condition would match a row if it ran: 7 Mod 5 stays 2, the list holds 1 and 2, and
        // the last one names VrID 1.
        EXPECT_EQ(daotest::ErrorOf([&] { db.Execute(("DELETE FROM Roads WHERE " + *where).c_str()); }),
                  jet_err::kTooComplex);
    }
    // All four rows are still there, so no DELETE ran, and the database still answers after the
    // refusals.
    EXPECT_EQ(count("VrID > 0"), 4);
}

}  // namespace
