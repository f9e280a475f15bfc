// Copying a raster dataset into this data source: a link is made again against the same image file, an
// encoded raster of the same encoding by its block records unchanged, any other block by block.
#include <memory>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/toolkit/toolkit.h"
#include "platform/ui/dlg_progress.h"

namespace {

constexpr UINT kCopyTitle = 13132;
constexpr UINT kCopyMessage = 13185;

// Copies every block through the engine's block access; false when a block cannot be had or the user
// cancelled.
bool CopyBlocks(CDatasetRaster& from, CDatasetRaster& to, int showProgress) {
    std::unique_ptr<CVrDlgProgressEx> dialog;
    if (showProgress) {
        dialog = std::make_unique<CVrDlgProgressEx>();
        dialog->Create(0);
        dialog->SetTitleMessage(kCopyTitle);
        dialog->RedrawWindow();
        dialog->ShowWindow(5);
    }
    const long rows = from.GetRowBlocks(), columns = from.GetColumnBlocks();
    const long total = rows * columns;
    long copied = 0;
    for (long row = 0; row < rows; ++row) {
        for (long column = 0; column < columns; ++column) {
            CGeoImgBlock* source = from.GetBlockAt(row, column);
            CGeoImgBlock* target = source ? to.GetBlockAt(row, column) : nullptr;
            if (!target || !target->SetData(source->GetPixels(), source->GetDataSize())) return false;
            target->SetModifiedFlag();
            to.SetModifiedFlag();
            ++copied;
            if (!dialog) continue;
            if (dialog->IsCanceled()) return false;
            CString count;
            count.Format("%ld/%ld", copied, total);
            dialog->SetMessage(VrFormatResourceString(kCopyMessage, count));
            dialog->SetProgressPos(int(copied * 100 / total));
        }
    }
    return true;
}

}  // namespace

int CKvtDataSourcePlus::CopyZippedRasterLocal(CDatasetRaster* source, CDatasetRaster* target) {
    auto* from = dynamic_cast<CKvtDatasetRasterPlus*>(source);
    auto* to = dynamic_cast<CKvtDatasetRasterPlus*>(target);
    return from && to ? to->CopyEncodedRecords(*from) : 0;
}

CVrDataset* CKvtDataSourcePlus::CopyRasterLocal(CVrDataset* source, const CString& name, int showProgress,
                                                int32_t encoding) {
    auto* from = dynamic_cast<CDatasetRaster*>(source);
    if (!from) return nullptr;
    auto* made = dynamic_cast<CDatasetRaster*>(CreateCopyTarget(name, source, encoding));
    if (!made) return nullptr;
    auto fail = [&]() -> CVrDataset* {
        DiscardCopy(made);
        return nullptr;
    };
    made->GetImgHeader() = from->GetImgHeader();
    made->GetClipRegion() = from->GetClipRegion();
    made->SetNoValue(from->GetNoValue());

    const int32_t type = from->GetType();
    if (from->IsLink()) {
        // The link names the same image file, wherever the copy lives.
        CVrDataSource* home = from->GetDataSource();
        const CString path = CVrToolkit::GetAbsolutePath2(home ? home->GetFileName().c_str() : "",
                                                          from->GetImgHeader().GetLinkFile().c_str());
        const int linked = type == CElemDatasetInfo::MrSIDLink
                               ? made->CreateMrSIDLink(path, from->GetLinkPassword())
                               : made->CreateECWLink(path);
        if (!linked) return fail();
    } else {
        const bool sameEncoding = from->IsEncoded() && made->IsEncoded() &&
                                  made->GetDatasetInfo().GetEncType() == from->GetDatasetInfo().GetEncType();
        if (sameEncoding ? !CopyZippedRasterLocal(from, made) : !CopyBlocks(*from, *made, showProgress))
            return fail();
        if (from->IsGrid()) {
            made->GetDatasetInfo().SetMaxZ(from->GetDatasetInfo().GetMaxZ());
            made->GetDatasetInfo().SetMinZ(from->GetDatasetInfo().GetMinZ());
            made->SetGridColorset(from->GetColorset());
        }
    }
    made->SetGeoReference(from->GetGeoReference());
    made->SetDescription(from->GetDescription());
    made->SetModifiedFlag();
    // The copy is on disk, whole, before it is answered.
    if (!made->SaveInfo() || !CommitPair()) return fail();
    SetModifiedFlag();
    return made;
}
