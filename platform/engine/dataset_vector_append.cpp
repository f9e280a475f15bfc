// Appending the records of a recordset to a vector dataset through a recordset of the dataset's own.
#include <memory>

#include "platform/element/geometry.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/vr_recordset.h"
#include "platform/ui/dlg_progress.h"

namespace {

// The fields whose values move: those of the source that the target has too, system fields aside (the
// target gives its records its own IDs and measures).
std::vector<CString> SharedFields(CVrRecordset& source, CDatasetVector& target) {
    std::vector<CString> names;
    CVrFieldInfos infos;
    if (!source.GetFieldInfos(infos, CVrQueryDef::Primary)) return names;
    for (const CVrFieldInfo& f : infos) {
        CVrFieldInfo mine;
        if (!f.IsSystemField() && target.GetFieldInfo(f.m_strName, mine, CVrQueryDef::Primary))
            names.push_back(f.m_strName);
    }
    return names;
}

bool IsNull(const COleVariant& v) {
    return v.vt == VT_NULL || v.vt == VT_EMPTY;
}

}  // namespace

int CDatasetVector::Append(CVrRecordset* recordset, int showProgress, const CString&, const CRect2D&) {
    if (!recordset || !Open() || !CanUpdate()) return 0;
    const bool geometry = recordset->HasGeometry() && HasGeometry();
    if (!geometry && GetType() != CElemDatasetInfo::Tabular) return 0;

    // A recordset that selects nothing of this dataset, to add through.
    CVrQueryDef none;
    none.m_strFilter = "1 = 0";
    none.m_nOptions = geometry ? CVrQueryDef::Both : CVrQueryDef::Attribute;
    CVrRecordset* target = Query(none);
    if (!target) return 0;
    struct Release {
        CDatasetVector& d;
        CVrRecordset* r;
        ~Release() { d.ReleaseRecordset(r); }
    } release{*this, target};

    const std::vector<CString> fields =
        recordset->HasAttribute() ? SharedFields(*recordset, *this) : std::vector<CString>();
    if (recordset->IsEmpty()) return 1;
    const long total = recordset->GetRecordCount();
    std::unique_ptr<CVrDlgProgressEx> dialog;
    if (showProgress) {
        dialog = std::make_unique<CVrDlgProgressEx>();
        dialog->Create(1);
        dialog->ShowWindow(5);
    }

    CElemGeometry* shape = nullptr;  // reused for every record; the loop only breaks out
    long done = 0;
    int ok = 1;
    for (int moved = recordset->MoveFirst(); moved && !recordset->IsEOF(); moved = recordset->MoveNext()) {
        if (geometry && !recordset->GetGeometry(shape)) {
            ok = 0;
            break;
        }
        if (target->AddNew(geometry ? shape : nullptr) <= 0) {
            ok = 0;
            break;
        }
        for (const CString& name : fields) {
            COleVariant value;
            if (!recordset->GetFieldValue(name, value) ||
                (IsNull(value) ? !target->SetFieldValueNull(name) : !target->SetFieldValue(name, value))) {
                ok = 0;
                break;
            }
        }
        if (!ok || target->Update() <= 0) {
            target->CancelUpdate();
            ok = 0;
            break;
        }
        ++done;
        if (dialog) {
            if (dialog->IsCanceled()) {
                ok = 0;
                break;
            }
            CString text;
            text.Format("%ld/%ld", done, total);
            dialog->SetMessage(text);
            if (total > 0) dialog->SetProgressPos(int(done * 100 / total));
        }
    }
    delete shape;
    if (dialog) dialog->CloseWindow();
    return ok;
}
