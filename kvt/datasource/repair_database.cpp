// Repairing a closed data source: Jet repairs the attribute database, then every vector dataset of the
// store repairs itself against its table. A wrong password or a foreign database stops the repair before
// anything is changed; a dataset that cannot be mended is kept as it is and reported, never removed.
#include <memory>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/dao/dao_workspace.h"
#include "platform/storage/folder.h"
#include "platform/storage/share_lock.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/sys_params.h"
#include "platform/toolkit/toolkit.h"

int CKvtDataSourcePlus::RepairDatasetVector(CKvtDatasetVectorPlus* dataset) {
    return dataset ? dataset->Repair() : 0;
}

int CKvtDataSourcePlus::RepairDatasetRaster(CKvtDatasetRasterPlus*) {
    return 1;
}

bool CKvtDataSourcePlus::RepairRasterFolder(CVrssFolder* folder) {
    CKvtDatasetRasterPlus raster(this, m_pDatasetsFolder);
    raster.SetName(folder->GetName());
    raster.SetTableName(folder->GetName());
    if (!raster.ReadListedInfo()) {
        VrGetLogManageObj()->StoreItem(
            ("Raster dataset whose information does not read kept as it was: " + folder->GetName()).c_str(),
            2);
        return false;
    }
    return RepairDatasetRaster(&raster) != 0;
}

int CKvtDataSourcePlus::RepairDatabase(const CString& path, const CString& password) {
    if (IsTransacted()) return 0;
    Close();
    ReleaseAll();
    if (path.IsEmpty()) return 0;
    m_strPassword = password;
    m_nOptions = kOptExclusive | (password.IsEmpty() ? 0u : kOptProtected);
    const CString storePath = CVrToolkit::ChangeExtName(path, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(path, ".kvu");
    if (!vrss::FileInUse(storePath.str())) RecoverInterruptedCreate(storePath);
    auto fail = [this] {
        // Nothing the repair wrote is kept when it stops.
        m_bStoreSpoiled = true;
        ReleaseAll();
        return 0;
    };
    if (!OpenStoreInfo(storePath, VrOptToKvtOpt(m_nOptions))) return fail();

    try {
        CDaoWorkspace::RepairDatabase(databasePath);
        const CString connect =
            ";PWD=" + (password.IsEmpty() ? CString() : CVrSysParams::GetDatabasePassword());
        m_Database.Open(databasePath, TRUE, FALSE, connect);
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return fail();
    }
    if (!CheckPairIdentity()) {
        VrGetErrorMsgObj()->SetMessage(kErrForeignPair, -1, "");
        return fail();
    }

    // The names first: a repair changes the folders, and the walk must neither skip nor revisit one.
    std::vector<CString> names;
    for (int i = 0; i < m_pDatasetsFolder->GetSubFolderCount(); ++i)
        if (CVrssFolder* folder = m_pDatasetsFolder->GetSubFolder(i)) names.push_back(folder->GetName());
    CVrLogManage* log = VrGetLogManageObj();
    // A dataset kept as it was that the list still cannot show: the repair did not succeed.
    bool whole = true;
    for (const CString& name : names) {
        CVrssFolder* folder = m_pDatasetsFolder->GetSubFolder(name);
        if (!folder || !IsDatasetFolderName(name)) continue;
        auto dataset = std::make_unique<CKvtDatasetVectorPlus>(this);
        dataset->SetName(name);
        dataset->SetCreationParameters({m_pDatasetKey, CRect2D()});
        using Result = CKvtDatasetVectorPlus::ListResult;
        switch (dataset->ReadListed(folder)) {
            case Result::listed:
                // A dataset whose repair failed stays listed as it was.
                if (!RepairDatasetVector(dataset.get()))
                    log->StoreItem(("Dataset that could not be repaired kept as it was: " + name).c_str(), 2);
                break;
            case Result::unreadable:
                // The password was checked: a dataset whose Info does not read is damaged, not foreign.
                log->StoreItem(("Dataset whose information does not read kept as it was: " + name).c_str(),
                               2);
                whole = false;
                break;
            case Result::childMissing:
                log->StoreItem(("Dataset without its child kept as it was: " + name).c_str(), 2);
                whole = false;
                break;
            case Result::raster:
                if (!RepairRasterFolder(folder)) whole = false;
                break;
            case Result::noInfo:
                break;
        }
    }
    const bool committed = ReleaseAll();
    if (!committed) VrGetErrorMsgObj()->SetMessage(kErrWriteFailed, -1, "");
    if (committed && !whole) VrGetErrorMsgObj()->SetMessage(kErrDatasetDamaged, -1, "");
    return committed && whole ? 1 : 0;
}
