// A dataset's exports against the files of its own pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/geo_line.h"
#include "testing/temp_dir.h"

namespace {

using rstest::Host;

// An export never writes over its own data source: every spelling or link of a file of the pair or of its
// backup pair is refused, and the pair still opens afterwards.
TEST(DatasetExportTargets, NeverAFileOfTheOwnPair) {
    // The directory outlives both passes, because the second pass opens the pair that the first
    // one made.
    vrtest::TempDir dir;
    const std::string path = dir.file("pair.kvt");
    // Made once, outside the loop, since creating the same link again would throw. It dangles
    // until the first pass creates the store.
    std::filesystem::create_symlink(dir.file("pair.kvt"), dir.file("link.txt"));
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        CKvtDataSourcePlus ds;
        if (!readOnly) {
            ASSERT_EQ(ds.Create(path.c_str(), 0, ""), 1);
            auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(
                ds.CreateDataset("Roads", CElemDatasetInfo::Line, 0, CRect2D(0, 10, 10, 0)));
            ASSERT_NE(d, nullptr);
            Host::AddUserFields(*d);
            CGeoLine line;
            // One stored line gives the export that must succeed at the end something to write.
            line.AddPart({CPoint2D(1, 1), CPoint2D(2, 3)});
            Host::Insert(*d, &line, "a", 0, 0);
            ASSERT_EQ(ds.SaveInfo(), 1);
        } else {
            ASSERT_EQ(ds.Open(path.c_str(), 1u, ""), 1);
        }
        auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(ds.GetDataset("Roads"));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->Open(), 1);
        double cell;
        long l, t, r, b, count;
        CRect2D bounds;
        // The targets are the store by its plain name, the attribute database through a "./"
        // spelling, the store through the link, and the two "#" names of the backup pair, which do
        // not exist here.
        for (const std::string& target : {dir.file("pair.kvt"), dir.file("./pair.kvu"), dir.file("link.txt"),
                                          dir.file("#pair.kvt"), dir.file("#pair.kvu")}) {
            SCOPED_TRACE(target);
            EXPECT_EQ(d->Export2Txt(target.c_str(), cell, l, t, r, b, "|"), 0);
            EXPECT_EQ(d->ExportSybaseText(target.c_str(), count, bounds, "|"), 0);
            EXPECT_EQ(d->ExportSqlPlusText(target.c_str(), count, bounds, "|"), 0);
            // Export takes two paths, so each target is tried in both places, with a harmless file
            // as its partner.
            d->SetExportPaths(target.c_str(), dir.file("road.dat").c_str());
            EXPECT_EQ(d->Export(), 0);
            d->SetExportPaths(dir.file("road.ctl").c_str(), target.c_str());
            EXPECT_EQ(d->Export(), 0);
        }
        // A refusal must come before any file is created, neither the backup name nor the harmless
        // partner of a refused path.
        EXPECT_FALSE(std::filesystem::exists(dir.file("#pair.kvt")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("road.ctl")));
        // A file beside the pair is accepted, so the zeros above come from the targets and not
        // from a dataset that cannot be exported.
        EXPECT_EQ(d->Export2Txt(dir.file("beside.txt").c_str(), cell, l, t, r, b, "|"), 1);
        ds.Close();
        CKvtDataSourcePlus again;
        ASSERT_EQ(again.Open(path.c_str(), 0u, ""), 1);
        EXPECT_NE(again.GetDataset("Roads"), nullptr);
    }
}

}  // namespace
