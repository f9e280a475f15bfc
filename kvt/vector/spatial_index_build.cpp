// Building the spatial index: the R-tree packed once from the bounds of every stored record, the quad tree
// emptied for the changes that follow; the dirtiness that tells when a rebuild pays off; the dataset's
// bounds and z range computed from its records.
#include <algorithm>
#include <limits>
#include <vector>

#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/element/geometry.h"
#include "platform/element/geometry_record.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/log_manage.h"

namespace {

constexpr int kMaxQuadLevel = 4;

// A record exactly at the origin has the null rectangle as its bounds, which the R-tree reads as no bounds
// at all. It is indexed under the smallest box that holds the origin instead.
CRect2D OriginBox() {
    const double d = std::numeric_limits<double>::denorm_min();
    return CRect2D(-d, d, d, -d);
}

// Bounds of records read through a window over the Geometry stream: records stored one after another
// cost one stream read for many. A record the window cannot answer is for the recordset to read.
class BoundsWindow {
public:
    BoundsWindow(CVrssFile* stream, const CGeoRecordFormat& format) : m_stream(stream), m_format(format) {}

    bool TryRead(long offset, CRect2D& bounds, double& minZ, double& maxZ) {
        const size_t fixed = m_format.FixedSize();
        // Fixed records whole; header records up to their bounds and z range.
        const int64_t need = fixed ? int64_t(fixed) : 64;
        if (m_stream && offset >= int64_t(CElemFileHeader::kSize) &&
            (offset < m_start || offset + need > m_start + int64_t(m_bytes.size())))
            Fill(offset);
        if (offset >= m_start && offset + need <= m_start + int64_t(m_bytes.size())) {
            const size_t at = size_t(offset - m_start);
            CGeoSpanSource source(m_bytes.data() + at, m_bytes.size() - at);
            if (m_io.ReadBounds(source, m_format, bounds, minZ, maxZ)) return true;
        }
        return false;
    }

private:
    static constexpr size_t kWindow = 1 << 20;

    void Fill(long offset) {
        m_bytes.resize(kWindow);
        m_start = offset;
        const bool placed = m_stream->Seek(offset, CVrssFile::begin) == offset;
        m_bytes.resize(placed ? m_stream->Read(m_bytes.data(), UINT(kWindow)) : 0);
    }

    CVrssFile* m_stream;
    CGeoRecordFormat m_format;
    CGeoRecordIO m_io;
    std::vector<uint8_t> m_bytes;
    int64_t m_start = 0;
};

}  // namespace

int CKvtDatasetVectorPlus::BuildSpatialIndex(const VrSpatialIndexInfo&) {
    // A build always packs every record into the R-tree: restarting only the quad tree would leave the
    // records it held in neither tree.
    const int recommended = RecommendSpatialIndexLevel();
    const int level = recommended <= 0 ? kMaxQuadLevel : std::min(recommended, kMaxQuadLevel);
    m_bRebuildingIndex = 1;
    if ((!IsOpen() && !Open()) || !CanUpdate()) {
        m_bRebuildingIndex = 0;
        return 0;
    }
    // A child that does not build leaves the dataset's own trees to build all the same; the answer tells.
    bool childrenBuilt = true;
    if (m_pNodeDataset && !m_pNodeDataset->BuildSpatialIndex(VrSpatialIndexInfo())) childrenBuilt = false;
    if (m_pTinVertexDataset && !m_pTinVertexDataset->BuildSpatialIndex(VrSpatialIndexInfo()))
        childrenBuilt = false;

    std::vector<VrRTreeItem> items;
    {
        // A TIN's triangle bounds come from its vertex child, which the opening reaches.
        const std::unique_ptr<RecordReader> reader = OpenRecordReader(GetType() == CElemDatasetInfo::Tin);
        if (!reader) {
            m_bRebuildingIndex = 0;
            return 0;
        }
        items.reserve(size_t(std::max<int32_t>(m_nIndexCount, 0)));
        // A TIN's triangles hold vertex numbers: only the reader reaches their bounds.
        BoundsWindow window(GetType() == CElemDatasetInfo::Tin ? nullptr : m_pGeometryFile, reader->Format());
        CElemGeometry* geometry = nullptr;
        std::vector<int32_t> entries;
        constexpr long kBlock = 65536;
        for (long first = 0; first < m_nIndexCount; first += kBlock) {
            const long count = std::min<long>(kBlock, m_nIndexCount - first);
            GetIDsAndGeoPos(first, count, entries);
            for (long k = 0; k < count; ++k) {
                const long id = entries[size_t(2 * k)], offset = entries[size_t(2 * k + 1)];
                if (offset < 0 || id <= 0) continue;
                CRect2D bounds;
                double minZ = 0, maxZ = 0;
                if (!window.TryRead(offset, bounds, minZ, maxZ) &&
                    !reader->ReadBounds(offset, bounds, minZ, maxZ))
                    continue;
                if (bounds.IsRectNull()) {
                    // Only a geometry that has points stands at the origin; an empty one has no place.
                    if (!reader->Read(offset, geometry) || !geometry || !geometry->HasBounds()) continue;
                    bounds = OriginBox();
                }
                items.push_back({LONG(first + k), bounds});
            }
        }
        delete geometry;
    }

    const CRect2D bounds = GetBounds();
    const bool points = GetType() == CElemDatasetInfo::Point || GetType() == CElemDatasetInfo::TinVertex;
    if (!m_RTree.Create(items, bounds, points ? 10 : 5, points ? TRUE : FALSE)) {
        m_bRebuildingIndex = 0;
        return 0;
    }
    items = {};
    m_DatasetInfo.SetIndexBounds(bounds);
    m_QTreeManager.Delete();
    m_QTreeManager.Create(level);
    m_QTreeManager.SetEntireBounds(bounds);
    m_bSpatialIndexLost = 0;
    SetModifiedFlag();
    return childrenBuilt ? 1 : 0;
}

int CKvtDatasetVectorPlus::ReBuildSpatialIndex(int) {
    return BuildSpatialIndex(GetSpatialIndexInfo());
}

int CKvtDatasetVectorPlus::UpDateSpatialIndex(int) {
    return BuildSpatialIndex(GetSpatialIndexInfo());
}

int CKvtDatasetVectorPlus::DropSpatialIndex() {
    return 0;
}

int CKvtDatasetVectorPlus::IsSpatialIndexDirty() {
    if (m_bSpatialIndexLost) return 1;
    long n = GetObjectCount();
    if (n <= 0) return 0;
    double dirty = IsOpen() ? double(GetDirtyRecordCount()) : double(m_nDirtyCount);
    return dirty / double(n) > 0.1 ? 1 : 0;
}

long CKvtDatasetVectorPlus::GetDirtyRecordCount() {
    return m_QTreeManager.GetKeyNum();
}

int CKvtDatasetVectorPlus::ComputeBounds() {
    if (!IsOpen() && !Open()) {
        VrGetLogManageObj()->StoreItem(13104, 2);
        return 0;
    }
    if (!CanUpdate() || !HasGeometry()) {
        VrGetLogManageObj()->StoreItem(13109, 2);
        return 0;
    }
    CRect2D bounds;
    double minZ = 0, maxZ = 0;
    if (!WalkBounds(bounds, minZ, maxZ)) return 0;
    m_DatasetInfo.SetBounds(bounds);
    m_DatasetInfo.SetMinZ(minZ);
    m_DatasetInfo.SetMaxZ(maxZ);
    SetModifiedFlag();
    return 1;
}
