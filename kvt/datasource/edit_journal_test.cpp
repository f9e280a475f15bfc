// Rows edited, deleted or updated in bulk after a save come back with their saved values when the process
// dies after the attribute database committed and before the store did.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/undo_rows.h"
#include "platform/element/geo_point.h"
#include "platform/engine/vr_recordset.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace {

using dstest::Probe;

const char* kPassword = "j0urnal";

struct Saved {
    long code;
    double x;  // of the point
};

// The records of dataset pts: ID to code and x.
std::map<long, Saved> Records(Probe& ds) {
    std::map<long, Saved> out;
    auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
    if (!d || !d->Open()) return out;
    CVrQueryDef def;
    CVrRecordset* rs = d->Query(def);
    if (!rs) return out;
    CElemGeometry* g = nullptr;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        COleVariant code;
        rs->GetFieldValue(CString("Code"), code);
        double x = -1;
        if (rs->GetGeometry(g)) x = static_cast<CGeoPoint*>(g)->GetPoint().x;
        out[rs->GetID()] = {code.vt == VT_I4 ? code.lVal : -1, x};
    }
    delete g;
    d->ReleaseRecordset(rs);
    return out;
}

// Seeks id and rewrites its code, and its point when x is given.
bool EditRecord(Probe& ds, long id, long code, double x = -1) {
    auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
    if (!d || !d->Open()) return false;
    CVrQueryDef def;
    CVrRecordset* rs = d->Query(def);
    CGeoPoint p(CPoint2D(x, 0));
    const bool ok = rs && rs->SeekID(id) && rs->Edit() &&
                    rs->SetFieldValue(CString("Code"), COleVariant(code, VT_I4)) &&
                    (x < 0 || rs->SetGeometry(p)) && rs->Update() == id;
    if (rs) d->ReleaseRecordset(rs);
    return ok;
}

bool DeleteRecord(Probe& ds, long id) {
    auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
    if (!d || !d->Open()) return false;
    CVrQueryDef def;
    CVrRecordset* rs = d->Query(def);
    const bool ok = rs && rs->SeekID(id) && rs->Delete();
    if (rs) d->ReleaseRecordset(rs);
    return ok;
}

bool operator==(const Saved& a, const Saved& b) {
    return a.code == b.code && a.x == b.x;
}

class EditJournal : public testing::Test {
protected:
    void SetUp() override {
        dstest::MakePair(path, kPassword, {{"pts", 1}});
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
        ASSERT_TRUE(d && d->Open() && d->CreateField("Code", dbLong, 4, 0));
        CVrQueryDef def;
        CVrRecordset* rs = d->Query(def);
        ASSERT_TRUE(rs);
        for (long i = 1; i <= 4; ++i) {
            CGeoPoint p(CPoint2D(double(i), 0));
            ASSERT_EQ(rs->AddNew(&p), i);
            ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(i, VT_I4)));
            ASSERT_EQ(rs->Update(), i);
        }
        d->ReleaseRecordset(rs);
        ASSERT_TRUE(ds.SaveInfo());
        saved = Records(ds);
        ASSERT_EQ(saved.size(), 4u);
    }

    // Runs changes in a child that commits the attribute database and dies before the store commits.
    void DieBetweenTheCommits(const std::function<std::string(Probe&)>& changes) {
        const std::string failures = vrtest::RunInChild([&]() -> std::string {
            auto* ds = new Probe;  // never closed: closing would commit the store
            if (ds->Open(path.c_str(), 0u, kPassword) != 1) return "the pair does not open";
            std::string f = changes(*ds);
            ds->m_Database.CommitPending();
            return f;
        });
        ASSERT_EQ(failures, "");
    }

    // The reopen shows the saved records, and the dataset opens with 1, not the -1 of a dataset whose rows
    // had to be reconciled with its records.
    void ExpectTheSavedRecordsWithoutARepair() {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Open(), 1);
        EXPECT_EQ(Records(ds), saved);
    }

    vrtest::TempDir dir;
    const std::string path = dir.file("pair");
    std::map<long, Saved> saved;
};

TEST_F(EditJournal, EveryChangeOfARowAfterTheLastSaveIsTakenBack) {
    DieBetweenTheCommits([](Probe& ds) -> std::string {
        std::string f;
        if (!EditRecord(ds, 1, 10)) f += "edit 1; ";
        if (!EditRecord(ds, 1, 11, 50)) f += "second edit 1; ";
        if (!EditRecord(ds, 2, 20, 60)) f += "edit 2; ";
        if (!DeleteRecord(ds, 3)) f += "delete 3; ";
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
        if (!d || !d->Open() ||
            !d->UpdateField(CString("Code"), COleVariant(77L, VT_I4), CString("[VrID] >= 2")))
            f += "bulk; ";
        if (!d->UpdateFieldEx(CString("Code"), CString("[Code] + 1"), CString())) f += "bulk ex; ";
        return f;
    });
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
    EXPECT_EQ(Records(ds), saved);
    // Taken back once: a second open finds nothing left to put back.
    ds.Close();
    ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
    EXPECT_EQ(Records(ds), saved);
}

TEST_F(EditJournal, ASaveKeepsItsChangesAndTheNextSaveJournalsAfresh) {
    DieBetweenTheCommits([](Probe& ds) -> std::string {
        std::string f;
        if (!EditRecord(ds, 1, 10, 40)) f += "edit 1; ";
        if (!DeleteRecord(ds, 4)) f += "delete 4; ";
        if (!ds.SaveInfo()) f += "save; ";
        if (!EditRecord(ds, 1, 20, 70)) f += "edit 1 again; ";
        if (!EditRecord(ds, 1, 30)) f += "edit 1 a third time; ";
        if (!EditRecord(ds, 2, 21)) f += "edit 2; ";
        return f;
    });
    std::map<long, Saved> want = saved;
    want[1] = {10, 40};
    want.erase(4);
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
    EXPECT_EQ(Records(ds), want);
    // Read-only opens put nothing back and see the same.
    ds.Close();
    ASSERT_EQ(ds.Open(path.c_str(), Probe::kOptReadOnly, kPassword), 1);
    EXPECT_EQ(Records(ds), want);
}

TEST_F(EditJournal, ACloseWithoutASaveKeepsTheChangesOfClosedAndOpenDatasets) {
    // Closed or left open when the data source closes, the dataset's changes are committed with the
    // save's number: an open does not take them back.
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst);
        std::map<long, Saved> want;
        {
            Probe ds;
            ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
            ASSERT_TRUE(EditRecord(ds, 1, 100 + closeFirst, 30));
            ASSERT_TRUE(DeleteRecord(ds, 2 + closeFirst));
            want = Records(ds);
            if (closeFirst) ds.GetDataset("pts")->Close();
            ds.Close();
        }
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
        EXPECT_EQ(Records(ds), want);
    }
}

TEST_F(EditJournal, RowsAddedBeforeADatasetReopenedAreTakenBackWithTheStore) {
    DieBetweenTheCommits([](Probe& ds) -> std::string {
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
        if (!d || !d->Open()) return "open; ";
        CVrQueryDef def;
        CVrRecordset* rs = d->Query(def);
        CGeoPoint p(CPoint2D(9, 9));
        const bool added = rs && rs->AddNew(&p) == 5 && rs->Update() == 5;
        if (rs) d->ReleaseRecordset(rs);
        // The reopen must not forget that the database holds a row the store has not committed.
        d->Close();
        if (!d->Open()) return "reopen; ";
        return added ? "" : "add; ";
    });
    ExpectTheSavedRecordsWithoutARepair();
}

TEST_F(EditJournal, ARestoreTheStoreNeverCommittedIsTakenBack) {
    const std::string undoPath = dir.file("undo.kvu");
    {
        // Record 2 deleted and saved, its row kept for an undo.
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
        dstest::UndoRows undo(undoPath);
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
        ASSERT_TRUE(d && d->Open());
        CVrQueryDef def;
        CVrRecordset* rs = d->Query(def);
        ASSERT_TRUE(rs && rs->SeekID(2) && undo.Keep(*rs, "pts", 1) && rs->Delete());
        d->ReleaseRecordset(rs);
        ASSERT_TRUE(ds.SaveInfo());
        saved = Records(ds);
    }
    DieBetweenTheCommits([&](Probe& ds) -> std::string {
        dstest::UndoRows undo(undoPath, false);
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset("pts"));
        if (!d || !d->Open() || !undo.Restore(*d, 2)) return "restore; ";
        // An edit of the restored row keeps no pre-image: the row was not there at the save.
        return EditRecord(ds, 2, 99) ? "" : "edit; ";
    });
    ExpectTheSavedRecordsWithoutARepair();
}

TEST_F(EditJournal, RowsAddedAfterARenameAreTakenBackWithTheStore) {
    DieBetweenTheCommits([](Probe& ds) -> std::string {
        auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("pts"));
        if (!d || !d->Open()) return "open; ";
        auto add = [&](long id) {
            CVrRecordset* rs = d->Query(CVrQueryDef());
            CGeoPoint p(CPoint2D(9, 9));
            const bool added = rs && rs->AddNew(&p) == id && rs->Update() == id;
            if (rs) d->ReleaseRecordset(rs);
            return added;
        };
        // Rows added after the rename are noted under the new name.
        if (!add(5) || !d->Rename("moved") || !add(6)) return "add, rename, add; ";
        d->Close();
        return d->Open() ? "" : "reopen; ";
    });
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, kPassword), 1);
    auto* d = dynamic_cast<CDatasetVector*>(ds.GetDataset("moved"));
    ASSERT_TRUE(d);
    // The records of the last save, without a repair.
    EXPECT_EQ(d->Open(), 1);
    EXPECT_EQ(d->GetObjectCount(), 4);
}

}  // namespace
