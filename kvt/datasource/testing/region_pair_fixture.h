/*
 * Builds a small pair whose every value follows from the record's ID, and changes single streams
 * of its store file directly. MakeRegionPair writes and closes the pair, ReadRows reads the table
 * through an open Probe, and Expected gives the rows to compare with. The stream helpers open and
 * close the store themselves, so they are meant for a pair that is closed. RecordOffset finds the
 * place in the store's data that ReadI32At and WriteAt can then work on.
 */
#pragma once
// A pair with a region dataset of five records, each with its row, for the tests of repair and of the
// backup pair, and the helpers that read it back and damage it on disk.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "kvt/datasource/testing/datasource_probe.h"
#include "kvt/format/index_entry.h"
#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/geo_region.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"

namespace dstest {

inline constexpr const char* kName = "Parcels";
inline constexpr int kRecords = 5;

// Equality compares the doubles exactly. That works here because i * 1.5 and i * i have exact
// binary values for these small IDs.
struct Row {
    std::string name;
    long code = 0;
    double value = 0;
    double area = 0;
    bool operator==(const Row&) const = default;
};
using Rows = std::map<long, Row>;

// Creates the pair at path: the region dataset Parcels, records 1 to 5 with their rows, and closes it.
inline void MakeRegionPair(const std::string& path, const char* password) {
    MakePair(path, password, {{kName, 5}}, [](Probe& ds, CKvtDatasetVectorPlus& d, const PlannedDataset&) {
        rstest::Host::AddUserFields(d);
        for (int i = 1; i <= kRecords; ++i) {
            CGeoRegion square;
            // Record i is a square of side i with its lower left corner at (10i, 10i): record 3
            // spans 30 to 33 and has area 9. The squares do not touch, and all lie within
            // MakePair's default bounds of 0 to 100.
            const double x = i * 10, s = i;
            square.AddPart({CPoint2D(x, x), CPoint2D(x + s, x), CPoint2D(x + s, x + s), CPoint2D(x, x + s)});
            square.ComputeBounds();
            rstest::Host::Insert(d, &square, "parcel " + std::to_string(i), i * 100, i * 1.5);
            CString sql;
            // The area is set by SQL to i * i, the true area of the square. The WHERE clause
            // relies on the inserts having given IDs 1 to 5 in order.
            sql.Format("UPDATE [%s] SET [%s] = %d WHERE [%s] = %d", kName, kvtfmt::kAreaField, i * i,
                       kvtfmt::kIDField, i);
            ds.m_Database.Execute(sql, dbFailOnError);
        }
        ASSERT_EQ(d.SaveInfo(), 1);
    });
}

inline Rows ReadRows(Probe& ds) {
    Rows rows;
    CJetQuery q(ds.m_Database, CString("SELECT * FROM [") + kName + "]");
    // Columns are found by name, so their order in the table is free. A missing one gives -1 and
    // its field keeps the default.
    auto column = [&q](const char* name) {
        for (int i = 0; i < q.GetColumnCount(); ++i)
            if (q.GetColumnName(i).CompareNoCase(name) == 0) return i;
        return -1;
    };
    const int id = column(kvtfmt::kIDField), name = column("Name"), code = column("Code"),
              value = column("Value"), area = column(kvtfmt::kAreaField);
    while (q.Step()) {
        Row r;
        COleVariant v = q.GetValue(id);
        // A value is taken only when it has the expected type, so a null name reads as "" and a
        // null number as 0, just as Expected writes rows without values.
        if (name >= 0 && q.GetValue(name).vt == VT_BSTR) r.name = q.GetValue(name).GetString().str();
        if (code >= 0 && q.GetValue(code).vt == VT_I4) r.code = q.GetValue(code).lVal;
        if (value >= 0 && q.GetValue(value).vt == VT_R8) r.value = q.GetValue(value).dblVal;
        if (area >= 0 && q.GetValue(area).vt == VT_R8) r.area = q.GetValue(area).dblVal;
        rows[v.lVal] = r;
    }
    return rows;
}

// With values false only the area stays, as it follows from the square itself: record 3 becomes
// {"", 0, 0, 9}.
inline Rows Expected(std::initializer_list<long> ids, bool values = true) {
    Rows rows;
    for (long i : ids)
        rows[i] = values ? Row{"parcel " + std::to_string(i), i * 100, i * 1.5, double(i * i)}
                         : Row{"", 0, 0, double(i * i)};
    return rows;
}

// Works on one stream of the dataset's folder in the closed store.
inline void EditStream(const std::string& store, const char* stream,
                       const std::function<void(CVrssFile&)>& edit) {
    // A failed ASSERT leaves only this function; the caller goes on unless it checks for fatal
    // failures. The stream is closed before the store that holds it.
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(store.c_str(), 0x12));
    CVrssFolder* folder = s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder(kName);
    ASSERT_NE(folder, nullptr);
    CVrssFile* f = nullptr;
    ASSERT_TRUE(folder->OpenFile(stream, f)) << stream;
    edit(*f);
    f->Close();
    ASSERT_TRUE(s.Close(TRUE));
}

inline void RemoveStream(const std::string& store, const char* stream) {
    CVrssStorehouse s;
    ASSERT_TRUE(s.Open(store.c_str(), 0x12));
    ASSERT_TRUE(s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder(kName)->RemoveElement(stream));
    ASSERT_TRUE(s.Close(TRUE));
}

inline int32_t ReadI32At(CVrssFile& f, LONGLONG at) {
    int32_t v = 0;
    f.Seek(at, CVrssFile::begin);
    f.Read(&v, 4);
    return v;
}

// Overwrites in place from the offset given; a short write fails the test.
inline void WriteAt(CVrssFile& f, LONGLONG at, const void* bytes, UINT n) {
    f.Seek(at, CVrssFile::begin);
    ASSERT_EQ(f.Write(bytes, n), n);
}

// The offset of the record of an ID, from its Index entry.
inline LONGLONG RecordOffset(const std::string& store, long id) {
    // IDs start at 1 and entries at 0, so record 3 has entry 2, and its offset is the 32-bit value
    // 4 bytes into that entry. This holds while entries stand in ID order, as MakeRegionPair
    // inserts them. The result stays -1 when the stream does not open.
    LONGLONG offset = -1;
    EditStream(store, kvtfmt::kIndexStream,
               [&](CVrssFile& f) { offset = ReadI32At(f, kvtfmt::IndexEntryAt(id - 1) + 4); });
    return offset;
}

}  // namespace dstest
