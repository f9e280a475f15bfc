// Compaction in place and into a destination: the new pair replaces the old files only whole, the original
// is left as it was on every refusal and failure, and nothing is removed that the compaction did not make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/testing/dataset_dump.h"
#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/datasource/testing/region_pair_fixture.h"
#include "kvt/format/store_names.h"
#include "kvt/raster/testing/raster_test_host.h"
#include "platform/base/os.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/projection/coord_sys.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/ui/progress_sink.h"
#include "testing/fault_file_ops.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

const std::vector<dstest::PlannedDataset> kWorn = {
    {"Points", CElemDatasetInfo::Point, 0},
    {"Regions", CElemDatasetInfo::Region, 0},
    {"Network", CElemDatasetInfo::Network, 0},
    {"Table", CElemDatasetInfo::Tabular, 0},
    {"History", CElemDatasetInfo::Region, int32_t(CElemDatasetInfo::kOptSequence)}};

// A pair worn by edits: in each dataset, records added through a recordset, every third deleted and every
// fourth given a larger geometry (its old record stays behind in Geometry) and a new value, saved.
void MakeWornPair(const std::string& path, const char* password, int records) {
    dstest::MakePair(path, password, kWorn,
                     [records](Probe&, CKvtDatasetVectorPlus& dataset, const dstest::PlannedDataset& kind) {
                         CKvtDatasetVectorPlus* d = &dataset;
                         ASSERT_TRUE(d->CreateField("Name", dbText, 40, 0));
                         ASSERT_TRUE(d->CreateField("Code", dbLong, 4, 0));
                         ASSERT_TRUE(d->CreateIndex("Code", "CodeIndex"));
                         CVrQueryDef def;
                         if (kind.type == CElemDatasetInfo::Tabular) def.m_nOptions = CVrQueryDef::Attribute;
                         CVrRecordset* rs = d->Query(def);
                         ASSERT_NE(rs, nullptr);
                         for (int i = 0; i < records; ++i) {
                             std::unique_ptr<CElemGeometry> g = rstest::Sample(kind.type, i % 40);
                             ASSERT_GT(rs->AddNew(g.get()), 0) << kind.name;
                             ASSERT_TRUE(rs->SetFieldValue(
                                 CString("Name"), COleVariant(CString(("n" + std::to_string(i)).c_str()))));
                             ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(i), VT_I4)));
                             ASSERT_GT(rs->Update(), 0) << kind.name;
                         }
                         for (long id = 1; id <= records; ++id) {
                             if (id % 3 && id % 4) continue;
                             ASSERT_TRUE(rs->SeekID(id)) << kind.name << id;
                             if (id % 3 == 0) {
                                 ASSERT_TRUE(rs->Delete()) << kind.name << id;
                                 continue;
                             }
                             ASSERT_TRUE(rs->Edit());
                             ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(-id), VT_I4)));
                             // The recordset holds the geometry until the update.
                             std::unique_ptr<CElemGeometry> larger =
                                 rstest::Sample(kind.type, 40 + int(id % 7));
                             if (larger) {
                                 ASSERT_TRUE(rs->SetGeometry(*larger));
                             }
                             ASSERT_GT(rs->Update(), 0) << kind.name << id;
                         }
                         d->ReleaseAllRecordsets();
                     });
}

// Every listed dataset's dump, by name.
std::map<std::string, std::string> Dumps(CKvtDataSourcePlus& ds) {
    // Comparing two of these maps catches a lost, an added and a renamed dataset as well as
    // changed content. The map sorts by name, so the order of the datasets in the data source is
    // not compared.
    std::map<std::string, std::string> dumps;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        CVrDataset* d = ds.GetDatasetAt(i);
        if (auto* vector = dynamic_cast<CKvtDatasetVectorPlus*>(d))
            dumps[d->GetName().str()] = dstest::Dump(*vector);
        if (auto* raster = dynamic_cast<CKvtDatasetRasterPlus*>(d))
            dumps[d->GetName().str()] = dstest::Dump(*raster);
    }
    return dumps;
}

uint64_t Size(const std::string& file) {
    // ASSERT cannot stand in a function that returns a value, so a failure is recorded and the
    // test goes on with whatever size was filled in.
    uint64_t size = 0;
    EXPECT_TRUE(VrGetFileSize(file.c_str(), size)) << file;
    return size;
}

// The tables of the attribute database, sorted.
std::vector<std::string> Tables(Probe& ds) {
    // Sorted, so that a comparison does not depend on the order in which the database lists its
    // tables.
    std::vector<std::string> names;
    for (int i = 0; i < ds.m_Database.GetTableDefCount(); ++i) {
        CDaoTableDefInfo info;
        ds.m_Database.GetTableDefInfo(i, info);
        names.push_back(info.m_strName.str());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Identity(Probe& ds) {
    std::string identity;
    // ReadPair answers the notes together with the identity; they are not needed here.
    std::vector<Probe::PairNote> notes;
    EXPECT_TRUE(ds.ReadPair(identity, notes));
    return identity;
}

// The inode of a file: the old pair keeps its files, a new one comes with files of its own.
ino_t Inode(const std::string& path) {
    // A file that cannot be examined gives 0, so two absent files would compare equal. The tests
    // therefore also check with ExpectOnly that the pair's files exist.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Error presentations while it lives.
class ShownErrors {
public:
    // The presenter captures this, so the object must not be copied or moved while it is
    // installed, and the destructor has to put the earlier presenter back before codes is gone.
    ShownErrors() {
        m_old =
            VrGetErrorMsgObj()->SetPresenter([this](LONG code, const CString&) { codes.push_back(code); });
    }
    ~ShownErrors() { VrGetErrorMsgObj()->SetPresenter(m_old); }
    std::vector<LONG> codes;

private:
    CVrErrorMsg::Presenter m_old;
};

// Each test gets a fixture of its own, and with it a new folder, so what one test leaves on disk
// cannot reach another.
class Compaction : public ::testing::Test {
protected:
    // The error object is shared by the whole process; without the reset, a code left by an
    // earlier test could be taken for one of this test.
    void SetUp() override { VrGetErrorMsgObj()->Clear(); }
    // The folder holds the pair (and the other files named) and nothing else: no work folder is left.
    void ExpectOnly(std::vector<std::string> names) {
        // Whole lists are compared, so a file too few fails as well as one too many. Sorting lets
        // callers name the files in any order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.names(), names);
    }

    vrtest::TempDir dir;
    // Declared after dir because members are initialised in declaration order and dir.file()
    // builds it. It has no extension: the pair is this name with .kvt and with .kvu.
    const std::string path = dir.file("city");
};

TEST_F(Compaction, RefusesAClosedOrTransactedDataSource) {
    Probe ds;
    EXPECT_EQ(ds.Compact(0), 0);
    ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    const std::string kvt = vrtest::FileBytes(path + ".kvt");
    // Setting the option bit is enough to be refused; no transaction has to be begun.
    // CompactDatabase tests this before it opens the source, which matters because it would open
    // and close the source in this same object. That is why the data source is still open after
    // both calls.
    ds.SetOptionBits(CVrDataSource::kOptTransacted);
    EXPECT_EQ(ds.Compact(0), 0);
    EXPECT_EQ(ds.CompactDatabase(path.c_str(), dir.file("out").c_str(), "", 0), 0);
    EXPECT_EQ(ds.CompactDatabase(path.c_str(), dir.file("out").c_str(), "", 0, ""), 0);
    EXPECT_EQ(ds.IsOpen(), 1);
    ds.Close();
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    ExpectOnly({"city.kvt", "city.kvu"});
}

// Free space is counted in whole kilobytes: exactly the kilobytes of both files is room, one byte less is
// not.
TEST_F(Compaction, NeedsTheKilobytesOfBothFilesFreeBesideTheDataSource) {
    Probe ds;
    ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
    // Made after the pair is created, so the faked free space affects the compaction and not the
    // setup.
    vrtest::FaultFileOps ops;
    ShownErrors shown;
    uint64_t kvt = 0, kvu = 0;
    ASSERT_TRUE(VrGetFileSize((path + ".kvt").c_str(), kvt));
    ASSERT_TRUE(VrGetFileSize((path + ".kvu").c_str(), kvu));
    // Each size is rounded down by itself before the sum: files of 1500 and 1600 bytes need 1 + 1
    // = 2 kilobytes, 2048 bytes, although together they hold more than 3. One byte less, 2047,
    // counts as 1 kilobyte and is refused.
    const long long needed = (long long)(kvt / 1024 + kvu / 1024) * 1024;
    ops.SetFreeSpace(needed - 1);
    EXPECT_EQ(ds.Compact(0), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), CKvtDataSourcePlus::kErrNoRoomToCompact);
    // The user is shown the error once, and no other error with it.
    EXPECT_EQ(shown.codes, std::vector<LONG>{CKvtDataSourcePlus::kErrNoRoomToCompact});
    EXPECT_EQ(ds.IsOpen(), 1);
    ExpectOnly({"city.kvt", "city.kvu"});
    ops.SetFreeSpace(needed);
    // The same object compacts after the refusal, so a refusal must leave the data source fit for
    // another attempt.
    EXPECT_EQ(ds.Compact(0), 1);
    EXPECT_EQ(ds.IsOpen(), 1);
}

TEST_F(Compaction, APairOfSymbolicLinksIsRefusedAndLeftAsItIs) {
    const std::string real = dir.file("real");
    dstest::MakePair(real, "", {{"Wells", 1}});
    for (const char* ext : {".kvt", ".kvu"})
        ASSERT_EQ(::symlink((real + ext).c_str(), (path + ext).c_str()), 0);
    const std::string kvt = vrtest::FileBytes(real + ".kvt");
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0, 0, 0, 0, ""), 1);
    EXPECT_EQ(ds.Compact(0), 0);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), jet_err::kInvalidOperation);
    EXPECT_EQ(ds.IsOpen(), 1);
    EXPECT_NE(ds.GetDataset("Wells"), nullptr);
    ds.Close();
    for (const char* ext : {".kvt", ".kvu"}) EXPECT_TRUE(VrIsSymbolicLink((path + ext).c_str())) << ext;
    EXPECT_EQ(vrtest::FileBytes(real + ".kvt"), kvt);
    ExpectOnly({"city.kvt", "city.kvu", "real.kvt", "real.kvu"});
}

TEST_F(Compaction, AnEmptyDataSourceKeepsItsInformationIdentityAndPassword) {
    std::string identity;
    {
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, "s3cret"), 1);
        CVrPJCoordSys cs;
        cs.SetName("Local grid");
        ds.SetProjection(cs);
        ASSERT_EQ(ds.SaveInfo(), 1);
        identity = Identity(ds);
        VrScriptedProgress progress;
        VrProgressSink* old = VrSetProgressSink(&progress);
        const int compacted = ds.Compact(0);
        VrSetProgressSink(old);
        ASSERT_EQ(compacted, 1);
        EXPECT_TRUE(progress.Events().empty());  // no dialog without the progress argument
        EXPECT_EQ(ds.IsOpen(), 1);
        EXPECT_EQ(Identity(ds), identity);
    }
    ExpectOnly({"city.kvt", "city.kvu"});
    Probe ds;
    EXPECT_EQ(ds.Open(path.c_str(), 0u, "wrong"), 0);
    ASSERT_EQ(ds.Open(path.c_str(), 0u, "s3cret"), 1);
    EXPECT_EQ(ds.GetProjection()->GetName(), "Local grid");
    EXPECT_EQ(ds.GetDatasetCount(), 0);
    EXPECT_EQ(Identity(ds), identity);
    EXPECT_EQ(Tables(ds), (std::vector<std::string>{kvtfmt::kFieldInfoTable, kvtfmt::kPairTable}));
}

// A failed rename or folder sync on the way in leaves the old pair in place and open.
TEST_F(Compaction, AFailedSwapLeavesTheOldPairOpen) {
    // Each row fails one call: the nth of its kind during the compaction. The five rounds run on
    // the same path, each creating the pair anew over the one before.
    const struct {
        vrtest::FileOp kind;
        int nth;
    } faults[] = {{vrtest::FileOp::rename, 1},
                  {vrtest::FileOp::rename, 2},
                  {vrtest::FileOp::rename, 3},
                  {vrtest::FileOp::rename, 4},
                  {vrtest::FileOp::syncDirectory, 1}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.nth);
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
        ASSERT_NE(ds.CreateDataset("Marks", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
        ASSERT_EQ(ds.SaveInfo(), 1);
        ASSERT_EQ(ds.DeleteDataset("Marks"), 1);
        const ino_t kvt = Inode(path + ".kvt"), kvu = Inode(path + ".kvu");
        // Made after the setup, so that nth counts the calls of the compaction and not those of
        // Create or SaveInfo.
        vrtest::FaultFileOps ops;
        ops.FailAt(fault.kind, fault.nth, EIO);
        EXPECT_EQ(ds.Compact(0), 0);
        // Proves that the compaction reached the faulted call. Should the swap come to use fewer
        // renames, a row would otherwise test nothing.
        EXPECT_GT(ops.Failures(), 0);
        EXPECT_EQ(ds.IsOpen(), 1);
        ds.Close();
        EXPECT_EQ(Inode(path + ".kvt"), kvt);
        EXPECT_EQ(Inode(path + ".kvu"), kvu);
        ExpectOnly({"city.kvt", "city.kvu"});
    }
}

TEST_F(Compaction, ADestinationThatIsTheSourceOrOpenIsRefused) {
    const std::string other = dir.file("other");
    for (const std::string& at : {other, path}) {
        Probe ds;
        ASSERT_EQ(ds.Create(at.c_str(), 0, ""), 1);
        ds.Close();
    }
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    Probe ds;
    EXPECT_EQ(ds.CompactDatabase(path.c_str(), path.c_str(), "", 0), 0);
    // The same pair spelled differently: "/./" makes the text of the path differ, and the .kvu
    // extension is replaced before the comparison. The refusal must come from comparing files, not
    // strings.
    EXPECT_EQ(ds.CompactDatabase(path.c_str(), (dir.path() + "/./city.kvu").c_str(), "", 0, ""), 0);
    {
        Probe holder;
        // Even a read-only open holds the lock of the pair, so the compaction cannot take it for
        // the destination. The block closes the holder before the files are checked.
        ASSERT_EQ(holder.Open(other.c_str(), 1u, ""), 1);
        EXPECT_EQ(ds.CompactDatabase(path.c_str(), other.c_str(), "", 0), 0);
    }
    // CompactDatabase opens the source in this object and closes it again on a refusal too.
    EXPECT_EQ(ds.IsOpen(), 0);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    ExpectOnly({"city.kvt", "city.kvu", "other.kvt", "other.kvu"});
}

// The destination replaces what stood at its name, carries the source's password and identity of its own,
// and the source is not changed.
TEST_F(Compaction, TheDestinationTakesTheSourcesPasswordAndReplacesWhatStoodThere) {
    const std::string out = dir.file("out");
    std::string identity;
    {
        Probe ds;
        ASSERT_EQ(ds.Create(path.c_str(), 0, "pw"), 1);
        identity = Identity(ds);
        ASSERT_EQ(ds.Create(out.c_str(), 0, ""), 1);
        ASSERT_NE(ds.CreateDataset("Old", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
        ds.Close();
    }
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    VrScriptedProgress progress;
    VrProgressSink* old = VrSetProgressSink(&progress);
    Probe ds;
    EXPECT_EQ(ds.CompactDatabase(path.c_str(), out.c_str(), "", 0), 0);  // no password: the source refuses
    EXPECT_EQ(ds.CompactDatabase(path.c_str(), out.c_str(), "", 0, "pw"), 1);
    VrSetProgressSink(old);
    EXPECT_EQ(ds.IsOpen(), 0);
    EXPECT_EQ(progress.Positions(), (std::vector<int>{0, 100}));
    ASSERT_FALSE(progress.Events().empty());
    EXPECT_EQ(progress.Events().back().kind, VrScriptedProgress::close);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    ExpectOnly({"city.kvt", "city.kvu", "out.kvt", "out.kvu"});

    EXPECT_EQ(ds.Open(out.c_str(), 0u, ""), 0);
    ASSERT_EQ(ds.Open(out.c_str(), 0u, "pw"), 1);
    EXPECT_NE(ds.GetOptions() & CVrDataSource::kOptProtected, 0u);
    EXPECT_EQ(ds.GetDatasetCount(), 0);
    EXPECT_NE(Identity(ds), identity);
}

TEST_F(Compaction, AWornDataSourceShrinksAndAnswersEveryQueryAsBefore) {
    MakeWornPair(path, "pw", 90);
    const uint64_t kvt = Size(path + ".kvt"), kvu = Size(path + ".kvu");
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, "pw"), 1);
    const std::map<std::string, std::string> before = Dumps(ds);
    ASSERT_EQ(before.size(), kWorn.size());
    VrScriptedProgress progress;
    VrProgressSink* old = VrSetProgressSink(&progress);
    const int compacted = ds.Compact(1);
    VrSetProgressSink(old);
    ASSERT_EQ(compacted, 1);
    EXPECT_EQ(Dumps(ds), before);

    std::vector<CString> messages;
    std::vector<int> positions = {0};
    for (int i = 0; i < ds.GetDatasetCount(); ++i) {
        messages.push_back(CString("正在紧缩数据集:") + ds.GetDatasetAt(i)->GetName());
        positions.push_back(i * 100 / ds.GetDatasetCount());
    }
    // Then the end of the bar, once the new pair is whole.
    messages.push_back("正在紧缩数据集");
    positions.push_back(100);
    EXPECT_EQ(progress.Messages(), messages);
    EXPECT_EQ(progress.Positions(), positions);
    EXPECT_EQ(progress.Events().back().kind, VrScriptedProgress::close);

    ds.Close();
    ExpectOnly({"city.kvt", "city.kvu"});
    EXPECT_LT(Size(path + ".kvt"), kvt);
    EXPECT_LE(Size(path + ".kvu"), kvu);
    ASSERT_EQ(ds.Open(path.c_str(), 0u, "pw"), 1);
    EXPECT_EQ(Dumps(ds), before);
}

// A dataset that does not open cannot be copied: the compaction stops and the data source stays as it was.
TEST_F(Compaction, ADatasetThatCannotBeCopiedStopsItWithTheOriginalUntouched) {
    dstest::MakeRegionPair(path, "");
    Probe ds;
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    ASSERT_NE(ds.CreateDataset("Marks", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
    ds.Close();
    dstest::RemoveStream(path + ".kvt", "Index");
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
    VrGetErrorMsgObj()->Clear();
    VrGetLogManageObj()->Clear();
    EXPECT_EQ(ds.Compact(0), 0);
    // It says why.
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), Probe::kErrWriteFailed);
    EXPECT_FALSE(VrGetLogManageObj()->GetItems().empty());
    EXPECT_EQ(ds.IsOpen(), 1);
    EXPECT_EQ(ds.GetDatasetCount(), 2);
    ds.Close();
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    ExpectOnly({"city.kvt", "city.kvu"});
}

// A data source that lives in the temporary folder, opened read-only, beside files of the same name: only the
// pair is replaced.
TEST_F(Compaction, ReplacesOnlyThePairAlsoInTheTemporaryFolder) {
    // For the rest of the test the temporary folder is the pair's own folder, so temporary files
    // would land among the strangers.
    vrtest::ScopedEnv temp("TMPDIR", dir.path());
    dstest::MakeRegionPair(path, "");
    const std::vector<std::string> strangers = {"#city.kvt", "#city.kvu", "city", "city.txt", "new.kvt"};
    for (const std::string& name : strangers) {
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Each stranger contains its own name, which lets the last check tell a file left alone
        // from one overwritten.
        std::fputs(name.c_str(), f);
        std::fclose(f);
    }
    const ino_t kvt = Inode(path + ".kvt");
    Probe ds;
    // Opened read-only, it can still be compacted, and the reopening has to bring the read-only
    // state back.
    ASSERT_EQ(ds.Open(path.c_str(), 1u, ""), 1);
    ASSERT_EQ(ds.Compact(0), 1);
    EXPECT_EQ(ds.IsReadOnly(), 1);
    EXPECT_EQ(dstest::ReadRows(ds), dstest::Expected({1, 2, 3, 4, 5}));
    ds.Close();
    EXPECT_NE(Inode(path + ".kvt"), kvt);
    std::vector<std::string> names = strangers;
    names.insert(names.end(), {"city.kvt", "city.kvu"});
    ExpectOnly(names);
    for (const std::string& name : strangers) EXPECT_EQ(vrtest::FileBytes(dir.file(name)), name);
}

// The four-argument form opens the source read-only; the destination answers every query as the source.
TEST_F(Compaction, TheDestinationOfAWornPairAnswersAsTheSource) {
    MakeWornPair(path, "", 45);
    const std::string kvt = vrtest::FileBytes(path + ".kvt"), kvu = vrtest::FileBytes(path + ".kvu");
    Probe ds;
    ASSERT_EQ(ds.CompactDatabase(path.c_str(), dir.file("out").c_str(), "", 0), 1);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvt"), kvt);
    EXPECT_EQ(vrtest::FileBytes(path + ".kvu"), kvu);
    // The source is dumped after the compaction; the byte comparison above shows that it is still
    // what was compacted. The next Open moves the same object on to the destination.
    ASSERT_EQ(ds.Open(path.c_str(), 1u, ""), 1);
    const std::map<std::string, std::string> source = Dumps(ds);
    ASSERT_EQ(ds.Open(dir.file("out").c_str(), 0u, ""), 1);
    EXPECT_EQ(Dumps(ds), source);
    EXPECT_LT(Size(dir.file("out.kvt")), kvt.size());
}

// Pyramids are not copied: a raster with option 4 gets them built again, one without has none after.
TEST_F(Compaction, OnlyARasterWithOptionFourHasPyramidsAfter) {
    rastest::Host host;
    const rastest::RasterRequest request{CElemDatasetInfo::Image, IPF_BYTE, 200, 150, 64, 0, 8};
    for (const char* name : {"Kept", "Dropped"}) {
        CKvtDatasetRasterPlus* r = host.Make(name, request);
        ASSERT_NE(r, nullptr);
        for (long row = 0; row < r->GetRowBlocks(); ++row)
            for (long column = 0; column < r->GetColumnBlocks(); ++column) {
                CGeoImgBlock* b = r->GetBlockAt(row, column);
                ASSERT_NE(b, nullptr);
                for (size_t i = 0; i < b->GetDataSize(); ++i)
                    b->GetPixels()[i] = uint8_t(row * 31 + column + i);
                b->SetModifiedFlag();
            }
        r->SetModifiedFlag();
        if (name[0] == 'K') r->RegisterOption(CElemDatasetInfo::kOptRebuildPyramids);
        ASSERT_EQ(r->BuildPyramids(0, 0), 1);
    }
    ASSERT_NE(host.ds().CreateDataset("Marks", 1, 0, CRect2D(0, 0, 1, 1)), nullptr);
    ASSERT_EQ(host.ds().SaveInfo(), 1);
    const std::map<std::string, std::string> before = Dumps(host.ds());
    VrScriptedProgress progress;
    VrProgressSink* old = VrSetProgressSink(&progress);
    const int compacted = host.ds().Compact(1);
    VrSetProgressSink(old);
    ASSERT_EQ(compacted, 1);
    const std::vector<CString> messages = {"正在紧缩数据集:Kept", "正在紧缩数据集:Dropped",
                                           "正在紧缩数据集:Marks", "正在紧缩数据集Kept", "正在紧缩数据集"};
    EXPECT_EQ(progress.Messages(), messages);
    host.Close();
    ASSERT_TRUE(host.Reopen());
    EXPECT_EQ(Dumps(host.ds()), before);
    CKvtDatasetRasterPlus* kept = host.Get("Kept");
    CKvtDatasetRasterPlus* dropped = host.Get("Dropped");
    ASSERT_TRUE(kept && dropped && kept->Open() && dropped->Open());
    EXPECT_TRUE(kept->GetDatasetInfo().HasPyramid());
    EXPECT_EQ(kept->GetTiers().size(), CKvtDatasetRasterPlus::TierSizes(200, 150).size());
    EXPECT_FALSE(dropped->GetDatasetInfo().HasPyramid());
    EXPECT_TRUE(dropped->GetTiers().empty());
}

// A reopening that fails once the new pair is in place (its lock refused) puts the old pair back, open.
TEST_F(Compaction, ANewPairThatDoesNotOpenInPlaceGivesWayToTheOldOne) {
    // Carries the number of locks from the first round to the second, so both rounds must start
    // from the same kind of pair.
    int locks = 0;
    for (int round = 0; round < 2; ++round) {
        dstest::MakeRegionPair(path, "");
        const ino_t kvt = Inode(path + ".kvt");
        Probe ds;
        ASSERT_EQ(ds.Open(path.c_str(), 0u, ""), 1);
        // Made after the Open above, whose own locks would otherwise be counted.
        vrtest::FaultFileOps ops;
        // The first round counts the locks of a compaction; the second refuses its last: the reopening's.
        if (round == 1) ops.FailAt(vrtest::FileOp::lock, locks, EWOULDBLOCK);
        VrGetLogManageObj()->Clear();
        const int compacted = ds.Compact(0);
        // The log was cleared just before the compaction, so the item must come from this round:
        // absent when the reopening works, present when it fails.
        EXPECT_EQ(VrGetLogManageObj()->HasItem(CKvtDataSourcePlus::kLogReopenFailed, 8), round == 1);
        // Read before anything else can take a lock. The fault hits that one call, so the locks
        // taken afterwards to open the old pair again succeed.
        locks = ops.Calls(vrtest::FileOp::lock);
        EXPECT_EQ(compacted, round == 0 ? 1 : 0);
        EXPECT_EQ(ds.IsOpen(), 1);
        // The rows are the same in both rounds, whichever pair is open.
        EXPECT_EQ(dstest::ReadRows(ds), dstest::Expected({1, 2, 3, 4, 5}));
        ds.Close();
        // The first round must end with a new file at this name, the second with the file that
        // stood there before.
        EXPECT_EQ(Inode(path + ".kvt") == kvt, round == 1);
        ExpectOnly({"city.kvt", "city.kvu"});
    }
}

}  // namespace
