// The edit log entries of a recordset: handed to its data source, which decides what is kept.
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/engine/vr_data_source.h"

int CKvtRecordsetPlus::WriteLog(CString action, int result, CString errorText) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CVrDataSource* source = d ? d->GetDataSource() : nullptr;
    auto* host = dynamic_cast<CKvtVectorHost*>(source);
    if (!host) return 0;
    CString dataSource = source->GetName();
    CString dataset = d->GetName();
    return host->WriteVectorLog(dataSource, dataset, action, result, errorText);
}
