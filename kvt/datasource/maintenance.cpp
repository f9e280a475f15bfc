// Copying of datasets. This build does not carry it out: it refuses with its failure value and changes
// nothing.
#include "kvt/datasource/kvt_datasource_plus.h"

CVrDataset* CKvtDataSourcePlus::CopyDatasetLocal(CVrDataset*, const CString&, int, int32_t) {
    return nullptr;
}
