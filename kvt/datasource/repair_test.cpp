// Damage on disk, the check that sees it, the repair that mends it, and the reopened result.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/region_pair_fixture.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/element/geo_region.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/sys_params.h"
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

struct Damage {
    const char* what;
    std::function<void(const std::string& path)> apply;
    Rows after;  // what the repaired dataset holds
};

const Damage kDamages[] = {
    {"missing table",
     [](const std::string& p) {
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
         for (long i : {2, 4}) r[i] = Row{"", 0, 0, double(i * i)};
         return r;
     }()},
    {"extra rows",
     [](const std::string& p) {
         vrtest::RunSql(p + ".kvu",
                        "INSERT INTO Parcels (VrID, VrUserID, VrArea, VrPerimeter) VALUES (9, 0, 0, 0)");
     },
     Expected({1, 2, 3, 4, 5})},
    {"lost geometry",
     [](const std::string& p) {
         EditStream(p + ".kvt", kvtfmt::kIndexStream, [](CVrssFile& f) {
             const int32_t past = 1 << 30;
             WriteAt(f, kvtfmt::IndexEntryAt(2) + 4, &past, 4);
         });
     },
     Expected({1, 2, 4, 5})},
    {"unreadable record",
     [](const std::string& p) {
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
             const char junk[40] = "not a tree at all, not a tree at all";
             WriteAt(f, 16, junk, sizeof junk);
         });
     },
     Expected({1, 2, 3, 4, 5})},
    {"damaged Index header",
     [](const std::string& p) {
         EditStream(p + ".kvt", kvtfmt::kIndexStream, [](CVrssFile& f) { WriteAt(f, 0, "XXXX", 4); });
     },
     Expected({1, 2, 3, 4, 5})},
    {"missing Metadata", [](const std::string& p) { RemoveStream(p + ".kvt", "Metadata"); },
     Expected({1, 2, 3, 4, 5})},
};

TEST(RepairDamage, EachKindIsSeenMendedAndReopensWithEveryReadableRecord) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        vrtest::TempDir dir;
        const std::string path = dir.file("city");
        MakeRegionPair(path, "pw");
        damage.apply(path);
        {
            Probe ds;
            ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, "pw"), 1);
            auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset(kName));
            ASSERT_NE(d, nullptr);
            CVrLogFile::ClearLines();
            EXPECT_EQ(d->IsDatasetBad(), 1);
            ASSERT_EQ(CVrLogFile::GetLines().size(), 1u);
            EXPECT_EQ(CVrLogFile::GetLines().back(), "Dataset : Parcels Is Error ");
            EXPECT_EQ(d->IsOpen(), 0);
        }
        Probe ds;
        ASSERT_EQ(ds.RepairDatabase(path.c_str(), "pw"), 1);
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
    vrtest::RunSql(path + ".kvu", "DELETE FROM Parcels WHERE VrID = 2");
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    Probe ds;
    VrGetErrorMsgObj()->Clear();
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), "wrong"), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), CKvtDataSourcePlus::kErrWrongPassword);
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), ""), 0);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    // A database of another pair beside the store.
    MakeRegionPair(dir.file("other"), "pw");
    ASSERT_EQ(std::rename(dir.file("other.kvu").c_str(), (path + ".kvu").c_str()), 0);
    const std::string foreign = vrtest::FileBytes(path + ".kvu");
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), "pw"), 0);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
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
    ASSERT_EQ(ds.RepairDatabase(path.c_str(), ""), 1);
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_NE(ds.GetDataset(kName), nullptr);
    EXPECT_EQ(ReadRows(ds), Expected({1, 2, 3, 4, 5}));
}

TEST(RepairDatabase, TransactedDataSourceRefusesAndStaysOpen) {
    vrtest::TempDir dir;
    const std::string path = dir.file("city");
    MakeRegionPair(path, "");
    struct Transacted : Probe {
        void Set() { m_nOptions |= kOptTransacted; }
    } ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    ds.Set();
    EXPECT_EQ(ds.RepairDatabase(path.c_str(), ""), 0);
    EXPECT_EQ(ds.IsOpen(), 1);
}

}  // namespace
