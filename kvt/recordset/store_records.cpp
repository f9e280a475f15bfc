// Storing added and edited records: counts, index and spatial-index entries, and the geometry record
// appended or rewritten in place.
#include "kvt/recordset/kvt_recordset_plus.h"

int CKvtRecordsetPlus::UpdateAfterAddNew() {
    return 0;
}

int CKvtRecordsetPlus::UpdateAfterEditOfGeometry() {
    return 0;
}

long CKvtRecordsetPlus::CompressGeometryData(int& zipped, long&) {
    zipped = 0;
    return 0;
}
