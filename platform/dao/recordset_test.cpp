/*
 * Exercises CDaoRecordset against a five-row Lakes table that the fixture builds anew before each
 * test, with an index on the key and a descending one on the names. A typical test opens a table,
 * dynaset or snapshot cursor, drives it through moves, edits or searches, and compares the IDs it
 * stands on with a list worked out by hand. Calls expected to fail go through ErrorOf, which
 * yields the Jet error code, 0 for none. Statements run through db.Execute stand for changes made
 * outside the cursor, so many tests depend on whether they come before or after an open.
 */
#include "platform/dao/recordset.h"

#include <algorithm>
#include <functional>

#include "platform/dao/dao_exception.h"
#include "platform/dao/testing/dao_test_fixture.h"
#include "testing/raw_sql.h"

namespace {

using daotest::ErrorOf;

// The tests share the five rows of Fill: IDs 1 to 5 with depths 10 to 50. In ascending name order
// the IDs are 2 5 4 1 3; the descending Name_Index gives 3 1 4 5 2. Many expected lists below are
// one of these orders with rows taken out or added, so a changed name or depth here changes them
// too.
class RecordsetTest : public daotest::DaoTest {
protected:
    // The base SetUp has to come first because the table definition is built on its db. The rows
    // go in after Append, when the table exists.
    void SetUp() override {
        DaoTest::SetUp();
        CDaoTableDef td(&db);
        td.Create("Lakes");
        daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
        daotest::AddField(td, "Name", dbText, 20, 0, false, false, "");
        // The two defaults matter to later tests: a row added without a Depth gets 7.5, and one
        // without a Kind gets lake. Name has no default and starts as Null.
        daotest::AddField(td, "Depth", dbDouble, 8, 0, false, false, "7.5");
        // Kind is required and also allows zero length, so an empty string is accepted while Null
        // is refused. The default is an expression, which is why the text carries its own quotes.
        daotest::AddField(td, "Kind", dbText, 10, 0, true, true, "\"lake\"");
        daotest::AddPrimary(td, "VrID_Index", "VrID");
        CDaoIndexInfo ix;
        ix.m_strName = "Name_Index";
        // TRUE makes the field descending. Walks and Seek comparisons on this index run from echo
        // down to alpha.
        ix.SetFields({{"Name", TRUE}});
        td.CreateIndex(ix);
        td.Append();
        Fill();
    }

    // IDs 1..5; names in an order unlike the IDs.
    void Fill() {
        // Emptying the table first lets a test call Fill again between passes, whatever IDs the
        // previous pass left behind.
        db.Execute("DELETE * FROM Lakes");
        const char* names[] = {"delta", "alpha", "echo", "charlie", "bravo"};
        // ID i + 1 gets a depth of ten times itself, so ID 3 is echo at depth 30. Kind is left out
        // and takes its default.
        for (int i = 0; i < 5; ++i)
            db.Execute((std::string("INSERT INTO Lakes (VrID, Name, Depth) VALUES (") +
                        std::to_string(i + 1) + ", '" + names[i] + "', " + std::to_string((i + 1) * 10) + ")")
                           .c_str());
    }

    // Needs a current row that is not deleted: GetFieldValue raises an error at BOF, at EOF and on
    // a deleted row, and nothing here catches it.
    static long Id(const CDaoRecordset& rs) { return rs.GetFieldValue("VrID").lVal; }
};

// What a cursor reports after each step of a script: the ID it stands on (0 none), BOF, EOF, and the Jet
// error the step raised (0 none).
struct Step {
    // Runs against the cursor as the step before left it, so the steps of a script can't be
    // reordered or dropped without working out the later ones again.
    std::function<void(CDaoRecordset&)> op;
    long id;
    bool bof, eof;
    long error;
    const char* what;
};

// Checks the whole state after each step, including the ones that raise an error, so a refused
// move must also leave the cursor where it was.
void RunScript(CDaoRecordset& rs, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(ErrorOf([&] { s.op(rs); }), s.error);
        EXPECT_EQ(rs.IsBOF() != 0, s.bof);
        EXPECT_EQ(rs.IsEOF() != 0, s.eof);
        long id = 0;
        // Reading a field off either end would raise 3021, so the value is read only on a row and
        // 0 stands for none.
        if (!rs.IsBOF() && !rs.IsEOF()) id = rs.GetFieldValue("VrID").lVal;
        EXPECT_EQ(id, s.id);
    }
}

// One script has to hold for all three cursor types. Moving off an end is allowed once and sets
// BOF or EOF; a further move the same way raises 3021 and changes nothing.
TEST_F(RecordsetTest, MovesPastEitherEnd) {
    for (int type : {dbOpenDynaset, dbOpenSnapshot, dbOpenTable}) {
        SCOPED_TRACE(type);
        CDaoRecordset rs(&db);
        rs.Open(type, type == dbOpenTable ? "Lakes" : "SELECT * FROM Lakes ORDER BY VrID");
        // A table cursor has no ORDER BY, so the index supplies the ID order that the script
        // counts on. The lower-case name also shows that index names match without regard to case.
        if (type == dbOpenTable) rs.SetCurrentIndex("vrid_index");
        // BOF and EOF count as the places just outside the rows: Move(2) from BOF lands on the
        // second row, ID 2, and MovePrev from EOF on the last, ID 5. A move that overshoots, such
        // as Move(10) from ID 4, stops at the end without an error.
        RunScript(rs, {
                          {[](CDaoRecordset&) {}, 1, false, false, 0, "open stands on the first row"},
                          {[](CDaoRecordset& r) { r.MovePrev(); }, 0, true, false, 0, "before the first"},
                          {[](CDaoRecordset& r) { r.MovePrev(); }, 0, true, false, 3021, "past BOF"},
                          {[](CDaoRecordset& r) { r.MoveNext(); }, 1, false, false, 0, "back on the first"},
                          {[](CDaoRecordset& r) { r.Move(3); }, 4, false, false, 0, "Move(3)"},
                          {[](CDaoRecordset& r) { r.Move(10); }, 0, false, true, 0, "Move past the end"},
                          {[](CDaoRecordset& r) { r.MoveNext(); }, 0, false, true, 3021, "past EOF"},
                          {[](CDaoRecordset& r) { r.Move(1); }, 0, false, true, 3021, "Move past EOF"},
                          {[](CDaoRecordset& r) { r.MovePrev(); }, 5, false, false, 0, "back from EOF"},
                          {[](CDaoRecordset& r) { r.Move(-10); }, 0, true, false, 0, "Move before the start"},
                          {[](CDaoRecordset& r) { r.Move(2); }, 2, false, false, 0, "Move from BOF"},
                          {[](CDaoRecordset& r) { r.MoveLast(); }, 5, false, false, 0, "MoveLast"},
                          {[](CDaoRecordset& r) { r.Move(-2); }, 3, false, false, 0, "Move back"},
                          {[](CDaoRecordset& r) { r.MoveFirst(); }, 1, false, false, 0, "MoveFirst"},
                      });
        rs.MoveLast();
        EXPECT_EQ(rs.GetRecordCount(), 5);
        // Positions count from 0, so the fifth row is at 4.
        EXPECT_EQ(rs.GetAbsolutePosition(), 4);
    }
}

// With no rows both ends are true at once, and even MoveFirst and MoveLast raise 3021. The
// position is -1, while the columns are still described.
TEST_F(RecordsetTest, EmptyCursorIsBothBofAndEof) {
    for (int type : {dbOpenDynaset, dbOpenSnapshot}) {
        CDaoRecordset rs(&db);
        rs.Open(type, "SELECT * FROM Lakes WHERE 1<0 ");
        EXPECT_TRUE(rs.IsBOF());
        EXPECT_TRUE(rs.IsEOF());
        EXPECT_EQ(rs.GetRecordCount(), 0);
        EXPECT_EQ(rs.GetAbsolutePosition(), -1);
        EXPECT_EQ(ErrorOf([&] { rs.MoveFirst(); }), 3021);
        EXPECT_EQ(ErrorOf([&] { rs.MoveLast(); }), 3021);
        EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), 3021);
        EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(0); }), 3021);
        EXPECT_EQ(rs.GetFieldCount(), 4);
    }
}

// Checks that a deleted row keeps its place until the cursor moves, so that a loop which deletes
// and then calls MoveNext neither skips a row nor sees one twice.
TEST_F(RecordsetTest, DeleteWhileWalking) {
    for (int type : {dbOpenDynaset, dbOpenTable}) {
        SCOPED_TRACE(type);
        // The pass before this one ends with the table empty.
        Fill();
        CDaoRecordset rs(&db);
        rs.Open(type, type == dbOpenTable ? "Lakes" : "SELECT * FROM Lakes ORDER BY VrID");
        if (type == dbOpenTable) rs.SetCurrentIndex("VrId_Index");
        // Delete the even IDs while walking; the deleted row stays current until a move.
        std::vector<long> kept;
        while (!rs.IsEOF()) {
            long id = Id(rs);
            if (id % 2 == 0) {
                rs.Delete();
                EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(0); }), jet_err::kRecordDeleted);
            } else {
                kept.push_back(id);
            }
            // From the deleted ID 2 this lands on 3, not on 4: the move is counted from the place
            // the deleted row had.
            rs.MoveNext();
        }
        EXPECT_EQ(kept, (std::vector<long>{1, 3, 5}));
        EXPECT_EQ(rs.GetRecordCount(), 3);
        // Deleting the last row and moving on reaches EOF without an error.
        rs.MoveLast();
        // ID 5 goes. IDs 2 and 4 went in the loop, so MovePrev from EOF passes over two deleted
        // places and stops on 3.
        rs.Delete();
        EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), 0);
        EXPECT_TRUE(rs.IsEOF());
        rs.MovePrev();
        EXPECT_EQ(Id(rs), 3);
        EXPECT_EQ(rs.GetRecordCount(), 2);
        EXPECT_EQ(daotest::Value(db, "SELECT Count(*) FROM Lakes").lVal, 2);
        // The last rows gone: both ends at once after the next move.
        rs.Delete();
        // ID 3 has just been deleted and ID 1 is the last one left. Deleting it and moving on
        // finds nothing in either direction.
        rs.MovePrev();
        rs.Delete();
        rs.MoveNext();
        EXPECT_TRUE(rs.IsEOF());
        EXPECT_TRUE(rs.IsBOF());
        EXPECT_EQ(rs.GetRecordCount(), 0);
    }
}

// Exclude takes a row out of the cursor without touching the table, so it also works on a
// snapshot, where Delete is refused. Until the next move the excluded row answers like a deleted
// one.
TEST_F(RecordsetTest, ExcludedRowsLeaveTheCursorButNotTheTable) {
    for (int type : {dbOpenDynaset, dbOpenSnapshot}) {
        SCOPED_TRACE(type);
        CDaoRecordset rs(&db);
        rs.Open(type, "SELECT * FROM Lakes ORDER BY Name");
        rs.MoveNext();
        // The second row by name is bravo, ID 5.
        const long excluded = Id(rs);
        rs.Exclude();
        EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(0); }), jet_err::kRecordDeleted);
        std::vector<long> walked;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) walked.push_back(Id(rs));
        EXPECT_EQ(walked.size(), 4u);
        EXPECT_EQ(std::count(walked.begin(), walked.end(), excluded), 0);
        EXPECT_EQ(rs.GetRecordCount(), 4);
        EXPECT_EQ(daotest::Value(db, "SELECT Count(*) FROM Lakes").lVal, 5);
    }
    CDaoRecordset stream(&db);
    stream.Open(dbOpenSnapshot, "SELECT * FROM Lakes", dbForwardOnly);
    // A forward-only snapshot refuses Exclude.
    EXPECT_EQ(ErrorOf([&] { stream.Exclude(); }), jet_err::kInvalidOperation);
}

// A row added through a dynaset goes to the end of its key set whatever the sort order, and only
// Requery sorts it in.
TEST_F(RecordsetTest, AddNewAppearsAtTheEndOfADynaset) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT * FROM Lakes ORDER BY Name");
    EXPECT_EQ(Id(rs), 2);  // alpha
    rs.AddNew();
    // Defaults are in the edit buffer.
    EXPECT_EQ(rs.GetFieldValue("Depth").dblVal, 7.5);
    EXPECT_EQ(rs.GetFieldValue("Kind").GetString(), "lake");
    // Name has no default, so it reads as Null and not as an empty string.
    EXPECT_EQ(rs.GetFieldValue("Name").vt, VT_NULL);
    rs.SetFieldValue("VrID", COleVariant(9L));
    rs.SetFieldValue("Name", "aardvark");
    rs.Update();
    // The cursor stays where it was; the new row is last although its name sorts first.
    EXPECT_EQ(Id(rs), 2);
    EXPECT_EQ(rs.GetRecordCount(), 6);
    rs.MoveLast();
    EXPECT_EQ(Id(rs), 9);
    EXPECT_EQ(rs.GetFieldValue("Depth").dblVal, 7.5);
    // The sixth row, counted from 0.
    EXPECT_EQ(rs.GetAbsolutePosition(), 5);
    // Requery puts it in its sorted place.
    rs.Requery();
    // Requery starts again on the first row, and aardvark sorts before alpha.
    EXPECT_EQ(Id(rs), 9);

    // An added row another statement removed before the move is not stood on.
    rs.MoveLast();
    // The last row by name is echo, ID 3. Row 10 is added behind it and then deleted by a
    // statement, so MoveLast has to pass over the key it still holds for 10 and settle on 3.
    const long last = Id(rs);
    rs.AddNew();
    rs.SetFieldValue("VrID", COleVariant(10L));
    rs.Update();
    db.Execute("DELETE * FROM Lakes WHERE VrID = 10");
    rs.MoveLast();
    EXPECT_EQ(Id(rs), last);
}

// Unlike a dynaset, a table cursor shows an added row at its place in the current index.
TEST_F(RecordsetTest, TableCursorAddsInIndexOrder) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Lakes");
    rs.SetCurrentIndex("name_index");  // descending by name
    std::vector<long> ids;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(Id(rs));
    EXPECT_EQ(ids, (std::vector<long>{3, 1, 4, 5, 2}));
    rs.MoveFirst();
    rs.AddNew();
    rs.SetFieldValue("VrID", COleVariant(7L));
    rs.SetFieldValue("Name", "coco");
    rs.Update();
    // Update does not move the cursor to the new row; it still stands on echo.
    EXPECT_EQ(Id(rs), 3);
    EXPECT_EQ(rs.GetRecordCount(), 6);
    ids.clear();
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(Id(rs));
    // In descending order coco comes after delta and before charlie, so 7 stands between 1 and 4.
    EXPECT_EQ(ids, (std::vector<long>{3, 1, 7, 4, 5, 2}));
}

// Rows added while a table cursor stands on a row it deleted take their places; the walk goes on from the
// deleted row's own place.
TEST_F(RecordsetTest, TableCursorAddsWhileOnADeletedRow) {
    // The deleted ID 1 stood between 3 and 4. The new row sorts first and moves the others along
    // by one, so a cursor that remembered only its position would now go on from the wrong place.
    // MoveNext must give 4, MovePrev 3, and Move(2) must pass 4 and reach 5.
    struct Case {
        std::function<void(CDaoRecordset&)> move;
        long id;
        const char* what;
    } cases[] = {
        {[](CDaoRecordset& r) { r.MoveNext(); }, 4, "MoveNext"},
        {[](CDaoRecordset& r) { r.MovePrev(); }, 3, "MovePrev"},
        {[](CDaoRecordset& r) { r.Move(2); }, 5, "Move(2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, "Lakes");
        rs.SetCurrentIndex("Name_Index");  // 3 1 4 5 2
        rs.MoveNext();
        ASSERT_EQ(Id(rs), 1);
        rs.Delete();
        rs.AddNew();
        rs.SetFieldValue("VrID", COleVariant(9L));
        rs.SetFieldValue("Name", "zulu");  // first in the index
        rs.Update();
        // Adding a row does not take the cursor off the deleted one.
        EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(0); }), jet_err::kRecordDeleted);
        c.move(rs);
        EXPECT_EQ(Id(rs), c.id);
        // Five rows, less the deleted one, plus the added one.
        EXPECT_EQ(rs.GetRecordCount(), 5);
        std::vector<long> ids;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(Id(rs));
        EXPECT_EQ(ids, (std::vector<long>{9, 3, 4, 5, 2}));
    }
}

// Seek works on a table cursor with a current index. When it finds nothing it leaves the cursor
// without a current row, unlike the Find methods, which stay where they are.
TEST_F(RecordsetTest, Seek) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Lakes");
    COleVariant key(4L);
    EXPECT_EQ(ErrorOf([&] { rs.Seek("=", &key); }), jet_err::kNoCurrentIndex);
    EXPECT_EQ(ErrorOf([&] { rs.SetCurrentIndex("NoSuch"); }), jet_err::kNotAnIndex);
    // Given in capitals to show again that case does not matter in index names.
    rs.SetCurrentIndex("VRID_INDEX");
    // The keys also cover conversion to the index field's type: the text "3" and a 16-bit 2 both
    // find their Long IDs. For the ranges, > 2 gives the nearest following key, 3, and <= 9 gives
    // the last key, 5.
    struct Case {
        const char* cmp;
        COleVariant key;
        long id;  // 0: not found
    } cases[] = {
        {"=", COleVariant(4L), 4},  {"=", COleVariant(6L), 0},         {"=", COleVariant("3"), 3},
        {">=", COleVariant(6L), 0}, {">", COleVariant(2L), 3},         {"<", COleVariant(2L), 1},
        {"<=", COleVariant(9L), 5}, {"=", COleVariant(int16_t(2)), 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.cmp) + " " + std::to_string(c.id));
        // Puts the cursor on a row first, so that the 3021 after a failed Seek shows that Seek
        // itself gave up the current row.
        rs.MoveFirst();
        BOOL found = rs.Seek(c.cmp, &c.key);
        EXPECT_EQ(found != 0, c.id != 0);
        if (c.id) {
            EXPECT_EQ(Id(rs), c.id);
        } else {
            EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(0); }), 3021);
        }
    }
    // On a text index: without case, in the index's own (descending) order.
    rs.SetCurrentIndex("Name_Index");
    COleVariant name("ECHO");
    EXPECT_TRUE(rs.Seek("=", &name));
    EXPECT_EQ(Id(rs), 3);
    // Comparisons follow the index's order: "<=" is the nearest key at or before "b" in it.
    COleVariant b("b");
    // The index runs echo, delta, charlie, bravo, alpha, and "b" would fall between bravo and
    // alpha. The nearest key at or before that place is bravo, ID 5, and the next row is alpha.
    // Compared by plain text order, "<=" would have given alpha.
    EXPECT_TRUE(rs.Seek("<=", &b));
    EXPECT_EQ(Id(rs), 5);
    rs.MoveNext();
    EXPECT_EQ(Id(rs), 2);
}

// A row deleted through the cursor and added again with its key is found again, whichever way Seek looks.
TEST_F(RecordsetTest, SeekOnAnIndexOfAFieldTheCatalogueLacksIsADamagedFile) {
    // The table still has the column; the catalogue's own row of the field was damaged.
    db.Close();
    // The change goes into the file itself while the database is closed, and the open that follows
    // works with the altered catalogue row.
    vrtest::RunSql(path, "UPDATE \"vr`fields\" SET name = 'Gone' WHERE name = 'Name'");
    db.Open(path.c_str());
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Lakes");
    // Choosing the index still succeeds; the error comes when Seek needs the field behind it.
    rs.SetCurrentIndex("Name_Index");
    COleVariant name("echo");
    EXPECT_EQ(ErrorOf([&] { rs.Seek("=", &name); }), jet_err::kCorrupt);
}

// The cursor still stands on the deleted row when a new row with the same key is added, so the key
// is both deleted and present for a moment. Seek must answer for the new row with each of the
// three comparisons.
TEST_F(RecordsetTest, SeekFindsARowAddedAgainWithItsKey) {
    for (const char* cmp : {"=", ">=", "<="}) {
        SCOPED_TRACE(cmp);
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, "Lakes");
        rs.SetCurrentIndex("VrID_Index");
        COleVariant id(5L);
        ASSERT_TRUE(rs.Seek("=", &id));
        // Each pass puts ID 5 back, so the next one starts with five rows without calling Fill.
        rs.Delete();
        rs.AddNew();
        rs.SetFieldValue("VrID", COleVariant(5L));
        rs.Update();
        EXPECT_TRUE(rs.Seek(cmp, &id));
        EXPECT_EQ(Id(rs), 5);
        EXPECT_EQ(rs.GetRecordCount(), 5);
    }
}

// Leaving a row by Seek or by a move throws the pending edit away without an error and without
// writing it. A caller has to call Update before moving.
TEST_F(RecordsetTest, SeekOrMoveDropsAPendingEdit) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Lakes");
    rs.SetCurrentIndex("VrID_Index");
    rs.Edit();
    rs.SetFieldValue("Name", "changed");
    COleVariant key(3L);
    EXPECT_TRUE(rs.Seek("=", &key));
    EXPECT_EQ(rs.GetEditMode(), dbEditNone);
    // With the edit dropped, Update has nothing to write and raises the same error as without any
    // Edit.
    EXPECT_EQ(ErrorOf([&] { rs.Update(); }), jet_err::kNoEditPending);
    rs.Edit();
    rs.SetFieldValue("Name", "changed");
    rs.MoveNext();
    EXPECT_EQ(daotest::Value(db, "SELECT Count(*) FROM Lakes WHERE Name = 'changed'").lVal, 0);
}

// Checks field rules on Update and the order of the edit calls: Update, CancelUpdate and
// SetFieldValue all need a pending Edit or AddNew.
TEST_F(RecordsetTest, UpdateEnforcesJetFieldRules) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT * FROM Lakes");
    EXPECT_EQ(ErrorOf([&] { rs.Update(); }), jet_err::kNoEditPending);
    EXPECT_EQ(ErrorOf([&] { rs.CancelUpdate(); }), jet_err::kNoEditPending);
    EXPECT_EQ(ErrorOf([&] { rs.SetFieldValue("Name", "x"); }), jet_err::kNoEditPending);
    struct Case {
        const char* field;
        std::function<void(CDaoRecordset&)> set;
        long error;
    } cases[] = {
        {"VrID left Null", [](CDaoRecordset&) {}, jet_err::kIndexNull},
        {"Name zero-length", [](CDaoRecordset& r) { r.SetFieldValue("Name", ""); }, jet_err::kZeroLength},
        {"Kind zero-length allowed", [](CDaoRecordset& r) { r.SetFieldValue("Kind", ""); }, 0},
        {"Kind Null", [](CDaoRecordset& r) { r.SetFieldValueNull("Kind"); }, jet_err::kRequired},
        {"Name too long", [](CDaoRecordset& r) { r.SetFieldValue("Name", std::string(21, 'x').c_str()); },
         jet_err::kFieldTooSmall},
        {"duplicate key", [](CDaoRecordset& r) { r.SetFieldValue("VrID", COleVariant(1L)); },
         jet_err::kDuplicateKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        rs.AddNew();
        // A valid key leaves the field under test as the one thing that can be refused. The
        // duplicate-key case then replaces 20 with the existing ID 1.
        if (std::string(c.field) != "VrID left Null") rs.SetFieldValue("VrID", COleVariant(20L));
        // Setting the value and updating are caught together, so a case passes whichever of the
        // two raises the error.
        long code = ErrorOf([&] {
            c.set(rs);
            rs.Update();
        });
        EXPECT_EQ(code, c.error);
        if (code) {
            // A refused Update leaves the edit pending.
            EXPECT_EQ(rs.GetEditMode(), dbEditAdd);
            rs.CancelUpdate();
        } else {
            rs.MoveLast();
            // Removes the accepted row so that key 20 is free for the next cases and the count
            // ends at 5 again. The cursor stays on this deleted row through the later cases.
            rs.Delete();
        }
    }
    EXPECT_EQ(rs.GetRecordCount(), 5);
    // The missing edit is reported before the value is looked at, although deep would not convert
    // to a number either.
    EXPECT_EQ(ErrorOf([&] { rs.SetFieldValue("Depth", "deep"); }), jet_err::kNoEditPending);
    // The cursor still stands on the row deleted in the loop, and a deleted row can't be edited.
    EXPECT_EQ(ErrorOf([&] { rs.Edit(); }), jet_err::kRecordDeleted);
    rs.MoveFirst();
    rs.Edit();
    // A refused value leaves the edit open, so the next SetFieldValue and Update go through
    // without a new Edit.
    EXPECT_EQ(ErrorOf([&] { rs.SetFieldValue("Depth", "deep"); }), jet_err::kTypeMismatch);
    rs.SetFieldValue("Depth", "12.5");
    rs.Update();
    EXPECT_EQ(rs.GetFieldValue("Depth").dblVal, 12.5);
}

// The cursor is on ID 2, the first of the four rows deeper than 15. Changing its key to 12 must
// carry the cursor's own key along, or the next read would look for a row that no longer exists.
TEST_F(RecordsetTest, EditChangesTheRowAndItsKey) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT VrID, Name FROM Lakes WHERE Depth > 15 ORDER BY VrID");
    EXPECT_EQ(rs.GetRecordCount(), 4);
    rs.Edit();
    EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "alpha");
    // Fields can be set by their place in the select list, counted from 0, as well as by name.
    rs.SetFieldValue(0, COleVariant(12L));
    rs.SetFieldValue(1, "foxtrot");
    rs.Update();
    EXPECT_EQ(Id(rs), 12);
    EXPECT_EQ(rs.GetFieldValue(1).GetString(), "foxtrot");
    EXPECT_EQ(daotest::Value(db, "SELECT Name FROM Lakes WHERE VrID = 12").GetString(), "foxtrot");
    // The row stays in the key set although it no longer meets the condition.
    rs.Edit();
    rs.SetFieldValue("Name", "x");
    // The x was only in the edit buffer; after the cancel the read gives the stored value.
    rs.CancelUpdate();
    EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "foxtrot");
}

// A dynaset fixes its set of keys at open but reads values from the table as it goes, so changes
// made by other statements show, and rows they delete drop out.
TEST_F(RecordsetTest, ValuesAreLiveByKey) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT * FROM Lakes ORDER BY VrID");
    db.Execute("UPDATE Lakes SET Name = 'zulu' WHERE VrID = 1");
    db.Execute("DELETE * FROM Lakes WHERE VrID = 2");
    EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "zulu");
    rs.MoveNext();
    EXPECT_EQ(Id(rs), 3);  // the row deleted elsewhere is skipped
    // The row found missing during the move is no longer counted.
    EXPECT_EQ(rs.GetRecordCount(), 4);
    db.Execute("DELETE * FROM Lakes WHERE VrID = 3");
    // If the current row is deleted elsewhere, the cursor does not move by itself; reading reports
    // the row as deleted.
    EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(0); }), jet_err::kRecordDeleted);
}

// A dynaset over a whole table: its key set is fixed at open whether the ids have gaps or not, it follows
// the row id without an order of its own (the table has an index on Name), and keeps rows added, edited
// and deleted through it in their places.
TEST_F(RecordsetTest, WholeTableKeySet) {
    // Leaves the cursor at EOF, so callers have to move before they read or edit.
    auto walk = [](CDaoRecordset& rs) {
        std::vector<long> ids;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(Id(rs));
        return ids;
    };
    auto add = [](CDaoRecordset& rs, long id) {
        rs.AddNew();
        rs.SetFieldValue("VrID", COleVariant(id));
        rs.Update();
    };
    for (bool gap : {false, true}) {
        SCOPED_TRACE(gap);
        Fill();
        // With ID 3 missing, the IDs no longer form an unbroken run from first to last, so the key
        // set can't be taken as a plain range.
        if (gap) db.Execute("DELETE * FROM Lakes WHERE VrID = 3");
        std::vector<long> ids = gap ? std::vector<long>{1, 2, 4, 5} : std::vector<long>{1, 2, 3, 4, 5};
        for (const char* sql : {"SELECT * FROM Lakes", "SELECT * FROM Lakes ORDER BY VrID ASC"}) {
            SCOPED_TRACE(sql);
            CDaoRecordset rs(&db);
            rs.Open(dbOpenDynaset, sql);
            EXPECT_EQ(rs.GetRecordCount(), static_cast<long>(ids.size()));
            // Rows that another statement adds after open, in the gap or past the end, are not in the key
            // set.
            std::string other = gap ? "3" : "6";
            db.Execute(("INSERT INTO Lakes (VrID, Name) VALUES (" + other + ", 'foxtrot')").c_str());
            EXPECT_EQ(walk(rs), ids);
            EXPECT_EQ(rs.GetRecordCount(), static_cast<long>(ids.size()));
            // Puts the table back as it was for the second statement.
            db.Execute(("DELETE * FROM Lakes WHERE VrID = " + other).c_str());
        }
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "SELECT * FROM Lakes");
        // The four inserts mix cursor and statement: 6, 9 and 8 belong to the cursor in the order
        // they were added, while 7 stays unknown to it until Requery.
        add(rs, 6);  // the next id
        db.Execute("INSERT INTO Lakes (VrID, Name) VALUES (7, 'golf')");
        add(rs, 9);  // past a row added elsewhere
        add(rs, 8);  // below the last one added
        rs.MoveFirst();
        rs.Edit();
        rs.SetFieldValue("VrID", COleVariant(50L));
        rs.Update();
        rs.MoveNext();
        rs.Delete();
        // Without a gap, 1 becomes 50 in its place, 2 is deleted and the added rows follow: 50 3 4
        // 5 6 9 8. With the gap the 3 is missing as well.
        std::vector<long> expected = ids;
        expected[0] = 50;
        expected.erase(expected.begin() + 1);
        expected.insert(expected.end(), {6, 9, 8});
        EXPECT_EQ(walk(rs), expected);
        EXPECT_EQ(rs.GetRecordCount(), static_cast<long>(expected.size()));
        rs.MoveLast();
        EXPECT_EQ(Id(rs), 8);
        // After Requery the rows follow the ID again, so 50 moves to the end and the 7 added
        // elsewhere appears.
        rs.Requery();
        std::vector<long> all = expected;
        all.push_back(7);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(walk(rs), all);
    }
    // An empty table: rows added through the dynaset follow one another.
    db.Execute("DELETE * FROM Lakes");
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT * FROM Lakes");
    EXPECT_TRUE(rs.IsBOF() && rs.IsEOF());
    // The last ID is below the first two and still has to come last.
    for (long id : {4L, 5L, 2L}) add(rs, id);
    EXPECT_EQ(walk(rs), (std::vector<long>{4, 5, 2}));
}

// The extent of a whole table's key set is read once and kept between opens: every change of the rows or
// of the table's definition makes the next open read it again.
TEST_F(RecordsetTest, WholeTableKeySetsFollowChangesBetweenOpens) {
    // Opens a new cursor on each call, so the counts show what is carried over from one open to
    // the next.
    auto count = [&] {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "SELECT * FROM Lakes");
        return rs.GetRecordCount();
    };
    EXPECT_EQ(count(), 5);
    db.Execute("DELETE * FROM Lakes");
    EXPECT_EQ(count(), 0);
    Fill();
    EXPECT_EQ(count(), 5);
    db.Execute("DELETE * FROM Lakes WHERE VrID = 5");
    EXPECT_EQ(count(), 4);
    // Dropped and made again under its name, with as many rows as before.
    db.DeleteTableDef("Lakes");
    CDaoTableDef td(&db);
    td.Create("Lakes");
    daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
    daotest::AddPrimary(td, "VrID_Index", "VrID");
    td.Append();
    EXPECT_EQ(count(), 0);
    // Four new rows, as many as the old table had at the end but with other IDs. Anything kept
    // from the old table by name and row count would still give 1 to 4.
    for (int id : {11, 12, 13, 14})
        db.Execute(("INSERT INTO Lakes (VrID) VALUES (" + std::to_string(id) + ")").c_str());
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Lakes");
    rs.SetCurrentIndex("VrID_Index");
    std::vector<long> ids;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(Id(rs));
    EXPECT_EQ(ids, (std::vector<long>{11, 12, 13, 14}));
}

// A long walk reads values in blocks of the columns asked for so far: a column first asked for mid-walk,
// changes made elsewhere (ahead of the cursor or on its row) and a walk back must all answer the live row.
TEST_F(RecordsetTest, LongWalksAnswerTheLiveRow) {
    // Long enough for a walk to pass through many blocks.
    constexpr long kRows = 3000;
    CDaoTableDef td(&db);
    td.Create("Marks");
    daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
    daotest::AddField(td, "Height", dbLong, 4, 0, false, false, "");
    daotest::AddField(td, "Label", dbText, 20, 0, false, false, "");
    daotest::AddPrimary(td, "VrID_Index", "VrID");
    td.Append();
    // 7 and 3000 have no common factor, so IDs 1 to 3000 give each height from 0 to 2999 once: ID
    // 1 gives 7, ID 429 gives 3003 - 3000 = 3. Heights without ties give the descending sort a
    // single right order.
    auto height = [](long id) { return id * 7 % kRows; };  // every height once, in an order unlike the IDs
    auto label = [](long id) { return std::string("m").append(std::to_string(id)); };
    {
        CDaoRecordset add(&db);
        add.Open(dbOpenDynaset, "SELECT * FROM Marks");
        for (long id = 1; id <= kRows; ++id) {
            add.AddNew();
            add.SetFieldValue("VrID", COleVariant(id));
            add.SetFieldValue("Height", COleVariant(height(id)));
            add.SetFieldValue("Label", label(id).c_str());
            add.Update();
        }
    }
    std::vector<long> byId, byHeight(kRows);
    for (long id = 1; id <= kRows; ++id) {
        byId.push_back(id);
        // In descending order the height 2999 is at index 0, so a row's index is 2999 less its
        // height; ID 1 with height 7 is at 2992.
        byHeight[static_cast<size_t>(kRows - 1 - height(id))] = id;
    }
    struct Case {
        const char* sql;
        // A reference, so the two lists above must outlive the cases.
        const std::vector<long>& order;
    };
    for (const Case& c : {Case{"SELECT * FROM Marks ORDER BY VrID", byId},
                          Case{"SELECT * FROM Marks ORDER BY Height DESC", byHeight}}) {
        SCOPED_TRACE(c.sql);
        // Undoes the height and label changes of the pass before. The expressions repeat the
        // height and label lambdas, and the product is taken before MOD.
        db.Execute("UPDATE Marks SET Height = VrID * 7 MOD 3000, Label = 'm' & VrID");
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, c.sql);
        const std::vector<long>& ids = c.order;
        // All changes happen while the cursor is on index 100. They hit the current row, the next
        // two and one 50 rows ahead, where values may already have been read. None lies in the
        // last 300 rows, which the walk back checks for plain labels.
        long changedHeight = ids[101], gone = ids[102], changedLabel = ids[150], here = ids[100];
        std::vector<long> seen;
        for (size_t i = 0; !rs.IsEOF(); rs.MoveNext(), ++i) {
            long id = Id(rs);
            seen.push_back(id);
            // The row set to -1 keeps its place even when the sort is by Height, because the order
            // was fixed at open.
            EXPECT_EQ(rs.GetFieldValue("Height").lVal, id == changedHeight ? -1 : height(id)) << id;
            if (id == here) {
                db.Execute(
                    ("UPDATE Marks SET Height = -1 WHERE VrID = " + std::to_string(changedHeight)).c_str());
                db.Execute(("DELETE * FROM Marks WHERE VrID = " + std::to_string(gone)).c_str());
                db.Execute(("UPDATE Marks SET Label = 'changed' WHERE VrID IN (" + std::to_string(here) +
                            ", " + std::to_string(changedLabel) + ")")
                               .c_str());
            }
            // Label is first asked for after 50 rows, when blocks without that column are already
            // in use.
            if (i >= 50) {
                bool changed = id == here || id == changedLabel;
                EXPECT_EQ(rs.GetFieldValue("Label").GetString(), changed ? "changed" : label(id)) << id;
            }
        }
        std::vector<long> expected = ids;
        // Index 102 is the row deleted during the walk.
        expected.erase(expected.begin() + 102);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(rs.GetRecordCount(), kRows - 1);
        for (size_t back = 1; back <= 300; ++back) {
            // The walk ended at EOF, so the first MovePrev gives the last row.
            rs.MovePrev();
            long id = expected[expected.size() - back];
            ASSERT_EQ(Id(rs), id);
            EXPECT_EQ(rs.GetFieldValue("Label").GetString(), label(id));
        }
        // Puts the deleted row back so that the next pass again starts with 3000 rows.
        db.Execute(("INSERT INTO Marks (VrID, Height, Label) VALUES (" + std::to_string(gone) + ", " +
                    std::to_string(height(gone)) + ", '" + label(gone) + "')")
                       .c_str());
    }
}

// Rows of scattered keys are read in blocks, one key at a time inside one read transaction: a connection that
// may write keeps its own open from its first read until it writes or commits. The walk must answer every
// row, and later writes and their commit must still work.
TEST_F(RecordsetTest, ScatteredBlocksReadInsideOneTransaction) {
    for (long id = 6; id <= 400; ++id)
        db.Execute(("INSERT INTO Lakes (VrID, Name) VALUES (" + std::to_string(id) + ", 'n" +
                    std::to_string(id) + "')")
                       .c_str());
    auto walk = [](CDaoDatabase& on) {
        CDaoRecordset rs(&on);
        // Takes one row in ten, IDs 10 to 400, so that neighbouring keys of the cursor are not
        // neighbours in the table.
        rs.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID MOD 10 = 0");
        long expected = 10;
        for (; !rs.IsEOF(); rs.MoveNext(), expected += 10) {
            EXPECT_EQ(Id(rs), expected);
            EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "n" + std::to_string(expected));
        }
        // The counter stops one step past the last row, 400 + 10, which shows that all 40 rows
        // came.
        EXPECT_EQ(expected, 410);
    };
    for (bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "pending");
        if (committed) {
            // Ends any transaction left from the inserts or the setup, so the write below alone
            // decides the state in which the walk starts.
            ASSERT_NO_THROW(db.CommitPending());
        }
        db.Execute("UPDATE Lakes SET Depth = 1 WHERE VrID = 1");
        if (committed) {
            ASSERT_NO_THROW(db.CommitPending());
        }
        // sqlite3_get_autocommit gives 0 while a transaction is open, so here it tells whether the
        // update is still pending.
        EXPECT_EQ(sqlite3_get_autocommit(db.GetHandle()) != 0, committed);
        walk(db);
        // Even when the walk began with nothing pending, its reads have left a transaction open.
        // The update and commit after it must work from that state.
        EXPECT_EQ(sqlite3_get_autocommit(db.GetHandle()), 0);
        db.Execute("UPDATE Lakes SET Depth = 2 WHERE VrID = 1");
        EXPECT_NO_THROW(db.CommitPending());
        EXPECT_NE(sqlite3_get_autocommit(db.GetHandle()), 0);
    }
}

// Rows read ahead for scattered keys, many statements' worth, answer as rows read one at a time: keys the
// cursor holds are placed on without a read, others not at all, and a change made since is read afresh.
TEST_F(RecordsetTest, ReadAheadOfScatteredKeys) {
    for (long id = 6; id <= 2000; ++id)
        db.Execute(("INSERT INTO Lakes (VrID, Name) VALUES (" + std::to_string(id) + ", 'n" +
                    std::to_string(id) + "')")
                       .c_str());
    for (bool table : {true, false}) {
        SCOPED_TRACE(table ? "table" : "dynaset");
        CDaoRecordset rs(&db);
        // The table cursor covers all 2000 rows and starts on delta, ID 1. The dynaset holds IDs
        // above 3 and starts on charlie, ID 4.
        if (table) {
            rs.Open(dbOpenTable, "Lakes");
            rs.SetCurrentIndex("VrID_Index");
        } else {
            rs.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID > 3");
        }
        EXPECT_EQ(rs.GetFieldValue("Name").GetString(), table ? "delta" : "charlie");
        EXPECT_TRUE(rs.ReadsByKey());
        std::vector<int64_t> keys = {99999, 2};  // not a row; a row the dynaset does not hold
        // 1988 is 7 * 284, so these are the multiples of 7 down to 7. They are passed in
        // descending order and mixed with two odd keys, so the caller need not sort or check them.
        for (int64_t id = 1988; id >= 7; id -= 7) keys.push_back(id);
        rs.ReadAhead(keys.data(), keys.size());
        EXPECT_FALSE(rs.HoldsKey(8));
        EXPECT_FALSE(rs.HoldsKey(99999));
        // The row with ID 2 exists, but the dynaset's own condition leaves it out, so reading
        // ahead must not bring it in.
        EXPECT_EQ(rs.HoldsKey(2), table);
        for (int64_t id = 7; id <= 1988; id += 7) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(rs.HoldsKey(id));
            // SeekKey gives 1 when the cursor now stands on the row and 0 when it has no such key.
            ASSERT_EQ(rs.SeekKey("VrID", id), 1);
            EXPECT_EQ(Id(rs), id);
            EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "n" + std::to_string(id));
        }
        EXPECT_EQ(rs.SeekKey("VrID", 99999), 0);
        db.Execute("UPDATE Lakes SET Name = 'changed' WHERE VrID = 14");
        // The update touched only row 14, yet row 21 is dropped too: one change discards
        // everything read ahead, and rows are then read again as they are needed.
        EXPECT_FALSE(rs.HoldsKey(21));
        ASSERT_EQ(rs.SeekKey("VrID", 14), 1);
        EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "changed");
        // Restores the name for the dynaset pass, which checks row 14 again.
        db.Execute("UPDATE Lakes SET Name = 'n14' WHERE VrID = 14");
        // Keys close together are left to the walk's blocks.
        const int64_t close[] = {100, 101, 102, 103};
        rs.ReadAhead(close, 4);
        EXPECT_FALSE(rs.HoldsKey(101));
    }
    CDaoRecordset rows(&db);
    rows.Open(dbOpenSnapshot, "SELECT * FROM Lakes");
    EXPECT_FALSE(rows.ReadsByKey());
}

// A filtered dynaset in row id order holds the rows its key scan read: each is placed on without a read
// and answers as a row read by key. The rows pass to a table cursor over the same table as long as nothing
// changed in between; a change, another table or a sorted scan keeps nothing.
TEST_F(RecordsetTest, FilteredDynasetKeepsTheRowsOfItsKeys) {
    for (long id = 6; id <= 700; ++id)
        db.Execute(("INSERT INTO Lakes (VrID, Name, Depth) VALUES (" + std::to_string(id) + ", 'n" +
                    std::to_string(id) + "', " + std::to_string(id) + ".5)")
                       .c_str());
    // An ASSERT inside the lambda leaves just the lambda, so a failed row does not stop the loop
    // that calls it.
    const auto expectRow = [](CDaoRecordset& rs, long id) {
        ASSERT_TRUE(rs.HoldsKey(id));
        ASSERT_EQ(rs.SeekKey("VrID", id), 1);
        EXPECT_EQ(Id(rs), id);
        EXPECT_EQ(rs.GetFieldValue("Name").GetString(), "n" + std::to_string(id));
        EXPECT_EQ(rs.GetFieldValue("Depth").dblVal, id + 0.5);
        EXPECT_EQ(rs.GetFieldValue("Kind").GetString(), "lake");
    };
    CDaoRecordset filtered(&db);
    // The filter is joined with the statement's own condition. Together they leave the multiples
    // of 7 from 7 to 700, which is 100 rows.
    filtered.m_strFilter = "VrID Mod 7 = 0";
    filtered.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID > 5");
    EXPECT_EQ(filtered.GetRecordCount(), 100);
    EXPECT_FALSE(filtered.HoldsKey(8));
    for (long id = 693; id >= 7; id -= 7) expectRow(filtered, id);

    // Taking the rows hands them over: afterwards the dynaset holds none, but it still has its
    // keys and reads the rows again when asked.
    CDaoRecordset::KeptRows kept = filtered.TakeKeptRows();
    ASSERT_EQ(kept.keys.size(), 100u);
    EXPECT_FALSE(filtered.HoldsKey(7));
    ASSERT_EQ(filtered.SeekKey("VrID", 14), 1);  // read again by key
    EXPECT_EQ(filtered.GetFieldValue("Name").GetString(), "n14");

    CDaoRecordset table(&db);
    table.Open(dbOpenTable, "Lakes");
    table.SetCurrentIndex("VrID_Index");
    table.AdoptRows(std::move(kept));
    EXPECT_FALSE(table.HoldsKey(8));
    for (long id = 7; id <= 693; id += 7) expectRow(table, id);
    // A change after the handover empties the table cursor's kept rows as well, so even the
    // untouched row 28 is no longer held.
    db.Execute("UPDATE Lakes SET Name = 'changed' WHERE VrID = 21");
    EXPECT_FALSE(table.HoldsKey(28));
    ASSERT_EQ(table.SeekKey("VrID", 21), 1);
    EXPECT_EQ(table.GetFieldValue("Name").GetString(), "changed");

    // Rows read before a change are not taken on.
    CDaoRecordset again(&db);
    again.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID Mod 7 = 0");
    kept = again.TakeKeptRows();
    ASSERT_EQ(kept.keys.size(), 100u);
    // Falls between taking the rows and adopting them, so the later cursor must refuse them all.
    db.Execute("UPDATE Lakes SET Name = 'n21' WHERE VrID = 21");
    CDaoRecordset later(&db);
    later.Open(dbOpenTable, "Lakes");
    later.AdoptRows(std::move(kept));
    EXPECT_FALSE(later.HoldsKey(21));

    // A sorted scan and a whole table hold nothing at open.
    CDaoRecordset sorted(&db);
    sorted.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID Mod 7 = 0 ORDER BY Name");
    EXPECT_FALSE(sorted.HoldsKey(14));
    EXPECT_TRUE(sorted.TakeKeptRows().keys.empty());
    CDaoRecordset whole(&db);
    whole.Open(dbOpenDynaset, "SELECT * FROM Lakes");
    EXPECT_TRUE(whole.TakeKeptRows().keys.empty());

    // Nor does a scan over long values, which it would read for every row it passes.
    CDaoTableDef td(&db);
    td.Create("Notes");
    daotest::AddField(td, "VrID", dbLong, 4, 0, true, false, "");
    daotest::AddField(td, "Body", dbMemo, 0, 0, false, false, "");
    daotest::AddPrimary(td, "VrID_Index", "VrID");
    td.Append();
    for (long id = 1; id <= 40; ++id)
        db.Execute(("INSERT INTO Notes (VrID, Body) VALUES (" + std::to_string(id) + ", 'b')").c_str());
    CDaoRecordset notes(&db);
    notes.Open(dbOpenDynaset, "SELECT * FROM Notes WHERE VrID Mod 7 = 0");
    // ID 35 meets the condition, so it would be held if the scan had kept its rows.
    EXPECT_FALSE(notes.HoldsKey(35));
    EXPECT_TRUE(notes.TakeKeptRows().keys.empty());
}

// A search runs over the cursor's own rows in the cursor's order, and a failed one leaves the
// current row alone.
TEST_F(RecordsetTest, Find) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID <> 4 ORDER BY Name");  // 2 5 1 3
    EXPECT_TRUE(rs.FindFirst("Depth >= 30"));
    EXPECT_EQ(Id(rs), 5);
    // From ID 5 the search passes ID 1, whose depth is 10, and stops on ID 3 at 30.
    EXPECT_TRUE(rs.FindNext("Depth >= 30"));
    EXPECT_EQ(Id(rs), 3);
    EXPECT_FALSE(rs.FindNext("Depth >= 30"));
    EXPECT_EQ(Id(rs), 3);  // not found leaves the row
    // LIKE takes the Jet wildcard * and ignores case, so B* finds bravo.
    EXPECT_TRUE(rs.FindPrev("Name LIKE 'B*'"));
    EXPECT_EQ(Id(rs), 5);
    // Both alpha and bravo sort before "d", while delta sorts after it; the last match is bravo.
    EXPECT_TRUE(rs.FindLast("Name < \"d\""));
    EXPECT_EQ(Id(rs), 5);
    EXPECT_FALSE(rs.FindFirst("VrID = 4"));  // outside the cursor's own condition
    EXPECT_EQ(Id(rs), 5);
    EXPECT_EQ(ErrorOf([&] { rs.FindFirst("Name = 'x"); }), jet_err::kSyntaxExpression);
    // Rows added and deleted are found as the cursor holds them.
    rs.AddNew();
    rs.SetFieldValue("VrID", COleVariant(8L));
    rs.SetFieldValue("Depth", COleVariant(99.0));
    rs.Update();
    // The added row is at the end of the key set, so a search from the end meets it first.
    EXPECT_TRUE(rs.FindLast("Depth > 50"));
    EXPECT_EQ(Id(rs), 8);
    rs.Delete();
    // Bravo is exactly 50 deep, so once ID 8 is deleted no row is deeper than 50.
    EXPECT_FALSE(rs.FindFirst("Depth > 50"));

    CDaoRecordset table(&db);
    table.Open(dbOpenTable, "Lakes");
    // A table cursor has no Find; it is searched with Seek.
    EXPECT_EQ(ErrorOf([&] { table.FindFirst("VrID = 1"); }), jet_err::kNotSupported);
    CDaoRecordset snap(&db);
    snap.Open(dbOpenSnapshot, "Lakes");
    EXPECT_TRUE(snap.FindFirst("Name = 'ECHO'"));
    EXPECT_EQ(Id(snap), 3);
}

// TOP chooses the cursor's rows before the search: a match among them is found whatever rows lie beyond.
TEST_F(RecordsetTest, FindInACursorWithTop) {
    for (int type : {dbOpenDynaset, dbOpenSnapshot}) {
        SCOPED_TRACE(type);
        CDaoRecordset rs(&db);
        rs.Open(type, "SELECT TOP 2 * FROM Lakes ORDER BY VrID DESC");  // 5 4
        EXPECT_TRUE(rs.FindFirst("VrID < 5"));
        EXPECT_EQ(Id(rs), 4);
        // ID 3 meets the condition but is outside the two rows TOP chose. Adding the condition to
        // the WHERE would let TOP choose 3 and 2 instead.
        EXPECT_FALSE(rs.FindNext("VrID < 4"));
        EXPECT_EQ(Id(rs), 4);
    }
}

// The filter narrows the statement's WHERE and the sort replaces its ORDER BY. IDs 1 to 4 meet the
// WHERE, depth above 20 leaves 3 and 4, and the descending sort gives 4 3.
TEST_F(RecordsetTest, FilterSortAndRequery) {
    CDaoRecordset rs(&db);
    rs.m_strFilter = "Depth > 20";
    rs.m_strSort = "Depth DESC";
    rs.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE VrID < 5 ORDER BY VrID");
    std::vector<long> ids;
    for (; !rs.IsEOF(); rs.MoveNext()) ids.push_back(Id(rs));
    EXPECT_EQ(ids, (std::vector<long>{4, 3}));
    rs.m_strFilter = "";
    rs.m_strSort = "";
    // Filter and sort are read again on Requery, so clearing them brings back the statement's own
    // four rows and order.
    rs.Requery();
    EXPECT_EQ(rs.GetRecordCount(), 4);
    EXPECT_EQ(Id(rs), 1);
    // The filter becomes part of the statement's text. One that closes the parenthesis and adds a
    // second statement must raise an error, and the count shows that the table is still there.
    rs.m_strFilter = "Name = 'x'); DROP TABLE Lakes; --";
    EXPECT_NE(ErrorOf([&] { rs.Requery(); }), 0);
    EXPECT_EQ(daotest::Value(db, "SELECT Count(*) FROM Lakes").lVal, 5);
}

// A dynaset is read-only when its rows don't stand for single table rows, as with a join, a
// grouping or DISTINCT, or when it shows nothing but a computed column. A snapshot is read-only
// even over a plain table.
TEST_F(RecordsetTest, ReadOnlyCursors) {
    CDaoTableDef td(&db);
    td.Create("Kinds");
    daotest::AddField(td, "VrID", dbLong, 4, 0, false, false, "");
    daotest::AddField(td, "Kind", dbText, 10, 0, false, false, "");
    td.Append();
    db.Execute("INSERT INTO Kinds (VrID, Kind) VALUES (2, 'pond')");
    struct Case {
        int type;
        const char* sql;
    } cases[] = {
        {dbOpenDynaset, "SELECT * FROM Lakes INNER JOIN Kinds ON Lakes.VrID = Kinds.VrID"},
        {dbOpenDynaset, "SELECT Kind, Count(*) AS N FROM Lakes GROUP BY Kind"},
        {dbOpenDynaset, "SELECT DISTINCT Kind FROM Lakes"},
        {dbOpenDynaset, "SELECT VrID * 2 AS Twice FROM Lakes"},
        {dbOpenSnapshot, "SELECT * FROM Lakes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        CDaoRecordset rs(&db);
        rs.Open(c.type, c.sql);
        EXPECT_FALSE(rs.CanUpdate());
        EXPECT_FALSE(rs.CanAppend());
        EXPECT_EQ(ErrorOf([&] { rs.Edit(); }), jet_err::kReadOnly);
        EXPECT_EQ(ErrorOf([&] { rs.AddNew(); }), jet_err::kReadOnly);
        EXPECT_EQ(ErrorOf([&] { rs.Delete(); }), jet_err::kReadOnly);
    }
    CDaoRecordset join(&db);
    join.Open(dbOpenDynaset, "SELECT * FROM Lakes INNER JOIN Kinds ON Lakes.VrID = Kinds.VrID");
    // Kinds has one row, for ID 2, so the join gives one row.
    EXPECT_EQ(join.GetRecordCount(), 1);
    CDaoFieldInfo info;
    join.GetFieldInfo(0, info);
    // Both tables have a VrID, so the field's name carries its table. Name exists only in Lakes
    // and is found without one.
    EXPECT_EQ(info.m_strName, "Lakes.VrID");
    EXPECT_EQ(join.GetFieldValue("Kinds.Kind").GetString(), "pond");
    EXPECT_EQ(join.GetFieldValue("Lakes.Kind").GetString(), "lake");
    EXPECT_EQ(join.GetFieldValue("Name").GetString(), "alpha");
    // Kind is in both tables, and the bare name is refused rather than settled in favour of one of
    // them.
    EXPECT_EQ(ErrorOf([&] { join.GetFieldValue("Kind"); }), jet_err::kItemNotFound);

    CDaoRecordset count(&db);
    count.Open(AFX_DAO_USE_DEFAULT_TYPE, "Select Count(*) From [Lakes]");
    COleVariant n = count.GetFieldValue(0);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.lVal, 5);
}

// Moves that go back are refused, MoveFirst included, while MoveLast is allowed because it only
// goes forward.
TEST_F(RecordsetTest, ForwardOnlySnapshot) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenSnapshot, "SELECT * FROM Lakes WHERE VrID > 2 ORDER BY VrID", dbForwardOnly);
    EXPECT_FALSE(rs.CanScroll());
    EXPECT_EQ(Id(rs), 3);
    EXPECT_EQ(ErrorOf([&] { rs.MovePrev(); }), jet_err::kInvalidOperation);
    rs.MoveNext();
    EXPECT_EQ(Id(rs), 4);
    EXPECT_EQ(ErrorOf([&] { rs.MoveFirst(); }), jet_err::kInvalidOperation);
    rs.MoveLast();
    EXPECT_EQ(Id(rs), 5);
    EXPECT_EQ(rs.GetRecordCount(), 3);
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(ErrorOf([&] { rs.Edit(); }), jet_err::kReadOnly);
}

// The subquery names a second table, but the top-level FROM has Lakes alone, so the cursor can
// still be updated.
TEST_F(RecordsetTest, UpdatableOverASubqueryWithOrder) {
    CDaoTableDef td(&db);
    td.Create("Routes");
    daotest::AddField(td, "RouteID", dbLong, 4, 0, false, false, "");
    td.Append();
    db.Execute("INSERT INTO Routes (RouteID) VALUES (30)");
    db.Execute("INSERT INTO Routes (RouteID) VALUES (10)");
    CDaoRecordset rs(&db);
    rs.Open(AFX_DAO_USE_DEFAULT_TYPE,
            "SELECT * FROM [Lakes] where Depth in (select RouteID from Routes) Order by Depth DESC");
    EXPECT_TRUE(rs.CanUpdate());
    std::vector<long> ids;
    // Edits each row during the walk. Update must leave the cursor in place, or the loop would
    // miss or repeat a row. Depths 30 and 10 are in Routes, so the descending order gives IDs 3
    // and 1.
    for (; !rs.IsEOF(); rs.MoveNext()) {
        ids.push_back(Id(rs));
        rs.Edit();
        rs.SetFieldValue("Kind", "routed");
        rs.Update();
    }
    EXPECT_EQ(ids, (std::vector<long>{3, 1}));
    EXPECT_EQ(daotest::Value(db, "SELECT Count(*) FROM Lakes WHERE Kind = 'routed'").lVal, 2);
}

// Field names match without case and may carry the table name or brackets; the name given back is
// the one the table was created with.
TEST_F(RecordsetTest, FieldsAndTheirTypes) {
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Lakes");
    EXPECT_EQ(rs.GetFieldCount(), 4);
    CDaoFieldInfo info;
    rs.GetFieldInfo("kind", info, AFX_DAO_ALL_INFO);
    EXPECT_EQ(info.m_strName, "Kind");
    EXPECT_EQ(info.m_nType, dbText);
    EXPECT_EQ(info.m_lSize, 10);
    EXPECT_TRUE(info.m_bRequired);
    EXPECT_TRUE(info.m_bAllowZeroLength);
    EXPECT_EQ(ErrorOf([&] { rs.GetFieldInfo("Nope", info); }), jet_err::kItemNotFound);
    // Fields count from 0, so 4 is one past the last.
    EXPECT_EQ(ErrorOf([&] { rs.GetFieldInfo(4, info); }), jet_err::kItemNotFound);
    EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue("Nope"); }), jet_err::kItemNotFound);
    EXPECT_EQ(rs.GetFieldValue(0).vt, VT_I4);
    EXPECT_EQ(rs.GetFieldValue("Lakes.Name").vt, VT_BSTR);
    EXPECT_EQ(rs.GetFieldValue("[Depth]").vt, VT_R8);

    // Copying a row field by field, by the names the cursor gives.
    CDaoRecordset to(&db);
    // A condition that no row meets still gives the columns and lets rows be added, so an empty
    // dynaset can serve for inserting.
    to.Open(dbOpenDynaset, "SELECT * FROM Lakes WHERE 1<0 ");
    to.AddNew();
    for (short i = 0; i < rs.GetFieldCount(); ++i) {
        rs.GetFieldInfo(i, info);
        // The key can't be copied, since the source row's ID 1 is taken in the same table.
        if (info.m_strName == "VrID")
            to.SetFieldValue(info.m_strName, COleVariant(100L));
        else
            to.SetFieldValue(info.m_strName, rs.GetFieldValue(info.m_strName));
    }
    to.Update();
    // AddNew and Update do not move the cursor, and it had no row to stand on, so it has to go to
    // the added one before reading.
    to.MoveLast();
    EXPECT_EQ(to.GetFieldValue("Name").GetString(), rs.GetFieldValue("Name").GetString());
    EXPECT_EQ(to.GetFieldValue("Depth").dblVal, 10.0);
}

// Each refused open must leave the recordset closed and the table untouched, and the same object
// must open normally afterwards.
TEST_F(RecordsetTest, RefusesBadOpens) {
    CDaoRecordset rs(&db);
    EXPECT_EQ(ErrorOf([&] { rs.Open(dbOpenTable, "NoSuch"); }), jet_err::kObjectNotFound);
    // A table cursor takes a table name, in brackets or not, and no SELECT statement.
    EXPECT_EQ(ErrorOf([&] { rs.Open(dbOpenTable, "SELECT * FROM Lakes"); }), jet_err::kInvalidOperation);
    // A second statement after the semicolon is refused as a whole; the count below shows that its
    // DELETE did not run.
    EXPECT_EQ(ErrorOf([&] { rs.Open(dbOpenDynaset, "SELECT * FROM Lakes; DELETE FROM Lakes"); }),
              jet_err::kTextAfterEnd);
    EXPECT_EQ(ErrorOf([&] { rs.Open(dbOpenDynaset, "DELETE * FROM Lakes"); }), jet_err::kInvalidStatement);
    EXPECT_EQ(ErrorOf([&] { rs.Open(7, "Lakes"); }), jet_err::kInvalidArgument);
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }), jet_err::kObjectInvalid);
    EXPECT_EQ(daotest::Value(db, "SELECT Count(*) FROM Lakes").lVal, 5);
    rs.Open(dbOpenTable, "[Lakes]");
    EXPECT_TRUE(rs.IsOpen());
    rs.Close();
    EXPECT_FALSE(rs.IsOpen());
}

}  // namespace
