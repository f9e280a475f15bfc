/*
 * Pins down how a recordset moves: steps to either end, relative and absolute moves, seeks by ID,
 * searches by condition, and the answers given past the ends, on empty sets and after closing. The
 * fixture builds a dataset of ten points for a test, which then opens a recordset on it and
 * compares the state after a chain of moves, so the order of calls inside a test matters. GetID
 * names the current record and Code reads a field of it. Because Code is ten times the ID there, a
 * mismatch shows that the attribute cursor stands on another row than the bitmap.
 */
#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/recordset/testing/recordset_probe.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/toolkit/error_msg.h"

namespace {

using rstest::Host;
using rstest::Probe;

// Ten points, IDs 1 to 10, Code = 10 * ID; the recordset under test holds positions 2, 5 and 9.
class Walk : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so the tests can use d without
    // testing it for null.
    void SetUp() override {
        d = host.MakeTenPoints();
        ASSERT_NE(d, nullptr);
    }
    // Uses EXPECT and not ASSERT because GoogleTest's fatal assertions need a function that
    // returns void. A recordset whose Create failed is therefore still handed back, and the test
    // goes on with it.
    std::unique_ptr<Probe> Open(CVrQueryDef def) {
        auto r = std::make_unique<Probe>(d);
        EXPECT_TRUE(r->Create(def));
        return r;
    }
    std::unique_ptr<Probe> ThreeRecords(long options = CVrQueryDef::Both) {
        CVrQueryDef def;
        def.m_nType = CVrQueryDef::IDs;
        def.m_nOptions = options;
        def.m_IDs = {3, 6, 10};
        return Open(def);
    }
    // Returns -1 when the field can't be read. No record of these tests has that Code, so a failed
    // read can't pass for a value.
    static long Code(CVrRecordset& r) {
        COleVariant v;
        return r.GetFieldValue(CString("Code"), v) ? v.lVal : -1;
    }

    // Members are built in this order and destroyed in reverse: host is constructed from dir, so
    // dir has to come first and outlive it.
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
};

TEST_F(Walk, StepsThroughTheSetBitsAndPastTheEnds) {
    auto r = ThreeRecords();
    ASSERT_TRUE(r->MoveFirst());
    EXPECT_EQ(r->GetID(), 3);
    EXPECT_EQ(r->Ordinal(), 0);
    EXPECT_EQ(Code(*r), 30);
    ASSERT_TRUE(r->MoveNext());
    ASSERT_TRUE(r->MoveNext());
    EXPECT_EQ(r->GetID(), 10);
    EXPECT_EQ(Code(*r), 100);
    // Stepping off the last record still returns 1 and leaves the recordset at EOF, where GetID is
    // -1. Only the next step, which starts at EOF, returns 0. MovePrev mirrors this at BOF below.
    EXPECT_EQ(r->MoveNext(), 1);
    EXPECT_TRUE(r->IsEOF());
    EXPECT_EQ(r->GetID(), -1);
    EXPECT_EQ(r->MoveNext(), 0);

    // MoveLast recovers from the EOF state and sets the ordinal to the count less one, here 3 - 1
    // = 2.
    ASSERT_TRUE(r->MoveLast());
    EXPECT_EQ(r->GetID(), 10);
    EXPECT_EQ(r->Ordinal(), 2);
    ASSERT_TRUE(r->MovePrev());
    EXPECT_EQ(Code(*r), 60);
    ASSERT_TRUE(r->MoveFirst());
    EXPECT_EQ(r->MovePrev(), 1);
    EXPECT_TRUE(r->IsBOF());
    EXPECT_EQ(r->GetID(), -1);
    EXPECT_EQ(r->MovePrev(), 0);
}

// Bounds that a deletion left on a cleared bit are repaired by the next move in their direction.
TEST_F(Walk, DeletedBoundsAreRepairedLazily) {
    auto r = ThreeRecords();
    r->MoveFirst();
    // Position 2 is ID 3, the lower bound. The next MoveFirst has to go on to position 5, store it
    // as the new minimum, clear the changed flag and number the record found there 0.
    r->DropRecord(2);
    ASSERT_TRUE(r->MoveFirst());
    EXPECT_EQ(r->GetID(), 6);
    EXPECT_EQ(r->Ordinal(), 0);
    EXPECT_EQ(r->MinPos(), 5);
    EXPECT_EQ(Code(*r), 60);
    EXPECT_EQ(r->GetFirstChanged(), 0u);

    // Now the upper bound goes, and position 5 is the only bit left. It is both first and last, so
    // MoveLast gives ordinal 0 and not the 1 that a count of two would give.
    r->DropRecord(9);
    ASSERT_TRUE(r->MoveLast());
    EXPECT_EQ(r->GetID(), 6);
    EXPECT_EQ(r->Ordinal(), 0);
    EXPECT_EQ(r->MaxPos(), 5);

    // With no bit left, the MoveFirst that discovers this returns 1 and sets EOF and BOF together.
    // A recordset that was empty from the start returns 0 instead, as EmptyRecordsets checks.
    r->DropRecord(5);
    EXPECT_EQ(r->MoveFirst(), 1);
    EXPECT_TRUE(r->IsEOF());
    EXPECT_TRUE(r->IsBOF());
    EXPECT_TRUE(r->IsEmpty());
    EXPECT_EQ(r->GetEmptyChanged(), 0u);
    EXPECT_EQ(r->MoveNext(), 0);
}

TEST_F(Walk, MoveAndMoveToCountSetBits) {
    auto r = ThreeRecords();
    r->MoveFirst();
    EXPECT_TRUE(r->Move(2));
    EXPECT_EQ(r->GetID(), 10);
    EXPECT_EQ(r->Ordinal(), 2);
    EXPECT_EQ(Code(*r), 100);
    // Unlike MoveNext, Move returns 0 when it runs off the end, though it too leaves the recordset
    // at EOF.
    EXPECT_EQ(r->Move(1), 0);
    EXPECT_TRUE(r->IsEOF());
    // EOF counts as the place just after the last record: one step back is ID 10, two steps back
    // is ID 6.
    EXPECT_TRUE(r->Move(-2));
    EXPECT_EQ(r->GetID(), 6);
    EXPECT_EQ(r->Move(0), 1);
    EXPECT_EQ(r->GetID(), 6);

    r->MoveFirst();
    // MoveTo takes a zero-based ordinal and not an offset, so 1 is the second record wherever the
    // cursor stands. A negative ordinal is refused.
    EXPECT_TRUE(r->MoveTo(1));
    EXPECT_EQ(r->GetID(), 6);
    EXPECT_EQ(Code(*r), 60);
    EXPECT_TRUE(r->MoveTo(0));
    EXPECT_EQ(r->GetID(), 3);
    EXPECT_EQ(r->MoveTo(-1), 0);
}

TEST_F(Walk, SparseBitmapsAreCrossedWordByWordInBothDirections) {
    CKvtDatasetVectorPlus* many = host.Make("Many", CElemDatasetInfo::Point);
    ASSERT_NE(many, nullptr);
    Host::AddUserFields(*many);
    for (int i = 1; i <= 300; ++i) {
        // Code is the ID itself in this dataset, not ten times it, so the Code checks below
        // compare with the bare ID.
        CGeoPoint p(CPoint2D(i, i));
        Host::Insert(*many, &p, "m", i, 0);
    }
    // Hits on both sides of word boundaries, at the ends and across long empty runs.
    const std::vector<long> ids = {1, 64, 65, 129, 200, 256, 257, 300};
    CVrQueryDef def;
    def.m_nType = CVrQueryDef::IDs;
    def.m_nOptions = CVrQueryDef::Both;
    def.m_IDs = ids;
    Probe r(many);
    ASSERT_TRUE(r.Create(def));
    std::vector<long> forward, backward;
    for (r.MoveFirst(); !r.IsEOF(); r.MoveNext()) forward.push_back(r.GetID());
    // Inserting at the front turns the backward walk into ascending order, so both lists can be
    // compared with ids.
    for (r.MoveLast(); !r.IsBOF(); r.MovePrev()) backward.insert(backward.begin(), r.GetID());
    EXPECT_EQ(forward, ids);
    EXPECT_EQ(backward, ids);
    ASSERT_TRUE(r.MoveFirst());
    // Five records on from index 0 is ids[5] = 256; four back from there is ids[1] = 64.
    ASSERT_TRUE(r.Move(5));
    EXPECT_EQ(r.GetID(), 256);
    EXPECT_EQ(Code(r), 256);
    ASSERT_TRUE(r.Move(-4));
    EXPECT_EQ(r.GetID(), 64);
}

TEST_F(Walk, SeekIdPlacesBothCursorsWithoutChangingTheOrdinal) {
    for (long options : {1L, 3L}) {
        auto r = ThreeRecords(options);
        r->MoveFirst();
        EXPECT_EQ(r->SeekID(6), 1);
        EXPECT_EQ(r->CurrentPos(), 5);
        // ID 6 is the second record, yet the ordinal stays at the 0 that MoveFirst set. After a
        // seek, Ordinal doesn't tell the place in the recordset.
        EXPECT_EQ(r->Ordinal(), 0);
        if (options == 3) {
            EXPECT_EQ(Code(*r), 60);
        }
        EXPECT_EQ(r->SeekID(4), 0);  // not in the recordset
        EXPECT_EQ(r->SeekID(0), 0);
        EXPECT_EQ(r->SeekID(-3), 0);
        EXPECT_EQ(r->SeekID(1 << 30), 0);
        // The failed seeks above, for an ID left out of the set, for zero, a negative and one far
        // past the index, leave the cursor on the last record found.
        EXPECT_EQ(r->GetID(), 6);
    }
    // Without geometry the cursor is searched by its ID.
    CVrQueryDef def;
    def.m_nOptions = CVrQueryDef::Attribute;
    auto table = Open(def);
    EXPECT_EQ(table->SeekID(7), 1);
    EXPECT_EQ(Code(*table), 70);
    // 70 is a Code in the table but not an ID, so a hit would mean that the wrong column was
    // searched.
    EXPECT_EQ(table->SeekID(70), 0);
    def.m_strFields = {"Code", kvtfmt::kIDField};
    auto sql = Open(def);
    EXPECT_EQ(sql->SeekID(7), 1);
    EXPECT_EQ(Code(*sql), 70);
}

// The attribute cursor follows every kind of move on every kind of cursor.
TEST_F(Walk, AttributeCursorStaysOnTheBitmapRecord) {
    CVrQueryDef sql;
    sql.m_strFields = {"Code"};
    CVrQueryDef ids;
    ids.m_nType = CVrQueryDef::IDs;
    ids.m_IDs = {2, 4, 6, 8};
    ids.m_strFields = {"Code"};
    // Covers a definition without a field list, one with a field list and one with both a list and
    // chosen IDs. Code is the only field asked for in the last two, and GetID must still answer.
    for (const CVrQueryDef& def : {CVrQueryDef(), sql, ids}) {
        auto r = Open(def);
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) EXPECT_EQ(Code(*r), 10 * r->GetID());
        for (r->MoveLast(); !r->IsBOF(); r->MovePrev()) EXPECT_EQ(Code(*r), 10 * r->GetID());
        r->MoveFirst();
        r->Move(2);
        EXPECT_EQ(Code(*r), 10 * r->GetID());
    }
}

TEST_F(Walk, CursorOrderFollowsTheSort) {
    CVrQueryDef def;
    def.m_strSort = "ORDER BY Code DESC";
    // The filter leaves IDs 1 to 5, whose Codes are 10 to 50, and the descending sort turns them
    // round.
    def.m_strFilter = "Code <= 50";
    auto r = Open(def);
    std::vector<long> ids;
    for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) ids.push_back(r->GetID());
    EXPECT_EQ(ids, (std::vector<long>{5, 4, 3, 2, 1}));
    r->MoveFirst();
    // Offsets count rows in sort order, not bits: three on from ID 5 is ID 2, at position 1.
    // MoveTo(1) likewise means the second sorted row, ID 4.
    EXPECT_TRUE(r->Move(3));
    EXPECT_EQ(r->GetID(), 2);
    EXPECT_EQ(r->CurrentPos(), 1);
    EXPECT_TRUE(r->MoveTo(1));
    EXPECT_EQ(r->GetID(), 4);
}

TEST_F(Walk, EmptyRecordsets) {
    CVrQueryDef def;
    // The highest Code is 100, so nothing matches, whichever options the recordset is opened with.
    def.m_strFilter = "Code > 1000";
    for (long options : {1L, 2L, 3L}) {
        def.m_nOptions = options;
        auto r = Open(def);
        EXPECT_TRUE(r->IsEmpty()) << options;
        EXPECT_EQ(r->GetRecordCount(), 0) << options;
        EXPECT_EQ(r->MoveFirst(), 0) << options;
        EXPECT_EQ(r->MoveLast(), 0) << options;
        EXPECT_TRUE(r->IsEOF() && r->IsBOF()) << options;
        EXPECT_EQ(r->GetID(), -1) << options;
    }
}

// Walking to the end and asking there records no error.
TEST_F(Walk, TheEndIsNoError) {
    CVrQueryDef sorted;
    sorted.m_strSort = "ORDER BY Code DESC";
    for (const CVrQueryDef& def : {CVrQueryDef(), sorted}) {
        auto r = Open(def);
        // Cleared after opening, so that the code read at the end can only come from the walk and
        // the two calls made past its end.
        VrGetErrorMsgObj()->Clear();
        for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) {
        }
        EXPECT_EQ(r->MoveNext(), 0);
        EXPECT_EQ(r->GetID(), -1);
        EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 0);
    }
}

TEST_F(Walk, FindSearchesTheRowsAndKeepsTheRowWhenNothingMatches) {
    CVrQueryDef def;
    def.m_strFields = {"Code", "Name"};
    auto r = Open(def);
    // Searching by condition depends on the kind of cursor, so the kind is asserted first. A field
    // list gives the general SQL cursor; the definition without one further down gives a table
    // cursor.
    ASSERT_EQ(r->CursorKind(), CKvtRecordsetPlus::kGeneralSqlCursor);
    r->MoveFirst();
    r->MoveNext();
    // The search starts from ID 2 and stops at the first Code of at least 55, which is 60.
    EXPECT_TRUE(r->FindNext("Code >= 55"));
    EXPECT_EQ(r->GetID(), 6);
    EXPECT_EQ(Code(*r), 60);
    EXPECT_TRUE(r->FindLast("Code < 40"));
    EXPECT_EQ(r->GetID(), 3);
    EXPECT_FALSE(r->FindFirst("Code > 1000"));
    EXPECT_EQ(r->GetID(), 3);
    EXPECT_EQ(Code(*r), 30);
    EXPECT_TRUE(r->FindPrev("Name = 'n1'"));
    EXPECT_EQ(r->GetID(), 1);

    auto table = Open(CVrQueryDef());
    ASSERT_EQ(table->CursorKind(), CKvtRecordsetPlus::kTableCursor);
    table->MoveFirst();
    // ID 5 does have Code 50, but a table cursor doesn't answer this search: it returns false and
    // keeps its row.
    EXPECT_FALSE(table->FindFirst("Code = 50"));
    EXPECT_EQ(table->GetID(), 1);
}

TEST_F(Walk, RefreshAndTheAnswersOfAClosedRecordset) {
    CVrQueryDef def;
    def.m_nMode = 1;
    auto r = Open(def);
    EXPECT_EQ(r->Refresh(), 1);
    EXPECT_EQ(r->GetRecordCount(), 10);
    def.m_nMode = 0;
    def.m_nOptions = CVrQueryDef::Attribute;
    def.m_strFields = {"Code"};
    auto attributes = Open(def);
    EXPECT_EQ(attributes->Refresh(), 1);
    EXPECT_EQ(attributes->GetRecordCheckedBy(), CString());

    r->Close();
    EXPECT_EQ(r->GetRecordCount(), -1);
    EXPECT_EQ(r->Refresh(), 0);
    EXPECT_EQ(r->MoveFirst(), 0);
    EXPECT_EQ(r->GetID(), -1);
    EXPECT_TRUE(r->IsEmpty());
    // A closed recordset is empty but not at EOF, so IsEOF alone doesn't tell that there is no
    // record to read.
    EXPECT_FALSE(r->IsEOF());
    EXPECT_EQ(r->GetFilter(), CString());
}

// A dataset that is closed leaves its recordsets unable to answer, not answering stale state.
TEST_F(Walk, RecordsetOfAClosedDatasetAnswersItsFailureValues) {
    auto r = ThreeRecords();
    r->MoveFirst();
    // Only the dataset is closed, not the recordset. The destructor of r still runs Close
    // afterwards, while host exists.
    d->Close();
    EXPECT_EQ(r->MoveNext(), 0);
    EXPECT_EQ(r->GetID(), -1);
    EXPECT_EQ(r->GetRecordCount(), -1);
    COleVariant v;
    EXPECT_EQ(r->GetFieldValue(0L, v), 0);
}

}  // namespace
