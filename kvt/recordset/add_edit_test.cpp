/*
 * Exercises adding and editing records through a recordset, then checks what a caller can see:
 * returned IDs, counts, bounds, file offsets, quad tree hits, error codes and change notices. The
 * usual path is Make for a dataset, QueryAll for a recordset over it, and Add or an Edit,
 * SetGeometry, Update sequence for the change. Several tests then call host.Reopen and fetch
 * dataset and recordset again by name, so that the later checks read stored data. A record's ID is
 * one more than its position in the index, which is why the checks move between i and i + 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kvt/format/system_fields.h"
#include "kvt/recordset/testing/recordset_test_host.h"
#include "platform/base/main_window.h"
#include "platform/element/geo_compound.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_triangle.h"
#include "platform/toolkit/error_msg.h"

namespace {

using rstest::Bytes;
using rstest::Square;

using rstest::Host;

using rstest::Sample;

// A tabular dataset has no geometry to ask for, so it is queried for attributes only; other types
// get geometry and attributes together.
CVrRecordset* QueryAll(CKvtDatasetVectorPlus& d) {
    CVrQueryDef def;
    def.m_nOptions = d.GetType() == CElemDatasetInfo::Tabular ? CVrQueryDef::Attribute : CVrQueryDef::Both;
    return d.Query(def);
}

// Runs a whole add and returns what Update answers, or the negative answer of AddNew when the
// geometry is refused, in which case no field is touched. The values follow from i: for i = 3 the
// row holds Name n3, Code 103 and Value 0.75. Quarters are exact in a double, so such values can
// be compared with plain equality after a round trip.
long Add(CVrRecordset& rs, CElemGeometry* g, int i) {
    const long id = rs.AddNew(g);
    if (id < 0) return id;
    EXPECT_TRUE(rs.SetFieldValue(CString("Name"), COleVariant(CString(("n" + std::to_string(i)).c_str()))));
    EXPECT_TRUE(rs.SetFieldValue(CString("Code"), COleVariant(long(100 + i), VT_I4)));
    EXPECT_TRUE(rs.SetFieldValue(CString("Value"), COleVariant(i * 0.25)));
    return rs.Update();
}

class AddEdit : public ::testing::Test {
protected:
    // Must stay declared ahead of host: members are built in this order and destroyed in reverse,
    // so the host is gone before the directory it was given.
    vrtest::TempDir dir;
    Host host{dir};

    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. A
    // failed creation therefore still returns null to the caller.
    CKvtDatasetVectorPlus* Make(const char* name, int32_t type, long options = 0) {
        CKvtDatasetVectorPlus* d = host.Make(name, type, options);
        EXPECT_NE(d, nullptr);
        if (d) Host::AddUserFields(*d);
        return d;
    }
    // The offset of the record of an ID, and its header's flags.
    static long Offset(CKvtDatasetVectorPlus& d, long id) { return d.GetGeoPosByID(id); }
    // Reads the four bytes that start 8 bytes into the record and joins them lowest byte first, so
    // 01 02 00 00 gives 0x0201. The buffer starts as zeros, and the call moves the geometry file's
    // position.
    static uint32_t Flags(CKvtDatasetVectorPlus& d, long offset) {
        uint8_t b[4] = {};
        d.GetGeometryFile()->Seek(offset + 8, CVrssFile::begin);
        d.GetGeometryFile()->Read(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
};

TEST_F(AddEdit, RecordsOfEveryMainTypeAreAddedAndReadBackAfterAReopen) {
    host.MakeAll();
    constexpr int kRecords = 25;
    for (const rstest::DatasetKind& k : rstest::MainKinds()) {
        SCOPED_TRACE(k.name);
        CKvtDatasetVectorPlus* d = host.Get(k.name);
        CVrRecordset* rs = QueryAll(*d);
        ASSERT_NE(rs, nullptr);
        for (int i = 0; i < kRecords; ++i) {
            std::unique_ptr<CElemGeometry> g = Sample(k.type, i);
            // AddNew already answers the ID the record will get, and Update must confirm the same
            // one; with a fresh dataset the IDs run from 1 to 25.
            ASSERT_EQ(rs->AddNew(g.get()), i + 1);
            ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(long(100 + i), VT_I4)));
            ASSERT_TRUE(rs->SetFieldValue(CString("Value"), COleVariant(i * 0.25)));
            ASSERT_EQ(rs->Update(), i + 1);
            // The recordset stands on the new record.
            EXPECT_EQ(rs->GetID(), i + 1);
        }
        // IDs 1 to 25 are used, so the next one is 26 while the count is 25.
        EXPECT_EQ(d->GetDatasetInfo().GetNextID(), kRecords + 1);
        EXPECT_EQ(d->GetDatasetInfo().GetElementCount(), kRecords);
        EXPECT_EQ(rs->GetRecordCount(), kRecords);
        if (k.type != CElemDatasetInfo::Tabular && k.type != CElemDatasetInfo::Tin) {
            // The first record gave the dataset its bounds exactly; later ones widened them.
            CRect2D want = Sample(k.type, 0)->GetBounds();
            // The expected bounds are built from fresh samples rather than from anything the
            // dataset reports, so the two sides are independent.
            for (int i = 1; i < kRecords; ++i) want.UnionRect(want, Sample(k.type, i)->GetBounds());
            EXPECT_EQ(d->GetBounds(), want);
        }
    }
    host.Reopen();
    for (const rstest::DatasetKind& k : rstest::MainKinds()) {
        SCOPED_TRACE(k.name);
        CKvtDatasetVectorPlus* d = host.Get(k.name);
        ASSERT_NE(d->Open(), 0);
        CVrRecordset* rs = QueryAll(*d);
        ASSERT_NE(rs, nullptr);
        int seen = 0;
        // One pointer serves the whole loop: GetGeometry fills it by reference, and the test
        // deletes it once after the walk.
        CElemGeometry* g = nullptr;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++seen) {
            // The sample number comes from the ID, not from a loop counter, so the comparison
            // holds in whatever order the recordset walks the records.
            const int i = int(rs->GetID()) - 1;
            COleVariant code, value;
            ASSERT_TRUE(rs->GetFieldValue(CString("Code"), code));
            ASSERT_TRUE(rs->GetFieldValue(CString("Value"), value));
            EXPECT_EQ(code.lVal, 100 + i);
            EXPECT_EQ(value.dblVal, i * 0.25);
            std::unique_ptr<CElemGeometry> want = Sample(k.type, i);
            // Without a sample geometry the record must refuse to give one. The continue still
            // runs the loop header's increment, so such records count in seen.
            if (!want) {
                EXPECT_FALSE(rs->GetGeometry(g));
                continue;
            }
            ASSERT_TRUE(rs->GetGeometry(g));
            EXPECT_EQ(g->GetID(), i + 1);
            EXPECT_EQ(g->GetType(), want->GetType());
            EXPECT_EQ(Bytes(*g), Bytes(*want));
            CRect2D b;
            double lo, hi;
            ASSERT_TRUE(rs->GetGeometryBounds(b, lo, hi));
            EXPECT_EQ(b, want->GetBounds());
            if (want->Has3DBounds()) {
                EXPECT_EQ(lo, want->GetMinZ());
                EXPECT_EQ(hi, want->GetMaxZ());
            }
        }
        delete g;
        EXPECT_EQ(seen, kRecords);
        if (k.type == CElemDatasetInfo::Tin) {
            // Each triangle appended three vertices of its own.
            EXPECT_EQ(d->GetTinVertexDataset()->GetDatasetInfo().GetElementCount(), 3 * kRecords);
        }
    }
}

TEST_F(AddEdit, EditsRewriteInPlaceWhenNotLargerAndAppendOtherwise) {
    CKvtDatasetVectorPlus* regions = Make("Regions", CElemDatasetInfo::Region);
    // An extent that the quad tree's cells divide, so that a record's key tells where it is.
    regions->GetQTreeManager().SetEntireBounds(CRect2D(0, 1024, 1024, 0));
    CVrRecordset* rs = QueryAll(*regions);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(*rs, Square(10.0 * i, 0, 5, 8).get(), i), i + 1);

    // The order matters: the record must be current before Edit, and SetGeometry works on the open
    // edit that Update then stores under the unchanged ID. An ASSERT that fails in here leaves
    // only the lambda, not the test.
    auto editGeometry = [&](long id, CElemGeometry& g) {
        ASSERT_TRUE(rs->SeekID(id));
        ASSERT_TRUE(rs->Edit());
        ASSERT_TRUE(rs->SetGeometry(g));
        ASSERT_EQ(rs->Update(), id);
    };
    // Taken before the edit, since an in-place rewrite shows only as an offset that stays the
    // same.
    const long before = Offset(*regions, 2);
    auto smaller = Square(500, 500, 3, 2);
    editGeometry(2, *smaller);
    EXPECT_EQ(Offset(*regions, 2), before);
    EXPECT_EQ(Flags(*regions, before) & CElemRecordHeader::kSuperseded, 0u);

    // The file's length before the edit is exactly where an appended record must begin, so it has
    // to be read before Update lengthens the file.
    const long end = long(regions->GetGeometryFile()->GetLength());
    auto larger = Square(900, 900, 50, 30);
    editGeometry(2, *larger);
    EXPECT_EQ(Offset(*regions, 2), end);
    // The old bytes remain in the file after the record moved, so the header at the former offset
    // can still be read and must now carry the superseded mark.
    EXPECT_NE(Flags(*regions, before) & CElemRecordHeader::kSuperseded, 0u);

    // The quad tree holds the record under its new bounds; the old place no longer finds it.
    std::vector<LONG> certain, maybe;
    // The window surrounds the new square, which spans 900 to 950 both ways. The rectangle's
    // arguments run left, top, right, bottom, with top the larger y.
    regions->GetQTreeManager().Query(CRect2D(899, 951, 951, 899), certain, maybe);
    certain.insert(certain.end(), maybe.begin(), maybe.end());
    // The tree answers index positions, not IDs: the record with ID 2 is position 1. The two
    // result lists are merged first because a hit in either one counts as found.
    EXPECT_NE(std::find(certain.begin(), certain.end(), 1), certain.end());
    // Both lists are emptied so that a hit from the first query cannot pass for one of the second,
    // which looks around the square at 500.
    certain.clear(), maybe.clear();
    regions->GetQTreeManager().Query(CRect2D(499, 504, 504, 499), certain, maybe);
    certain.insert(certain.end(), maybe.begin(), maybe.end());
    EXPECT_EQ(std::find(certain.begin(), certain.end(), 1), certain.end());

    // Measures follow the new geometry; an attribute edit keeps it.
    ASSERT_TRUE(rs->SeekID(2));
    COleVariant area;
    ASSERT_TRUE(rs->GetFieldValue(CString(kvtfmt::kAreaField), area));
    // The side of the larger square is 50, and 50 times 50 is 2500; its last argument, 30, has no
    // part in the area.
    EXPECT_DOUBLE_EQ(area.dblVal, 2500);
    // No SetGeometry in this edit. After the reopen the record must show Code 7 in place of the
    // 101 that Add wrote, together with the geometry of the larger square.
    ASSERT_TRUE(rs->Edit());
    ASSERT_TRUE(rs->SetFieldValue(CString("Code"), COleVariant(7L, VT_I4)));
    ASSERT_EQ(rs->Update(), 2);

    // Points always rewrite their 16 bytes; a three-dimensional line keeps its new z range.
    CKvtDatasetVectorPlus* points = Make("Points", CElemDatasetInfo::Point);
    CVrRecordset* prs = QueryAll(*points);
    ASSERT_EQ(Add(*prs, Sample(1, 0).get(), 0), 1);
    ASSERT_EQ(Add(*prs, Sample(1, 1).get(), 1), 2);
    const long pointAt = Offset(*points, 1);
    ASSERT_TRUE(prs->SeekID(1) && prs->Edit());
    // SetGeometry keeps a copy: the caller's geometry may change or go before Update.
    auto moved = std::make_unique<CGeoPoint>(CPoint2D(-4, 4));
    ASSERT_TRUE(prs->SetGeometry(*moved));
    moved->SetPoint(CPoint2D(7, 7));
    moved.reset();
    ASSERT_EQ(prs->Update(), 1);
    EXPECT_EQ(Offset(*points, 1), pointAt);
    // 16 bytes ahead of the records plus two points of 16 bytes make 48, so the edit appended
    // nothing.
    EXPECT_EQ(points->GetGeometryFile()->GetLength(), 16 + 2 * 16);

    CKvtDatasetVectorPlus* lines = Make("Lines3D", CElemDatasetInfo::Line3D);
    CVrRecordset* lrs = QueryAll(*lines);
    ASSERT_EQ(Add(*lrs, Sample(103, 0).get(), 0), 1);
    ASSERT_TRUE(lrs->SeekID(1) && lrs->Edit());
    CGeoLineZ high;
    // The z values 40 and 90 are the range expected after the reopen; a range left over from the
    // first geometry would show there.
    high.AddPart({{0, 0, 40}, {1, 1, 90}});
    ASSERT_TRUE(lrs->SetGeometry(high));
    ASSERT_EQ(lrs->Update(), 1);

    host.Reopen();
    for (const char* name : {"Regions", "Points", "Lines3D"}) ASSERT_NE(host.Get(name)->Open(), 0) << name;
    CElemGeometry* g = nullptr;
    rs = QueryAll(*host.Get("Regions"));
    ASSERT_TRUE(rs->SeekID(2) && rs->GetGeometry(g));
    EXPECT_EQ(Bytes(*g), Bytes(*larger));
    COleVariant code;
    ASSERT_TRUE(rs->GetFieldValue(CString("Code"), code));
    EXPECT_EQ(code.lVal, 7);
    // The neighbour that was never edited must be intact: it was added with i = 2, hence x = 20.
    ASSERT_TRUE(rs->SeekID(3) && rs->GetGeometry(g));
    EXPECT_EQ(Bytes(*g), Bytes(*Square(20, 0, 5, 8)));
    prs = QueryAll(*host.Get("Points"));
    ASSERT_TRUE(prs->SeekID(1) && prs->GetGeometry(g));
    EXPECT_EQ(static_cast<CGeoPoint*>(g)->GetPoint(), CPoint2D(-4, 4));
    lrs = QueryAll(*host.Get("Lines3D"));
    CRect2D b;
    double lo, hi;
    ASSERT_TRUE(lrs->SeekID(1) && lrs->GetGeometryBounds(b, lo, hi));
    EXPECT_EQ(lo, 40);
    EXPECT_EQ(hi, 90);
    delete g;
}

TEST_F(AddEdit, RefusalsAndFailedAddsLeaveTheDatasetConsistent) {
    CKvtDatasetVectorPlus* d = Make("Points", CElemDatasetInfo::Point);
    CVrRecordset* rs = QueryAll(*d);
    CElemDatasetInfo& info = d->GetDatasetInfo();

    // A geometry of another kind, none, or one without points: refused, nothing changed.
    CGeoLine line;
    line.AddPart({{0, 0}, {1, 1}});
    EXPECT_EQ(rs->AddNew(&line), -1);
    EXPECT_EQ(rs->AddNew(nullptr), -1);
    CGeoRegion empty;
    EXPECT_EQ(rs->AddNew(&empty), -1);
    EXPECT_EQ(rs->GetEditMode(), 0);

    // Cancelled: no count, no ID used, the caller's geometry untouched.
    CGeoPoint p(CPoint2D(1, 2));
    ASSERT_EQ(rs->AddNew(&p), 1);
    ASSERT_EQ(rs->Update(), 1);
    ASSERT_EQ(rs->AddNew(&p), 2);
    EXPECT_EQ(rs->CancelUpdate(), 1);
    // Nothing is pending any more after the first cancel, so a second one answers 0.
    EXPECT_EQ(rs->CancelUpdate(), 0);
    EXPECT_EQ(info.GetNextID(), 2);
    EXPECT_EQ(info.GetElementCount(), 1);
    EXPECT_EQ(p.GetPoint(), CPoint2D(1, 2));

    // A row the database refuses (its VrID is taken): -1, the ID is spent, everything else as before.
    d->GetDatabase()->Execute("INSERT INTO [Points] (VrID) VALUES (2)", dbFailOnError);
    // AddNew hands out ID 2 without noticing the conflicting row; the clash only surfaces when
    // Update writes the row.
    ASSERT_EQ(rs->AddNew(&p), 2);
    EXPECT_EQ(rs->Update(), -1);
    EXPECT_EQ(rs->GetEditMode(), 0);
    EXPECT_EQ(info.GetNextID(), 3);
    EXPECT_EQ(info.GetElementCount(), 1);
    EXPECT_EQ(d->GetIndexCount(), 1);
    EXPECT_EQ(rs->GetRecordCount(), 1);
    // The planted row has to go before the reopen, or the table would hold a row that the dataset
    // does not count.
    d->GetDatabase()->Execute("DELETE FROM [Points] WHERE VrID = 2", dbFailOnError);

    // The next add takes the next ID; the skipped entry reads as no record.
    CGeoPoint q(CPoint2D(5, 6));
    ASSERT_EQ(Add(*rs, &q, 3), 3);
    // The index has an entry for the spent ID 2 as well, so two live records give three entries.
    // Position 1 answers -1, and position 2 lies at 32, right behind the first point, which shows
    // that the failed add left no geometry bytes between them.
    EXPECT_EQ(d->GetIndexCount(), 3);
    EXPECT_EQ(d->GetIDByIndex(1), -1);
    EXPECT_EQ(d->GetGeoPosByIndex(2), 16 + 16);
    EXPECT_EQ(rs->GetRecordCount(), 2);

    host.Reopen();
    d = host.Get("Points");
    ASSERT_EQ(d->Open(), 1);  // rows and counts agree
    rs = QueryAll(*d);
    std::vector<long> ids;
    CElemGeometry* g = nullptr;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        ids.push_back(rs->GetID());
        ASSERT_TRUE(rs->GetGeometry(g));
    }
    delete g;
    EXPECT_EQ(ids, (std::vector<long>{1, 3}));
    // The next ID survives the reopen: 3 was the last one used, so 4 follows, and the gap at 2 is
    // not filled.
    EXPECT_EQ(rs->AddNew(&p), 4);
    rs->CancelUpdate();
}

TEST_F(AddEdit, CoordinatesThatAreNotFiniteAreRefusedByAddNewAndSetGeometry) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // A case builds its geometry around a single replaceable coordinate, so the good and the
    // refused geometry differ in nothing else.
    struct Case {
        const char* what;
        int32_t type;
        std::function<std::unique_ptr<CElemGeometry>(double bad)> make;  // a good one for bad = 1
    } cases[] = {
        {"point", CElemDatasetInfo::Point,
         [](double bad) { return std::make_unique<CGeoPoint>(CPoint2D(bad, 2)); }},
        {"line", CElemDatasetInfo::Line,
         [](double bad) {
             auto l = std::make_unique<CGeoLine>();
             // The bad value sits in the middle vertex, so a check of the end points alone would
             // miss it.
             l->AddPart({{0, 0}, {1, bad}, {3, 3}});
             return l;
         }},
        {"region", CElemDatasetInfo::Region, [](double bad) { return rstest::Square(bad, 0, 5); }},
        {"point3D", CElemDatasetInfo::Point3D,
         [](double bad) { return std::make_unique<CGeoPointZ>(CPoint3D(1, 2, bad)); }},
    };
    for (const Case& c : cases) {
        CKvtDatasetVectorPlus* d = Make(c.what, c.type);
        CVrRecordset* rs = QueryAll(*d);
        ASSERT_NE(rs, nullptr) << c.what;
        std::unique_ptr<CElemGeometry> good = c.make(1);
        ASSERT_EQ(Add(*rs, good.get(), 1), 1) << c.what;
        // Recorded after the one good add; the refusals below must leave both this rectangle and
        // the object count of 1 as they are.
        const CRect2D bounds = d->GetBounds();
        for (double bad : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(bad));
            std::unique_ptr<CElemGeometry> g = c.make(bad);
            // Cleared so that the code read next can only come from this AddNew and not from an
            // earlier round.
            VrGetErrorMsgObj()->Clear();
            EXPECT_EQ(rs->AddNew(g.get()), -1);
            EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), jet_err::kInvalidArgument);
            ASSERT_EQ(rs->SeekID(1), 1);
            ASSERT_EQ(rs->Edit(), 1);
            EXPECT_EQ(rs->SetGeometry(*g), 0);
            // Ends the edit begun above, so that the next bad value starts with no edit open.
            rs->CancelUpdate();
            EXPECT_EQ(d->GetObjectCount(), 1);
            EXPECT_EQ(d->GetBounds(), bounds);
        }
    }
}

TEST_F(AddEdit, DegenerateLinesAndRegionsAreRefused) {
    CKvtDatasetVectorPlus* strict =
        Make("Strict", CElemDatasetInfo::Line, CElemDatasetInfo::kOptRefuseDegenerate);
    CKvtDatasetVectorPlus* lax = Make("Lax", CElemDatasetInfo::Line);
    CKvtDatasetVectorPlus* regions = Make("Regions", CElemDatasetInfo::Region);
    CGeoLine zero;
    // Two points, yet both at the same place, so the line is well formed but has length 0.
    zero.AddPart({{3, 3}, {3, 3}});
    CGeoLine fine;
    fine.AddPart({{0, 0}, {1, 0}});

    CVrRecordset* s = QueryAll(*strict);
    VrGetErrorMsgObj()->Clear();
    EXPECT_EQ(s->AddNew(&zero), -1);
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13102);
    EXPECT_EQ(s->GetEditMode(), 0);
    // A refused AddNew spends no ID: the next one is still 1.
    EXPECT_EQ(strict->GetDatasetInfo().GetNextID(), 1);

    // Without the option the line goes in with length 0, and SetGeometry refuses it whatever the option.
    CVrRecordset* l = QueryAll(*lax);
    ASSERT_EQ(Add(*l, &zero, 0), 1);
    COleVariant length;
    ASSERT_TRUE(l->GetFieldValue(CString(kvtfmt::kLengthField), length));
    EXPECT_EQ(length.dblVal, 0);
    ASSERT_EQ(Add(*l, &fine, 1), 2);
    ASSERT_TRUE(l->SeekID(2) && l->Edit());
    VrGetErrorMsgObj()->Clear();
    EXPECT_FALSE(l->SetGeometry(zero));
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13102);
    // Unlike a refused AddNew, which leaves edit mode 0, a refused SetGeometry leaves the edit
    // open, so the caller still has to cancel or update.
    EXPECT_EQ(l->GetEditMode(), 1);
    l->CancelUpdate();

    // A region of area 1e-21 passes the perimeter test and fails the area test.
    CVrRecordset* r = QueryAll(*regions);
    ASSERT_EQ(Add(*r, Square(0, 0, 1).get(), 0), 1);
    CGeoRegion sliver;
    // Two sides of length 1 make a perimeter of about 2, while the height of 1e-21 leaves next to
    // no area.
    sliver.AddPart({{0, 0}, {1, 0}, {1, 1e-21}});
    ASSERT_TRUE(r->SeekID(1) && r->Edit());
    VrGetErrorMsgObj()->Clear();
    EXPECT_FALSE(r->SetGeometry(sliver));
    EXPECT_EQ(VrGetErrorMsgObj()->GetErrorCode(), 13101);
    r->CancelUpdate();
    CElemGeometry* g = nullptr;
    ASSERT_TRUE(r->SeekID(1) && r->GetGeometry(g));
    EXPECT_EQ(Bytes(*g), Bytes(*Square(0, 0, 1)));
    delete g;
}

TEST_F(AddEdit, ChangesAreToldToTheMainWindow) {
    struct Message {
        WPARAM id;
        std::string dataset;
        int32_t action;
    };
    std::vector<Message> got;
    // The listener writes into the local vector above, so the former listener is put back once the
    // last change has been made.
    VrMessageListener old = VrSetMainWindowListener([&](UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == CKvtRecordsetPlus::kChangeMessage) {
            const auto* notice = reinterpret_cast<const CKvtRecordsetPlus::ChangeNotice*>(l);
            // The dataset's name is copied into a string, so the collected messages do not depend
            // on the notice after the call returns.
            got.push_back({w, notice->datasetName.str(), notice->action});
        }
        return 0;
    });
    CKvtDatasetVectorPlus* d = Make("Regions", CElemDatasetInfo::Region);
    // The switch for notices is reached through the derived class. A static_cast checks nothing at
    // run time, so this relies on Query giving a CKvtRecordsetPlus.
    auto* rs = static_cast<CKvtRecordsetPlus*>(QueryAll(*d));
    rs->SetSendMessageToSurvey(1);
    ASSERT_EQ(Add(*rs, Square(0, 0, 2).get(), 0), 1);
    ASSERT_EQ(Add(*rs, Square(5, 5, 2).get(), 1), 2);
    ASSERT_TRUE(rs->SeekID(1) && rs->Edit());
    ASSERT_EQ(rs->Update(), 1);
    ASSERT_TRUE(rs->SeekID(2) && rs->Edit());
    auto moved = Square(9, 9, 3);
    ASSERT_TRUE(rs->SetGeometry(*moved));
    ASSERT_EQ(rs->Update(), 2);
    // Refusals send nothing.
    CGeoPoint wrong(CPoint2D(1, 1));
    EXPECT_EQ(rs->AddNew(&wrong), -1);
    VrSetMainWindowListener(old);

    // Pairs of ID and action, in order of sending. The two adds send action 0. The edit of record
    // 1 without a geometry sends only action 2, while the edit of record 2 with a new geometry
    // sends 2 and then 1, so four updates give five messages.
    const std::vector<std::pair<WPARAM, int32_t>> want = {{1, 0}, {2, 0}, {1, 2}, {2, 2}, {2, 1}};
    // A fatal check, because the loop below indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].first) << i;
        EXPECT_EQ(got[i].action, want[i].second) << i;
        EXPECT_EQ(got[i].dataset, "Regions");
    }
}

TEST_F(AddEdit, StyledRecordsKeepTheirStyleOrGetTheDefault) {
    CKvtDatasetVectorPlus* d = Make("Styles", CElemDatasetInfo::Styled, CElemDatasetInfo::kOptStyles);
    ASSERT_TRUE(d->HasStyle());
    CVrRecordset* rs = QueryAll(*d);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Add(*rs, Sample(149, i).get(), i), i + 1);
    // A raw element has no points, and no style block.
    CGeoRaw raw;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    raw.SetData(bytes, sizeof bytes);
    ASSERT_EQ(Add(*rs, &raw, 2), 3);
    host.Reopen();
    d = host.Get("Styles");
    ASSERT_NE(d->Open(), 0);
    rs = QueryAll(*d);
    CElemGeometry* g = nullptr;
    for (int id = 1; id <= 2; ++id) {
        ASSERT_TRUE(rs->SeekID(id) && rs->GetGeometry(g));
        ASSERT_TRUE(g->HasStyle());
        // Record 2 must keep the colour it was added with, while record 1 reads back with the
        // colour of a default style.
        EXPECT_EQ(g->GetStyle()->m_nLineColor, id == 2 ? 0x123456u : CVrGeoStyle().m_nLineColor);
    }
    ASSERT_TRUE(rs->SeekID(3) && rs->GetGeometry(g));
    EXPECT_EQ(Bytes(*g), Bytes(raw));
    // The pointer last held a styled geometry from the loop above, so this also shows that no
    // style is carried over from one record to the next.
    EXPECT_FALSE(g->HasStyle());
    delete g;
}

TEST_F(AddEdit, BoundsOfTheRecordsetAndOfSingleRecords) {
    CKvtDatasetVectorPlus* d = Make("Regions3D", CElemDatasetInfo::Region3D);
    CVrRecordset* rs = QueryAll(*d);
    CRect2D b;
    // Both start at 1 so that a zero afterwards must have been written by ComputeBounds.
    double lo = 1, hi = 1;
    ASSERT_EQ(rs->ComputeBounds(b, lo, hi), 1);  // empty: null bounds, z 0
    EXPECT_EQ(lo, 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Add(*rs, Sample(105, i).get(), i), i + 1);
    ASSERT_EQ(rs->ComputeBounds(b, lo, hi), 1);
    // Computing the bounds leaves the recordset at its end, with no current record. The reads
    // below depend on that state, and a caller who wants to go on reading has to move or seek
    // first.
    EXPECT_TRUE(rs->IsEOF());
    // Left 10, top 30, right 17, bottom 20: the four records together cover x from 10 to 17 and y
    // from 20 to 30.
    EXPECT_EQ(b, CRect2D(10, 30, 17, 20));
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 10);
    CElemGeometry* g = nullptr;
    EXPECT_EQ(rs->GetGeometryDirect(g), 0);
    // A failed read leaves the caller's null pointer null, so there is nothing to delete here.
    EXPECT_EQ(g, nullptr);
    // At either end there is no current record to read.
    EXPECT_EQ(rs->GetGeometry(g), 0);
    EXPECT_EQ(rs->GetGeometryBounds(b, lo, hi), 0);
}

}  // namespace
