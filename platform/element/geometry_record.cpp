/*
 * Builds and reads the bytes of geometry records, with CGeoRecordFormat deciding from the dataset
 * which layout applies. Fixed types hold just the payload; the others have a header, optional
 * blocks and a payload that may be coded and then zipped. Build and ReadHeaderRecord mirror each
 * other, so a block added, moved or made conditional in one must change likewise in the other and
 * in ReadRecordLength, which walks the same blocks without decoding them. The buffers m_work and
 * m_payload are scratch space that the methods of CGeoRecordIO overwrite, so nothing in them
 * outlasts a call.
 */
#include "platform/element/geometry_record.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/base/byte_io.h"
#include "platform/element/element_manager.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/toolkit/operator.h"
#include "platform/toolkit/zip.h"

namespace {

// Deflate never packs better than about 1032 to 1; a larger unpacked length is damage, and believing it
// would allocate without bound.
constexpr uint64_t kMaxZipRatio = 1032;

// Asks Remaining first, so a source that is too short is refused before a byte is consumed.
bool ReadExactly(CGeoRecordSource& s, void* into, size_t n) {
    return s.Remaining() >= n && s.Read(into, n) == n;
}

bool ReadI32(CGeoRecordSource& s, int32_t& v) {
    uint8_t b[4];
    if (!ReadExactly(s, b, 4)) return false;
    vrbase::ByteReader(b, 4).I32(v);
    return true;
}

bool ReadF64(CGeoRecordSource& s, double& v) {
    uint8_t b[8];
    if (!ReadExactly(s, b, 8)) return false;
    vrbase::ByteReader(b, 8).F64(v);
    return true;
}

// A source cannot seek, so the bytes are read and dropped in pieces of at most 65536: 150000 bytes
// take two full pieces and one of 18928. The contents of scratch are lost.
bool Skip(CGeoRecordSource& s, uint64_t n, std::vector<uint8_t>& scratch) {
    if (s.Remaining() < n) return false;
    scratch.resize(static_cast<size_t>(std::min<uint64_t>(n, 65536)));
    while (n) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(n, scratch.size()));
        if (s.Read(scratch.data(), step) != step) return false;
        n -= step;
    }
    return true;
}

bool IsPartsType(int32_t type) {
    return type == VrGeoType::kLine || type == VrGeoType::kRegion;
}

// Points of a line or region, whichever it is.
template <class G, class F>
auto WithParts(G& g, F f) {
    // Build passes a const geometry and gets const parts; the reader passes a mutable one, because
    // it calls SetParts.
    constexpr bool kConst = std::is_const_v<G>;
    using Line = std::conditional_t<kConst, const CGeoLine, CGeoLine>;
    using Region = std::conditional_t<kConst, const CGeoRegion, CGeoRegion>;
    // Callers test IsPartsType first, since whatever is not a line is cast to a region here.
    if (g.GetType() == VrGeoType::kLine) return f(static_cast<Line&>(g));
    return f(static_cast<Region&>(g));
}

// Takes a geometry of the type: the caller's when it fits, else a new one.
std::unique_ptr<CElemGeometry> Take(CElemGeometry*& geometry, int32_t type, bool& reused) {
    // A null result has two meanings, told apart by reused: the caller's object fits, or the
    // manager made none for this type.
    reused = geometry && geometry->GetType() == type;
    if (reused) return nullptr;
    return CElementManager::Create(type);
}

}  // namespace

CGeoRecordFormat CGeoRecordFormat::Of(const CElemDatasetInfo& info, int32_t eventKind) {
    CGeoRecordFormat f;
    f.datasetType = info.GetDatasetType();
    f.encType = info.GetEncType();
    f.zipped = info.IsZipped() || info.HasOption(CElemDatasetInfo::kOptZipped);
    f.styles = info.GetStyleFlag() || info.HasOption(CElemDatasetInfo::kOptStyles);
    f.eventKind = eventKind;
    return f;
}

int32_t CGeoRecordFormat::RecordType() const {
    if (datasetType != 0) return datasetType;
    // Line events become type 35, for which FixedSize is 0, so they are stored as header records.
    return eventKind == 1 ? 1 : eventKind == 2 ? 35 : -1;
}

// The answer selects the layout: nonzero means a bare payload. RecordType -1 also ends in 0, which
// is why the methods of CGeoRecordIO turn a negative type away before they ask.
size_t CGeoRecordFormat::FixedSize() const {
    switch (RecordType()) {
        case 1:
            return CGeoPoint::kDataSize;
        case 101:
            return CGeoPointZ::kDataSize;
        case 137:
            return CGeoPointGL::kDataSize;
        case 139:
            return CGeoPoint3::kDataSize;
        default:
            return 0;
    }
}

// Needed beside RecordType because the two numbers can differ: a dataset of type 139 holds
// elements of type 190.
int32_t CGeoRecordFormat::FixedElementType() const {
    switch (RecordType()) {
        case 1:
            return VrGeoType::kPoint;
        case 101:
            return VrGeoType::kPointZ;
        case 137:
            return VrGeoType::kPointGL;
        case 139:
            return VrGeoType::kPoint3;
        default:
            return 0;
    }
}

bool CGeoRecordFormat::HasZRange() const {
    const int32_t t = RecordType();
    return t == 103 || t == 105 || t == 107;
}

// Depends on the element type as well as the dataset, so it is asked anew for each record. Build
// sets no flag for the block; writer and readers agree on it only through this test.
bool CGeoRecordFormat::HasStyleBlock(int32_t elementType) const {
    return RecordType() == 149 && styles && elementType != VrGeoType::kCompound &&
           elementType != VrGeoType::kRaw;
}

size_t CGeoSpanSource::Read(void* into, size_t n) {
    n = std::min(n, m_size - m_pos);
    // With n at 0 the copy is skipped, as m_data may then be null.
    if (n) std::memcpy(into, m_data + m_pos, n);
    m_pos += n;
    return n;
}

bool CGeoRecordIO::Build(const CElemGeometry& g, const CGeoRecordFormat& format, std::vector<uint8_t>& out) {
    if (format.RecordType() < 0) return false;
    if (format.FixedSize()) {
        if (g.GetType() != format.FixedElementType()) return false;
        g.AppendData(out);
        return true;
    }

    // The payload is finished before anything goes to out, because the header comes first and
    // needs the final size and flags.
    m_payload.clear();
    g.AppendData(m_payload);
    const std::vector<uint8_t>* payload = &m_payload;
    CElemRecordHeader h = g.GetRecordHeader();
    h.m_nID = g.GetID();

    // Coded points; a coder that refuses (a point outside the bounds) leaves the record plain.
    CVrByteArrayEx coded;
    if (format.CodesCoordinates() && IsPartsType(g.GetType()) && g.HasBounds()) {
        // The part counts go in uncoded, followed by the coded points; the reader needs the counts
        // to know how many points to decode.
        const bool ok = WithParts(g, [&](auto& parts) {
            parts.AppendCounts(coded.vector());
            const std::vector<CPoint2D> xy = parts.GetPoints2D();
            return CVrOperator::Compress(xy.data(), parts.GetPointCount(), g.GetBounds(), format.encType,
                                         coded);
        });
        if (ok) {
            payload = &coded.vector();
            h.m_nFlags |= CElemRecordHeader::kCoded;
        }
    }

    // Readers decode a zipped payload only behind bounds, so a geometry without bounds is stored plain.
    bool zipped = false;
    if (format.zipped && g.HasBounds() && payload->size() >= kZipMinimum &&
        payload->size() <= CElemRecordHeader::kMaxSize) {
        // Room for the packed bytes: 1000 bytes give floor(1100 + 12) = 1112, or more if the zip
        // library's own bound is higher.
        uint32_t capacity =
            static_cast<uint32_t>(std::floor(static_cast<double>(payload->size()) * 1.1 + 12));
        capacity = std::max(capacity, CVrZip::Bound(static_cast<uint32_t>(payload->size())));
        m_work.assign(capacity, 0);
        uint32_t packed = capacity;
        // The result is kept only below 80 percent of the payload: 64 bytes must shrink to 51 or
        // fewer. What gets zipped may already be coded, so a reader unzips first and decodes
        // after.
        if (CVrZip::Zip(payload->data(), static_cast<uint32_t>(payload->size()), m_work.data(), packed,
                        kZipLevel) &&
            packed < 0.8 * static_cast<double>(payload->size())) {
            zipped = true;
            m_work.resize(packed);
        }
    }
    if (zipped) h.m_nFlags |= CElemRecordHeader::kZipped;
    // The 4 extra bytes are the unpacked length, which counts as part of the payload size.
    const uint64_t size = zipped ? m_work.size() + 4 : payload->size();
    // Last point of refusal; out has not been touched yet and so stays unchanged.
    if (size > CElemRecordHeader::kMaxSize) return false;
    h.m_nSize = static_cast<uint32_t>(size);

    h.Write(out);
    vrbase::ByteWriter w(out);
    if (g.HasBounds()) {
        w.Rect(g.GetBounds());
        if (format.HasZRange()) w.F64(g.GetMinZ()), w.F64(g.GetMaxZ());
    }
    if (format.HasStyleBlock(g.GetType())) {
        std::vector<uint8_t> style;
        // A geometry without style appends nothing, so the block is then just a length of 0;
        // otherwise it is 56 and the style bytes.
        g.StoreStyle50(style);
        w.I32(static_cast<int32_t>(style.size()));
        w.Bytes(style.data(), style.size());
    }
    if (zipped) {
        w.I32(static_cast<int32_t>(payload->size()));
        w.Bytes(m_work.data(), m_work.size());
    } else {
        w.Bytes(payload->data(), payload->size());
    }
    m_header = h;
    return true;
}

bool CGeoRecordIO::Read(CGeoRecordSource& source, const CGeoRecordFormat& format, CElemGeometry*& geometry) {
    if (format.RecordType() < 0) return false;
    if (const size_t fixed = format.FixedSize()) {
        // Sized for the largest fixed record, 36 bytes; a larger fixed type would need a larger
        // buffer.
        uint8_t bytes[CGeoPointGL::kDataSize];
        if (!ReadExactly(source, bytes, fixed)) return false;
        bool reused;
        std::unique_ptr<CElemGeometry> made = Take(geometry, format.FixedElementType(), reused);
        CElemGeometry* target = reused ? geometry : made.get();
        if (!target || !target->SetData(bytes, fixed)) return false;
        // The caller's object is deleted only now that its replacement has parsed, so a failed
        // read leaves it in place.
        if (!reused) {
            delete geometry;
            geometry = made.release();
        }
        return true;
    }
    return ReadHeaderRecord(source, format, geometry, false, nullptr, nullptr, nullptr);
}

bool CGeoRecordIO::ReadBounds(CGeoRecordSource& source, const CGeoRecordFormat& format, CRect2D& bounds,
                              double& minZ, double& maxZ) {
    bounds = CRect2D();
    minZ = maxZ = 0;
    if (format.RecordType() < 0) return false;
    if (format.FixedSize()) {
        // Fixed records store no bounds, so the geometry is built and asked for its own.
        CElemGeometry* g = nullptr;
        const bool ok = Read(source, format, g);
        if (ok) bounds = g->GetBounds(), minZ = g->GetMinZ(), maxZ = g->GetMaxZ();
        delete g;
        return ok;
    }
    CElemGeometry* g = nullptr;
    const bool ok = ReadHeaderRecord(source, format, g, true, &bounds, &minZ, &maxZ);
    // g is still null when the record stored its bounds, as ReadHeaderRecord then returns before
    // building. Otherwise the geometry was built and its bounds are taken.
    if (ok && g) bounds = g->GetBounds(), minZ = g->GetMinZ(), maxZ = g->GetMaxZ();
    delete g;
    return ok;
}

// Adds up the blocks in stream order. With bounds, a 56-byte style and a payload of 100 bytes, a
// record in a dataset of type 149 takes 16 + 32 + 4 + 56 + 100 = 208 bytes.
bool CGeoRecordIO::ReadRecordLength(CGeoRecordSource& source, const CGeoRecordFormat& format,
                                    uint64_t& length) {
    if (format.RecordType() < 0) return false;
    if (const size_t fixed = format.FixedSize()) {
        length = fixed;
        return source.Remaining() >= fixed;
    }
    uint8_t raw[CElemRecordHeader::kSize];
    CElemRecordHeader h;
    if (!ReadExactly(source, raw, sizeof raw) || !h.ReadHeader(raw, source.Remaining())) return false;
    length = CElemRecordHeader::kSize;
    uint64_t skip = 0;
    if (h.m_nFlags & CElemRecordHeader::kBounds) skip += 32 + (format.HasZRange() ? 16 : 0);
    if (!Skip(source, skip, m_work)) return false;
    length += skip;
    if (format.HasStyleBlock(h.m_nType)) {
        int32_t styleLength;
        if (!ReadI32(source, styleLength)) return false;
        // A negative length counts as an empty block, just as ReadHeaderRecord treats it.
        const uint64_t l = styleLength > 0 ? static_cast<uint64_t>(styleLength) : 0;
        if (!Skip(source, l, m_work)) return false;
        length += 4 + l;
    }
    // The payload need only be present; it is not read. Its size already includes the unpacked
    // length of a zipped one.
    if (source.Remaining() < h.m_nSize) return false;
    length += h.m_nSize;
    m_header = h;
    return true;
}

bool CGeoRecordIO::ReadHeaderRecord(CGeoRecordSource& source, const CGeoRecordFormat& format,
                                    CElemGeometry*& geometry, bool boundsOnly, CRect2D* boundsOut,
                                    double* minZOut, double* maxZOut) {
    uint8_t raw[CElemRecordHeader::kSize];
    CElemRecordHeader h;
    if (!ReadExactly(source, raw, sizeof raw) || !h.ReadHeader(raw, source.Remaining())) return false;
    m_header = h;
    const bool hasBounds = h.m_nFlags & CElemRecordHeader::kBounds;
    CRect2D bounds;
    double minZ = 0, maxZ = 0;
    if (hasBounds) {
        uint8_t b[32];
        if (!ReadExactly(source, b, 32)) return false;
        vrbase::ByteReader(b, 32).Rect(bounds);
        if (format.HasZRange() && !(ReadF64(source, minZ) && ReadF64(source, maxZ))) return false;
        // The output pointers are used only here; without stored bounds the method goes on to
        // build the geometry even for boundsOnly.
        if (boundsOnly) {
            *boundsOut = bounds, *minZOut = minZ, *maxZOut = maxZ;
            return true;
        }
    }

    bool reused;
    std::unique_ptr<CElemGeometry> made = Take(geometry, h.m_nType, reused);
    CElemGeometry* g = reused ? geometry : made.get();
    if (!g) return false;

    bool styled = false;
    if (format.HasStyleBlock(h.m_nType)) {
        int32_t styleLength;
        if (!ReadI32(source, styleLength)) return false;
        if (styleLength > 0) {
            // Tested before the resize, so a damaged length cannot cause a huge allocation.
            if (source.Remaining() < static_cast<uint64_t>(styleLength)) return false;
            m_work.resize(static_cast<size_t>(styleLength));
            if (!ReadExactly(source, m_work.data(), m_work.size()) ||
                !g->LoadStyle50(m_work.data(), m_work.size()))
                return false;
            styled = true;
        }
    }
    // A reused geometry may still carry the style of the record read before.
    if (!styled) g->RemoveStyle();

    if (source.Remaining() < h.m_nSize) return false;
    const bool zipped = hasBounds && (h.m_nFlags & CElemRecordHeader::kZipped);
    if (zipped) {
        int32_t unpacked;
        if (h.m_nSize < 4 || !ReadI32(source, unpacked)) return false;
        const uint32_t packed = h.m_nSize - 4;
        // Checked before m_payload is sized: 10 packed bytes may claim at most 10 * 1032 + 64 =
        // 10384 unpacked ones.
        if (unpacked < 0 || static_cast<uint64_t>(unpacked) > CElemRecordHeader::kMaxSize ||
            static_cast<uint64_t>(unpacked) > static_cast<uint64_t>(packed) * kMaxZipRatio + 64)
            return false;
        m_work.resize(packed);
        if (!ReadExactly(source, m_work.data(), packed)) return false;
        m_payload.resize(static_cast<size_t>(unpacked));
        // Goes in as the room available and comes back as the bytes produced, which must match the
        // stored length exactly.
        uint32_t got = static_cast<uint32_t>(unpacked);
        if (unpacked > 0 && (!CVrZip::UnZip(m_work.data(), packed, m_payload.data(), got) ||
                             got != static_cast<uint32_t>(unpacked)))
            return false;
    } else {
        m_payload.resize(h.m_nSize);
        if (!ReadExactly(source, m_payload.data(), h.m_nSize)) return false;
    }

    const bool coded = hasBounds && (h.m_nFlags & CElemRecordHeader::kCoded) && IsPartsType(h.m_nType);
    bool ok;
    if (coded) {
        ok =
            format.CodesCoordinates() && WithParts(*g, [&](auto& parts) {
                using Parts = std::remove_reference_t<decltype(parts)>;
                vrbase::ByteReader r(m_payload.data(), m_payload.size());
                std::vector<int32_t> counts;
                uint64_t total = 0;
                const size_t perPoint = CVrOperator::CodedSize(format.encType, 1);
                // The bytes after the counts must be exactly the coded points, so the vector below
                // is sized by data that is really there.
                if (!Parts::ReadCounts(r, counts, total, perPoint) || r.Remaining() != total * perPoint)
                    return false;
                std::vector<CPoint2D> points(static_cast<size_t>(total));
                if (!CVrOperator::Decompress(m_payload.data(), m_payload.size(), r.Position(), format.encType,
                                             bounds, static_cast<int32_t>(total), points.data()))
                    return false;
                return parts.SetParts(std::move(counts), std::move(points));
            });
    } else {
        ok = g->SetData(m_payload.data(), m_payload.size());
    }
    if (!ok) return false;

    // Must follow the payload: SetData of a triangle, for one, recomputes bounds and would
    // overwrite the stored ones.
    if (hasBounds) {
        g->SetBounds(bounds);
        if (format.HasZRange()) g->SetMinZ(minZ), g->SetMaxZ(maxZ);
    }
    if (!reused) {
        delete geometry;
        geometry = made.release();
    }
    return true;
}
