// Copying a raster dataset into this data source.
#include "kvt/datasource/kvt_datasource_plus.h"

CVrDataset* CKvtDataSourcePlus::CopyRasterLocal(CVrDataset*, const CString&, int, int32_t) {
    return nullptr;
}
