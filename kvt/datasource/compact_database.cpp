// Compaction into a destination: the source pair is opened for the call and written afresh to a new pair
// beside the destination, which takes the destination's names only once it is complete and opens. The
// destination carries the source's password; the source's files are not changed.
#include <memory>
#include <string>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/datasource/pair_lock.h"
#include "kvt/datasource/pair_work_folder.h"
#include "platform/base/os.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/toolkit.h"
#include "platform/ui/dlg_progress.h"

int CKvtDataSourcePlus::WriteCompactedDestination(const CString& destination) {
    CVrLogManage* log = VrGetLogManageObj();
    if (destination.IsEmpty()) return 0;
    const CString storePath = CVrToolkit::ChangeExtName(destination, ".kvt");
    const CString databasePath = CVrToolkit::ChangeExtName(destination, ".kvu");
    if (VrIsSameFile(storePath, CVrToolkit::ChangeExtName(m_strFileName, ".kvt")) ||
        VrIsSameFile(databasePath, CVrToolkit::ChangeExtName(m_strFileName, ".kvu"))) {
        log->StoreItem("The destination of a compaction is its source", 2);
        return 0;
    }
    // Held to the end, so that no open of the destination sees its files change.
    CKvtPairLock lock;
    if (!lock.Take(storePath.str(), databasePath.str())) {
        log->StoreItem("The destination of a compaction is open elsewhere", 2);
        return 0;
    }
    std::string folder, title;
    CKvtPairWorkFolder::SplitTarget(storePath, folder, title);
    CKvtPairWorkFolder::Settle(folder, title);
    CKvtPairWorkFolder work(folder, title);
    if (!work.IsValid()) {
        VrGetErrorMsgObj()->CatchLastError();
        return 0;
    }
    std::unique_ptr<CVrDlgProgress> dialog = OpenCompactionDialog();
    const bool written =
        WriteCompactedPair(work, m_nOptions & kOptProtected, NewPairIdentity(), dialog.get());
    dialog->CloseWindow();
    dialog.reset();
    return written && work.MarkReady() && work.SwapIn() ? 1 : 0;
}

int CKvtDataSourcePlus::CompactDatabase(const char* source, const char* destination, const char*, int) {
    if (IsTransacted() || !source) return 0;
    if (!Open(source, 1, 1, 0, 0, "")) return 0;
    const int written = WriteCompactedDestination(destination ? destination : "");
    Close();
    return written;
}

int CKvtDataSourcePlus::CompactDatabase(const char* source, const char* destination, const char*, int,
                                        const char* password) {
    if (IsTransacted() || !source) return 0;
    if (!Open(source, kOptExclusive, password ? password : "")) return 0;
    const int written = WriteCompactedDestination(destination ? destination : "");
    Close();
    return written;
}
