/*
 * Checks that geometries written by CGeoRecordIO::Build come back through Read, ReadRecordLength
 * and ReadBounds, whether stored plain, coded, zipped or styled. Samples supplies a geometry for
 * each kind under test and CGeoRecordFormat says how the dataset stores it; the first test crosses
 * the two. The later tests pin down the byte layout, the choice to zip or code, the plain
 * fallback, the ownership of the object passed to Read, and the refusal of damaged input.
 * LastHeader belongs to the latest call on the same io object, so it is checked right after that
 * call. A source is used up by reading, so another pass over the same bytes takes a new
 * CGeoSpanSource.
 */
#include "platform/element/geometry_record.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "platform/base/byte_io.h"
#include "platform/element/element_manager.h"
#include "platform/element/geo_compound.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/geo_triangle.h"

namespace {

// Many points on a few repeated rows, so that the payload zips well.
std::vector<CPoint2D> Ring(int n, double x0, double y0) {
    std::vector<CPoint2D> out;
    // The column restarts every ten points and the integer division steps the row: point 23 lies
    // at x0 + 0.375, y0 + 1.0. With n of 10 or less all points share one y, so the bounds have no
    // height.
    for (int i = 0; i < n; ++i) out.emplace_back(x0 + (i % 10) * 0.125, y0 + (i / 10) * 0.5);
    return out;
}

// Builds three parts of 20, 30 and 40 points, 1000 apart in x, so that part counts and part starts
// all differ. T is the geometry class and Pt its point type; lift turns a flat point into a Pt.
template <class T, class Pt>
std::unique_ptr<CElemGeometry> Parts(std::function<Pt(const CPoint2D&, int)> lift) {
    auto g = std::make_unique<T>();
    for (int part = 0; part < 3; ++part) {
        std::vector<Pt> pts;
        int i = 0;
        // The index restarts at 0 in each part, so z or measure values repeat from part to part.
        // The offsets 0.3 and -50.7 have no exact binary form, which brings rounding into the
        // coded forms.
        for (const CPoint2D& p : Ring(20 + 10 * part, 1000 * part + 0.3, -50.7)) pts.push_back(lift(p, i++));
        g->AddPart(pts);
    }
    return g;
}

// One geometry kind under test. make is a function and not a ready object because the test sets a
// style and an id on what it gets, and these must not carry over to the next form.
struct Sample {
    const char* name;
    int32_t datasetType;  // the dataset type that stores it in its own kind
    std::function<std::unique_ptr<CElemGeometry>()> make;
};

// Kinds listed with 149 are stored there in a record with a header; 1, 101, 137 and 139 stand for
// the fixed-size records that have none.
std::vector<Sample> Samples() {
    auto xy = [](const CPoint2D& p, int) { return p; };
    auto xyz = [](const CPoint2D& p, int i) { return CPoint3D(p.x, p.y, 10.0 + i); };
    auto xym = [](const CPoint2D& p, int i) { return CPointM(p.x, p.y, 2.5 * i); };
    return {
        {"point", 1, [] { return std::make_unique<CGeoPoint>(CPoint2D(12.5, -3.25)); }},
        {"point z", 101, [] { return std::make_unique<CGeoPointZ>(CPoint3D(1, 2, 3)); }},
        {"tin vertex", 137,
         [] {
             auto v = std::make_unique<CGeoPointGL>();
             v->SetPoint3D({4, 5, 6});
             const float n[3] = {0.25f, 0.5f, 0.75f};
             v->SetNormals(n);
             return v;
         }},
        {"vertex numbers", 139, [] { return std::make_unique<CGeoPoint3>(7, 8, 9); }},
        {"line", 3, [=] { return Parts<CGeoLine, CPoint2D>(xy); }},
        {"route", 35, [=] { return Parts<CGeoLineM, CPointM>(xym); }},
        {"region", 5, [=] { return Parts<CGeoRegion, CPoint2D>(xy); }},
        {"line z", 103, [=] { return Parts<CGeoLineZ, CPoint3D>(xyz); }},
        {"region z", 105, [=] { return Parts<CGeoRegionZ, CPoint3D>(xyz); }},
        {"multipoint z", 107,
         [] {
             auto g = std::make_unique<CGeoMultiPointZ>();
             std::vector<CPoint3D> pts;
             for (int i = 0; i < 30; ++i) pts.emplace_back(i, 2 * i, -i);
             g->SetPoints(pts);
             return g;
         }},
        {"triangle", 149,
         [] {
             auto t = std::make_unique<CGeoTriangle>();
             t->SetVertex(0, {0, 0, 1});
             t->SetVertex(1, {3, 0, 2});
             t->SetVertex(2, {0, 4, 3});
             t->GetNormals()[4] = 1.0f;
             t->SetColor(1, 0x00FF00);
             return t;
         }},
        {"compound", 149,
         [=] {
             // A compound inside a compound, with flat and z parts mixed, so that reading has to
             // recurse and restore each part's own kind.
             auto c = std::make_unique<CGeoCompound>();
             c->Add(std::make_unique<CGeoPoint>(CPoint2D(1, 1)));
             c->Add(Parts<CGeoLineZ, CPoint3D>(xyz));
             auto inner = std::make_unique<CGeoCompound>();
             inner->Add(Parts<CGeoRegion, CPoint2D>(xy));
             c->Add(std::move(inner));
             return c;
         }},
        {"raw", 149,
         [] {
             auto r = std::make_unique<CGeoRaw>();
             // At 200 equal bytes this would zip well, but no bounds are set on it, and the test
             // expects the zipped flag only on records with bounds. It therefore stays plain in
             // every form.
             std::vector<uint8_t> bytes(200, 0x5A);
             r->SetData(bytes.data(), bytes.size());
             return r;
         }},
    };
}

// Largest distance between the points of two geometries of the same kind with parts.
double PointError(const CElemGeometry& a, const CElemGeometry& b) {
    // Any kind other than kLine is cast to CGeoRegion, so the caller must pass only flat lines and
    // regions. Those are the two kinds the test expects to be coded.
    auto xy = [](const CElemGeometry& g) {
        return g.GetType() == VrGeoType::kLine ? static_cast<const CGeoLine&>(g).GetPoints2D()
                                               : static_cast<const CGeoRegion&>(g).GetPoints2D();
    };
    const std::vector<CPoint2D> pa = xy(a), pb = xy(b);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
    // loop below stops at the shorter list, so a differing count is reported without reading past
    // an end.
    EXPECT_EQ(pa.size(), pb.size());
    double worst = 0;
    // The error is taken on each axis by itself and the larger one kept, which matches the
    // per-axis bound the caller compares it with.
    for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i)
        worst = std::max({worst, std::fabs(pa[i].x - pb[i].x), std::fabs(pa[i].y - pb[i].y)});
    return worst;
}

TEST(GeometryRecord, EveryTypeRoundTripsInEveryStorageForm) {
    struct Form {
        const char* name;
        int32_t enc;
        bool zipped;
    };
    const Form forms[] = {
        {"plain", 0, false}, {"coded 2", 2, false},           {"coded 4", 4, false},
        {"zipped", 0, true}, {"coded 2 and zipped", 2, true}, {"coded 4 and zipped", 4, true}};
    CVrGeoStyle style;
    style.m_nLineColor = 0x123456;
    style.m_dMarkerSize = 7.5;

    // One io object serves all samples and forms, so anything left over from the previous record
    // would show up as a failure in the next one.
    CGeoRecordIO io;
    for (const Sample& s : Samples()) {
        for (const Form& form : forms) {
            for (bool styled : {false, true}) {
                CGeoRecordFormat f;
                // The styled rounds put every kind into type 149, so even a point, which has a
                // bare 16-byte record in its own dataset type, gets a header there.
                f.datasetType = styled ? 149 : s.datasetType;
                f.encType = form.enc;
                f.zipped = form.zipped;
                f.styles = styled;
                std::unique_ptr<CElemGeometry> g = s.make();
                if (f.FixedSize() && styled) continue;  // fixed records carry no style
                if (styled) g->SetStyle(style);
                g->SetID(42);
                SCOPED_TRACE(::testing::Message()
                             << s.name << ", " << form.name << (styled ? ", styled" : ""));

                std::vector<uint8_t> record;
                ASSERT_TRUE(io.Build(*g, f, record));
                // A format with a fixed size has no record header, so there are no flags, id or
                // type to check, only the length.
                const bool header = f.FixedSize() == 0;
                if (!header) {
                    EXPECT_EQ(record.size(), f.FixedSize());
                } else {
                    const CElemRecordHeader& h = io.LastHeader();
                    EXPECT_EQ(h.m_nID, 42);
                    EXPECT_EQ(h.m_nType, g->GetType());
                    // Coding applies to types 3 and 5 alone. The route, the z kinds and the rest
                    // must stay uncoded even when encType asks for it.
                    const bool codes = form.enc && (g->GetType() == 3 || g->GetType() == 5);
                    EXPECT_EQ((h.m_nFlags & CElemRecordHeader::kCoded) != 0, codes);
                    // The samples of 64 bytes and more are repetitive enough to be worth zipping.
                    EXPECT_EQ((h.m_nFlags & CElemRecordHeader::kZipped) != 0,
                              form.zipped && g->HasBounds() && g->GetDataSize() >= 64);
                    EXPECT_EQ((h.m_nFlags & CElemRecordHeader::kBounds) != 0, g->HasBounds());
                }

                CGeoSpanSource src(record.data(), record.size());
                CElemGeometry* back = nullptr;
                ASSERT_TRUE(io.Read(src, f, back));
                // Read was given a null pointer, so the object is a new one that belongs to the
                // caller. It is wrapped at once because a failing ASSERT below returns from the
                // test.
                std::unique_ptr<CElemGeometry> owned(back);
                // Nothing may be left over: in a stream of records, the next one starts where this
                // read stops.
                EXPECT_EQ(src.Remaining(), 0u);
                ASSERT_EQ(back->GetType(), g->GetType());
                EXPECT_EQ(back->GetBounds(), g->GetBounds());
                EXPECT_EQ(back->GetMinZ(), g->GetMinZ());
                EXPECT_EQ(back->GetMaxZ(), g->GetMaxZ());
                // Three things are needed for a style to come back: it was set, the record has a
                // header, and the format keeps a style block for this kind.
                EXPECT_EQ(back->HasStyle(), styled && header && f.HasStyleBlock(g->GetType()));
                if (back->HasStyle()) {
                    EXPECT_EQ(*back->GetStyle(), style);
                }
                // header is tested too, because a fixed record has no flags of its own and
                // LastHeader says nothing about it.
                if (io.LastHeader().m_nFlags & CElemRecordHeader::kCoded && header) {
                    const CRect2D& b = g->GetBounds();
                    const double cells = std::ldexp(1.0, form.enc == 2 ? 16 : 32) - 1;
                    // Coded points sit on a grid of 65535 or 4294967295 steps across the bounds,
                    // and rounding to the nearest one costs at most half a step. The sample line
                    // is 2001.125 wide, so two-byte codes may be off by about 0.0153 and four-byte
                    // codes by about 2.3e-7. The last term, about 9e-13, allows for rounding in
                    // the double arithmetic itself.
                    const double bound =
                        std::max(b.Width(), b.Height()) / (2 * cells) + 4 * DBL_EPSILON * 1000;
                    EXPECT_LE(PointError(*g, *back), bound);
                } else {
                    // Without coding nothing is rounded, so the payload must match byte for byte,
                    // also after unzipping.
                    EXPECT_EQ(back->GetData(), g->GetData());
                }

                uint64_t length = 0;
                CGeoSpanSource again(record.data(), record.size());
                ASSERT_TRUE(io.ReadRecordLength(again, f, length));
                // The length is that of the whole record, header, bounds and style included, and
                // not the payload size in the header.
                EXPECT_EQ(length, record.size());

                CRect2D bounds;
                double lo, hi;
                CGeoSpanSource third(record.data(), record.size());
                ASSERT_TRUE(io.ReadBounds(third, f, bounds, lo, hi));
                EXPECT_EQ(bounds, g->GetBounds());
                // The z limits are compared only when the format keeps them or the record is a
                // fixed one. A type 3 record, for instance, has nowhere to store them.
                if (f.HasZRange() || f.FixedSize()) {
                    EXPECT_EQ(lo, g->GetMinZ());
                    EXPECT_EQ(hi, g->GetMaxZ());
                }
            }
        }
    }
}

// Uses a new io object for each record, so LastHeader is not available to the callers; they read
// the header back from the bytes instead. A failed build is reported, but the test goes on with
// whatever is in out.
std::vector<uint8_t> Build(const CElemGeometry& g, const CGeoRecordFormat& f) {
    CGeoRecordIO io;
    std::vector<uint8_t> out;
    EXPECT_TRUE(io.Build(g, f, out));
    return out;
}

CGeoRecordFormat Format(int32_t type, int32_t enc = 0, bool zipped = false, bool styles = false) {
    CGeoRecordFormat f;
    f.datasetType = type, f.encType = enc, f.zipped = zipped, f.styles = styles;
    return f;
}

TEST(GeometryRecord, LayoutBytesFollowTheDatasetType) {
    CGeoLine line;
    line.AddPart({{0, 0}, {1, 2}});
    // Part count, the count of the single part, then two points of two doubles: 40 bytes. A type 3
    // record is therefore 88 bytes, a type 103 record 104.
    const size_t payload = 4 + 4 + 2 * 16;
    // Type 3 has no z range, type 103 has 16 bytes of it; type 149 with styles adds the style block.
    EXPECT_EQ(Build(line, Format(3)).size(), 16 + 32 + payload);
    EXPECT_EQ(Build(line, Format(103)).size(), 16 + 32 + 16 + payload);
    EXPECT_EQ(Build(line, Format(149, 0, false, true)).size(), 16 + 32 + 4 + payload);  // no style: L = 0
    line.SetStyle(CVrGeoStyle());
    EXPECT_EQ(Build(line, Format(149, 0, false, true)).size(),
              16 + 32 + 4 + CVrGeoStyle::kStoredSize + payload);
    // The line still has its style here, but the format keeps none, so the size is back at 88 with
    // no length field either.
    EXPECT_EQ(Build(line, Format(149, 0, false, false)).size(), 16 + 32 + payload);
    CGeoRaw raw;
    raw.SetStyle(CVrGeoStyle());
    EXPECT_EQ(Build(raw, Format(149, 0, false, true)).size(), 16u);  // no bounds, no style block

    // A point record is its 16 bytes and nothing else.
    const std::vector<uint8_t> point = Build(CGeoPoint(CPoint2D(1.5, -2)), Format(1));
    std::vector<uint8_t> want;
    // Each temporary writer appends to want, so the two values end up one after the other.
    vrbase::ByteWriter(want).F64(1.5);
    vrbase::ByteWriter(want).F64(-2);
    EXPECT_EQ(point, want);

    // The record header and bounds, field by field.
    const std::vector<uint8_t> rec = Build(line, Format(3));
    vrbase::ByteReader r(rec.data(), rec.size());
    int32_t id, type, parts, c0;
    uint32_t flags, size;
    CRect2D b;
    // The reads follow the stored order; the last two already belong to the payload: the part
    // count and the count of part 0.
    r.I32(id), r.I32(type), r.U32(flags), r.U32(size), r.Rect(b), r.I32(parts), r.I32(c0);
    // The line was never given an id, and -1 is what the record holds then.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(flags, CElemRecordHeader::kBounds);
    EXPECT_EQ(size, payload);
    // The arguments run left, top, right, bottom with y pointing up, so the points (0, 0) and (1,
    // 2) give 0, 2, 1, 0.
    EXPECT_EQ(b, CRect2D(0, 2, 1, 0));
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(c0, 2);
}

TEST(GeometryRecord, ZipsOnlyWhenLargeEnoughAndWorthIt) {
    auto raw = [](size_t n, bool random) {
        CGeoRaw g;
        std::vector<uint8_t> bytes(n);
        uint32_t x = 12345;
        // The generator is seeded with a constant and wraps in 32 bits, so every run sees the same
        // bytes. Only the top byte of each step is used, since the low bits of such a generator
        // repeat quickly.
        for (auto& b : bytes) b = random ? static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24) : 0;
        g.SetData(bytes.data(), n);
        // Without bounds none of the cases could be zipped, and the size limit would not be
        // tested.
        g.SetBounds(CRect2D(0, 1, 1, 0));
        return g;
    };
    CGeoRecordIO io;
    std::vector<uint8_t> out;
    struct Case {
        size_t n;
        bool random;
        bool zipped;
    };
    // 63 zeros fall just short of the limit, 64 just reach it, and 4096 random bytes are large
    // enough but do not shrink.
    for (const Case c : {Case{63, false, false}, Case{64, false, true}, Case{4096, true, false}}) {
        out.clear();
        ASSERT_TRUE(io.Build(raw(c.n, c.random), Format(149, 0, true), out));
        EXPECT_EQ((io.LastHeader().m_nFlags & CElemRecordHeader::kZipped) != 0, c.zipped) << c.n;
        if (c.zipped) {
            // In a zipped record m_nSize is the stored size, not the unpacked one; with 16 bytes
            // of header and 32 of bounds it makes up the whole record.
            EXPECT_EQ(io.LastHeader().m_nSize + 16 + 32, out.size());
        }
    }
}

TEST(GeometryRecord, CodedAndZippedFlagsNeedBounds) {
    // A region stored coded and zipped; with 0x08 cleared the same bytes are a plain payload.
    CGeoRegion region;
    region.AddPart(Ring(40, 5, 5));
    const CGeoRecordFormat f = Format(5, 2, true);
    std::vector<uint8_t> rec = Build(region, f);
    CElemRecordHeader h;
    ASSERT_TRUE(h.Read(rec.data(), rec.size()));
    ASSERT_EQ(h.m_nFlags,
              CElemRecordHeader::kBounds | CElemRecordHeader::kZipped | CElemRecordHeader::kCoded);

    // Drop the bounds: the payload left is read as it stands and does not parse as a region.
    std::vector<uint8_t> noBounds(rec.begin(), rec.begin() + 16);
    // Skips bytes 16 to 47, the four doubles of the bounds. The size in the header stays right
    // because it counts the payload alone.
    noBounds.insert(noBounds.end(), rec.begin() + 48, rec.end());
    // The flags are a little-endian word at byte 8. Zipped and coded without bounds is 0x120, so
    // byte 8 becomes 0x20 and byte 9 becomes 1.
    noBounds[8] = static_cast<uint8_t>(CElemRecordHeader::kZipped | (CElemRecordHeader::kCoded & 0xFF));
    noBounds[9] = 1;
    CGeoRecordIO io;
    CGeoSpanSource src(noBounds.data(), noBounds.size());
    CElemGeometry* g = nullptr;
    EXPECT_FALSE(io.Read(src, f, g));
    // A refused read leaves the null pointer null, which the second read below relies on to get a
    // new object.
    EXPECT_EQ(g, nullptr);

    // A plain payload with those flags but no bounds reads as plain and recomputes its bounds.
    std::vector<uint8_t> plain;
    // The size given is that of the plain payload, 4 + 4 + 40 * 16 = 648 bytes, which is what
    // follows the header.
    CElemRecordHeader(-1, 5, CElemRecordHeader::kZipped | CElemRecordHeader::kCoded,
                      static_cast<uint32_t>(region.GetDataSize()))
        .Write(plain);
    region.AppendData(plain);
    CGeoSpanSource src2(plain.data(), plain.size());
    ASSERT_TRUE(io.Read(src2, f, g));
    std::unique_ptr<CElemGeometry> owned(g);
    EXPECT_EQ(g->GetData(), region.GetData());
    EXPECT_EQ(g->GetBounds(), region.GetBounds());
}

TEST(GeometryRecord, PointsOutsideTheBoundsAreStoredPlain) {
    CGeoLine line;
    line.AddPart({{0, 0}, {10, 10}});
    // Codes are positions within the bounds, so (10, 10) has no code in a box that ends at 5.
    // Build has to drop the coding for the whole record instead of moving the point.
    line.SetBounds(CRect2D(0, 5, 5, 0));  // bounds given that do not hold the points
    CGeoRecordIO io;
    std::vector<uint8_t> rec;
    ASSERT_TRUE(io.Build(line, Format(3, 4), rec));
    EXPECT_FALSE(io.LastHeader().m_nFlags & CElemRecordHeader::kCoded);
    CGeoSpanSource src(rec.data(), rec.size());
    CElemGeometry* g = nullptr;
    ASSERT_TRUE(io.Read(src, Format(3, 4), g));
    std::unique_ptr<CElemGeometry> owned(g);
    EXPECT_EQ(g->GetData(), line.GetData());
}

// Bounds whose high edges are not low + width in floating point: the corners still come back exactly, and a
// record read and saved again unchanged is the same coded record.
TEST(GeometryRecord, CodedRecordSavedAgainIsTheSameRecord) {
    CGeoRegion region;
    // The first four points are the corners of the bounds and must survive exactly. The fifth lies
    // inside, may move by up to half a grid step on the first save, and is left out of the corner
    // check.
    region.AddPart({{-11.65, -0.3}, {-1.34, -0.3}, {-1.34, 0.4}, {-11.65, 0.4}, {-6.2, 0.1}});
    for (int32_t enc : {2, 4}) {
        const std::vector<uint8_t> rec = Build(region, Format(5, enc));
        CGeoRecordIO io;
        CGeoSpanSource src(rec.data(), rec.size());
        CElemGeometry* g = nullptr;
        ASSERT_TRUE(io.Read(src, Format(5, enc), g));
        std::unique_ptr<CElemGeometry> owned(g);
        const std::vector<CPoint2D> back = static_cast<CGeoRegion*>(g)->GetPoints2D();
        const std::vector<CPoint2D> corners = region.GetPoints2D();
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(back[i], corners[i]) << enc << " corner " << i;
        const std::vector<uint8_t> again = Build(*g, Format(5, enc));
        CElemRecordHeader h;
        ASSERT_TRUE(h.Read(again.data(), again.size()));
        // A corner decoded even slightly outside the bounds would make the second Build fall back
        // to plain, so this flag is checked before the bytes are compared.
        EXPECT_TRUE(h.m_nFlags & CElemRecordHeader::kCoded) << enc;
        EXPECT_EQ(again, rec) << enc;
    }
}

TEST(GeometryRecord, CallersObjectIsReusedOrReplaced) {
    CGeoRegion region;
    region.AddPart(Ring(5, 0, 0));
    const std::vector<uint8_t> rec = Build(region, Format(5));
    CGeoRecordIO io;

    // A raw pointer, because Read takes it by reference and may put another object in its place; a
    // smart pointer wrapped around it beforehand would then own a deleted one.
    CElemGeometry* g = new CGeoRegion();
    CElemGeometry* before = g;
    CGeoSpanSource a(rec.data(), rec.size());
    ASSERT_TRUE(io.Read(a, Format(5), g));
    EXPECT_EQ(g, before);  // same kind: the object is reused

    delete g;
    g = new CGeoLine();
    CGeoSpanSource b(rec.data(), rec.size());
    ASSERT_TRUE(io.Read(b, Format(5), g));  // another kind: replaced (ASan catches a leak or double free)
    EXPECT_EQ(g->GetType(), VrGeoType::kRegion);
    delete g;
}

TEST(GeometryRecord, DamagedRecordsAreRefused) {
    CGeoLine line;
    line.AddPart(Ring(30, 1, 1));
    const CGeoRecordFormat zipped = Format(3, 0, true);
    const std::vector<uint8_t> good = Build(line, zipped);
    CGeoRecordIO io;
    // The bytes are passed by value so that each case has its own buffer. g is deleted whatever
    // the result; for a null pointer that does nothing.
    auto reads = [&](std::vector<uint8_t> bytes, const CGeoRecordFormat& f) {
        CGeoSpanSource src(bytes.data(), bytes.size());
        CElemGeometry* g = nullptr;
        const bool ok = io.Read(src, f, g);
        delete g;
        return ok;
    };
    // Overwrites four bytes in little-endian order in a copy, so good stays intact for the next
    // case.
    auto patch32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // The undamaged record must be accepted first, otherwise the refusals below would prove
    // nothing.
    ASSERT_TRUE(reads(good, zipped));
    // The patched offsets follow the type 3 layout: element type at 4, payload size at 12,
    // unpacked length at 48 right after the bounds, zipped data from there on. 0x30000000 is one
    // more than kMaxSize; the true unpacked length is 4 + 4 + 30 * 16 = 488, so 100 is wrong
    // though harmless in size.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        CGeoRecordFormat format;
    } cases[] = {
        {"empty", {}, zipped},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 15), zipped},
        {"cut payload", std::vector<uint8_t>(good.begin(), good.end() - 1), zipped},
        {"size above the limit", patch32(good, 12, 0x30000000), zipped},
        {"size beyond the bytes", patch32(good, 12, static_cast<uint32_t>(good.size())), zipped},
        {"unknown element type", patch32(good, 4, 77), zipped},
        {"unpacked length too large", patch32(good, 48, 0x2FFFFFFF), zipped},
        {"unpacked length wrong", patch32(good, 48, 100), zipped},
        {"damaged zip", patch32(good, 56, 0xFFFFFFFF), zipped},
        {"type-0 table without events", good, Format(0)},
        {"short point", std::vector<uint8_t>(15, 0), Format(1)},
    };
    for (const auto& c : cases) EXPECT_FALSE(reads(c.bytes, c.format)) << c.name;

    // A record of another kind than a fixed-record dataset holds cannot be built for it.
    std::vector<uint8_t> out;
    EXPECT_FALSE(io.Build(line, Format(1), out));
    EXPECT_FALSE(io.Build(CGeoTriangle(), Format(139), out));
    // Both failed builds must leave the output as it was, with no half-written record in it.
    EXPECT_TRUE(out.empty());
}

TEST(GeometryRecord, EventTablesReadByTheirKind) {
    // Type 0 alone does not say what the table holds, and the test above expects it to be refused
    // without an event kind. Kind 1 means bare 16-byte points, kind 2 lines with measures.
    CGeoRecordFormat points = Format(0);
    points.eventKind = 1;
    EXPECT_EQ(points.FixedSize(), 16u);
    CGeoRecordFormat lines = Format(0);
    lines.eventKind = 2;
    CGeoLineM route;
    route.AddPart({{0, 0, 0}, {1, 0, 1}});
    const std::vector<uint8_t> rec = Build(route, lines);
    CGeoRecordIO io;
    CGeoSpanSource src(rec.data(), rec.size());
    CElemGeometry* g = nullptr;
    ASSERT_TRUE(io.Read(src, lines, g));
    EXPECT_EQ(g->GetType(), VrGeoType::kLineM);
    delete g;
}

}  // namespace
