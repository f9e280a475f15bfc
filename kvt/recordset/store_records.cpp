// Storing added and edited records: the row, the dataset's counts and bounds, and the record handed to the
// dataset, which keeps its geometry, Index entry and place in the spatial index.
//
// An add checks and prepares everything that can fail before the row is written (the geometry's record,
// the bitmap's room, a triangle's vertices), and takes the row back when its geometry still cannot be
// written, so that counts, index, bitmap and table agree after any failure. NextID stays advanced once the
// row was tried: IDs are never given twice.
#include <memory>

#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_lexer.h"
#include "platform/element/element.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_triangle.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"

const CElemGeometry* CKvtRecordsetPlus::GeometryToStore(std::unique_ptr<CElemGeometry>& holder) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CElemGeometry* g = m_pEditGeometry;
    if (!d || !g) return nullptr;
    if (d->GetType() != CElemDatasetInfo::Tin || g->GetType() != VrGeoType::kTriangle || GetType() == 3)
        return g;
    long numbers[3];
    if (!AppendTinVertex(static_cast<CGeoTriangle*>(g), numbers)) return nullptr;
    holder = std::make_unique<CGeoPoint3>(int32_t(numbers[0]), int32_t(numbers[1]), int32_t(numbers[2]));
    return holder.get();
}

void CKvtRecordsetPlus::WidenDatasetBounds(const CElemGeometry& g) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!g.HasBounds()) return;
    CElemDatasetInfo& info = d->GetDatasetInfo();
    bool withZ = false;
    switch (d->GetType()) {
        case CElemDatasetInfo::Point3D:
        case CElemDatasetInfo::Line3D:
        case CElemDatasetInfo::Region3D:
        case CElemDatasetInfo::Kind107:
        case CElemDatasetInfo::TinVertex:
            withZ = true;
            break;
        case CElemDatasetInfo::Tin:
            // Vertex numbers carry no z, and a query of type 3 adds numbers only.
            if (g.GetType() != VrGeoType::kTriangle || GetType() == 3) return;
            withZ = true;
            break;
        default:
            break;
    }
    // The first object gives the dataset its bounds exactly; later ones widen them.
    if (d->GetObjectCount() <= 1 && info.GetElementCount() <= 1) {
        info.SetBounds(g.GetBounds());
        if (withZ) info.SetMinZ(g.GetMinZ()), info.SetMaxZ(g.GetMaxZ());
        return;
    }
    if (withZ)
        info.CheckBounds(g.GetBounds(), g.GetMinZ(), g.GetMaxZ());
    else
        info.CheckBounds(g.GetBounds());
}

void CKvtRecordsetPlus::RemoveRow(long id) {
    try {
        if (m_DaoRecordset.IsOpen() && !m_DaoRecordset.IsEOF() && !m_DaoRecordset.IsBOF() &&
            ReadCursorID() == id) {
            m_DaoRecordset.Delete();
            return;
        }
        CKvtDatasetVectorPlus* d = GetKvtDataset();
        CString sql;
        sql.Format("DELETE FROM %s WHERE %s = %ld", JetBracket(d->GetTableName()).c_str(),
                   JetBracket(kvtfmt::kIDField).c_str(), id);
        if (CDaoDatabase* db = GetDatabase()) db->Execute(sql, dbFailOnError);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
}

int CKvtRecordsetPlus::UpdateAfterAddNew() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return 0;
    const bool geometryDataset = d->GetType() != CElemDatasetInfo::Tabular && d->HasGeometry();
    if (!m_pEditGeometry && geometryDataset) {
        CancelUpdate();
        return 0;
    }
    CElemDatasetInfo& info = d->GetDatasetInfo();
    const long id = info.GetNextID();
    const bool withGeometry = m_pEditGeometry && geometryDataset;
    // The entry of this ID; IDs given out before without an entry (failed adds) leave gaps.
    const long p = id - 1;

    std::unique_ptr<CElemGeometry> vertexNumbers;
    const CElemGeometry* stored = nullptr;
    if (withGeometry) {
        if (!d->CanAppendRecord(id) || !EnsureSpatialFilterCapacity(p)) {
            CancelUpdate();
            return 0;
        }
        stored = GeometryToStore(vertexNumbers);
        if (!stored) {
            CancelUpdate();
            return 0;
        }
    }

    info.SetNextID(int32_t(id + 1));
    try {
        d->NotePendingRecords();
        m_DaoRecordset.Update();
        m_DaoRecordset.MoveLast();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        CancelUpdate();
        return 0;
    }
    SetEditMode(kEditNone);
    info.SetElementCount(info.GetElementCount() + 1);
    info.SetRecordCount(info.GetRecordCount() + 1);
    if (!withGeometry) {
        ++m_nRecordCount;
        m_nOrdinal = m_nRecordCount - 1;
        m_pEditGeometry = nullptr;
        return 1;
    }

    const CElemGeometry& edited = *m_pEditGeometry;
    if (!d->AppendRecord(id, *stored, edited)) {
        RemoveRow(id);
        info.SetElementCount(info.GetElementCount() - 1);
        info.SetRecordCount(info.GetRecordCount() - 1);
        m_pEditGeometry = nullptr;
        return 0;
    }
    WidenDatasetBounds(edited);

    AddToFilter(p);
    if (m_nRecordCount == 1) {
        // The only record: bounds that deletions left on cleared bits go with the flags that said so.
        m_nMinPos = m_nMaxPos = int32_t(p);
        SetFirstChanged(0);
        SetLastChanged(0);
        SetEmptyChanged(0);
    } else {
        SetLastChanged(0);
    }
    m_nMaxPos = std::max<int32_t>(m_nMaxPos, int32_t(p));
    m_nOrdinal = m_nRecordCount - 1;
    m_nCurrentPos = int32_t(p);
    m_pEditGeometry = nullptr;
    return 1;
}

int CKvtRecordsetPlus::UpdateAfterEditOfGeometry() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!m_pEditGeometry || !d) {
        CancelUpdate();
        return 0;
    }
    const long p = m_nCurrentPos;
    long offset = d->GetGeoPosByIndex(p);
    if (offset < long(CElemFileHeader::kSize)) {
        m_pEditGeometry = nullptr;
        return 0;
    }
    std::unique_ptr<CElemGeometry> vertexNumbers;
    const CElemGeometry* stored = GeometryToStore(vertexNumbers);
    if (!stored) {
        m_pEditGeometry = nullptr;
        return 0;
    }
    CRect2D oldBounds;
    double lo, hi;
    const bool hadBounds = GetGeometryBoundsDirectly(offset, oldBounds, lo, hi) != 0;

    const CElemGeometry& edited = *m_pEditGeometry;
    if (!d->RewriteRecord(p, *stored, hadBounds ? &oldBounds : nullptr, edited)) {
        m_pEditGeometry = nullptr;
        return 0;
    }
    WidenDatasetBounds(edited);
    m_pEditGeometry = nullptr;
    return 1;
}

long CKvtRecordsetPlus::CompressGeometryData(int& zipped, long& length) {
    zipped = 0;
    length = 0;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !m_pEditGeometry) return 0;
    length = long(m_pEditGeometry->GetDataSize());
    // The element layer decides coding and zipping; the stored payload is the tail of the record it builds.
    std::vector<uint8_t> record;
    try {
        if (!m_RecordIO.Build(*m_pEditGeometry, RecordFormat(), record)) return 0;
        const CElemRecordHeader& h = m_RecordIO.LastHeader();
        if (RecordFormat().FixedSize() ||
            !(h.m_nFlags & (CElemRecordHeader::kZipped | CElemRecordHeader::kCoded)))
            return 0;
        zipped = (h.m_nFlags & CElemRecordHeader::kZipped) ? 1 : 0;
        const size_t payload = zipped ? h.m_nSize - 4 : h.m_nSize;
        m_WorkBuffer.assign(record.end() - long(payload), record.end());
        return long(payload);
    } catch (const std::bad_alloc&) {
        VrGetErrorMsgObj()->SetMessage(31333, -1, "");
        m_WorkBuffer.clear();
        return -1;
    }
}
