/*
 * Registers and unregisters record history on small datasets in a temporary store and checks what
 * the tables hold afterwards, not only the answers. Each test starts from a Fixture and changes
 * the dataset through its own calls. The column list, the VrFieldInfo rows and the stamped values
 * are then read back, which would show a change that stopped half-way. The test clock supplies the
 * start time, so expected stamps can be written out in full.
 */
#include <gtest/gtest.h>

#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "testing/test_clock.h"

using vectest::FieldNames;
using vectest::Host;
using vectest::Rows;

namespace {

using Table = std::vector<std::vector<std::string>>;

// In the order in which registration creates the columns, because FieldNames results are compared
// element by element.
const std::vector<std::string> kSequenceFields = {kvtfmt::kSeqStart, kvtfmt::kSeqEnd, kvtfmt::kSeqState,
                                                  kvtfmt::kSeqOrgID};

// Members are destroyed in reverse order, so the directory outlives the host made in it. After a
// reopen a test fetches its dataset from the host again instead of using d.
struct Fixture {
    vrtest::TempDir dir;
    vrtest::TestClock clock{2026, 1, 15, 10, 0, 0};
    Host host{dir};
    CKvtDatasetVectorPlus* d = host.Make("pts", 1);

    // Writes the rows by SQL, past the dataset, which is why the next ID and the counts are set by
    // hand. AddRows(2) gives ID 1 with user ID 10 and ID 2 with 20; a second call would start at 1
    // again.
    void AddRows(int n) {
        for (int id = 1; id <= n; ++id) {
            CString sql;
            sql.Format("INSERT INTO [pts] ([%s], [%s]) VALUES (%d, %d)", kvtfmt::kIDField,
                       kvtfmt::kUserIDField, id, 10 * id);
            host.Db().Execute(sql);
        }
        // Rows of records the store knows of, so that an open keeps them.
        d->GetDatasetInfo().SetNextID(n + 1);
        d->GetDatasetInfo().SetElementCount(n);
        d->GetDatasetInfo().SetRecordCount(n);
        d->SetModifiedFlag();
    }
    // Values are compared as text: a true state reads -1, the way Jet stores it.
    Table Sequence() {
        return Rows(host.Db(),
                    "SELECT VrID, VrSequenceStart, VrSequenceEnd, VrSequenceState, VrSequenceOrgID "
                    "FROM [pts] ORDER BY VrID");
    }
    // The asterisk is Jet's wildcard for LIKE. Sorting by name puts the end field first, unlike
    // the order of the columns.
    Table FieldRows() {
        return Rows(host.Db(),
                    "SELECT VrFieldName, VrFieldCaption FROM VrFieldInfo WHERE VrTableName = 'pts' "
                    "AND VrFieldName LIKE 'VrSequence*' ORDER BY VrFieldName");
    }
};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Caption equals name, since registration passes the field's name to InsertField twice.
const Table kSequenceRows = {{kvtfmt::kSeqEnd, kvtfmt::kSeqEnd},
                             {kvtfmt::kSeqOrgID, kvtfmt::kSeqOrgID},
                             {kvtfmt::kSeqStart, kvtfmt::kSeqStart},
                             {kvtfmt::kSeqState, kvtfmt::kSeqState}};

}  // namespace

TEST(VectorSequence, RegisteringStampsEveryRowAsItsOwnCurrentVersion) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    fx.AddRows(3);
    ASSERT_EQ(fx.d->RegisterSequence(), 1);
    EXPECT_TRUE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
    EXPECT_EQ(FieldNames(*fx.d), With({kvtfmt::kIDField, kvtfmt::kUserIDField}, kSequenceFields));
    EXPECT_EQ(fx.FieldRows(), kSequenceRows);
    // The start is the clock's time, the end a fixed far date, and the last value repeats the
    // row's own ID.
    const Table stamped = {{"1", "2026-01-15 10:00:00", "9999-12-31", "-1", "1"},
                           {"2", "2026-01-15 10:00:00", "9999-12-31", "-1", "2"},
                           {"3", "2026-01-15 10:00:00", "9999-12-31", "-1", "3"}};
    EXPECT_EQ(fx.Sequence(), stamped);

    // Registered already: nothing is stamped again.
    fx.clock.Advance(60);
    // The clock has moved on, so a second stamping would show as a later start in the rows.
    EXPECT_EQ(fx.d->RegisterSequence(), 1);
    EXPECT_EQ(fx.d->RegisterOption(CElemDatasetInfo::kOptSequence), 1);
    EXPECT_EQ(fx.Sequence(), stamped);

    // The option and the columns survive a save and reopen.
    ASSERT_EQ(fx.d->SaveInfo(), 1);
    fx.host.Reopen();
    CKvtDatasetVectorPlus* again = fx.host.Get("pts");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->Open(), 0);
    EXPECT_TRUE(again->HasFlag(CElemDatasetInfo::kOptSequence));
    EXPECT_EQ(fx.Sequence(), stamped);
}

TEST(VectorSequence, RegisteringMakesOnlyTheMissingColumns) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    fx.AddRows(1);
    CDaoTableDef* td = fx.d->GetTableDef();
    ASSERT_NE(td, nullptr);
    // Columns left by an earlier registration, with a caption of the user's.
    td->CreateField("vrsequencestart", dbDate, 8, 0);
    td->CreateField(kvtfmt::kSeqEnd, dbDate, 8, 0);
    // Only the end field gets a row beforehand, which covers both cases of a present column: the
    // start field is given a row, the end field keeps the one it has.
    ASSERT_EQ(fx.d->InsertField("pts", kvtfmt::kSeqEnd, "Retired at"), 1);
    ASSERT_EQ(fx.d->RegisterSequence(), 1);
    // The lower-case column counts as the start field and keeps its spelling and place; only the
    // two missing columns are appended.
    EXPECT_EQ(FieldNames(*fx.d),
              With({kvtfmt::kIDField, kvtfmt::kUserIDField, "vrsequencestart", kvtfmt::kSeqEnd},
                   {kvtfmt::kSeqState, kvtfmt::kSeqOrgID}));
    EXPECT_EQ(fx.FieldRows(), (Table{{kvtfmt::kSeqEnd, "Retired at"},
                                     {kvtfmt::kSeqOrgID, kvtfmt::kSeqOrgID},
                                     {kvtfmt::kSeqStart, kvtfmt::kSeqStart},
                                     {kvtfmt::kSeqState, kvtfmt::kSeqState}}));
    // Columns that were there before are stamped too, because RegisterSequence asks for all four.
    EXPECT_EQ(fx.Sequence(), (Table{{"1", "2026-01-15 10:00:00", "9999-12-31", "-1", "1"}}));
}

TEST(VectorSequence, AFailedRegistrationLeavesNothingAndCanBeRepeated) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    fx.AddRows(2);
    // Without the table of field descriptions no row can be written.
    fx.host.Db().DeleteTableDef(kvtfmt::kFieldInfoTable);
    // The start column is created first, then its InsertField fails, and the undo step deletes the
    // column again before 0 is answered.
    EXPECT_EQ(fx.d->RegisterSequence(), 0);
    EXPECT_FALSE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
    EXPECT_EQ(FieldNames(*fx.d), (std::vector<std::string>{kvtfmt::kIDField, kvtfmt::kUserIDField}));

    fx.host.MakeFieldInfoTable();
    ASSERT_EQ(fx.d->RegisterSequence(), 1);
    EXPECT_EQ(FieldNames(*fx.d), With({kvtfmt::kIDField, kvtfmt::kUserIDField}, kSequenceFields));
    EXPECT_EQ(fx.FieldRows(), kSequenceRows);
}

TEST(VectorSequence, RegistrationNeedsAnOpenWritableDataset) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    fx.d->Close();
    EXPECT_EQ(fx.d->RegisterSequence(), 0);
    EXPECT_EQ(fx.d->UnRegisterSequence(), 0);
    ASSERT_EQ(fx.d->Open(), 1);
    ASSERT_EQ(fx.d->RegisterSequence(), 1);
    fx.d->Close();
    // A closed dataset is not half unregistered.
    EXPECT_EQ(fx.d->UnRegisterSequence(), 0);
    ASSERT_EQ(fx.d->Open(), 1);
    EXPECT_TRUE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
    EXPECT_EQ(FieldNames(*fx.d), With({kvtfmt::kIDField, kvtfmt::kUserIDField}, kSequenceFields));

    fx.host.SetReadOnly(true);
    // Refused before the option is cleared, so the flag survives.
    EXPECT_EQ(fx.d->UnRegisterSequence(), 0);
    EXPECT_TRUE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
}

TEST(VectorSequence, UnregisteringRemovesTheColumnsAndKeepsTheRecords) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    // Never registered: nothing to remove.
    EXPECT_EQ(fx.d->UnRegisterSequence(), 1);
    fx.AddRows(2);
    ASSERT_EQ(fx.d->RegisterSequence(), 1);
    // The second round meets a dataset that is already unregistered: the absent columns are
    // skipped and the answer is again 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(fx.d->UnRegisterSequence(), 1);
        EXPECT_FALSE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
        EXPECT_EQ(FieldNames(*fx.d), (std::vector<std::string>{kvtfmt::kIDField, kvtfmt::kUserIDField}));
        EXPECT_TRUE(fx.FieldRows().empty());
        EXPECT_EQ(Rows(fx.host.Db(), "SELECT VrID, VrUserID FROM [pts] ORDER BY VrID"),
                  (Table{{"1", "10"}, {"2", "20"}}));
    }
    ASSERT_EQ(fx.d->RegisterOption(CElemDatasetInfo::kOptSequence), 1);
    EXPECT_EQ(fx.d->UnRegisterOption(CElemDatasetInfo::kOptSequence), 1);
    EXPECT_FALSE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
}

TEST(VectorSequence, AnIndexedSequenceColumnKeepsTheDatasetRegistered) {
    Fixture fx;
    ASSERT_NE(fx.d, nullptr);
    fx.AddRows(1);
    ASSERT_EQ(fx.d->RegisterSequence(), 1);
    ASSERT_EQ(fx.d->CreateIndex(kvtfmt::kSeqOrgID, "ByOrigin"), 1);
    // One indexed sequence field is enough to refuse. The index check comes before the option is
    // cleared or a column dropped, so everything read below must be as it was.
    EXPECT_EQ(fx.d->UnRegisterSequence(), 0);
    EXPECT_TRUE(fx.d->HasFlag(CElemDatasetInfo::kOptSequence));
    EXPECT_EQ(FieldNames(*fx.d), With({kvtfmt::kIDField, kvtfmt::kUserIDField}, kSequenceFields));
    EXPECT_EQ(fx.FieldRows(), kSequenceRows);
    EXPECT_EQ(fx.Sequence(), (Table{{"1", "2026-01-15 10:00:00", "9999-12-31", "-1", "1"}}));
}

TEST(VectorSequence, ADatasetCreatedWithTheOptionIsRegistered) {
    Fixture fx;
    CKvtDatasetVectorPlus* lines = fx.host.Make("lines", 3, CElemDatasetInfo::kOptSequence);
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->HasFlag(CElemDatasetInfo::kOptSequence));
    // The sequence fields come after the columns this dataset has of its own.
    EXPECT_EQ(FieldNames(*lines),
              With({kvtfmt::kIDField, kvtfmt::kUserIDField, kvtfmt::kLengthField, kvtfmt::kTopoErrorField},
                   kSequenceFields));
}
