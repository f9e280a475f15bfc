/*
 * Compares the spatial openings of a recordset with a brute force over an in-memory model, once
 * per dataset type. Helpers add, move and retire records in the dataset and make the same change
 * in the model, so the two must be changed together. The expected IDs are computed from the
 * model's geometries alone, without either tree. One test runs the full comparison after each
 * stage: filling, building the index, editing, reopening and building again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/geos_convert.h"
#include "platform/engine/geos_context.h"
#include "platform/engine/spatial_relation.h"

namespace {

using rstest::Host;
using IdSet = std::set<long>;

// A geometry of the dataset type around (x, y), of size s.
std::unique_ptr<CElemGeometry> Make(int32_t type, double x, double y, double s) {
    // The shape starts at (x, y) and spans s in both directions, except that a plain point ignores
    // s and a 3D point takes it as its height. A type without a case of its own gets the 3D
    // triangle, which is how Region3D is served.
    switch (type) {
        case CElemDatasetInfo::Point:
            return std::make_unique<CGeoPoint>(CPoint2D(x, y));
        case CElemDatasetInfo::Point3D:
            return std::make_unique<CGeoPointZ>(CPoint3D{x, y, s});
        case CElemDatasetInfo::Line: {
            auto g = std::make_unique<CGeoLine>();
            g->AddPart({{x, y}, {x + s, y + s / 2}, {x + s / 3, y + s}});
            return g;
        }
        case CElemDatasetInfo::Line3D: {
            auto g = std::make_unique<CGeoLineZ>();
            g->AddPart({{x, y, 1}, {x + s, y, 2}, {x + s, y + s, 3}});
            return g;
        }
        case CElemDatasetInfo::Region: {
            auto g = std::make_unique<CGeoRegion>();
            g->AddPart({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
            return g;
        }
        default: {
            auto g = std::make_unique<CGeoRegionZ>();
            g->AddPart({{x, y, 0}, {x + s, y, 0}, {x + s / 2, y + s, 5}});
            return g;
        }
    }
}

// The position is the lower left corner, not the centre: Square(-1, -1, 2) runs from -1 to 1 on
// both axes.
std::unique_ptr<CElemGeometry> Square(double x, double y, double s) {
    return Make(CElemDatasetInfo::Region, x, y, s);
}

// The IDs a recordset walks; the recordset is given back.
IdSet Walk(CKvtDatasetVectorPlus& d, CVrRecordset* r) {
    IdSet ids;
    // A refused query counts as an empty result, so it shows up as a mismatch wherever records are
    // expected.
    if (!r) return ids;
    for (r->MoveFirst(); !r->IsEOF(); r->MoveNext()) ids.insert(r->GetID());
    // The set swallows repeated IDs, so a record walked twice, or a wrong count, makes the two
    // numbers differ.
    EXPECT_EQ(long(ids.size()), r->GetRecordCount());
    d.ReleaseRecordset(r);
    return ids;
}

// The name serves as dataset name and as test name, so it must be unique and hold only characters
// that gtest accepts in a test name.
struct Kind {
    const char* name;
    int32_t type;
};
// A test's name and a failure show the case by its name.
void PrintTo(const Kind& c, std::ostream* os) {
    *os << c.name;
}

class SpatialQueries : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        d = host.Make(GetParam().name, GetParam().type);
        ASSERT_NE(d, nullptr);
        Host::AddUserFields(*d);
    }
    int32_t Type() const { return GetParam().type; }

    // The caller gives the recordset back with ReleaseRecordset when its edits are done.
    CVrRecordset* Writer() {
        CVrQueryDef all;
        return d->Query(all);
    }
    void Add(int count) {
        CVrRecordset* r = Writer();
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < count; ++i) {
            // The first point stands exactly at the origin, whose bounds are the null rectangle.
            const bool origin =
                model.empty() && (Type() == CElemDatasetInfo::Point || Type() == CElemDatasetInfo::Point3D);
            auto g =
                origin ? Make(Type(), 0, 0, 0) : Make(Type(), Uniform(-50, 1000), Uniform(-50, 1000), Size());
            ASSERT_GE(r->AddNew(g.get()), 0);
            // The model's size before the insert gives codes 0 to 6 in turn: the first record gets
            // 0, the second 1, the eighth 0 again. Of the first 1500 records 215 carry code 1, the
            // value the filtered queries select.
            ASSERT_TRUE(r->SetFieldValue(CString("Code"), COleVariant(LONG(model.size() % 7))));
            long id = r->Update();
            ASSERT_GT(id, 0);
            model[id] = std::move(g);
        }
        d->ReleaseRecordset(r);
    }
    void Move(int count) {
        CVrRecordset* r = Writer();
        ASSERT_NE(r, nullptr);
        std::vector<long> ids;
        for (auto& [id, g] : model) ids.push_back(id);
        for (int i = 0; i < count; ++i) {
            // The same ID may be drawn more than once; the model then keeps the last geometry, as
            // the dataset does.
            long id = ids[size_t(rng() % ids.size())];
            auto g = Make(Type(), Uniform(0, 1100), Uniform(0, 1100), Size());
            ASSERT_TRUE(r->SeekID(id));
            ASSERT_TRUE(r->Edit());
            ASSERT_TRUE(r->SetGeometry(*g));
            ASSERT_GT(r->Update(), 0);
            model[id] = std::move(g);
        }
        d->ReleaseRecordset(r);
    }
    // Retires records through their index entries, as deletion does: the trees may keep them.
    void Retire(int count) {
        for (int i = 0; i < count; ++i) {
            auto it = model.begin();
            std::advance(it, long(rng() % model.size()));
            EXPECT_TRUE(d->DeleteIDandPos(it->first));
            // Erased only after its key has been used, and at once, so that a retired record still
            // listed in a tree counts as a wrong answer.
            model.erase(it);
        }
    }
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    double Size() { return Uniform(0.5, 30); }

    IdSet ExpectedInRect(const CRect2D& rect) const {
        IdSet ids;
        for (const auto& [id, g] : model) {
            const CRect2D& b = g->GetBounds();
            // A geometry at the origin has null bounds, so the origin itself is tested against the
            // rectangle, edges included. With left 0, bottom 0, right 10 and top 10 it is a hit.
            bool meets = b.IsRectNull()
                             ? rect.left <= 0 && rect.right >= 0 && rect.bottom <= 0 && rect.top >= 0
                             : rect.IsIntersect(b);
            if (meets) ids.insert(id);
        }
        return ids;
    }
    IdSet ExpectedInRelation(const CElemGeometry& query, int type, IdSet* codeOne = nullptr) const {
        // The query geometry is prepared once per relation and then tested against each model
        // geometry.
        CVrPreparedRelation relation;
        relation.Prepare(CVrGeosGeometry(VrGeometryToGeos(VrGeosContext(), query)), type);
        IdSet ids;
        for (const auto& [id, g] : model) {
            CVrGeosGeometry r(VrGeometryToGeos(VrGeosContext(), *g));
            if (!relation.Test(r.get())) continue;
            ids.insert(id);
            // Filled only after the relation holds, so codeOne is a subset of the returned IDs and
            // matches a query with both conditions.
            if (codeOne && Code(id) == 1) codeOne->insert(id);
        }
        return ids;
    }
    // An ID without a row gives -1, which is outside the codes 0 to 6 and so never passes for code
    // 1.
    long Code(long id) const { return codes.count(id) ? codes.at(id) : -1; }

    void CheckAll(const char* stage) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(d->Open());
        // Read afresh from the table at each stage, since records may have been added or retired
        // since the last one.
        codes.clear();
        for (const auto& row :
             vectest::Rows(host.Db(), CString("SELECT VrID, Code FROM [") + d->GetTableName() + "]"))
            codes[std::stol(row[0])] = std::stol(row[1]);
        std::vector<CRect2D> rects;
        for (int i = 0; i < 12; ++i) {
            double x = Uniform(-100, 1000), y = Uniform(-100, 1000), w = Uniform(1, 200);
            // The order is left, top, right, bottom: x 100, y 200 and w 50 give left 100, top 250,
            // right 150, bottom 200.
            rects.push_back(CRect2D(x, y + w, x + w, y));
        }
        rects.push_back(CRect2D(-5, 5, 5, -5));  // around the origin
        rects.push_back(CRect2D(0, 10, 10, 0));  // the origin on its corner
        rects.push_back(d->GetBounds());         // equal to the dataset's bounds: no tree asked
        rects.push_back(CRect2D(-1e6, 1e6, 1e6, -1e6));
        for (const CRect2D& rect : rects) {
            IdSet want = ExpectedInRect(rect);
            EXPECT_EQ(Walk(*d, d->QueryWithBounds(rect, CVrQueryDef::Geometry, 0)), want)
                << rect.left << " " << rect.bottom << " " << rect.right << " " << rect.top;
            // Without the bounds test the trees' uncertain candidates are accepted as they are, so
            // the answer may hold extra records but must not lack one. Hence inclusion is checked
            // here instead of equality.
            IdSet cells =
                Walk(*d, d->QueryWithBounds(rect, CVrQueryDef::Both, CVrQueryDef::kModeNoBoundsTest));
            EXPECT_TRUE(std::includes(cells.begin(), cells.end(), want.begin(), want.end()));
        }
        // An ID list within a rectangle, with one ID twice and one that is no record.
        const CRect2D window(100, 700, 700, 100);
        std::vector<long> list;
        for (const auto& [id, g] : model)
            if (id % 3 == 0) list.push_back(id);
        // The opening sorts the list and drops repeats, so the doubled ID must be counted once;
        // the unknown one must simply find nothing.
        list.push_back(list.front());
        list.push_back(999999);
        IdSet want;
        for (long id : ExpectedInRect(window))
            if (id % 3 == 0) want.insert(id);
        CVrQueryDef byIds;
        byIds.m_nType = CVrQueryDef::IDsAndBounds;
        byIds.m_rcBounds = window;
        byIds.m_IDs = list;
        EXPECT_EQ(Walk(*d, d->Query(byIds)), want);

        // The last square holds the origin strictly inside, so the point record with null bounds
        // takes part in the relations too.
        const std::unique_ptr<CElemGeometry> queries[] = {
            Square(300, 300, 120), Make(CElemDatasetInfo::Line, 500, 200, 300), Square(-1, -1, 2)};
        for (const auto& q : queries)
            for (int type = kVrFirstSpatialRelation; type <= kVrLastSpatialRelation; ++type) {
                IdSet codeOne;
                IdSet want = ExpectedInRelation(*q, type, &codeOne);
                CVrQueryDef def;
                def.m_nType = CVrQueryDef::QueryType(type);
                def.m_nOptions = CVrQueryDef::Geometry;
                def.SetGeometry(q.get());
                EXPECT_EQ(Walk(*d, d->Query(def)), want) << VrSpatialRelationName(type);
                // Every fourth relation is repeated with an attribute condition: 12, 16, 20, 24
                // and 28 of types 10 to 31. This takes the path that first reads the matching IDs
                // through the SQL cursor.
                if (type % 4 == 0) {
                    def.m_nOptions = CVrQueryDef::Both;
                    def.m_strFilter = "Code = 1";
                    EXPECT_EQ(Walk(*d, d->Query(def)), codeOne) << VrSpatialRelationName(type) << " filtered";
                }
            }
    }

    // Declared before the host, which is built from it, and therefore destroyed after it.
    vrtest::TempDir dir;
    Host host{dir};
    CKvtDatasetVectorPlus* d = nullptr;
    // Seeded from the dataset type, so each type repeats the same sequence of shapes and edits on
    // every run.
    std::mt19937_64 rng{uint64_t(GetParam().type) * 7919};
    std::map<long, std::unique_ptr<CElemGeometry>> model;
    std::map<long, long> codes;
};

TEST_P(SpatialQueries, AnswersEqualABruteForceThroughEditsBuildsAndReopening) {
    Add(1500);
    CheckAll("quad tree only");
    ASSERT_EQ(d->BuildSpatialIndex(VrSpatialIndexInfo()), 1);
    // After a build every live record is in exactly one tree.
    EXPECT_EQ(d->GetQTreeManager().GetKeyNum(), 0);
    EXPECT_EQ(d->GetRTree().GetCount(), long(model.size()));
    // True for 2D points alone; 3D points are expected to have capacity 5 like the other types.
    const bool points = Type() == CElemDatasetInfo::Point;
    EXPECT_EQ(d->GetRTree().GetCapacity(), points ? 10 : 5);
    EXPECT_GE(d->GetQTreeManager().GetLevel(), 1);
    EXPECT_LE(d->GetQTreeManager().GetLevel(), 4);
    CheckAll("after the build");
    // These edits come after the build, so queries must now combine the packed tree with the quad
    // tree. Retiring comes last and may hit new or moved records as well.
    Add(300);
    Move(150);
    Retire(40);
    CheckAll("added, moved and retired since the build");
    host.Reopen();
    // The pointer must be fetched again, as the one from before the reopening is no longer to be
    // used.
    d = host.Get(GetParam().name);
    ASSERT_NE(d, nullptr);
    CheckAll("reopened");
    ASSERT_EQ(d->BuildSpatialIndex(VrSpatialIndexInfo()), 1);
    // The rebuilt tree must hold the live records only: 1500 + 300 - 40 = 1760, moved ones counted
    // once.
    EXPECT_EQ(d->GetRTree().GetCount(), long(model.size()));
    CheckAll("built again");
}

INSTANTIATE_TEST_SUITE_P(MainTypes, SpatialQueries,
                         ::testing::Values(Kind{"Points", CElemDatasetInfo::Point},
                                           Kind{"Points3D", CElemDatasetInfo::Point3D},
                                           Kind{"Lines", CElemDatasetInfo::Line},
                                           Kind{"Lines3D", CElemDatasetInfo::Line3D},
                                           Kind{"Regions", CElemDatasetInfo::Region},
                                           Kind{"Regions3D", CElemDatasetInfo::Region3D}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
