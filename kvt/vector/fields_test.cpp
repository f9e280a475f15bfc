/*
 * Exercises creating, listing, changing and deleting the attribute fields and indexes of a vector
 * dataset made in a temporary directory. Each test builds its own Fixture, so positions and counts
 * start from the same four system fields: ID, user ID, length and topology error at 0 to 3, with
 * added fields from 4 on. Results are read back through the dataset's own calls, and through SQL
 * where the VrFieldInfo rows or the stored record matter.
 */
#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

using vectest::Host;
using vectest::Rows;

namespace {

// The member order matters: host is built from dir and d from host, and destruction runs
// backwards, so the directory outlives the host using it. Each test first asserts that d is not
// null.
struct Fixture {
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = host.Make("roads", 3);
};

// Reads at level All, so the values from the VrFieldInfo row are filled in. A failed read is
// recorded as a failure, but the test goes on with whatever f holds.
CVrFieldInfo Info(CKvtDatasetVectorPlus& d, const char* name) {
    CVrFieldInfo f;
    EXPECT_TRUE(d.GetFieldInfo(CString(name), f, CVrQueryDef::All)) << name;
    return f;
}

// The zero-length flag is set for number types too, so creating a dbLong field from this
// description goes through the step that clears it.
CVrFieldInfo Described(const char* name, short type, long size) {
    CVrFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    f.m_bAllowZeroLength = TRUE;
    f.m_strCaption = CString(name) + " caption";
    return f;
}

}  // namespace

TEST(VectorFields, CreateFieldTypesAndSizes) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    // Size 300 is over the text limit of 255 and must come back as a memo of size 0, while exactly
    // 255 stays text. Type 127 comes back as dbText.
    struct {
        const char* name;
        short type;
        long size;
        short wantType;
        long wantSize;
    } cases[] = {
        {"Remark", dbText, 300, dbMemo, 0},      {"Code", 127, 50, dbText, 50},
        {"Wide", dbText, 255, dbText, 255},      {"Count", dbLong, 4, dbLong, 4},
        {"Price", dbCurrency, 8, dbCurrency, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fx.d->CreateField(c.name, c.type, c.size, 0), 1);
        CVrFieldInfo f = Info(*fx.d, c.name);
        EXPECT_EQ(f.m_nType, c.wantType);
        if (c.wantType == dbText || c.wantType == dbMemo) {
            EXPECT_EQ(f.m_lSize, c.wantSize);
        }
        EXPECT_EQ(f.m_strCaption, c.name);
    }
    // The description form keeps the caller's caption and maps the type the same way.
    ASSERT_EQ(fx.d->CreateField(Described("Note", dbText, 1000)), 1);
    CVrFieldInfo note = Info(*fx.d, "Note");
    EXPECT_EQ(note.m_nType, dbMemo);
    EXPECT_EQ(note.m_strCaption, "Note caption");
    EXPECT_TRUE(fx.d->IsModified());
}

TEST(VectorFields, NameRulesAndLengthInGbk) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    CVrErrorMsg* err = VrGetErrorMsgObj();
    // In GBK this character takes two bytes, so 15 of them make 30, just the limit, and 16 make
    // 32. In UTF-8 it takes three, so counting those bytes would give 45 and refuse a valid name.
    std::string han15, han16;
    for (int i = 0; i < 15; ++i) han15 += "路";
    han16 = han15 + "路";
    struct {
        std::string name;
        int result;
        long error;
    } cases[] = {
        {std::string(30, 'a'), 1, 0},
        {std::string(31, 'b'), 0, 13261},
        {han15, 1, 0},
        {han16, 0, 13261},
        {kvtfmt::kLengthField, 0, 13260},  // a system field of the table
        {"vruserid", 0, 13260},
        {"bad]name", 0, 13260},
        {"x].[y", 0, 13260},
        {"a.b", 0, 13260},
        {std::string(40, 'c') + "]", 0, 13260},  // refused name reported before its length
        {"O'Brien \"q\"", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        err->Clear();
        EXPECT_EQ(fx.d->CreateField(c.name.c_str(), dbLong, 4, 0), c.result);
        if (c.error) {
            EXPECT_EQ(err->GetErrorCode(), c.error);
        }
    }
    CVrFieldInfo f = Info(*fx.d, "O'Brien \"q\"");
    EXPECT_EQ(f.m_strCaption, "O'Brien \"q\"");
    // Names that differ only in letter case collide, so DUP is refused once Dup exists.
    ASSERT_EQ(fx.d->CreateField(CString("Dup"), dbLong, 4, 0), 1);
    EXPECT_EQ(fx.d->CreateField(CString("DUP"), dbLong, 4, 0), 0);

    // The description form logs a refused name instead of setting an error.
    VrGetLogManageObj()->Clear();
    err->Clear();
    EXPECT_EQ(fx.d->CreateField(Described(kvtfmt::kIDField, dbLong, 4)), 0);
    EXPECT_EQ(err->GetErrorCode(), 0);
    ASSERT_FALSE(VrGetLogManageObj()->GetItems().empty());
    EXPECT_EQ(VrGetLogManageObj()->GetItems().back().level, 8);
}

TEST(VectorFields, CreateFieldsSkipsTakenNames) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    CVrFieldInfos list;
    list.Add(Described("A", dbLong, 4));
    list.Add(Described(kvtfmt::kIDField, dbLong, 4));
    list.Add(Described("B", dbText, 400));
    // The taken system name is dropped without lowering the result: A and B are made and the call
    // returns 1.
    EXPECT_EQ(fx.d->CreateFields(list), 1);
    EXPECT_EQ(Info(*fx.d, "B").m_nType, dbMemo);
    EXPECT_EQ(Info(*fx.d, "A").m_strCaption, "A caption");
    // A kept field the database refuses is reported; the others are still made.
    CVrFieldInfos mixed;
    // Bad passes the name screen and fails only when the column is created. That turns the result
    // to 0, yet Good after it is still made.
    mixed.Add(Described("Bad", 99, 4));
    mixed.Add(Described("Good", dbLong, 4));
    EXPECT_EQ(fx.d->CreateFields(mixed), 0);
    EXPECT_EQ(Info(*fx.d, "Good").m_nType, dbLong);
    CVrFieldInfos taken;
    taken.Add(Described("A", dbLong, 4));
    taken.Add(Described(kvtfmt::kLengthField, dbLong, 4));
    EXPECT_EQ(fx.d->CreateFields(taken), 0);
    // Both names in the last list were taken, so nothing was added: four system fields plus A, B
    // and Good make 7.
    EXPECT_EQ(fx.d->GetFieldCount(), 7);
}

TEST(VectorFields, IndexesCreateListDrop) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    ASSERT_EQ(fx.d->CreateField(CString("A"), dbLong, 4, 0), 1);
    ASSERT_EQ(fx.d->CreateField(CString("B"), dbLong, 4, 0), 1);
    ASSERT_EQ(fx.d->CreateField(CString(" C"), dbLong, 4, 0), 0);  // no leading blank in a name
    ASSERT_EQ(fx.d->CreateIndex("A,B", "ab"), 1);
    EXPECT_EQ(fx.d->CreateIndex(",A", "lead"), 0);     // one field named ",A"
    EXPECT_EQ(fx.d->CreateIndex("A, B", "blank"), 0);  // " B" is no field
    CVrIndexInfos* ix = fx.d->GetIndexInfos();
    ASSERT_NE(ix, nullptr);
    // The primary index that the table came with is at 0 and ab follows it; the two failed
    // attempts left no entry.
    ASSERT_EQ(ix->size(), 2u);
    EXPECT_EQ((*ix)[1].m_strName, "ab");
    EXPECT_EQ((*ix)[1].m_strFields, (std::vector<CString>{"A", "B"}));
    EXPECT_FALSE((*ix)[1].m_bPrimary);

    EXPECT_EQ(fx.d->DropIndex("ab"), 0);  // only while closed
    fx.d->Close();
    EXPECT_EQ(fx.d->DropIndex(kvtfmt::kPrimaryIndex), 0);
    EXPECT_EQ(fx.d->DropIndex("AB"), 1);
    ix = fx.d->GetIndexInfos();  // closed: read through a table definition of its own
    ASSERT_NE(ix, nullptr);
    ASSERT_EQ(ix->size(), 1u);
    EXPECT_EQ((*ix)[0].m_strName, kvtfmt::kPrimaryIndex);
    EXPECT_FALSE(fx.d->IsOpen());
}

TEST(VectorFields, DeleteFieldKeepsSystemFields) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    ASSERT_EQ(fx.d->CreateField(CString("A"), dbLong, 4, 0), 1);
    ASSERT_EQ(fx.d->CreateField(CString("B"), dbLong, 4, 0), 1);
    EXPECT_EQ(fx.d->DeleteField(CString(kvtfmt::kLengthField)), 0);
    EXPECT_EQ(fx.d->DeleteField(0L), 0);  // VrID
    EXPECT_EQ(fx.d->DeleteField(99L), 0);
    EXPECT_EQ(fx.d->DeleteField(-1L), 0);
    EXPECT_EQ(fx.d->DeleteField(CString("A")), 1);
    // B was created at position 5 and moved up to 4 when A was deleted.
    EXPECT_EQ(fx.d->DeleteField(4L), 1);  // B
    EXPECT_EQ(vectest::FieldNames(*fx.d),
              (std::vector<std::string>{kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kLengthField,
                                        kvtfmt::kTopoErrorField}));
    // Asks the table directly, since the field listing would not show a row whose column is gone.
    EXPECT_TRUE(Rows(fx.host.Db(), "SELECT * FROM VrFieldInfo WHERE VrFieldName IN ('A','B')").empty());
}

TEST(VectorFields, InfosLevelsAndSystemFilter) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    ASSERT_EQ(fx.d->CreateField(Described("A", dbLong, 4)), 1);
    CVrFieldInfos all, user;
    ASSERT_TRUE(fx.d->GetFieldInfos(all, 0, CVrQueryDef::All));
    ASSERT_TRUE(fx.d->GetFieldInfos(user, 1, CVrQueryDef::All));
    EXPECT_EQ(all.GetSize(), 5);
    ASSERT_EQ(user.GetSize(), 1);
    EXPECT_EQ(user[0].m_strCaption, "A caption");
    // The row part: always by index, by name only at level 4.
    CVrFieldInfo byIndex, primary;
    ASSERT_TRUE(fx.d->GetFieldInfo(4L, byIndex, CVrQueryDef::Primary));
    EXPECT_EQ(byIndex.m_strCaption, "A caption");
    ASSERT_TRUE(fx.d->GetFieldInfo(CString("A"), primary, CVrQueryDef::Primary));
    EXPECT_EQ(primary.m_strCaption, "");
    CVrFieldInfo missing;
    EXPECT_EQ(fx.d->GetFieldInfo(CString("nope"), missing, CVrQueryDef::All), 0);
}

// A record with values in N and T is stored first, so the type changes have to convert real data
// and the later SELECT can show that nothing was lost.
TEST(VectorFields, SetFieldInfoRowAndColumn) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    ASSERT_EQ(fx.d->CreateField(CString("N"), dbLong, 4, 0), 1);
    ASSERT_EQ(fx.d->CreateField(CString("T"), dbText, 20, 0), 1);
    CString insert;
    insert.Format("INSERT INTO roads ([%s], [%s], [%s], [%s], N, T) VALUES (1, 0, 0, 0, 7, 'abc')",
                  kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kLengthField, kvtfmt::kTopoErrorField);
    fx.host.Db().Execute(insert);

    // Same type: only the row changes (caption and format only when given).
    CVrFieldInfo same = Info(*fx.d, "N");
    same.m_strCaption = "Number";
    same.m_strFormat = "";
    same.m_strDomain = "1-9";
    same.m_bUpdatable = 0;
    ASSERT_EQ(fx.d->SetFieldInfo(CString("N"), same), 1);
    CVrFieldInfo n = Info(*fx.d, "N");
    EXPECT_EQ(n.m_strCaption, "Number");
    // The empty format was left out of the update, so the mask the row got at creation is still
    // there.
    EXPECT_EQ(n.m_strFormat, "######.#####");
    EXPECT_EQ(n.m_strDomain, "1-9");
    EXPECT_EQ(n.m_bUpdatable, 0);

    // The cases run in order on the same columns and build on each other: N is already a Single
    // when dbBinary is refused, and T is still text when it is widened to a memo.
    struct {
        const char* field;
        short type;
        long size;
        int result;
        short wantType;
    } cases[] = {
        {"N", dbSingle, 4, 1, dbSingle},   // altered to a Single, value kept
        {"T", dbLong, 4, 0, dbText},       // "abc" does not convert: refused, column kept
        {"T", dbText, 300, 1, dbMemo},     // wider than 255: a memo, as CreateField makes it
        {"N", dbBinary, 10, 0, dbSingle},  // no type word
        {"N", dbLongBinary, 0, 0, dbSingle},
        {kvtfmt::kLengthField, dbLong, 4, 1, dbDouble},  // a system field's type never changes
        {"missing", dbLong, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " to " << c.type);
        CVrFieldInfo want;
        want.m_strName = c.field;
        want.m_nType = c.type;
        want.m_lSize = c.size;
        EXPECT_EQ(fx.d->SetFieldInfo(CString(c.field), want), c.result);
        // A wantType of 0 marks the field that does not exist, so there is nothing to read back.
        if (c.wantType) {
            EXPECT_EQ(Info(*fx.d, c.field).m_nType, c.wantType);
        }
    }
    EXPECT_EQ(Rows(fx.host.Db(), "SELECT N, T FROM roads"),
              (std::vector<std::vector<std::string>>{{"7", "abc"}}));
    EXPECT_EQ(Info(*fx.d, "N").m_strCaption, "Number");  // an empty caption leaves the row's

    // By index: the field at that position.
    CVrFieldInfo byIndex = Info(*fx.d, "T");
    byIndex.m_strCaption = "Text";
    // T is at 5, after the four system fields and N. The description was read after T became a
    // memo, so the types agree and only the row changes.
    ASSERT_EQ(fx.d->SetFieldInfo(5L, byIndex), 1);
    EXPECT_EQ(Info(*fx.d, "T").m_strCaption, "Text");
}

TEST(VectorFields, NotUpdatableDatasetRefusesChanges) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    // A has to be created before the option is registered, because afterwards creating, deleting
    // and changing fields must return 0.
    ASSERT_EQ(fx.d->CreateField(CString("A"), dbLong, 4, 0), 1);
    ASSERT_EQ(fx.d->RegisterOption(0x20000), 1);
    CVrFieldInfo a = Info(*fx.d, "A");
    a.m_strCaption = "x";
    CVrFieldInfos list;
    list.Add(Described("B", dbLong, 4));
    EXPECT_EQ(fx.d->CreateField(CString("C"), dbLong, 4, 0), 0);
    EXPECT_EQ(fx.d->CreateField(Described("C", dbLong, 4)), 0);
    EXPECT_EQ(fx.d->CreateFields(list), 0);
    EXPECT_EQ(fx.d->DeleteField(CString("A")), 0);
    EXPECT_EQ(fx.d->SetFieldInfo(CString("A"), a), 0);
    EXPECT_EQ(fx.d->CreateIndex("A", "ia"), 0);
    fx.d->Close();
    EXPECT_EQ(fx.d->DropIndex(kvtfmt::kPrimaryIndex), 0);
    // The four system fields and A make five, which shows that no refused call got as far as the
    // table.
    EXPECT_EQ(vectest::FieldNames(*fx.d).size(), 5u);
}
