/*
 * Keeps an owned list of part geometries and converts it to and from one nested payload, recursing
 * where a part is itself a compound. AppendData, GetDataSize and SetData walk the same layout, so
 * a change to one needs the same change in the other two. Adding, removing or reading parts ends
 * in ComputeBounds, which derives the compound's box from the boxes of its parts.
 */
#include "platform/element/geo_compound.h"

#include "platform/base/byte_io.h"
#include "platform/element/element_manager.h"

CGeoCompound::CGeoCompound(const CGeoCompound& other) : CElemGeometry(other) {
    // The list holds unique_ptrs, so a copy needs its own clone of each part.
    for (const auto& p : other.m_parts) m_parts.push_back(p->Clone());
}

CGeoCompound& CGeoCompound::operator=(const CGeoCompound& other) {
    if (this != &other) {
        // The full copy is made before anything changes, so a Clone that throws leaves this
        // compound as it was. It also allows assigning from a compound that is one of its own
        // parts.
        CGeoCompound copy(other);
        CElemGeometry::operator=(copy);
        m_parts = std::move(copy.m_parts);
    }
    return *this;
}

// A null part is ignored, so the other methods can dereference each entry unchecked.
void CGeoCompound::Add(std::unique_ptr<CElemGeometry> part) {
    if (!part) return;
    m_parts.push_back(std::move(part));
    ComputeBounds();
}

void CGeoCompound::RemoveAll() {
    m_parts.clear();
    ComputeBounds();
}

void CGeoCompound::AppendData(std::vector<uint8_t>& out) const {
    vrbase::ByteWriter w(out);
    w.I32(GetCount());
    for (const auto& p : m_parts) {
        CElemRecordHeader h = p->GetRecordHeader();
        // The header comes with ID -1, so the part's own ID has to be put in before writing.
        h.m_nID = p->GetID();
        h.Write(out);
        if (p->HasBounds()) w.Rect(p->GetBounds());
        if (p->Has3DBounds()) w.F64(p->GetMinZ()), w.F64(p->GetMaxZ());
        p->AppendData(out);
    }
}

size_t CGeoCompound::GetDataSize() const {
    size_t n = 4;
    for (const auto& p : m_parts)
        n += CElemRecordHeader::kSize + (p->HasBounds() ? 32 : 0) + (p->Has3DBounds() ? 16 : 0) +
             p->GetDataSize();
    return n;
}

bool CGeoCompound::SetData(const uint8_t* bytes, size_t length, int depth) {
    vrbase::ByteReader r(bytes, length);
    int32_t count;
    // Refuses a count whose headers alone could not fit in the remaining bytes, before any part is
    // made. The 64-bit product cannot overflow.
    if (!r.I32(count) || count < 0 || static_cast<uint64_t>(count) * CElemRecordHeader::kSize > r.Remaining())
        return false;
    std::vector<std::unique_ptr<CElemGeometry>> parts;
    for (int32_t i = 0; i < count; ++i) {
        CElemRecordHeader h;
        if (!h.Read(r.Current(), r.Remaining()) || !r.Skip(CElemRecordHeader::kSize)) return false;
        std::unique_ptr<CElemGeometry> part = CElementManager::Create(h.m_nType);
        if (!part) return false;
        CRect2D bounds;
        double minZ = 0, maxZ = 0;
        const bool hasBounds = h.m_nFlags & CElemRecordHeader::kBounds;
        if (hasBounds && !r.Rect(bounds)) return false;
        // No flag announces the z range: the new, still empty part tells by its kind whether 16
        // bytes follow.
        if (part->Has3DBounds() && !(r.F64(minZ) && r.F64(maxZ))) return false;
        if (h.m_nSize > r.Remaining()) return false;
        bool ok;
        if (h.m_nType == VrGeoType::kCompound) {
            // The outermost compound has depth 0, so with kMaxDepth 8 the deepest one accepted has
            // depth 7.
            ok = depth + 1 < kMaxDepth &&
                 static_cast<CGeoCompound&>(*part).SetData(r.Current(), h.m_nSize, depth + 1);
        } else {
            ok = part->SetData(r.Current(), h.m_nSize);
        }
        if (!ok || !r.Skip(h.m_nSize)) return false;
        // Must follow the part's SetData, which for many kinds recomputes the bounds and would
        // overwrite the stored ones.
        if (hasBounds) part->SetBounds(bounds);
        if (part->Has3DBounds()) part->SetMinZ(minZ), part->SetMaxZ(maxZ);
        part->SetID(h.m_nID);
        parts.push_back(std::move(part));
    }
    if (r.Remaining() != 0) return false;
    // Reached only when the parts use up the payload exactly; until then the old parts stay in
    // place.
    m_parts = std::move(parts);
    ComputeBounds();
    return true;
}

bool CGeoCompound::HasFiniteCoordinates() const {
    for (const auto& p : m_parts)
        if (!p->HasFiniteCoordinates()) return false;
    return true;
}

void CGeoCompound::ComputeBounds() {
    BeginBounds();
    for (const auto& p : m_parts) {
        // A part without bounds adds nothing, not even its z range.
        if (!p->HasBounds()) continue;
        const CRect2D& b = p->GetBounds();
        Extend(b.left, b.bottom);
        Extend(b.right, b.top);
        if (p->Has3DBounds()) ExtendZ(p->GetMinZ()), ExtendZ(p->GetMaxZ());
    }
}

double CGeoCompound::GetLength() const {
    double total = 0;
    for (const auto& p : m_parts) total += p->GetLength();
    return total;
}
