/*
 * Runs the table definition class against a live database and checks both what it reports and what
 * SQL then sees. A static list of expected fields drives the first test and supplies the plain
 * tables of two others, through one helper that builds and closes each table. Calls on a
 * definition object are mixed with statements through db.Execute, so the two routes must agree on
 * the same catalogue. Where storage matters, the tests go straight to the sqlite3 handle. Many
 * refused operations are followed by a check that nothing changed.
 */
#include <gtest/gtest.h>

#include "platform/dao/testing/dao_test_fixture.h"

using daotest::ErrorOf;
using daotest::Value;

namespace {

// One expected column. The size is what is passed at creation and may differ from what is read
// back; an empty def means no default.
struct SystemField {
    const char* name;
    short type;
    long size;
    bool required;
    const char* def;
};

// The system fields of each kind of attribute table.
const std::vector<std::pair<const char*, std::vector<SystemField>>>& FieldSets() {
    // The first entry must keep exactly VrID and VrUserID, because other tests build from
    // FieldSets()[0] and then insert into, index and drop those columns.
    static const std::vector<std::pair<const char*, std::vector<SystemField>>> sets = {
        {"Attr", {{"VrID", 4, 4, true, ""}, {"VrUserID", 4, 4, true, "0"}}},
        {"Roads_Node",
         {{"VrID", 4, 4, true, ""}, {"VrUserID", 4, 4, true, "0"}, {"VrNodeID", 4, 4, true, ""}}},
        {"Lines",
         {{"VrID", 4, 4, true, ""},
          {"VrUserID", 4, 4, true, "0"},
          {"VrLength", 7, 4, true, "0"},
          {"VrTopoError", 4, 4, true, "0"}}},
        {"Roads",
         {{"VrID", 4, 4, true, ""},
          {"VrUserID", 4, 4, true, "0"},
          {"VrFNode", 4, 4, true, "-1"},
          {"VrTNode", 4, 4, true, "-1"},
          {"VrResistanceA", 7, 4, true, "1"},
          {"VrResistanceB", 7, 4, true, "1"},
          {"VrLength", 7, 4, true, "0"},
          {"VrTopoError", 4, 4, true, "0"},
          {"VrEdgeID", 4, 4, true, "0"}}},
        {"Lakes",
         {{"VrID", 4, 4, true, ""},
          {"VrUserID", 4, 4, true, "0"},
          {"VrArea", 7, 4, true, "0"},
          {"VrPerimeter", 7, 4, true, "0"}}},
        {"Tin_TINVertex",
         {{"VrID", 4, 4, true, ""},
          {"VrUserID", 4, 4, true, "0"},
          {"VrPointColor", 4, 4, true, "0"},
          {"VrConjointPoints", 11, 0, false, ""}}},
        {"Tin",
         {{"VrID", 4, 4, true, ""},
          {"VrUserID", 4, 4, true, "0"},
          {"VrSlope", 7, 4, false, "0"},
          {"VrAspect", 7, 4, false, "0"}}},
        {"Seq",
         {{"VrID", 4, 4, true, ""},
          {"VrUserID", 4, 4, true, "0"},
          {"VrSequenceStart", 8, 8, false, ""},
          {"VrSequenceEnd", 8, 8, false, ""},
          {"VrSequenceState", 1, 1, false, "true"},
          {"VrSequenceOrgID", 4, 4, false, ""}}},
    };
    return sets;
}

// The fields must include VrID, which the primary index is put on. The definition is closed at the
// end, so each caller opens its own.
void CreateAttributeTable(CDaoDatabase& db, const char* name, const std::vector<SystemField>& fields) {
    CDaoTableDef td(&db);
    td.Create(name);
    for (const SystemField& f : fields)
        daotest::AddField(td, f.name, f.type, f.size, 0, f.required, false, f.def);
    daotest::AddPrimary(td, "VrID_Index", "VrID");
    td.Append();
    td.Close();
}

class TableDefTest : public daotest::DaoTest {};

TEST_F(TableDefTest, EverySystemFieldSetIsCreatedDescribedRenamedAndDropped) {
    for (const auto& [name, fields] : FieldSets()) {
        SCOPED_TRACE(name);
        CreateAttributeTable(db, name, fields);
        CDaoTableDef td(&db);
        // Lookup ignores case but the stored spelling is kept: "Tin_TINVertex" is opened as
        // "tin_tinvertex" and still reports its first form.
        td.Open(CString(name).MakeLower());
        EXPECT_EQ(td.GetName(), name);
        ASSERT_EQ(td.GetFieldCount(), static_cast<short>(fields.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
            CDaoFieldInfo primary, all;
            td.GetFieldInfo(static_cast<int>(i), primary, AFX_DAO_PRIMARY_INFO);
            td.GetFieldInfo(fields[i].name, all, AFX_DAO_ALL_INFO);
            EXPECT_EQ(primary.m_strName, fields[i].name);
            EXPECT_EQ(primary.m_nType, fields[i].type);
            // The width of a double is fixed by its type: VrLength is created with size 4 and must
            // come back as 8.
            EXPECT_EQ(primary.m_lSize, fields[i].type == dbDouble ? 8 : fields[i].size);
            // Long binary is the one variable-width type in these sets, so VrConjointPoints
            // reports 0x2 | 0x20 = 0x22 and the other fields 0x21.
            bool variable = fields[i].type == dbLongBinary;
            EXPECT_EQ(primary.m_lAttributes, (variable ? dbVariableField : dbFixedField) | dbUpdatableField);
            EXPECT_FALSE(primary.m_bRequired);  // not at the primary level
            EXPECT_EQ(all.m_nOrdinalPosition, static_cast<short>(i));
            EXPECT_EQ(all.m_bRequired, fields[i].required);
            EXPECT_FALSE(all.m_bAllowZeroLength);
            EXPECT_EQ(all.m_strDefaultValue, fields[i].def);
            EXPECT_EQ(all.m_strSourceTable, name);
        }
        ASSERT_EQ(td.GetIndexCount(), 1);
        CDaoIndexInfo ix;
        // The index is asked for in another case too, and the name filled in is the one given at
        // creation.
        td.GetIndexInfo("VrId_Index", ix, AFX_DAO_ALL_INFO);
        EXPECT_EQ(ix.m_strName, "VrID_Index");
        ASSERT_EQ(ix.m_nFields, 1);
        EXPECT_EQ(ix.m_pFieldInfos[0].m_strName, "VrID");
        EXPECT_TRUE(ix.m_bPrimary);
        EXPECT_TRUE(ix.m_bUnique);
        EXPECT_FALSE(ix.m_bIgnoreNulls);
        // Defaults fill what an insert leaves out.
        db.Execute("INSERT INTO [" + CString(name) + "] (VrID" +
                   (fields.size() > 2 && fields[2].def[0] == '\0' && fields[2].required
                        ? CString(", ") + fields[2].name
                        : CString()) +
                   ") VALUES (7" +
                   (fields.size() > 2 && fields[2].def[0] == '\0' && fields[2].required ? ", 1" : "") + ")");
        // Roads_Node alone has a third field that is required and lacks a default, so its insert
        // reads (VrID, VrNodeID) VALUES (7, 1). VrUserID is left out for every set and must come
        // out as its default 0.
        EXPECT_EQ(Value(db, "SELECT VrUserID FROM [" + CString(name) + "]"), COleVariant(LONG(0)));
        // The key is the rowid: seeks by VrID are key lookups.
        sqlite3_stmt* s = nullptr;
        std::string plan = "EXPLAIN QUERY PLAN SELECT * FROM \"" + std::string(name) + "\" WHERE VrID = 7";
        ASSERT_EQ(sqlite3_prepare_v2(db.GetHandle(), plan.c_str(), -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        // Column 3 of a query plan row is its readable text. It names INTEGER PRIMARY KEY only
        // when SQLite seeks by rowid; a separate index on VrID would be named instead.
        EXPECT_NE(
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 3))).find("INTEGER PRIMARY KEY"),
            std::string::npos);
        sqlite3_finalize(s);

        CString renamed = CString(name) + "2";
        // The open definition must follow its table to the new name, with the index and the row
        // inserted above still there.
        td.SetName(renamed);
        EXPECT_EQ(td.GetName(), renamed);
        EXPECT_EQ(td.GetIndexCount(), 1);
        EXPECT_EQ(Value(db, "SELECT Count(*) FROM [" + renamed + "]"), COleVariant(LONG(1)));
        CDaoFieldInfo extra;
        // A field added to a live table goes last. Attr has positions 0 and 1, so Remark gets 2,
        // and deleting it restores the old count.
        td.CreateField("Remark", dbText, 30);
        td.GetFieldInfo("remark", extra, AFX_DAO_ALL_INFO);
        EXPECT_EQ(extra.m_nOrdinalPosition, static_cast<short>(fields.size()));
        td.DeleteField("Remark");
        EXPECT_EQ(td.GetFieldCount(), static_cast<short>(fields.size()));
        td.Close();
        db.DeleteTableDef(renamed);
        EXPECT_EQ(ErrorOf([&] { td.Open(renamed); }), jet_err::kItemNotFound);
    }
    // Each table was dropped under its new name, so a count above zero would mean that a rename or
    // a drop left an entry behind.
    EXPECT_EQ(db.GetTableDefCount(), 0);
}

// SQLite keeps index names unique across a whole database, while here A and B both own a
// VrID_Index. The catalogue therefore has to map each name to an SQL name of its own.
TEST_F(TableDefTest, IndexNamesBelongToTheirTable) {
    CreateAttributeTable(db, "A", FieldSets()[0].second);
    CreateAttributeTable(db, "B", FieldSets()[0].second);
    CDaoTableDef a(&db);
    a.Open("A");
    CDaoIndexInfo ix;
    ix.m_strName = "VrId_Index";
    ix.SetFields({{"VrUserID", FALSE}});
    // The clash is with A's own VrID_Index, found without regard to case.
    EXPECT_EQ(ErrorOf([&] { a.CreateIndex(ix); }), jet_err::kIndexExists);
    ix.m_strName = "ByUser";
    a.CreateIndex(ix);
    // The name is new this time, so the refusal comes from the primary flag alone: A already has a
    // primary index.
    ix.m_bPrimary = TRUE;
    ix.m_strName = "Other";
    EXPECT_EQ(ErrorOf([&] { a.CreateIndex(ix); }), jet_err::kPrimaryExists);
    // ByUser still covers the field. Once that index is deleted, the same call succeeds, which
    // leaves A with VrID as its single column.
    EXPECT_EQ(ErrorOf([&] { a.DeleteField("VrUserID"); }), jet_err::kFieldInIndex);
    a.DeleteIndex("BYUSER");
    a.DeleteField("VrUserID");
    CDaoTableDef b(&db);
    b.Open("B");
    EXPECT_EQ(b.GetIndexCount(), 1);
    db.Execute("INSERT INTO A (VrID) VALUES (1)");
    EXPECT_EQ(ErrorOf([&] { db.Execute("INSERT INTO A (VrID) VALUES (1)"); }), jet_err::kDuplicateKey);
    b.DeleteIndex("vrid_index");  // the key leaves the rowid; the rows stay
    // Two rows with VrID 1 are accepted only because uniqueness went with the index; the sum 5 + 6
    // = 11 shows that both were stored.
    db.Execute("INSERT INTO B (VrID, VrUserID) VALUES (1, 5)");
    db.Execute("INSERT INTO B (VrID, VrUserID) VALUES (1, 6)");
    EXPECT_EQ(Value(db, "SELECT Sum(VrUserID) FROM B"), COleVariant(LONG(11)));
    // The duplicate VrID values stop the unique index, and the failed statement must not leave an
    // entry in the catalogue.
    EXPECT_EQ(ErrorOf([&] { db.Execute("CREATE UNIQUE INDEX VrID_Index ON B (VrID)"); }),
              jet_err::kDuplicateKey);
    EXPECT_EQ(b.GetIndexCount(), 0);
    // With one row left for VrID 1, the key can be made again, this time through SQL, and the open
    // definition b sees it.
    db.Execute("DELETE FROM B WHERE VrUserID = 6");
    db.Execute("CREATE INDEX VrID_Index ON B (VrID) WITH PRIMARY");
    EXPECT_EQ(b.GetIndexCount(), 1);
}

TEST_F(TableDefTest, ADamagedIndexCounterIsADamagedDatabase) {
    CreateAttributeTable(db, "A", FieldSets()[0].second);
    // Writes the counter behind the catalogue's back. The check on sqlite3_changes matters because
    // an UPDATE that matches no row also ends in SQLITE_DONE, and the test would then prove
    // nothing.
    auto setCounter = [&](const char* value) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.GetHandle(), "UPDATE \"vr`meta\" SET v = ? WHERE k = 'nextindex'", -1,
                                     &s, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(s, 1, value, -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        ASSERT_EQ(sqlite3_changes(db.GetHandle()), 1);
    };
    db.Execute("CREATE INDEX First ON A (VrUserID)");  // the counter exists from here on
    // The values cover text, trailing letters, a leading space, a negative, zero, a number beyond
    // 64 bits, and the largest signed 64-bit value, which has no successor to store.
    for (const char* value :
         {"abc", "12abc", " 7", "-3", "0", "99999999999999999999", "9223372036854775807"}) {
        SCOPED_TRACE(value);
        setCounter(value);
        EXPECT_EQ(ErrorOf([&] { db.Execute("CREATE INDEX ByUser ON A (VrUserID)"); }), jet_err::kCorrupt);
        // ByUser must not linger after a failure, or the next round would fail for an existing
        // name and never reach the counter.
        EXPECT_EQ(db.GetCatalog().Find("A")->FindIndex("ByUser"), -1);
    }
    setCounter("40");
    db.Execute("CREATE INDEX ByUser ON A (VrUserID)");
    const JetTable* a = db.GetCatalog().Find("A");
    // The counter's value becomes the number in the SQL name, so 40 gives "vr`ix40".
    EXPECT_EQ(a->indexes[static_cast<size_t>(a->FindIndex("ByUser"))].sqlName, "vr`ix40");
}

TEST_F(TableDefTest, APrimaryIndexRefusesRowsWithoutAKey) {
    // On a Long field the key becomes the rowid, which would number the Null rows itself.
    CDaoTableDef td(&db);
    td.Create("T");
    daotest::AddField(td, "VrID", dbLong, 4, 0, false, false, "");
    daotest::AddField(td, "Code", dbText, 10, 0, false, true, "");
    td.Append();
    db.Execute("INSERT INTO T (VrID, Code) VALUES (7, 'a')");
    // VrID is not required here, so this row is stored with a Null key.
    db.Execute("INSERT INTO T (Code) VALUES ('b')");
    EXPECT_EQ(ErrorOf([&] { daotest::AddPrimary(td, "VrID_Index", "VrID"); }), jet_err::kIndexNull);
    EXPECT_EQ(td.GetIndexCount(), 0);
    // The refused index must leave the Null in place rather than a number supplied by SQLite.
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM T WHERE VrID IS NULL"), COleVariant(LONG(1)));
    db.Execute("UPDATE T SET VrID = 8 WHERE Code = 'b'");
    daotest::AddPrimary(td, "VrID_Index", "VrID");
    EXPECT_EQ(Value(db, "SELECT VrID FROM T WHERE Code = 'b'"), COleVariant(LONG(8)));
}

TEST_F(TableDefTest, ANewFieldIsNullOnOldRowsAndItsDefaultOnNewOnesWhetherAddedInPlaceOrRebuilt) {
    COleVariant null;
    null.vt = VT_NULL;
    // An OLE boolean is true as -1, not 1, so the expected values are spelled out as 16-bit
    // integers.
    const COleVariant no(int16_t(0), VT_BOOL), yes(int16_t(-1), VT_BOOL);
    const struct {
        const char* name;
        short type;
        long attributes;
        const char* def;
        bool inPlace;
        COleVariant oldRows, newRow;  // VT_EMPTY: not checked
    } cases[] = {
        {"Note", dbText, 0, "", true, null, null},
        {"Amount", dbDouble, 0, "", true, null, null},
        {"Flag", dbBoolean, 0, "False", true, no, no},
        {"Count", dbLong, 0, "5", false, null, COleVariant(LONG(5))},  // ADD COLUMN would give old rows 5
        {"Label", dbText, 0, "\"x\"", false, null, COleVariant("x")},
        {"Set", dbBoolean, 0, "True", false, no, yes},
        {"Plain", dbBoolean, 0, "", false, no, COleVariant()},
        {"Stamp", dbDate, 0, "Now()", false, null, COleVariant()},  // not a constant: ADD COLUMN refuses it
        {"Serial", dbLong, dbAutoIncrField, "", false, COleVariant(), COleVariant()},  // may become the key
    };
    // Each case starts from a new table T with 20 rows and drops it at the end, so no case sees
    // the columns of another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDaoTableDef td(&db);
        td.Create("T");
        daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
        daotest::AddField(td, "Code", dbText, 10, 0, false, true, "");
        daotest::AddPrimary(td, "VrID_Index", "VrID");
        td.Append();
        for (int i = 1; i <= 20; ++i)
            db.Execute("INSERT INTO T (VrID, Code) VALUES (" + CString(std::to_string(i)) + ", 'c')");
        // The total counts all changes since the connection opened, so only the difference is of
        // use. Copying 20 rows adds at least 20, which is why the limit below is 20.
        sqlite3_int64 before = sqlite3_total_changes64(db.GetHandle());
        daotest::AddField(td, c.name, c.type, c.type == dbText ? 20 : 0, c.attributes, false, true, c.def);
        // A rebuild copies every row; an in-place add writes only the catalogue's few rows.
        EXPECT_EQ(sqlite3_total_changes64(db.GetHandle()) - before < 20, c.inPlace);
        // The new field is left out on purpose, so row 100 shows its default while row 3 shows
        // what older rows got. For Count that is 5 against Null.
        db.Execute("INSERT INTO T (VrID, Code) VALUES (100, 'n')");
        CString field = CString("[") + c.name + "]";
        if (c.oldRows.vt != VT_EMPTY) {
            EXPECT_EQ(Value(db, "SELECT " + field + " FROM T WHERE VrID = 3"), c.oldRows);
        }
        if (c.newRow.vt != VT_EMPTY) {
            EXPECT_EQ(Value(db, "SELECT " + field + " FROM T WHERE VrID = 100"), c.newRow);
        }
        EXPECT_EQ(Value(db, "SELECT Count(*) FROM T WHERE Code = 'c'"), COleVariant(LONG(20)));
        CDaoFieldInfo info;
        // A rebuild must also put the new field last, at index 2 after VrID and Code.
        td.GetFieldInfo(2, info, AFX_DAO_ALL_INFO);
        EXPECT_EQ(info.m_strName, c.name);
        EXPECT_EQ(info.m_nType, c.type);
        td.Close();
        db.DeleteTableDef("T");
    }
}

TEST_F(TableDefTest, AlterColumnConvertsKeepingOrderIndexesAndData) {
    CDaoTableDef td(&db);
    td.Create("T");
    daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
    daotest::AddField(td, "Code", dbText, 10, 0, false, true, "");
    daotest::AddField(td, "Flag", dbLong, 4, 0, false, false, "");
    daotest::AddField(td, "Last", dbDate, 8, 0, false, false, "");
    daotest::AddPrimary(td, "VrID_Index", "VrID");
    CDaoIndexInfo ix;
    ix.m_strName = "ByCode";
    ix.SetFields({{"Code", FALSE}});
    td.CreateIndex(ix);
    td.Append();
    db.Execute("INSERT INTO T VALUES (1, '12', 5, #2001-02-03#)");
    db.Execute("INSERT INTO T VALUES (2, '7.5', 0, NULL)");

    // Code is covered by ByCode, so the conversion has to carry the index along as well as turn
    // '12' and '7.5' into numbers.
    db.Execute("ALTER TABLE T ALTER COLUMN Code DOUBLE");
    db.Execute("ALTER TABLE [T] ALTER COLUMN Flag BIT NOT NULL");
    db.Execute("ALTER TABLE T ALTER COLUMN Last TEXT(30)");
    CDaoFieldInfo f;
    td.GetFieldInfo(1, f, AFX_DAO_ALL_INFO);
    EXPECT_EQ(f.m_strName, "Code");
    EXPECT_EQ(f.m_nType, dbDouble);
    td.GetFieldInfo(2, f, AFX_DAO_ALL_INFO);
    EXPECT_EQ(f.m_nType, dbBoolean);
    EXPECT_TRUE(f.m_bRequired);
    EXPECT_EQ(td.GetIndexCount(), 2);
    EXPECT_EQ(Value(db, "SELECT Code FROM T WHERE VrID = 2"), COleVariant(7.5));
    // Any nonzero number becomes true: the 5 stored in Flag reads back as -1.
    EXPECT_EQ(Value(db, "SELECT Flag FROM T WHERE VrID = 1"), COleVariant(int16_t(-1), VT_BOOL));
    EXPECT_EQ(Value(db, "SELECT Last FROM T WHERE VrID = 1"), COleVariant("2001-02-03"));
    // Row 1 already exists, so this insert fails only if the primary key still holds after the
    // three changes.
    EXPECT_EQ(ErrorOf([&] { db.Execute("INSERT INTO T (VrID, Code) VALUES (1, 3)"); }),
              jet_err::kDuplicateKey);

    db.Execute("UPDATE T SET Last = 'abc' WHERE VrID = 2");
    EXPECT_EQ(ErrorOf([&] { db.Execute("ALTER TABLE T ALTER COLUMN Last DATETIME"); }), jet_err::kConversion);
    // Converted to text, 12 fits in two characters but 7.5 needs three, so that one row refuses
    // the whole change.
    EXPECT_EQ(ErrorOf([&] { db.Execute("ALTER TABLE T ALTER COLUMN Code TEXT(2)"); }),
              jet_err::kFieldTooSmall);
    td.GetFieldInfo("Last", f, AFX_DAO_PRIMARY_INFO);
    EXPECT_EQ(f.m_nType, dbText);  // a refused change leaves the column as it was
    EXPECT_EQ(Value(db, "SELECT Count(*) FROM T"), COleVariant(LONG(2)));
    struct Case {
        const char* sql;
        long error;
    };
    // A missing table has a different error in ALTER TABLE and in DROP TABLE, and words after a
    // complete type are a syntax error.
    const Case refused[] = {
        {"ALTER TABLE T ALTER COLUMN Nope LONG", jet_err::kItemNotFound},
        {"ALTER TABLE Nope ALTER COLUMN Code LONG", jet_err::kObjectNotFound},
        {"ALTER TABLE T ALTER COLUMN Code WIDGET", jet_err::kSyntaxAlterTable},
        {"ALTER TABLE T ALTER COLUMN Code LONG EXTRA", jet_err::kSyntaxAlterTable},
        {"DROP TABLE Nope", jet_err::kTableNotExist},
    };
    for (const Case& c : refused) EXPECT_EQ(ErrorOf([&] { db.Execute(c.sql); }), c.error) << c.sql;
}

TEST_F(TableDefTest, DefinitionsAreCheckedBeforeAppend) {
    CDaoTableDef td(&db);
    td.Create("Bad.Name");
    td.CreateField("A", dbLong, 4);
    // A name is checked at Append and not at Create, so adding a field to the badly named
    // definition still works.
    EXPECT_EQ(ErrorOf([&] { td.Append(); }), jet_err::kInvalidName);
    // Create starts over: field A of the refused definition is gone, hence the complaint that no
    // field is defined.
    td.Create("Empty");
    EXPECT_EQ(ErrorOf([&] { td.Append(); }), jet_err::kNoFieldDefined);
    // Type, width and duplicate names are checked at once by CreateField, and a refused field is
    // not added, so the definition can still be completed and appended.
    EXPECT_EQ(ErrorOf([&] { td.CreateField("B", 99, 4); }), jet_err::kInvalidFieldType);
    // Jet's text is 1 to 255 wide, in a definition as in a statement.
    for (long size : {-1L, 0L, 256L, 65536L})
        EXPECT_EQ(ErrorOf([&] { td.CreateField("B", dbText, size); }), jet_err::kInvalidArgument) << size;
    for (const char* sql :
         {"CREATE TABLE W (x TEXT(0))", "CREATE TABLE W (x TEXT(65536))", "CREATE TABLE W (x TEXT(-1))"})
        EXPECT_NE(ErrorOf([&] { db.Execute(sql); }), 0) << sql;
    td.CreateField("A", dbText, 50);
    td.CreateField("Z", dbText, 255);
    EXPECT_EQ(ErrorOf([&] { td.CreateField("a", dbLong, 4); }), jet_err::kAlreadyExists);
    td.Append();
    CDaoFieldInfo f;
    td.GetFieldInfo(0, f);
    EXPECT_EQ(f.m_lSize, 50);
    CDaoTableDef again(&db);
    // Table names clash without regard to case, and this is found at Append.
    again.Create("EMPTY");
    again.CreateField("A", dbLong, 4);
    EXPECT_EQ(ErrorOf([&] { again.Append(); }), jet_err::kTableExists);
    CDaoTableDefInfo info;
    db.GetTableDefInfo(0, info, AFX_DAO_ALL_INFO);
    EXPECT_EQ(info.m_strName, "Empty");
    EXPECT_EQ(info.m_lRecordCount, 0);
    // An OLE date counts days from the end of 1899, so an unset value of 0 would fail here.
    EXPECT_GT(info.m_dateCreated.m_dt, 40000.0);
}

}  // namespace
