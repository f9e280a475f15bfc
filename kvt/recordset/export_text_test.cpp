/*
 * Exports small datasets in the plain, Oracle and Sybase forms and compares the files with what
 * was inserted. The fixture gives each test a temporary folder and a host that makes datasets in
 * it; Open positions a new recordset on the first record, the export writes from there to the end,
 * and ReadBack splits the file into rows and columns again. Where the exact bytes matter, Slurp
 * reads the file unparsed. The later tests spoil a geometry, cancel through a scripted progress
 * sink or make the sync fail, and then look at the answer, the old target and leftover siblings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kvt/format/store_names.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/base/string_table.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_region.h"
#include "platform/toolkit/log_manage.h"
#include "platform/ui/progress_sink.h"
#include "testing/fault_file_ops.h"

namespace {

using rstest::Host;
using Rows = std::vector<std::vector<std::string>>;

// Binary mode keeps the CR LF pairs visible, so that tests can compare the bytes on disk.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a file back by the documented rule: CR LF on disk is one line break; columns end in the separator
// or, the loader forms' last column, in the line break; a column opening with a double quote runs to the
// quote that is not doubled, and may hold separators and line breaks.
Rows ReadBack(const std::string& path, const std::string& sep) {
    std::string raw = Slurp(path), text;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Drops a CR only when an LF comes right after it. A value with CR LF inside is CR CR LF
        // on disk: the first CR stays, the second goes, and the value is whole again.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    Rows rows;
    std::vector<std::string> row;
    size_t i = 0;
    while (i < text.size()) {
        std::string col;
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    // Two quotes inside an enclosure are one quote of data; a single one closes
                    // the column. So "say ""hi""" reads back as say "hi".
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        col += '"', ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                col += text[i];
            }
        } else {
            while (i < text.size() && text[i] != '\n' && text.compare(i, sep.size(), sep) != 0)
                col += text[i++];
        }
        row.push_back(col);
        // Skips the separator first and then looks for the line break, so the plain form's last
        // separator opens no extra column: "2,;0,;0,;,;0,;" gives five columns, the fourth empty.
        if (text.compare(i, sep.size(), sep) == 0) i += sep.size();
        if (i < text.size() && text[i] == '\n') {
            ++i;
            rows.push_back(row);
            row.clear();
        }
    }
    // Columns left over here mean that the last line was cut short.
    EXPECT_TRUE(row.empty()) << "the file does not end in a line break";
    return rows;
}

// Takes the digits in pairs, and an odd digit at the end is ignored.
std::vector<uint8_t> Unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Covers the separator "|", quotes, line breaks, a backslash, a lone CR and a leading blank. None
// ends in a blank, because the export trims those and the comparison would fail.
const std::vector<std::string>& AwkwardTexts() {
    static const std::vector<std::string> texts = {"a|b",           "say \"hi\"", "two\nlines", "back\\slash",
                                                   "cr\rand\r\nlf", " leading",   "plain"};
    return texts;
}

class Export : public ::testing::Test {
protected:
    // Each export needs a new recordset, or one moved back, as an export leaves it at its end.
    // Datasets without geometry are opened with the Attribute option.
    std::unique_ptr<CKvtRecordsetPlus> Open(CKvtDatasetVectorPlus* d) {
        auto r = std::make_unique<CKvtRecordsetPlus>(d);
        CVrQueryDef def;
        if (!d->HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
        EXPECT_TRUE(r->Create(def));
        r->MoveFirst();
        return r;
    }
    std::string Target(const char* name) const { return dir.file(name); }
    // The export files in the folder, siblings included.
    std::vector<std::string> FilesBeside() const {
        // Looks for ".txt" anywhere in the name and not just at its end, so a sibling such as
        // ".p.txt.aB3xYz" is listed as well.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".txt") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }

    // Declared before host, which is built from it and so has to be destroyed first.
    vrtest::TempDir dir;
    Host host{dir};
};

// One record of every geometry kind, with the awkward texts in turn; each form parses back to the values,
// the geometry bytes and the bounds.
TEST_F(Export, EveryFormParsesBackToTheRecords) {
    struct Kind {
        const char* name;
        int32_t type;
        long options;
        std::function<std::unique_ptr<CElemGeometry>(int)> make;
    };
    auto line = [](int i) {
        auto g = std::make_unique<CGeoLine>();
        // Values such as 1.0 / 3 have no exact short decimal form, so comparing the bounds for
        // equality shows that the written text reads back as the same double.
        g->AddPart({CPoint2D(0.1 * i, 1e-7), CPoint2D(1e6 + i, -2.5), CPoint2D(3, 1.0 / 3)});
        return std::unique_ptr<CElemGeometry>(std::move(g));
    };
    const std::vector<Kind> kinds = {
        {"Table", CElemDatasetInfo::Tabular, 0, nullptr},
        {"Points", CElemDatasetInfo::Point, 0,
         [](int i) { return std::unique_ptr<CElemGeometry>(rstest::Point(10.5 + i, -3.2)); }},
        {"Lines", CElemDatasetInfo::Line, 0, line},
        {"Regions", CElemDatasetInfo::Region, 0,
         [](int i) {
             auto g = std::make_unique<CGeoRegion>();
             g->AddPart({CPoint2D(0, 0), CPoint2D(i + 1, 0), CPoint2D(0, 0.7), CPoint2D(0, 0)});
             return std::unique_ptr<CElemGeometry>(std::move(g));
         }},
        {"Styled", CElemDatasetInfo::Styled, CElemDatasetInfo::kOptStyles,
         [&](int i) {
             auto g = line(i);
             CVrGeoStyle style;
             style.m_dMarkerSize = 3.5 + i;
             // Only every other geometry gets a style, so style blocks with and without content
             // both occur.
             if (i % 2) g->SetStyle(style);
             return g;
         }},
    };
    const std::string sep = "|";
    const double cell = 0.25;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        CKvtDatasetVectorPlus* d = host.Make(k.name, k.type, k.options);
        ASSERT_NE(d, nullptr);
        Host::AddUserFields(*d);
        std::vector<std::unique_ptr<CElemGeometry>> shapes;
        const auto& texts = AwkwardTexts();
        for (size_t i = 0; i < texts.size(); ++i) {
            shapes.push_back(k.make ? k.make(int(i)) : nullptr);
            // The integers run from -3 to 3. The double of the first record is 1e-300, which needs
            // an exponent; in the others the tiny term is lost beside 0.1 * i.
            Host::Insert(*d, shapes.back().get(), texts[i], long(i) - 3, 0.1 * double(i) + 1e-300);
        }
        const bool points = k.type == CElemDatasetInfo::Point, table = k.type == CElemDatasetInfo::Tabular;
        auto expectedBytes = [&](const CElemGeometry& g) {
            std::vector<uint8_t> bytes = g.GetData();
            if (d->HasStyle()) {
                std::vector<uint8_t> style;
                g.StoreStyle50(style);
                const uint32_t n = uint32_t(style.size());
                // The length is stored with its lowest byte first: 300 would be 2C 01 00 00.
                for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(n >> (8 * b)));
                bytes.insert(bytes.end(), style.begin(), style.end());
            }
            return bytes;
        };
        auto checkValues = [&](const std::vector<std::string>& row, size_t first, size_t i) {
            // Three user fields follow the column first. The exact size also catches an extra
            // column at the end, such as one from a separator too many.
            ASSERT_EQ(row.size(), first + 3);
            EXPECT_EQ(row[first], texts[i]);
            EXPECT_EQ(std::stol(row[first + 1]), long(i) - 3);
            EXPECT_EQ(std::stod(row[first + 2]), 0.1 * double(i) + 1e-300);
        };

        const std::string plainPath = Target("plain.txt");
        auto r = Open(d);
        ASSERT_EQ(r->Export2Txt(plainPath.c_str(), cell, sep.c_str(), 1), 1);
        EXPECT_TRUE(r->IsEOF());
        Rows rows = ReadBack(plainPath, sep);
        ASSERT_EQ(rows.size(), texts.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            EXPECT_EQ(row[0], std::to_string(i + 1));
            if (table) {
                EXPECT_EQ(row[1], "0");
                EXPECT_EQ(row[2], "0");
                // A table row is the number, two zeros and then the values, so these start at
                // column 3.
                checkValues(row, 3, i);
                continue;
            }
            const CElemGeometry& g = *shapes[i];
            EXPECT_EQ(Unhex(row[1]), expectedBytes(g));
            const CRect2D b = g.GetBounds();
            // Rounds down and not toward zero: -3.2 / 0.25 is -12.8 and has to give -13.
            auto grid = [&](double v) { return std::to_string(long(std::floor(v / cell))); };
            const std::vector<std::string> want =
                points
                    ? std::vector<std::string>{grid(b.left), grid(b.top), grid(b.left), grid(b.top), "0", "0"}
                    : std::vector<std::string>{grid(b.left),   grid(b.top), grid(b.right),
                                               grid(b.bottom), "0",         "0"};
            EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.begin() + 8), want);
            // Columns 0 to 7 are the number, the bytes, four grid bounds and two zeros. Points
            // have their values from here; the other kinds have the size first, and Styled also
            // the geometry type.
            size_t next = 8;
            if (!points) {
                EXPECT_EQ(std::stod(row[next++]), std::max(b.Width(), b.Height()));
                if (k.type == CElemDatasetInfo::Styled) {
                    EXPECT_EQ(row[next++], std::to_string(g.GetType()));
                }
            }
            checkValues(row, next, i);
        }

        const std::string oraclePath = Target("oracle.txt");
        long count = -1;
        CRect2D unused;
        // The plain export ran the first recordset to its end, so the next form starts with a new
        // one.
        r = Open(d);
        ASSERT_EQ(r->ExportSqlPlusTxt(oraclePath.c_str(), count, unused, sep.c_str(), 1, 0), 1);
        EXPECT_EQ(count, long(texts.size()));
        rows = ReadBack(oraclePath, sep);
        ASSERT_EQ(rows.size(), texts.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            EXPECT_EQ(row[0], std::to_string(i + 1));
            if (table) {
                checkValues(row, 3, i);
                continue;
            }
            const CElemGeometry& g = *shapes[i];
            const CRect2D b = g.GetBounds();
            if (points) {
                EXPECT_EQ(row[1], "0");
                EXPECT_EQ(row[2], "0");
                EXPECT_EQ(std::stod(row[3]), b.left);
                EXPECT_EQ(std::stod(row[4]), b.top);
                // Number, two zeros, x and y fill columns 0 to 4.
                checkValues(row, 5, i);
                continue;
            }
            EXPECT_EQ(row[1], "0");
            EXPECT_EQ(std::stod(row[2]), b.left);
            EXPECT_EQ(std::stod(row[3]), b.top);
            EXPECT_EQ(std::stod(row[4]), b.right);
            EXPECT_EQ(std::stod(row[5]), b.bottom);
            // Columns 6 to 8 are two zeros and the size, which are passed over. The bytes are at
            // 9, or at 10 for Styled, where the type comes first.
            size_t next = 9;
            if (k.type == CElemDatasetInfo::Styled) {
                EXPECT_EQ(row[next++], std::to_string(g.GetType()));
            }
            EXPECT_EQ(Unhex(row[next++]), expectedBytes(g));
            checkValues(row, next, i);
        }

        // bcp has no enclosure: the texts with a terminator in them cannot be carried, and the export
        // refuses rather than write a file that loads wrong.
        const std::string sybasePath = Target("sybase.txt");
        r = Open(d);
        // The first record already stops it, as its text "a|b" holds the separator.
        EXPECT_EQ(r->ExportSybaseTxt(sybasePath.c_str(), count, unused, sep.c_str(), 1), 0);
        EXPECT_FALSE(std::filesystem::exists(sybasePath));
        // With the two good files gone, a name still found must be a leftover of the refused
        // export.
        std::filesystem::remove(plainPath);
        std::filesystem::remove(oraclePath);
        EXPECT_TRUE(FilesBeside().empty());
    }
}

TEST_F(Export, SybaseCarriesQuotesAndBackslashesBare) {
    CKvtDatasetVectorPlus* d = host.Make("Points", CElemDatasetInfo::Point);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    auto p = rstest::Point(10.5, -3.2);
    Host::Insert(*d, p.get(), "say \"hi\" \\ ok", 7, 0.5);
    // Two blanks are trimmed to nothing and then written as one blank, the value the second line
    // below expects.
    Host::Insert(*d, p.get(), "  ", 8, 1.5);
    const std::string path = Target("sybase.txt");
    long count = -1;
    CRect2D unused;
    auto r = Open(d);
    ASSERT_EQ(r->ExportSybaseTxt(path.c_str(), count, unused, "\t", 1), 1);
    EXPECT_EQ(count, 2);
    // The separator is a tab, so the quotes and the backslash need no care. No tab follows the
    // last value of a line.
    EXPECT_EQ(Slurp(path),
              "1\t0\t0\t10.5\t-3.2\tsay \"hi\" \\ ok\t7\t0.5\r\n"
              "2\t0\t0\t10.5\t-3.2\t \t8\t1.5\r\n");
}

TEST_F(Export, NullsBooleansAndSeparatorsOfSeveralCharacters) {
    CKvtDatasetVectorPlus* d = host.Make("Table", CElemDatasetInfo::Tabular);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->CreateField("Name", dbText, 40, 0));
    ASSERT_TRUE(d->CreateField("Flag", dbBoolean, 1, 0));
    CDaoRecordset rows(d->GetDatabase());
    rows.Open(dbOpenTable, d->GetTableName());
    for (long id = 1; id <= 2; ++id) {
        rows.AddNew();
        rows.SetFieldValue(kvtfmt::kIDField, COleVariant(id));
        // The second record gets no Name, which leaves it null.
        if (id == 1) rows.SetFieldValue("Name", "x,;y");
        // Here -1 is the true of a VT_BOOL; the file has to say 1.
        rows.SetFieldValue("Flag", COleVariant(int16_t(id == 1 ? -1 : 0), VT_BOOL));
        rows.Update();
    }
    rows.Close();
    // The rows were added straight to the table, so the dataset's own count is set to match them.
    d->GetDatasetInfo().SetRecordCount(2);
    const std::string path = Target("t.txt");
    auto r = Open(d);
    ASSERT_EQ(r->Export2Txt(path.c_str(), 1.0, ",;", 1), 1);
    // The name holds the two-character separator and is enclosed. The null name leaves two
    // separators side by side, and each line ends in one.
    EXPECT_EQ(Slurp(path), "1,;0,;0,;\"x,;y\",;1,;\r\n2,;0,;0,;,;0,;\r\n");
    long count = 0;
    CRect2D unused;
    r = Open(d);
    ASSERT_EQ(r->ExportSqlPlusTxt(path.c_str(), count, unused, ",;", 1, 0), 1);
    // The loader form writes the null as a blank and ends the line on the flag.
    EXPECT_EQ(Slurp(path), "1,;0,;0,;\"x,;y\",;1\r\n2,;0,;0,; ,;0\r\n");
    // A recordset at its end writes an empty file.
    EXPECT_TRUE(r->IsEOF());
    EXPECT_EQ(r->Export2Txt(path.c_str(), 1.0, ",", 1), 1);
    EXPECT_EQ(Slurp(path), "");
    // A separator that would read as an enclosure or a line end is refused.
    for (const char* bad : {"", "\"", "\n"}) EXPECT_EQ(r->Export2Txt(path.c_str(), 1.0, bad, 1), 0) << bad;
}

TEST_F(Export, LongGeometryIsWrittenWhole) {
    CKvtDatasetVectorPlus* d = host.Make("Lines", CElemDatasetInfo::Line);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    std::vector<CPoint2D> pts;
    // Moves y up and down between 0 and 999 so that neighbouring points differ; the largest
    // product, about 39.6 million, fits an int.
    for (int i = 0; i < 5000; ++i) pts.emplace_back(i, (i * 7919) % 1000);
    CGeoLine longLine, shortLine;
    longLine.AddPart(pts);
    shortLine.AddPart({CPoint2D(0, 0), CPoint2D(1, 1)});
    Host::Insert(*d, &shortLine, "-", 0, 0);
    Host::Insert(*d, &longLine, "-", 0, 0);
    // Makes sure that the long line really passes the limit and takes the way straight to the
    // file. The short one before it stays in memory.
    ASSERT_GT(2 * longLine.GetDataSize(), 61440u);
    for (bool oracle : {false, true}) {
        const std::string path = Target("long.txt");
        auto r = Open(d);
        long count;
        CRect2D unused;
        ASSERT_EQ(oracle ? r->ExportSqlPlusTxt(path.c_str(), count, unused, "|", 1, 0)
                         : r->Export2Txt(path.c_str(), 1.0, "|", 1),
                  1);
        Rows rows = ReadBack(path, "|");
        ASSERT_EQ(rows.size(), 2u);
        // The bytes are column 1 in the plain form and column 9 in the Oracle form, behind the
        // number, a zero, the four bounds, two zeros and the size.
        const size_t hex = oracle ? 9 : 1;
        EXPECT_EQ(Unhex(rows[0][hex]), shortLine.GetData());
        EXPECT_EQ(Unhex(rows[1][hex]), longLine.GetData());
        // A separator lost or doubled after the direct write would show as a different number of
        // columns.
        EXPECT_EQ(rows[0].size(), rows[1].size());
    }
}

TEST_F(Export, UnreadableGeometryIsCountedAndReported) {
    CKvtDatasetVectorPlus* d = host.Make("Points", CElemDatasetInfo::Point);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    auto p = rstest::Point(1, 1);
    for (int i = 0; i < 3; ++i) Host::Insert(*d, p.get(), "-", 0, 0);
    // Spoil the second record: its header claims more bytes than the stream holds.
    const long offset = d->GetGeoPosByIndex(1);
    const std::vector<uint8_t> junk(16, 0xFF);
    d->GetGeometryFile()->Seek(offset, CVrssFile::begin);
    EXPECT_EQ(d->GetGeometryFile()->Write(junk.data(), UINT(junk.size())), junk.size());
    // Emptied so that the message found below can only come from this export.
    VrGetLogManageObj()->Clear();
    const std::string path = Target("p.txt");
    auto r = Open(d);
    // Skipping a record is no failure: the export still answers 1 and puts the file in place.
    ASSERT_EQ(r->Export2Txt(path.c_str(), 1.0, "|", 1), 1);
    Rows rows = ReadBack(path, "|");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "1");
    // The skipped record keeps its number, so the second row is record 3.
    EXPECT_EQ(rows[1][0], "3");
    EXPECT_EQ(r->GetExportSkipped(), 1);
    bool reported = false;
    for (const auto& item : VrGetLogManageObj()->GetItems())
        reported |= item.text.str().find("1 records without readable geometry") == 0;
    EXPECT_TRUE(reported);
}

TEST_F(Export, ProgressEveryHundredAndCancelLeavesTheOldFile) {
    CKvtDatasetVectorPlus* d = host.Make("Points", CElemDatasetInfo::Point);
    ASSERT_NE(d, nullptr);
    Host::AddUserFields(*d);
    auto p = rstest::Point(1, 1);
    for (int i = 0; i < 250; ++i) Host::Insert(*d, p.get(), "-", 0, 0);
    VrScriptedProgress progress;
    VrProgressSink* old = VrSetProgressSink(&progress);
    const std::string path = Target("p.txt");
    auto r = Open(d);
    EXPECT_EQ(r->Export2Txt(path.c_str(), 1.0, "|", 1), 1);
    // Position 0 is set at the start, then 100 of 250 records give 40 and 200 give 80. The last 50
    // records reach no further hundred.
    EXPECT_EQ(progress.Positions(), (std::vector<int>{0, 40, 80}));
    // The dialog says what it does and how far it got.
    EXPECT_EQ(progress.Titles(), std::vector<CString>{VrFindResourceString(17307)});
    EXPECT_EQ(progress.Messages(), (std::vector<CString>{"转化了 100条记录", "转化了 200条记录"}));
    const std::string before = Slurp(path);

    progress.Clear();
    // Position 40 is reported after 100 records, so the export is stopped with part of its sibling
    // written.
    progress.CancelAtPosition(40);
    r = Open(d);
    long count;
    CRect2D unused;
    // The Sybase form writes other columns than the plain file already there, so equal contents
    // afterwards prove that the target was not replaced.
    EXPECT_EQ(r->ExportSybaseTxt(path.c_str(), count, unused, "|", 1), 0);
    // Put back before the local progress object goes out of scope.
    VrSetProgressSink(old);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(FilesBeside(), std::vector<std::string>{"p.txt"});
    // A file that cannot be made durable (a full disk shows at the sync) answers 0 and keeps the old one.
    {
        vrtest::FaultFileOps faults;
        faults.FailAt(vrtest::FileOp::syncFile, 1, ENOSPC);
        r = Open(d);
        // A cell of 2.0 would turn the grid numbers of the point (1, 1) from 1 into 0, so a file
        // replaced by mistake would differ from the old one.
        EXPECT_EQ(r->Export2Txt(path.c_str(), 2.0, "|", 1), 0);
        // Shows that the export got as far as the sync and did not fail earlier for another
        // reason.
        EXPECT_EQ(faults.Failures(), 1);
    }
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(FilesBeside(), std::vector<std::string>{"p.txt"});
    // A file that cannot be created answers 0.
    r = Open(d);
    // The folder "missing" does not exist, so no sibling can be made in it and Open fails.
    EXPECT_EQ(r->Export2Txt(Target("missing/p.txt").c_str(), 1.0, "|", 1), 0);
}

}  // namespace
