#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/geo_line.h"
#include "platform/ui/progress_sink.h"
#include "testing/fault_file_ops.h"

namespace {

using rstest::Host;

// Opened as binary so that "\r\n" reaches the comparisons unchanged; a file that cannot be opened
// reads as empty text.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExportGrid, CellAndGridNumbers) {
    struct Case {
        CRect2D bounds;  // left, top, right, bottom
        double cell;
        long left, top, right, bottom;
    };
    // The longer side spans 32768 cells: 65536 / 32768 = 2, so top 1000 becomes 500. Bounds
    // without extent take the cell from the largest coordinate, as in 327.68 / 32768 = 0.01. Near
    // 1e9 a one-unit box would need grid numbers beyond a 32-bit long, so the cell grows to 0.5
    // and left becomes 2000000000.
    const Case cases[] = {
        {CRect2D(0, 1000, 65536, 0), 2.0, 0, 500, 32768, 0},
        {CRect2D(0, 0, 65536, 1000), 2.0, 0, 500, 32768, 0},  // normalised first
        {CRect2D(327.68, 5, 327.68, 5), 0.01, 32768, 500, 32768, 500},
        {CRect2D(1e9, 1, 1e9 + 1, 0), 0.5, 2000000000, 2, 2000000002, 0},
        {CRect2D(0, 5, 0, 5), 5 / 32768.0, 0, 32768, 0, 32768},
    };
    for (const Case& c : cases) {
        double cell = 0;
        long l = 0, t = 0, r = 0, b = 0;
        ASSERT_TRUE(CKvtDatasetVectorPlus::ComputeExportGrid(c.bounds, cell, l, t, r, b));
        EXPECT_DOUBLE_EQ(cell, c.cell);
        EXPECT_EQ((std::vector<long>{l, t, r, b}), (std::vector<long>{c.left, c.top, c.right, c.bottom}));
    }
    double cell;
    long l, t, r, b;
    EXPECT_FALSE(CKvtDatasetVectorPlus::ComputeExportGrid(CRect2D(NAN, 1, 2, 0), cell, l, t, r, b));
    EXPECT_FALSE(CKvtDatasetVectorPlus::ComputeExportGrid(CRect2D(0, INFINITY, 2, 0), cell, l, t, r, b));
}

class DatasetExport : public ::testing::Test {
protected:
    // The directory is declared before the host because the host is built from it, and it is
    // therefore destroyed after it.
    vrtest::TempDir dir;
    Host host{dir};
};

TEST_F(DatasetExport, EntryPointsWriteTheWholeDataset) {
    CKvtDatasetVectorPlus* d = host.MakeTenPoints();
    ASSERT_NE(d, nullptr);
    const std::string path = dir.file("p.txt");
    double cell = 0;
    long l, t, r, b;
    ASSERT_EQ(d->Export2Txt(path.c_str(), cell, l, t, r, b, "|"), 1);
    // The points span 9 across and 18 up, so the height sets the cell. Left is rounded down: 1 *
    // 32768 / 18 = 1820.4 gives 1820.
    EXPECT_DOUBLE_EQ(cell, 18.0 / 32768);
    EXPECT_EQ(l, std::lround(std::floor(1 / cell)));
    std::string text = Slurp(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(text.rfind("10|", 0), text.npos);
    EXPECT_NE(text.find("\r\n10|"), text.npos);

    long count = 0;
    CRect2D bounds;
    ASSERT_EQ(d->ExportSqlPlusText(path.c_str(), count, bounds, "|"), 1);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(bounds, CRect2D(1, 20, 10, 2));
    text = Slurp(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "1|0|0|1|2|n1|10|0.5\r\n");
    count = 0;
    ASSERT_EQ(d->ExportSybaseText(path.c_str(), count, bounds, "\t"), 1);
    EXPECT_EQ(count, 10);
    // The first record with its line end takes 21 characters; the 22nd shows that record 2 follows
    // directly.
    EXPECT_EQ(Slurp(path).substr(0, 22), "1\t0\t0\t1\t2\tn1\t10\t0.5\r\n2");

    // An export that fails in the recordset answers failure, and the plain form needs bounds.
    EXPECT_EQ(d->ExportSqlPlusText(dir.file("none/p.txt").c_str(), count, bounds, "|"), 0);
    CKvtDatasetVectorPlus* table = host.Make("Table", CElemDatasetInfo::Tabular);
    ASSERT_NE(table, nullptr);
    Host::AddUserFields(*table);
    // A record without geometry: its line below goes from the three leading numbers straight to
    // the user fields, with no coordinates between.
    Host::Insert(*table, nullptr, "t", 5, 2.25);
    EXPECT_EQ(table->Export2Txt(path.c_str(), cell, l, t, r, b, "|"), 0);
    ASSERT_EQ(table->ExportSqlPlusText(path.c_str(), count, bounds, "|"), 1);
    EXPECT_EQ(Slurp(path), "1|0|0|t|5|2.25\r\n");
}

TEST_F(DatasetExport, ControlFileAndDataFileOfLines) {
    CKvtDatasetVectorPlus* d = host.Make("Roads", CElemDatasetInfo::Line);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    CGeoLine three;
    three.AddPart({CPoint2D(0, 0), CPoint2D(1, 1)});
    three.AddPart({CPoint2D(2, 2), CPoint2D(3, 3), CPoint2D(4, 4)});
    three.AddPart({CPoint2D(5, 5), CPoint2D(6, 6), CPoint2D(7, 7), CPoint2D(0.1, -2.5)});
    CGeoLine one;
    one.AddPart({CPoint2D(1.5, 2), CPoint2D(3, 4)});
    Host::Insert(*d, &three, "a", 1, 0);
    for (int i = 0; i < 39; ++i) Host::Insert(*d, &one, "b", 2, 0);

    const std::string control = dir.file("it's.ctl"), data = dir.file("road.dat");
    d->SetExportPaths(control.c_str(), data.c_str());
    VrScriptedProgress progress;
    VrProgressSink* old = VrSetProgressSink(&progress);
    ASSERT_EQ(d->Export(), 1);
    VrSetProgressSink(old);
    // With 40 records the bar is moved at the start, halfway and at the end, not once per record.
    EXPECT_EQ(progress.Positions(), (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(progress.Messages().back(), CString("(40/40)条记录已处理"));

    std::string ctl = Slurp(control);
    EXPECT_EQ(ctl.substr(0, ctl.find("TRUNCATE")), "LOAD DATA\r\nINFILE '" + data + "'\r\n");
    EXPECT_EQ(std::count(ctl.begin(), ctl.end(), '\n'), 19);
    EXPECT_NE(ctl.find("\r\nVrID INTEGER EXTERNAL,\r\nVrUserID INTEGER EXTERNAL,\r\n"), ctl.npos);
    EXPECT_EQ(ctl.substr(ctl.size() - 6), ")\r\n)\r\n");

    // The first number of each triple is the 1-based place where a part's ordinates begin: 2
    // points fill places 1 to 4, so the next part starts at 5, and its 3 points fill 5 to 10, so
    // the last starts at 11.
    const std::string dat = Slurp(data);
    EXPECT_EQ(dat.substr(0, dat.find(" 2|")),
              " 1|0|0|\r\n#2002|1|2|1|5|2|1|11|2|1|/\r\n#0|0|1|1|2|2|3|3|4|4|5|5|6|6|7|7|0.1|-2.5|/\r\n");
    EXPECT_NE(dat.find(" 2|0|0|\r\n#2002|1|2|1|/\r\n#1.5|2|3|4|/\r\n"), dat.npos);

    // A data file that cannot be made leaves no control file either.
    std::filesystem::remove(control);
    d->SetExportPaths(control.c_str(), dir.file("none/road.dat").c_str());
    EXPECT_EQ(d->Export(), 0);
    EXPECT_FALSE(std::filesystem::exists(control));
}

TEST_F(DatasetExport, LoaderFilesAreReplacedTogetherOrNotAtAll) {
    CKvtDatasetVectorPlus* d = host.Make("Roads", CElemDatasetInfo::Line);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    CGeoLine line;
    line.AddPart({CPoint2D(1.5, 2), CPoint2D(3, 4)});
    Host::Insert(*d, &line, "a", 0, 0);
    const std::string control = dir.file("road.ctl"), data = dir.file("road.dat");
    auto put = [](const std::string& p, const char* text) { std::ofstream(p, std::ios::binary) << text; };

    // One file for both, by any spelling, and a line break in the data path are refused before anything is
    // written.
    put(control, "old control");
    for (const std::string& same : {control, dir.file("./road.ctl")}) {
        d->SetExportPaths(control.c_str(), same.c_str());
        EXPECT_EQ(d->Export(), 0);
        EXPECT_EQ(Slurp(control), "old control");
    }
    d->SetExportPaths(dir.file("never.ctl").c_str(), dir.file("new.dat").c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.dat")));
    d->SetExportPaths(dir.file("new.ctl").c_str(), dir.file("a.dat'\nBADFILE 'x").c_str());
    EXPECT_EQ(d->Export(), 0);
    d->SetExportPaths(dir.file("new.ctl").c_str(), dir.file("a.dat\r").c_str());
    EXPECT_EQ(d->Export(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.ctl")));

    // When either rename fails, both targets keep what they held.
    put(data, "old data");
    d->SetExportPaths(control.c_str(), data.c_str());
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        vrtest::FaultFileOps faults;
        faults.FailAt(vrtest::FileOp::rename, failing, EIO);
        EXPECT_EQ(d->Export(), 0);
        EXPECT_EQ(Slurp(control), "old control");
        EXPECT_EQ(Slurp(data), "old data");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".road", 0), 0u) << entry.path();  // no litter
    ASSERT_EQ(d->Export(), 1);
    EXPECT_EQ(Slurp(control).rfind("LOAD DATA", 0), 0u);
    EXPECT_EQ(Slurp(data).rfind(" 1|0|0|", 0), 0u);
}

}  // namespace
