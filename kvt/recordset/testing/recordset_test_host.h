#pragma once
// A data source for the recordset's tests: the vector tests' store and attribute database, with datasets
// of each main type, and records written through the dataset's own members (row, index entry, geometry
// record, counts) so that reading can be tested apart from adding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/testing/vector_test_host.h"
#include "platform/base/cstring.h"
#include "platform/element/element.h"
#include "platform/element/geo_compound.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/geo_triangle.h"
#include "platform/element/geometry_record.h"
#include "platform/storage/stream.h"
#include "testing/temp_dir.h"

namespace rstest {

// A square of the given corner and side whose every side holds pointsPerSide points, first corner first.
inline std::unique_ptr<CGeoRegion> Square(double x, double y, double side, int pointsPerSide = 1) {
    auto r = std::make_unique<CGeoRegion>();
    std::vector<CPoint2D> ring;
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < pointsPerSide; ++i) {
            const double t = side * i / pointsPerSide;
            const CPoint2D corners[4] = {
                {x + t, y}, {x + side, y + t}, {x + side - t, y + side}, {x, y + side - t}};
            ring.push_back(corners[s]);
        }
    r->AddPart(ring);
    return r;
}

// The stored payload bytes of a geometry, to compare what was written with what is read.
inline std::vector<uint8_t> Bytes(const CElemGeometry& g) {
    std::vector<uint8_t> b;
    g.AppendData(b);
    return b;
}

// Record i of a dataset of the type, as the host hands it to AddNew (null for an attribute table).
inline std::unique_ptr<CElemGeometry> Sample(int32_t type, int i) {
    const double x = 10 + i, y = 20 + 2 * i;
    switch (type) {
        case CElemDatasetInfo::Point:
            return std::make_unique<CGeoPoint>(CPoint2D(x, y));
        case CElemDatasetInfo::Line:
        case CElemDatasetInfo::Network: {
            auto l = std::make_unique<CGeoLine>();
            l->AddPart({{x, y}, {x + 3, y + 1}, {x + 4, y - 2}});
            return l;
        }
        case CElemDatasetInfo::Region:
            return Square(x, y, 5, 1 + i);
        case CElemDatasetInfo::LineM: {
            auto l = std::make_unique<CGeoLineM>();
            l->AddPart({{x, y, 0}, {x + 10, y, 10}});
            return l;
        }
        case CElemDatasetInfo::Point3D:
            return std::make_unique<CGeoPointZ>(CPoint3D(x, y, -i));
        case CElemDatasetInfo::Line3D: {
            auto l = std::make_unique<CGeoLineZ>();
            l->AddPart({{x, y, 1.0 + i}, {x + 1, y + 1, -5}});
            return l;
        }
        case CElemDatasetInfo::Region3D: {
            auto r = std::make_unique<CGeoRegionZ>();
            r->AddPart({{x, y, 3}, {x + 4, y, 7.0 + i}, {x + 4, y + 4, -1}});
            return r;
        }
        case CElemDatasetInfo::Tin: {
            auto t = std::make_unique<CGeoTriangle>();
            t->SetVertex(0, {x, y, 1});
            t->SetVertex(1, {x + 2, y, 2});
            t->SetVertex(2, {x, y + 3, 3.0 + i});
            t->GetNormals()[4] = 0.5f;
            // Colours are read from the vertices' VrPointColor, 0 unless set.
            for (int k = 0; k < 3; ++k) t->SetColor(k, 0);
            return t;
        }
        case CElemDatasetInfo::Styled: {
            auto r = Square(x, y, 2);
            if (i % 2) {
                CVrGeoStyle style;
                style.m_nLineColor = 0x123456;
                r->SetStyle(style);
            }
            return r;
        }
        default:
            return nullptr;
    }
}

// The main dataset types, each with its name in the fixture.
struct DatasetKind {
    const char* name;
    int32_t type;
};
inline const std::vector<DatasetKind>& MainKinds() {
    static const std::vector<DatasetKind> kinds = {
        {"Table", CElemDatasetInfo::Tabular},      {"Points", CElemDatasetInfo::Point},
        {"Lines", CElemDatasetInfo::Line},         {"Network", CElemDatasetInfo::Network},
        {"Regions", CElemDatasetInfo::Region},     {"Routes", CElemDatasetInfo::LineM},
        {"Points3D", CElemDatasetInfo::Point3D},   {"Lines3D", CElemDatasetInfo::Line3D},
        {"Regions3D", CElemDatasetInfo::Region3D}, {"Tin", CElemDatasetInfo::Tin},
        {"Styled", CElemDatasetInfo::Styled},
    };
    return kinds;
}

class Host : public vectest::Host {
public:
    explicit Host(const vrtest::TempDir& dir, const CString& password = "") : vectest::Host(dir, password) {}

    // One dataset of every main type, each with the user fields Name (text), Code (long) and Value (double).
    void MakeAll() {
        for (const DatasetKind& k : MainKinds()) {
            CKvtDatasetVectorPlus* d = Make(k.name, k.type);
            ASSERT_NE(d, nullptr) << k.name;
            AddUserFields(*d);
        }
    }
    static void AddUserFields(CKvtDatasetVectorPlus& d) {
        ASSERT_TRUE(d.CreateField("Name", dbText, 40, 0));
        ASSERT_TRUE(d.CreateField("Code", dbLong, 4, 0));
        ASSERT_TRUE(d.CreateField("Value", dbDouble, 8, 0));
    }

    // A point dataset "Points" with ten records, IDs 1 to 10: point (i, 2i), Name "n<i>", Code 10 i, Value i
    // / 2.
    CKvtDatasetVectorPlus* MakeTenPoints() {
        CKvtDatasetVectorPlus* d = Make("Points", CElemDatasetInfo::Point);
        if (!d) return nullptr;
        AddUserFields(*d);
        for (int i = 1; i <= 10; ++i) {
            CGeoPoint p(CPoint2D(i, 2 * i));
            Insert(*d, &p, "n" + std::to_string(i), 10 * i, i / 2.0);
        }
        return d;
    }

    // Writes a record as a stored one looks: its row (VrID and the given user values), its
    // geometry record at the end of Geometry, its index entry and the dataset's counts. Answers its VrID.
    static long Insert(CKvtDatasetVectorPlus& d, const CElemGeometry* geometry, const std::string& name,
                       long code, double value) {
        CElemDatasetInfo& info = d.GetDatasetInfo();
        long id = info.GetNextID();
        CDaoRecordset rows(d.GetDatabase());
        rows.Open(dbOpenTable, d.GetTableName());
        rows.AddNew();
        rows.SetFieldValue(kvtfmt::kIDField, COleVariant(id));
        rows.SetFieldValue("Name", name.c_str());
        rows.SetFieldValue("Code", COleVariant(code));
        rows.SetFieldValue("Value", COleVariant(value));
        rows.Update();
        rows.Close();
        if (geometry && d.GetGeometryFile()) {
            std::vector<uint8_t> bytes;
            CGeoRecordIO io;
            EXPECT_TRUE(io.Build(*geometry, CGeoRecordFormat::Of(info), bytes));
            CVrssFile* f = d.GetGeometryFile();
            long offset = long(f->GetLength());
            f->Seek(offset, CVrssFile::begin);
            EXPECT_EQ(f->Write(bytes.data(), UINT(bytes.size())), bytes.size());
            EXPECT_TRUE(d.AddNewIDandPos(id, offset));
        }
        info.SetElementCount(info.GetElementCount() + 1);
        info.SetRecordCount(info.GetRecordCount() + 1);
        info.SetNextID(int32_t(id + 1));
        d.SetModifiedFlag();
        return id;
    }
};

inline std::unique_ptr<CGeoPoint> Point(double x, double y) {
    auto p = std::make_unique<CGeoPoint>();
    p->SetPoint(CPoint2D(x, y));
    return p;
}

}  // namespace rstest
