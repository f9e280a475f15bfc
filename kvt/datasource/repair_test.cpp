// Damage on disk, the check that sees it, the repair that mends it, and the reopened result.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/region_pair_fixture.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/element/geo_region.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/sys_params.h"
#include "testing/fault_sqlite_vfs.h"
#include "testing/raw_sql.h"
#include "testing/temp_dir.h"

using dstest::EditStream;
using dstest::Expected;
using dstest::kName;
using dstest::kRecords;
using dstest::MakeRegionPair;
using dstest::Probe;
using dstest::ReadRows;
using dstest::RecordOffset;
using dstest::RemoveStream;
using dstest::Row;
using dstest::Rows;
using dstest::WriteAt;

namespace {

// Damages a small store and database pair on disk in known ways, then checks what IsDatasetBad,
// RepairDatabase and RepairEx make of it. Most tests build the pair with MakeRegionPair, change a
// stream or table while no data source has it open, and compare the rows read after a reopen with
// the expected ones. A table of damages drives the main test; the others cover refusals that must
// leave the files alone, datasets that cannot be mended, rasters, and writes that fail during a
// repair. Probe stands in for the data source and gives the tests access to its database and
// storehouse.
struct Damage {
    const char* what;
    // Gets the path without extension and adds ".kvt" for the store or ".kvu" for the database
    // itself.
    std::function<void(const std::string& path)> apply;
    Rows after;  // what the repaired dataset holds
};

const Damage kDamages[] = {
    {"missing table",
     [](const std::string& p) {
         // Opened exclusively and closed again within the step, so the data source that follows
         // finds the database free.
         CDaoDatabase db;
         db.Open((p + ".kvu").c_str(), TRUE, FALSE, ";PWD=" + CVrSysParams::GetDatabasePassword());
         db.DeleteTableDef(kName);
         db.Close();
     },
     Expected({1, 2, 3, 4, 5}, false)},
    {"missing rows",
     [](const std::string& p) { vrtest::RunSql(p + ".kvu", "DELETE FROM Parcels WHERE VrID IN (2, 4)"); },
     [] {
         Rows r = Expected({1, 3, 5});
         // The deleted rows come back with their IDs but without their attributes. The last field
         // is the exception: it is i * i, so 4 for record 2 and 16 for record 4, which the repair
         // can get without the lost row.
         for (long i : {2, 4}) r[i] = Row{"", 0, 0, double(i * i)};
         return r;
     }()},
    {"extra rows",
     [](const std::string& p) {
         // The pair holds records 1 to 5, so row 9 has no record in the store and must be gone
         // after the repair.
         vrtest::RunSql(p + ".kvu",
                        "INSERT INTO Parcels (VrID, VrUserID, VrArea, VrPerimeter) VALUES (9, 0, 0, 0)");
     },
     Expected({1, 2, 3, 4, 5})},
    {"lost geometry",
     [](const std::string& p) {
         EditStream(p + ".kvt", kvtfmt::kIndexStream, [](CVrssFile& f) {
             // 1 << 30 is 1073741824, far beyond the few records of this store. Entries count from
             // 0, so entry 2 belongs to record 3, the one missing from the expected rows.
             const int32_t past = 1 << 30;
             WriteAt(f, kvtfmt::IndexEntryAt(2) + 4, &past, 4);
         });
     },
     Expected({1, 2, 4, 5})},
    {"unreadable record",
     [](const std::string& p) {
         // The offset is looked up before EditStream opens the store, and the lambda carries it
         // along by value.
         const LONGLONG at = RecordOffset(p + ".kvt", 4);
         EditStream(p + ".kvt", "Geometry", [at](CVrssFile& f) {
             const int32_t junk = 0x7A7A7A7A;
             WriteAt(f, at + 4, &junk, 4);
         });
     },
     Expected({1, 2, 3, 5})},
    {"damaged spatial index",
     [](const std::string& p) {
         EditStream(p + ".kvt", "IndexTree", [](CVrssFile& f) {
             // The text has 36 characters and the array pads it with zeros to 40, so bytes 16 to
             // 55 of the stream are overwritten and the first 16 stay. No record depends on this
             // stream, hence all five are expected back.
             const char junk[40] = "not a tree at all, not a tree at all";
             WriteAt(f, 16, junk, sizeof junk);
         });
     },
     Expected({1, 2, 3, 4, 5})},
    {"damaged Index header",
     [](const std::string& p) {
         // Four bytes at the very start are replaced and the entries behind them are left alone,
         // so the repair has to bring back all five records.
         EditStream(p + ".kvt", kvtfmt::kIndexStream, [](CVrssFile& f) { WriteAt(f, 0, "XXXX", 4); });
     },
     Expected({1, 2, 3, 4, 5})},
    {"missing Metadata", [](const std::string& p) { RemoveStream(p + ".kvt", "Metadata"); },
     Expected({1, 2, 3, 4, 5})},
};

TEST(RepairDamage, EachKindIsSeenMendedAndReopensWithEveryReadableRecord) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        // A new directory for each damage keeps one case from seeing the files of the one before.
        vrtest::TempDir dir;
        const std::string path = dir.file("city");
        MakeRegionPair(path, "pw");
        damage.apply(path);
        {
            // This data source lives in its own block so that it is gone before RepairDatabase
            // opens the same pair exclusively.
            Probe ds;
            ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
            auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(kName));
            ASSERT_NE(d, nullptr);
            // Cleared here so that the count of one line below covers the check alone.
            CVrLogFile::ClearLines();
            EXPECT_EQ(d->IsDatasetBad(), 1);
            ASSERT_EQ(CVrLogFile::GetLines().size(), 1u);
            EXPECT_EQ(CVrLogFile::GetLines().back(), "Dataset : Parcels Is Error ");
            EXPECT_EQ(d->IsOpen(), 0);
        }
        Probe ds;
        ASSERT_EQ(ds.RepairDatabase(path.c_str(), "pw"), 1);
        // The repair ends with ReleaseAll and leaves the data source closed, whatever it mended;
        // callers have to open it again.
        EXPECT_EQ(ds.IsOpen(), 0);
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(kName));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->IsDatasetBad(), 0);
        EXPECT_EQ(d->Open(), 1);
        EXPECT_EQ(d->GetObjectCount(), long(damage.after.size()));
        Rows rows = ReadRows(ds);
        EXPECT_EQ(rows, damage.after);
        // The spatial index finds every record that is left, and only those.
        CVrRecordset* found = d->QueryWithBounds(CRect2D(0, 0, 100, 100), CVrQueryDef::Geometry, 0);
        ASSERT_NE(found, nullptr);
        Rows located;
        // The values are copied from rows, so the comparison is really about IDs. An ID the index
        // finds but rows lacks would get an empty Row from operator[] and make the maps differ.
        for (found->MoveFirst(); !found->IsEOF(); found->MoveNext())
            located[found->GetID()] = rows[found->GetID()];
        EXPECT_EQ(located, damage.after);
        d->ReleaseRecordset(found);
    }
}

TEST(RepairDamage, SoundDatasetIsLeftAsItIs) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(kName));
    CVrLogFile::ClearLines();
    EXPECT_EQ(d->IsDatasetBad(), 0);
    EXPECT_TRUE(CVrLogFile::GetLines().empty());
    ds.Close();
    ASSERT_EQ(ds.RepairDatabase(path.c_str(), ""), 1);
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_EQ(ReadRows(ds), Expected({1, 2, 3, 4, 5}));
}

TEST(RepairDatabase, WrongPasswordForeignDatabaseAndTransactedChangeNothing) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "pw");
    // Leaves something to mend: a repair that got past the checks would put row 2 back and change
    // the bytes compared below.
    vrtest::RunSql(path + ".kvu", "DELETE FROM Parcels WHERE VrID = 2");
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    Probe ds;
    // The error object is shared, so an older code could otherwise pass for the one this call
    // sets.
    VrGetErrorMsgObj()->Clear();
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), "wrong"), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), CKvtDataSourcePlus::kErrWrongPassword);
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), ""), 0);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    // A database of another pair beside the store.
    MakeRegionPair(dir.file("other"), "pw");
    // The other database takes the place of the right one. Both pairs have the password "pw", so
    // it is the pair identity that has to stop the repair.
    ASSERT_EQ(std::rename(dir.file("other.kvu").c_str(), (path + ".kvu").c_str()), 0);
    const std::string foreign = vrtest::FileBytes(path + ".kvu");
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), "pw"), 0);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    // CDaoWorkspace::RepairDatabase has already run on the foreign file when CheckPairIdentity
    // refuses it, so this also shows that the Jet step leaves a sound database byte for byte as it
    // was.
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), foreign);
    EXPECT_EQ(ds.RepairDatabase("", "pw"), 0);
}

TEST(RepairDatabase, ADatasetThatCannotBeMendedIsKeptAndATableNamedInOtherCaseIsFound) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    // The table under another case: the look-up finds it and keeps its rows.
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
        CDaoTableDef table(&ds.m_Database);
        table.Open(kName);
        table.SetName("PARCELS");
        table.Close();
    }
    Probe ds;
    ASSERT_EQ(ds.RepairDatabase(path.c_str(), ""), 1);
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_EQ(ReadRows(ds).size(), size_t(kRecords));
    ds.Close();
    // Without its Geometry the records cannot be told apart: the dataset stays, with its table.
    RemoveStream(path + ".kvt", "Geometry");
    // Still 1: a dataset that can be listed but not repaired is logged without clearing the whole
    // flag, unlike one whose Info does not read.
    ASSERT_EQ(ds.RepairDatabase(path.c_str(), ""), 1);
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_NE(ds.GetDataset(kName), nullptr);
    EXPECT_EQ(ReadRows(ds), Expected({1, 2, 3, 4, 5}));
}

TEST(RepairDatabase, ADamagedInfoLocksOutOnlyItsDataset) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "pw");
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
        // A sound neighbour, to show that the damage to one dataset does not keep the other from
        // being listed.
        ASSERT_NE(ds.CreateDataset("Other", 1, 0, CRect2D(0, 0, 10, 10)), nullptr);
    }
    EditStream(path + ".kvt", kvtfmt::kInfoStream, [](CVrssFile& f) {
        const char junk[24] = "no dataset information";
        WriteAt(f, 16, junk, sizeof junk);
    });
    // The second round opens the store after the first round's repair and must find the same
    // state, so a failed repair neither removes the dataset nor makes it worse.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Probe ds;
        VrGetLogManageObj()->Clear();
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
        EXPECT_NE(ds.GetDataset("Other"), nullptr);
        EXPECT_EQ(ds.GetDataset(kName), nullptr);
        const auto& items = VrGetLogManageObj()->GetItems();
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const VrLogItem& item) {
            return item.text == CString("Dataset whose information does not read skipped: ") + kName;
        }));
        ds.Close();
        // A wrong password is still refused as one.
        VrGetErrorMsgObj()->Clear();
        EXPECT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "wrong"), 0);
        EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), CKvtDataSourcePlus::kErrWrongPassword);
        // The repair cannot mend the Info: it keeps the dataset and says so.
        EXPECT_EQ(ds.RepairDatabase(path.c_str(), "pw"), 0);
        // This code is set after the commit has succeeded, so the 0 means that a dataset stayed
        // damaged, not that the work on the others was lost.
        EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), CKvtDataSourcePlus::kErrDatasetDamaged);
    }
}

TEST(RepairDatabase, ARasterReadInFullIsHandedToItsRepairAndLeftAsItIs) {
    // Notes which rasters reach the hook, then lets the base class answer. RepairRasterFolder
    // calls the hook only after ReadListedInfo succeeded, so a name in the list means the raster
    // was read.
    struct Counting : Probe {
        std::vector<CString> rasters;
        int RepairDatasetRaster(CKvtDatasetRasterPlus* raster) override {
            // The name is kept, not the pointer: the raster is a local object of
            // RepairRasterFolder and ends with that call.
            rasters.push_back(raster->GetName());
            return Probe::RepairDatasetRaster(raster);
        }
    };
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    {
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
        // At 20 by 20 pixels in blocks of side 16 the raster does not fit one block: each
        // direction needs two, the second partly filled.
        ASSERT_NE(ds.CreateDataset("Image", 81, {}, 8, 20, 20, 16, 0, 0), nullptr);
    }
    Counting ds;
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), ""), 1);
    EXPECT_EQ(ds.rasters, std::vector<CString>{"Image"});
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_NE(ds.GetDataset("Image"), nullptr);
}

TEST(RepairDamage, ARowThatCannotBeDeletedKeepsItsIndexEntry) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    // Record 3's geometry is lost.
    EditStream(path + ".kvt", "Index", [](CVrssFile& f) {
        const int32_t past = 1 << 30;
        // Byte 36: a header of 16, two entries of 8 for records 1 and 2, then 4 bytes into the
        // entry of record 3.
        WriteAt(f, 16 + 8 * 2 + 4, &past, 4);
    });
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(kName));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->Open(), 0);
    // Ends the data source's own pending write, which would otherwise keep the other connection
    // from getting the lock.
    ASSERT_NO_THROW(ds.m_Database.CommitPending());
    // Another connection holds the write lock: every row delete fails at once.
    sqlite3_busy_timeout(ds.m_Database.GetHandle(), 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((path + ".kvu").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    long elements = 0, rows = 0;
    d->RepairEx(elements, rows);
    // Gives the write lock back; the second RepairEx below could not delete the row while it is
    // held.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The row stayed, and so did the entry: the two go together or not at all.
    EXPECT_EQ(d->GetIDByIndex(2), 3);
    EXPECT_EQ(ReadRows(ds).count(3), 1u);
    // Without the lock the next repair takes both.
    d->RepairEx(elements, rows);
    EXPECT_EQ(d->GetIDByIndex(2), -1);
    EXPECT_EQ(ReadRows(ds).count(3), 0u);
}

// A reconciliation whose save the store refuses (the disk under the store is full) answers 0: the counts and
// trees it mended are not on disk.
TEST(RepairDamage, ARepairWhoseSaveIsRefusedAnswersZero) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    // Declared before the data source so that it is in place when the files are opened and
    // outlives their closing.
    vrtest::FaultSqliteVfs vfs;
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(kName));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->Open(), 0);
    // Writes out what opening left unsaved, so that the refused write belongs to the repair.
    ASSERT_EQ(ds.SaveInfo(), 1);
    // Every stream write goes straight to the store's file, which refuses it.
    ds.m_Storehouse.SetCacheBytes(0);
    vfs.FailAt(vrtest::SqliteOp::write, 1, ".kvt", SQLITE_FULL, true);
    long elements = 0, rows = 0;
    EXPECT_EQ(d->RepairEx(elements, rows), 0);
    // Proves that the 0 came with a refused write and not from some other failure.
    EXPECT_GT(vfs.Failures(), 0);
    vfs.Reset();
}

TEST(RepairDatabase, TransactedDataSourceRefusesAndStaysOpen) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    struct Transacted : Probe {
        void Set() { m_nOptions |= kOptTransacted; }
    } ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    // Set after Open, so the data source is opened in the ordinary way and just the repair sees
    // the flag.
    ds.Set();
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), ""), 0);
    // The transaction test comes before Close in RepairDatabase; the other way round, the refusal
    // would still have closed the data source.
    EXPECT_EQ(ds.IsOpen(), 1);
}

}  // namespace
