// Reading geometry records: at a byte offset, at the current record, their bounds, and the vertices of TIN
// triangles.
#include "kvt/recordset/kvt_recordset_plus.h"

int CKvtRecordsetPlus::GetGeometryDirect(CElemGeometry*& geometry) {
    geometry = nullptr;
    return 0;
}

int CKvtRecordsetPlus::GetGeometry(CElemGeometry*&) {
    return 0;
}

int CKvtRecordsetPlus::GetGeometryBounds(CRect2D&, double&, double&) {
    return 0;
}

int CKvtRecordsetPlus::ComputeBounds(CRect2D&, double&, double&) {
    return 0;
}

int CKvtRecordsetPlus::GetGeometryDirectly(long, CElemGeometry*&) {
    return 0;
}

int CKvtRecordsetPlus::GetGeometryBoundsDirectly(long, CRect2D&, double&, double&) {
    return 0;
}

int CKvtRecordsetPlus::GetTinVertexFromNo(long, CPoint3D*, float*, unsigned long&) {
    return 0;
}

int CKvtRecordsetPlus::AppendTinVertex(CGeoTriangle*, long*) {
    return 0;
}
