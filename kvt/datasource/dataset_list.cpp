// The dataset list: one object per folder of Datasets, the children linked to their parents.
#include <memory>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/vector/edit_journal.h"
#include "platform/engine/names.h"
#include "platform/storage/folder.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/password.h"

namespace {

void RecordWrongPassword() {
    VrGetErrorMsgObj()->SetMessage(CKvtDataSourcePlus::kErrWrongPassword, -1, "");
}

}  // namespace

bool CKvtDataSourcePlus::PasswordVerified() const {
    const std::string& verifier = m_DataSourceInfo.GetPasswordVerifier();
    return !verifier.empty() && CVrPassword::CheckVerifier(m_strPassword, verifier.c_str());
}

bool CKvtDataSourcePlus::IsReservedDatasetName(const CString& name) const {
    return CVrDataSource::IsReservedDatasetName(name) || name.CompareNoCase(kvtfmt::kFieldInfoTable) == 0 ||
           name.CompareNoCase(kvtfmt::kPairTable) == 0 || name.CompareNoCase(kvtfmt::kPendingTable) == 0 ||
           kvtvec::IsJournalTableName(name) || CString(name.Left(7)).CompareNoCase("sqlite_") == 0;
}

bool CKvtDataSourcePlus::IsDatasetFolderName(const CString& name) const {
    return VrIsValidObjectName(name.str(), kVrMaxDatasetNameChars) && !IsReservedDatasetName(name);
}

int CKvtDataSourcePlus::FillDatasets() {
    m_Datasets.ReleaseAll();
    if (!m_pDatasetsFolder) return 0;
    CVrLogManage* log = VrGetLogManageObj();
    for (int i = 0; i < m_pDatasetsFolder->GetSubFolderCount(); ++i) {
        CVrssFolder* folder = m_pDatasetsFolder->GetSubFolder(i);
        if (!folder) continue;
        const CString name = folder->GetName();
        // Folder names become table names in statements: a name that breaks the rules, or that names one of
        // the engine's own tables, is not listed.
        if (!IsDatasetFolderName(name)) {
            log->StoreItem(("Dataset folder with an invalid name skipped: " + name).c_str(), 4);
            continue;
        }
        auto dataset = std::make_unique<CKvtDatasetVectorPlus>(this);
        dataset->SetName(name);
        dataset->SetCreationParameters({m_pDatasetKey, CRect2D()});
        using Result = CKvtDatasetVectorPlus::ListResult;
        switch (dataset->ReadListed(folder)) {
            case Result::listed:
                m_Datasets.Add(dataset.release());
                break;
            case Result::raster:
                ListRasterDataset(folder);
                break;
            case Result::unreadable:
                // Once the salted verifier accepts the password, an Info that does not read is damage to
                // that dataset alone, not a wrong password.
                if (PasswordVerified()) {
                    log->StoreItem(("Dataset whose information does not read skipped: " + name).c_str(), 2);
                    break;
                }
                RecordWrongPassword();
                m_Datasets.ReleaseAll();
                return 0;
            case Result::noInfo:
            case Result::childMissing:
                break;
        }
    }
    // A folder named like the child of a listed dataset is not a dataset of its own.
    for (int i = m_Datasets.GetSize() - 1; i >= 0; --i) {
        const CString name = m_Datasets.GetAt(i)->GetName();
        for (int j = 0; j < m_Datasets.GetSize(); ++j) {
            auto* parent = dynamic_cast<CKvtDatasetVectorPlus*>(m_Datasets.GetAt(j));
            CKvtDatasetVectorPlus* child = parent ? parent->GetChildDataset() : nullptr;
            if (child && child->GetName().CompareNoCase(name) == 0) {
                log->StoreItem(("Dataset folder named like a child dataset skipped: " + name).c_str(), 4);
                m_Datasets.Release(m_Datasets.GetAt(i));
                break;
            }
        }
    }
    return 1;
}
