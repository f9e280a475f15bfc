// Compaction: every dataset is written afresh into a new pair, which then takes the place of the data
// source's files. The new pair is built in a private folder beside the data source (the same file system,
// so it moves in by rename) and replaces both files together only once it is complete and opens; until
// then the data source is not touched, and whatever a kill leaves is finished or undone by the next open.
#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/datasource/pair_lock.h"
#include "kvt/datasource/pair_work_folder.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/base/cstring.h"
#include "platform/base/os.h"
#include "platform/dao/dao_exception.h"
#include "platform/engine/refusals.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/toolkit.h"
#include "platform/ui/dlg_progress.h"

namespace {

CString CompactingText() {
    CString text;
    text.LoadString(CKvtDataSourcePlus::kStrCompacting);
    return text;
}

void ShowStep(CVrDlgProgress* dialog, const CString& text, int percent) {
    if (!dialog) return;
    dialog->SetMessage(text);
    dialog->SetProgressPos(percent);
    dialog->RedrawWindow();
}

// Room for the new pair beside the old one: as many free kilobytes as the two files take.
bool HasRoomBeside(const CString& storePath, const CString& databasePath) {
    uint64_t store = 0, database = 0, free = 0;
    if (!VrGetFileSize(storePath, store) || !VrGetFileSize(databasePath, database) ||
        !VrGetDiskFreeSpace(storePath, free))
        return false;
    return free / 1024 >= store / 1024 + database / 1024;
}

}  // namespace

std::unique_ptr<CVrDlgProgress> CKvtDataSourcePlus::OpenCompactionDialog() {
    auto dialog = std::make_unique<CVrDlgProgress>(AfxGetMainWnd());
    dialog->Create(0);
    dialog->SetProgressPos(0);
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

bool CKvtDataSourcePlus::WriteCompactedPair(const CKvtPairWorkFolder& work, uint32_t options,
                                            const std::string& identity, CVrDlgProgress* dialog) {
    CVrLogManage* log = VrGetLogManageObj();
    CKvtDataSourcePlus copy;
    if (!copy.CreateInWorkFolder(work, options, m_strPassword, identity)) return false;
    copy.m_DataSourceInfo = m_DataSourceInfo;
    // The same verifier, so the same salt: the datasets take this data source's key.
    copy.m_pDatasetKey = m_pDatasetKey;
    copy.SetProjection(m_CoordSys);

    std::vector<CString> names, pyramids;
    const int n = GetDatasetCount();
    for (int i = 0; i < n; ++i) {
        CVrDataset* dataset = GetDatasetAt(i);
        const CString name = dataset->GetName();
        ShowStep(dialog, CompactingText() + ":" + name, i * 100 / n);
        if (!copy.CopyDatasetLocal(dataset, name, 0, -1)) {
            log->StoreItem(("The compaction stopped: the dataset could not be copied: " + name).c_str(), 2);
            return false;
        }
        names.push_back(name);
        if (dynamic_cast<CDatasetRaster*>(dataset) && dataset->HasFlag(CElemDatasetInfo::kOptRebuildPyramids))
            pyramids.push_back(name);
    }
    if (!copy.SaveInfo() || !copy.ReleaseAll()) return false;

    // The new pair must open as it will be opened in place, with every dataset listed.
    if (!copy.Open(work.File("new", ".kvt").c_str(), copy.m_nOptions, m_strPassword)) return false;
    for (const CString& name : names) {
        if (!copy.GetDataset(name)) {
            log->StoreItem(("The compaction stopped: the copied dataset is not listed: " + name).c_str(), 2);
            return false;
        }
    }
    const int m = int(pyramids.size());
    for (int j = 0; j < m; ++j) {
        auto* raster = dynamic_cast<CKvtDatasetRasterPlus*>(copy.GetDataset(pyramids[j]));
        if (!raster || !raster->Open() || !raster->BuildPyramids(0, 0)) {
            log->StoreItem(
                ("The compaction stopped: the pyramids could not be built: " + pyramids[j]).c_str(), 2);
            return false;
        }
        ShowStep(dialog, CompactingText() + pyramids[j], j * 100 / m);
    }
    const bool written = copy.SaveInfo() && copy.ReleaseAll();
    // The bar reaches its end once the new pair is whole.
    if (written) ShowStep(dialog, CompactingText(), 100);
    return written;
}

int CKvtDataSourcePlus::Compact(int showProgress) {
    if (IsTransacted()) {
        vrengine::NoteRefusal(jet_err::kInvalidOperation,
                              "A data source opened transacted is not compacted.");
        return 0;
    }
    if (!IsOpen()) {
        vrengine::NoteDataSourceRefuses(false, m_strFileName, "compaction");
        return 0;
    }
    const CString storePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(m_strFileName, ".kvu");
    // The compacted files move in by rename: links would be replaced by plain files, and the files they
    // point to left behind as a second copy that goes its own way.
    if (VrIsSymbolicLink(storePath.c_str()) || VrIsSymbolicLink(databasePath.c_str())) {
        VrGetErrorMsgObj()->SetMessage(jet_err::kInvalidOperation, -1,
                                       "The files of data source " + m_strFileName +
                                           " are symbolic links: compaction replaces files in place, so "
                                           "compact the files they point to.");
        return 0;
    }
    if (!HasRoomBeside(storePath, databasePath)) {
        VrGetErrorMsgObj()->SetMessage(kErrNoRoomToCompact, -1, "");
        VrGetErrorMsgObj()->Show(0);
        return 0;
    }
    // The new pair is the same pair: it keeps the identity, so that its backup pair still serves it.
    std::string identity;
    std::vector<PairNote> notes;
    if (!ReadPair(identity, notes)) return 0;
    if (identity.empty()) identity = NewPairIdentity();

    std::string folder, title;
    CKvtPairWorkFolder::SplitTarget(storePath, folder, title);
    CKvtPairWorkFolder work(folder, title);
    if (!work.IsValid()) {
        VrGetErrorMsgObj()->CatchLastError();
        return 0;
    }
    std::unique_ptr<CVrDlgProgress> dialog = showProgress ? OpenCompactionDialog() : nullptr;
    const bool written = WriteCompactedPair(work, m_nOptions & kOptProtected, identity, dialog.get());
    if (dialog) dialog->CloseWindow();
    dialog.reset();
    CVrLogManage* log = VrGetLogManageObj();
    if (!written) {
        // The copy is written into the work folder, which its owner removes; the pair was not touched.
        VrGetErrorMsgObj()->SetMessage(kErrWriteFailed, -1, "");
        log->StoreItem(
            "The compaction stopped: the compacted copy could not be written (is the disk full?); "
            "the data source is unchanged",
            8);
        return 0;
    }

    Close();
    bool swapped = false;
    {
        CKvtPairLock lock;
        swapped = lock.Take(storePath.str(), databasePath.str()) && work.MarkReady() && work.SwapIn();
    }
    if (!swapped) {
        log->StoreItem("The compacted pair could not take the data source's place; it is unchanged", 2);
        if (!Open(nullptr)) log->StoreItem(kLogReopenFailed, 8);
        return 0;
    }
    if (!Open(nullptr)) {
        log->StoreItem(kLogReopenFailed, 8);
        Close();
        bool back = false;
        {
            CKvtPairLock lock;
            if (!lock.Take(storePath.str(), databasePath.str())) {
                // Another open took the new pair first: it is in place and in use.
                if (!work.Remove()) log->StoreItem(kLogRemoveTempFailed, 8);
                return 0;
            }
            // The new pair does not open here: the old one, waiting in the work folder, comes back.
            back = work.SwapBack();
        }
        if (back && !Open(nullptr)) log->StoreItem(kLogReopenFailed, 8);
        return 0;
    }
    if (!work.Remove()) log->StoreItem(kLogRemoveTempFailed, 8);
    return 1;
}
