// The edit log entries of a recordset: handed to its data source, which decides what is kept.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"

int CKvtRecordsetPlus::WriteLog(CString action, int result, CString errorText) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    auto* ds = d ? dynamic_cast<CKvtDataSourcePlus*>(d->GetDataSource()) : nullptr;
    if (!ds) return 0;
    CString dataSource = ds->GetName();
    CString dataset = d->GetName();
    return ds->WriteLog(dataSource, dataset, action, result, errorText);
}
