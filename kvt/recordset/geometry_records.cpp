// Reading geometry records: at a byte offset, at the current record, their bounds, and the vertices of TIN
// triangles.
#include <memory>

#include "kvt/format/system_fields.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_triangle.h"

// The dataset is set again on each call, so the store works on the recordset's present one. Use
// this rather than m_RecordStore directly.
CKvtRecordStore& CKvtRecordsetPlus::RecordStore() {
    m_RecordStore.SetDataset(GetKvtDataset());
    return m_RecordStore;
}

int CKvtRecordsetPlus::GetGeometryDirect(CElemGeometry*& geometry) {
    geometry = nullptr;
    return 0;
}

// Answers only while standing on a record that passes the spatial filter. The position doubles as
// the index entry from which the record's offset is taken.
int CKvtRecordsetPlus::GetGeometry(CElemGeometry*& geometry) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen() || !HasGeometry() || AtEOF() || AtBOF() || !GetSpatialFilterFlag(m_nCurrentPos))
        return 0;
    const long offset = RecordStore().EntryOffset(m_nCurrentPos);
    // Records lie behind the file header, so an offset below its size means that the entry has no
    // geometry.
    if (offset < long(CElemFileHeader::kSize)) return 0;
    return GetGeometryDirectly(offset, geometry);
}

int CKvtRecordsetPlus::GetGeometryBounds(CRect2D& bounds, double& minZ, double& maxZ) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !IsOpen() || !HasGeometry() || AtEOF() || AtBOF() || !GetSpatialFilterFlag(m_nCurrentPos))
        return 0;
    const long offset = RecordStore().EntryOffset(m_nCurrentPos);
    if (offset < long(CElemFileHeader::kSize)) return 0;
    return GetGeometryBoundsDirectly(offset, bounds, minZ, maxZ);
}

// Walks the whole recordset and leaves it at the end, so a caller that needs its position must
// restore it. An empty recordset succeeds with default bounds and heights of 0.
int CKvtRecordsetPlus::ComputeBounds(CRect2D& bounds, double& minZ, double& maxZ) {
    bounds = CRect2D();
    minZ = maxZ = 0;
    if (IsOpen() && HasGeometry() && IsEmpty()) return 1;
    if (!IsOpen() || !HasGeometry()) return 0;
    int first = 1;
    for (MoveFirst(); !IsEOF(); MoveNext()) {
        CRect2D b;
        double lo = 0, hi = 0;
        if (GetGeometryBounds(b, lo, hi)) UnionBounds(bounds, minZ, maxZ, b, lo, hi, first);
        first = 0;
    }
    return 1;
}

// The geometry passed in may be filled again, or deleted and replaced, so a caller must not keep a
// second pointer to it. The object answered belongs to the caller.
int CKvtRecordsetPlus::GetGeometryDirectly(long offset, CElemGeometry*& geometry) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return 0;
    if (d->GetType() == CElemDatasetInfo::Tin) {
        // The record holds vertex numbers; a query of type 3 answers them, any other a triangle.
        const bool numbersWanted = GetType() == 3;
        // The caller's object takes the vertex numbers only if numbers are wanted and it is a
        // point of the right type; otherwise they are read into an object of their own.
        CElemGeometry* numbers =
            numbersWanted && geometry && geometry->GetType() == VrGeoType::kPoint3 ? geometry : nullptr;
        if (!RecordStore().Read(offset, numbers)) {
            if (numbers != geometry) delete numbers;
            return 0;
        }
        // Owns the numbers only when they were read apart from the caller's object; two owners
        // would free it twice.
        std::unique_ptr<CElemGeometry> ownNumbers(numbers == geometry ? nullptr : numbers);
        auto* vertexNos = static_cast<CGeoPoint3*>(numbers);
        std::unique_ptr<CGeoTriangle> triangle;
        if (!numbersWanted && geometry && geometry->GetType() == VrGeoType::kTriangle) {
            triangle.reset(static_cast<CGeoTriangle*>(geometry));
            // The triangle now has its owner here. Were the pointer kept, the delete further down
            // would free the very object about to be answered.
            geometry = nullptr;
        } else {
            triangle = std::make_unique<CGeoTriangle>();
        }
        if (CKvtRecordsetPlus* companion = m_pTinRecordset.get()) {
            // Each corner's number is looked up in the companion recordset. The normals lie three
            // floats to a corner, so corner 2 starts at element 6. A corner that is not found
            // stays as it was.
            for (int k = 0; k < 3; ++k) {
                CPoint3D vertex = triangle->GetVertex(k);
                unsigned long color = triangle->GetColor(k);
                if (companion->GetTinVertexFromNo(vertexNos->GetVertex(k), &vertex,
                                                  triangle->GetNormals() + 3 * k, color)) {
                    triangle->SetVertex(k, vertex);
                    triangle->SetColor(k, uint32_t(color));
                }
            }
            triangle->ComputeBounds();
            // The numbers' own coordinates are vertex numbers and not places, so the bounds are
            // taken from the triangle.
            if (numbersWanted) vertexNos->SetBounds(triangle->GetBounds());
        }
        CElemGeometry* answer;
        if (numbersWanted) {
            // Numbers read apart replace the caller's object; numbers read into that object are
            // already in place.
            if (ownNumbers) {
                delete geometry;
                geometry = ownNumbers.release();
            }
            answer = geometry;
        } else {
            delete geometry;
            geometry = triangle.release();
            answer = geometry;
        }
        answer->SetID(m_nCurrentPos + 1);
        return 1;
    }
    if (!RecordStore().Read(offset, geometry)) return 0;
    // Bounds are computed only when the record brought none.
    if (!geometry->HasBounds()) geometry->ComputeBounds();
    // Entry n belongs to ID n + 1, whatever ID the record's header carries.
    geometry->SetID(m_nCurrentPos + 1);
    return 1;
}

int CKvtRecordsetPlus::GetGeometryBoundsDirectly(long offset, CRect2D& bounds, double& minZ, double& maxZ) {
    bounds = CRect2D();
    minZ = maxZ = 0;
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return 0;
    // A triangle's bounds come from its vertices in the vertex child.
    if (d->GetType() == CElemDatasetInfo::Tin) {
        // Starting from null makes the read create its own object, deleted below whether or not
        // the read succeeded. For either query type its bounds are those of the triangle's
        // vertices.
        CElemGeometry* g = nullptr;
        const int ok = GetGeometryDirectly(offset, g);
        if (ok && g->HasBounds()) bounds = g->GetBounds(), minZ = g->GetMinZ(), maxZ = g->GetMaxZ();
        delete g;
        return ok;
    }
    return RecordStore().ReadBounds(offset, bounds, minZ, maxZ) ? 1 : 0;
}

// Runs on the companion, whose dataset holds the vertices. Numbers count from 0 and IDs from 1, so
// vertex 4 is ID 5 in entry 4. The vertex and normals pointers may be null; the color is always
// set on success.
int CKvtRecordsetPlus::GetTinVertexFromNo(long vertexNo, CPoint3D* vertex, float* normals,
                                          unsigned long& color) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || d->GetType() != CElemDatasetInfo::TinVertex || vertexNo < 0 || vertexNo >= d->GetIndexCount())
        return 0;
    // A vertex is found by its ID in the index; the cursor only moves when its colour is wanted.
    const long id = vertexNo + 1;
    // The entry must still carry the expected ID, or the number does not name a vertex.
    if (d->GetIDByIndex(vertexNo) != id) return 0;
    const long offset = d->GetGeoPosByIndex(vertexNo);
    CElemGeometry* g = nullptr;
    if (offset < long(CElemFileHeader::kSize) || !RecordStore().Read(offset, g)) {
        delete g;
        return 0;
    }
    std::unique_ptr<CElemGeometry> owned(g);
    const auto* v = static_cast<const CGeoPointGL*>(g);
    if (vertex) *vertex = v->GetPoint3D();
    if (normals)
        for (int i = 0; i < 3; ++i) normals[i] = v->GetNormals()[i];
    // This value stays when colors are not wanted, the record is not found, or its color is null
    // or no number.
    color = 0xFFFFFFFF;
    if (GetNeedReadNodeColor() && SeekID(id)) {
        // The color passes through 32 unsigned bits: a stored -1 becomes 0xFFFFFFFF and is not
        // widened with its sign where long has 64 bits.
        COleVariant value, asLong;
        if (GetFieldValue(CString(kvtfmt::kPointColorField), value) &&
            VariantChangeType(&asLong, &value, 0, VT_I4) == S_OK)
            color = static_cast<uint32_t>(asLong.lVal);
    }
    return 1;
}

// Stores the three corners as new vertices without looking for one already at the same place, so
// every complete call adds three.
int CKvtRecordsetPlus::AppendTinVertex(CGeoTriangle* triangle, long* vertexNos) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CKvtRecordsetPlus* companion = m_pTinRecordset.get();
    if (!d || d->GetType() != CElemDatasetInfo::Tin || !companion || !triangle || !vertexNos) return 0;
    for (int k = 0; k < 3; ++k) {
        CGeoPointGL vertex;
        vertex.SetPoint3D(triangle->GetVertex(k));
        vertex.SetNormals(triangle->GetNormals() + 3 * k);
        const long id = companion->AddNew(&vertex);
        if (id < 0) return 0;
        // Each vertex is written before the next AddNew begins, and its number is handed out only
        // after that.
        if (companion->Update() == -1) return 0;
        // The reverse of the step in GetTinVertexFromNo: ID 12 is vertex number 11.
        vertexNos[k] = id - 1;
    }
    // Reached only when all three corners are stored; the flag is set on the TIN, not on the
    // dataset of its vertices.
    d->SetModifiedFlag();
    return 1;
}
