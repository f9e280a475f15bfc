// The bounds query of a vector dataset: the records whose bounds meet a rectangle, handed out as every
// query is.
#include "kvt/vector/kvt_dataset_vector_plus.h"

CVrRecordset* CKvtDatasetVectorPlus::QueryWithBounds(const CRect2D& bounds, long options, long mode) {
    if (!IsOpen()) return nullptr;
    CVrQueryDef def;
    def.m_nType = CVrQueryDef::Bounds;
    def.m_nOptions = options;
    def.m_nMode = mode;
    def.m_rcBounds = bounds;
    return Query(def);
}
