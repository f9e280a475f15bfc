/*
 * Checks the predicates that BuildFilter writes, first as literal text and then by running them
 * against a table. The text tests work on a closed data source, while the row test creates a pair
 * and counts the rows each predicate touches. An empty result stands for a refusal, and a refused
 * field name must also leave error 13260. The last test covers the statement calls that carry such
 * predicates: what they answer and which failures reach the log. The error object and the log are
 * reached through global functions, so the tests clear them before relying on what they hold.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kvt/datasource/testing/datasource_probe.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

// One call of BuildFilter and the exact text it must give; an empty expected text means that the
// call is refused.
struct FilterCase {
    const char* field;
    short type;
    int op;
    COleVariant v1, v2;
    const char* expected;
};

COleVariant Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return COleVariant(COleDateTime(y, m, d, hh, mm, ss));
}

// A null variant differs from a default one, which is VT_EMPTY; the IS NULL and IS NOT NULL
// operators (8 and 9) accept both and refuse any other value.
COleVariant Null() {
    COleVariant v;
    v.vt = VT_NULL;
    return v;
}

// Types 10, 12 and 18 are written in quotes, with each inner quote doubled: x' OR '1'='1 becomes
// x'' OR ''1''=''1 and stays one literal. Other types must read as numbers, so "12abc" is refused
// and the currency of -12 and -3400 ten-thousandths gives -12.34. The first value decides whether
// dates are written: a date after the number 1 is refused, while a text after a date is converted,
// and refused when it is no date, as "soon".
std::vector<FilterCase> Cases() {
    return {
        {"Name", 10, 1, COleVariant("abc"), COleVariant(), " ([Name]='abc') "},
        {"Name", 10, 1, COleVariant("O'Brien"), COleVariant(), " ([Name]='O''Brien') "},
        {"Name", 10, 2, COleVariant("x' OR '1'='1"), COleVariant(), " ([Name]<>'x'' OR ''1''=''1') "},
        {"Name", 12, 10, COleVariant("ab*"), COleVariant(), " ([Name] like 'ab*') "},
        {"Name", 18, 7, COleVariant("a"), COleVariant("m"), " ([Name] BETWEEN 'a' and 'm') "},
        {"Name", 10, 1, COleVariant(""), COleVariant(), " ([Name]='') "},
        {"Pop", 4, 7, COleVariant(1L), COleVariant(9L), " ([Pop] BETWEEN 1 and 9) "},
        {"Pop", 4, 3, COleVariant(2.5), COleVariant(), " ([Pop]>2.5) "},
        {"Pop", 4, 4, COleVariant(-1e-300), COleVariant(), " ([Pop]<-1e-300) "},
        {"Pop", 4, 5, COleVariant("12.5"), COleVariant(), " ([Pop]>=12.5) "},
        {"Pop", 4, 6, COleVariant(" -3e2 "), COleVariant(), " ([Pop]<=-3e2) "},
        {"Flag", 1, 1,
         [] {
             // A true VARIANT_BOOL is -1, and the predicate must carry that number, because a word
             // would not pass the check for unquoted values.
             COleVariant b;
             b.vt = VT_BOOL;
             b.boolVal = -1;
             return b;
         }(),
         COleVariant(), " ([Flag]=-1) "},
        {"Day", 8, 7, Date(2009, 1, 1), Date(2009, 12, 31, 23, 59, 59),
         " ([Day] BETWEEN #2009-01-01 00:00:00# and #2009-12-31 23:59:59#) "},
        {"Day", 8, 7, Date(2009, 1, 1), COleVariant("2010-06-30 12:00:00"),
         " ([Day] BETWEEN #2009-01-01 00:00:00# and #2010-06-30 12:00:00#) "},
        {"Day", 8, 1, Date(2009, 1, 1), COleVariant(), " ([Day]=#2009-01-01 00:00:00#) "},
        {"Pop", 4, 8, COleVariant(), COleVariant(), " ([Pop] IS NULL) "},
        {"Pop", 4, 9, Null(), COleVariant(), " ([Pop] IS NOT NULL) "},
        {"[Pop]", 4, 8, COleVariant(), COleVariant(), " ([Pop] IS NULL) "},
        {"Pop", 4, 8, COleVariant(5L), COleVariant(), ""},
        {"Pop", 4, 10, COleVariant(5L), COleVariant(), ""},
        {"Pop", 4, 0, COleVariant(5L), COleVariant(), ""},
        {"Name", 10, 11, COleVariant("a"), COleVariant(), ""},
        // Values that would change the statement, and texts that are not wholly numbers.
        {"Pop", 4, 1, COleVariant("1) OR (1=1"), COleVariant(), ""},
        {"Pop", 4, 1, COleVariant("0x10"), COleVariant(), ""},
        {"Pop", 4, 1, COleVariant("inf"), COleVariant(), ""},
        {"Pop", 4, 1, COleVariant("nan"), COleVariant(), ""},
        {"Pop", 4, 1, COleVariant("12abc"), COleVariant(), ""},
        {"Pop", 4, 1, COleVariant(), COleVariant(), ""},
        {"Pop", 4, 7, COleVariant(1L), COleVariant("9; DROP TABLE T"), ""},
        {"Day", 8, 7, Date(2009, 1, 1), COleVariant("soon"), ""},
        // Values of other types written unquoted must come out as numbers too.
        {"Cost", 5, 1, COleVariant(COleCurrency(-12, -3400)), COleVariant(), " ([Cost]=-12.34) "},
        {"Pop", 7, 1, COleVariant(std::numeric_limits<double>::quiet_NaN()), COleVariant(), ""},
        {"Pop", 7, 3, COleVariant(-std::numeric_limits<double>::infinity()), COleVariant(), ""},
        {"Pop", 4, 7, COleVariant(1L), Date(2009, 12, 31, 23, 59, 59), ""},
    };
}

// Field names: qualified ones as Jet writes them, and every other text refused.
const struct {
    // A name has at most two parts. "t." fails on its empty second part, "[t]Pop" because only a
    // period may follow a closing bracket, and "[t.Pop]" because a period inside brackets belongs
    // to the name.
    const char* field;
    const char* column;  // nullptr: refused
} kNames[] = {
    {"Pop", "[Pop]"},
    {"[Pop]", "[Pop]"},
    {"Road Width", "[Road Width]"},
    {"t.Pop", "[t].[Pop]"},
    {"[t].[Pop]", "[t].[Pop]"},
    {"[t].Pop", "[t].[Pop]"},
    {"t.[Pop]", "[t].[Pop]"},
    {"[My Roads].[Road Width]", "[My Roads].[Road Width]"},
    {"a.b.c", nullptr},
    {"[a].[b].[c]", nullptr},
    {"t.", nullptr},
    {".Pop", nullptr},
    {"[t]Pop", nullptr},
    {"[t].", nullptr},
    {"[t.Pop]", nullptr},
    {"[Pop", nullptr},
    {"a]b", nullptr},
    {"Pop] OR [1", nullptr},
    {"[Pop] OR [1]", nullptr},
    {"[[Pop]]", nullptr},
    {"", nullptr},
    {"[]", nullptr},
    {" Pop", nullptr},
    {"Po`p", nullptr},
    {"Pop!", nullptr},
};

}  // namespace

TEST(BuildFilter, PredicateTexts) {
    Probe ds;  // closed: the predicate needs no open data source
    for (const FilterCase& c : Cases()) {
        // The spaces around the parentheses are part of the expected text; they let a caller
        // append the predicate directly after WHERE.
        EXPECT_STREQ(ds.BuildFilter(c.field, c.type, c.op, c.v1, c.v2), c.expected)
            << c.field << " type " << c.type << " op " << c.op;
    }
}

TEST(BuildFilter, QualifiedNamesAreBracketedPartByPartAndOtherNamesRefusedWithAnError) {
    Probe ds;
    for (const auto& n : kNames) {
        SCOPED_TRACE(n.field);
        // Cleared for each name, since an accepted name expects the number 0 and would otherwise
        // see the 13260 of a refused one before it.
        VrGetErrorMsgObj()->Clear();
        CString where = ds.BuildFilter(n.field, 4, 3, COleVariant(2L), COleVariant());
        if (n.column) {
            EXPECT_EQ(where, CString(" (") + n.column + ">2) ");
            EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 0);
        } else {
            EXPECT_EQ(where, "");
            EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13260);
        }
    }
}

TEST(BuildFilter, PredicatesSelectTheRightRowsOfATable) {
    vrtest::TempDir dir;
    Probe ds;
    ASSERT_EQ(ds.Create(dir.file("f").c_str(), 0, ""), 1);
    ASSERT_EQ(ds.ExecuteStatement("CREATE TABLE T ([Name] TEXT(20), [Pop] LONG, [Day] DATETIME)"), 1);
    // The last row leaves Pop and Day null, so IS NULL finds it and comparisons pass over it.
    const char* rows[] = {
        "INSERT INTO T VALUES ('abc', 1, #2009-01-01 00:00:00#)",
        "INSERT INTO T VALUES ('O''Brien', 5, #2009-06-15 08:30:00#)",
        "INSERT INTO T VALUES ('zed', 9, #2010-01-01 00:00:00#)",
        "INSERT INTO T ([Name]) VALUES ('none')",
    };
    for (const char* sql : rows) ASSERT_EQ(ds.ExecuteStatement(sql), 1) << sql;
    struct Case {
        const char* field;
        short type;
        int op;
        COleVariant v1, v2;
        // The rows the predicate must select. For example, "*e*" matches O'Brien, zed and none but
        // not abc, which gives 3, and Pop above 4.5 matches 5 and 9, which gives 2.
        long count;
    } cases[] = {
        {"Name", 10, 1, COleVariant("O'Brien"), COleVariant(), 1},
        {"Name", 10, 1, COleVariant("ABC"), COleVariant(), 1},  // Jet compares text without case
        {"Name", 10, 10, COleVariant("*e*"), COleVariant(), 3},
        {"Pop", 4, 7, COleVariant(1L), COleVariant(5L), 2},
        {"Pop", 4, 3, COleVariant("4.5"), COleVariant(), 2},
        {"Pop", 4, 8, COleVariant(), COleVariant(), 1},
        {"Pop", 4, 9, COleVariant(), COleVariant(), 3},
        {"Day", 8, 7, Date(2009, 1, 1), Date(2009, 12, 31, 23, 59, 59), 2},
        {"T.Pop", 4, 7, COleVariant(1L), COleVariant(5L), 2},
        {"[T].[Name]", 10, 1, COleVariant("zed"), COleVariant(), 1},
    };
    for (const Case& c : cases) {
        const CString where = ds.BuildFilter(c.field, c.type, c.op, c.v1, c.v2);
        ASSERT_FALSE(where.IsEmpty());
        // Updating nothing but counting the rows the predicate selects.
        ASSERT_EQ(ds.ExecuteStatement("UPDATE T SET [Pop] = [Pop] WHERE" + where), 1) << where;
        // Setting Pop to itself changes no data but still counts as an update of each selected
        // row, so the cases do not disturb one another.
        EXPECT_EQ(ds.m_Database.GetRecordsAffected(), c.count) << where;
    }
}

TEST(Execute, ReportsFailureAndLogsTheMessage) {
    vrtest::TempDir dir;
    Probe ds;
    CVrLogManage* log = VrGetLogManageObj();
    log->Clear();
    // On a closed data source a statement answers 0 without a log item, as does the empty
    // statement further down; only a refusal by the database is logged.
    EXPECT_EQ(ds.ExecuteStatement("CREATE TABLE A (X LONG)"), 0);  // closed
    ds.Execute("CREATE TABLE A (X LONG)");
    EXPECT_TRUE(log->GetItems().empty());
    ASSERT_EQ(ds.Create(dir.file("e").c_str(), 0, ""), 1);
    // Dropped so that the count below holds nothing that creating the pair may have logged.
    log->Clear();
    EXPECT_EQ(ds.ExecuteStatement(""), 0);
    EXPECT_TRUE(log->GetItems().empty());
    EXPECT_EQ(ds.ExecuteStatement("INSERT INTO NoSuchTable VALUES (1)"), 0);
    ASSERT_EQ(log->GetItems().size(), 1u);
    EXPECT_EQ(log->GetItems().back().level, 4);
    EXPECT_FALSE(log->GetItems().back().text.IsEmpty());
    // The message passes through a buffer of 256 characters including its end mark, so at most 255
    // remain.
    EXPECT_LE(log->GetItems().back().text.GetLength(), 255);
    // Execute gives no result, so the insert that follows proves that it made the table. Neither
    // success adds to the single log item.
    ds.Execute("CREATE TABLE B (X LONG)");
    EXPECT_EQ(ds.ExecuteStatement("INSERT INTO B VALUES (1)"), 1);
    EXPECT_EQ(log->GetItems().size(), 1u);
}
