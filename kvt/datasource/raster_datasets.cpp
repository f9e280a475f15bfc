// Raster datasets of a data source: listing the raster folders of Datasets and creating rasters.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/element/img_block.h"
#include "platform/engine/refusals.h"
#include "platform/storage/folder.h"
#include "platform/toolkit/log_manage.h"

namespace {

// Puts rasters into m_Datasets in two ways: ListRasterDataset wraps a folder already in the store,
// and CreateDataset makes a new one. Both build a CKvtDatasetRasterPlus on m_pDatasetsFolder and
// add it to the list as their last step, so an object that fails to read, to be created or to be
// committed is deleted here and does not get listed. The helpers sort type numbers and word the
// reason when the caller's arguments explain a refusal.
bool IsVectorType(int32_t type) {
    switch (type) {
        case CElemDatasetInfo::Tabular:
        case CElemDatasetInfo::Point:
        case CElemDatasetInfo::Line:
        case CElemDatasetInfo::Network:
        case CElemDatasetInfo::NodeParent:
        case 7:
        case 33:
        case CElemDatasetInfo::LineM:
        case CElemDatasetInfo::Tin:
        case CElemDatasetInfo::Styled:
            return true;
        default:
            return false;
    }
}

bool IsLinkRasterType(int32_t type) {
    return type == CElemDatasetInfo::MrSIDLink || type == CElemDatasetInfo::ECWLink;
}

// Why a raster was not made, when what the caller gave explains it (a failed write has its own log item).
void NoteRefusedRaster(const CString& name, int32_t type, int32_t pixelFormat, long width, long height,
                       long blockSide) {
    // Stays empty when no argument explains the failure, and then nothing is noted. The checks run
    // from type to pixel format to size, so the first wrong argument gives the message: type 7
    // with width 0 is reported for its type.
    CString detail;
    if (!kvtfmt::IsRasterType(type))
        detail.Format("Type %d of raster dataset \"%s\" is no raster type (81 to 85).", int(type),
                      name.c_str());
    else if (IsLinkRasterType(type))
        return;
    else if (CGeoImgBlock::LineBytes(pixelFormat, 8) <= 0)
        detail.Format("Pixel format %d of raster dataset \"%s\" is not known.", int(pixelFormat),
                      name.c_str());
    else if (width <= 0 || height <= 0 || CKvtDatasetRasterPlus::BlockBytesOf(pixelFormat, blockSide) <= 0)
        detail.Format("Raster dataset \"%s\" cannot be %ld by %ld pixels in blocks of side %ld.",
                      name.c_str(), width, height, blockSide);
    if (!detail.IsEmpty()) vrengine::NoteRefusal(jet_err::kInvalidArgument, detail);
}

}  // namespace

void CKvtDataSourcePlus::ListRasterDataset(CVrssFolder* folder) {
    const CString name = folder->GetName();
    auto* raster = new CKvtDatasetRasterPlus(this, m_pDatasetsFolder);
    raster->SetName(name);
    raster->SetTableName(name);
    // A folder that does not read costs the list this one raster: the object goes, the folder
    // stays in the store, and the caller is told nothing beyond the log item.
    if (!raster->ReadListedInfo()) {
        delete raster;
        VrGetLogManageObj()->StoreItem(("Raster dataset with a damaged Info skipped: " + name).c_str(), 4);
        return;
    }
    m_Datasets.Add(raster);
}

CDatasetRaster* CKvtDataSourcePlus::CreateDataset(const CString& name, int32_t type,
                                                  const std::vector<tagPALETTEENTRY>& palette,
                                                  int32_t pixelFormat, long width, long height,
                                                  long blockSide, long options, int32_t encoding) {
    if (!MayCreateDataset(name)) return nullptr;
    if (IsVectorType(type)) {
        NoteRefusedRaster(name, type, pixelFormat, width, height, blockSide);
        return nullptr;
    }
    auto* raster = new CKvtDatasetRasterPlus(this, m_pDatasetsFolder);
    // Create has no encoding parameter, so the encoding has to be in the dataset info before the
    // call.
    raster->GetDatasetInfo().SetEncType(encoding);
    if (!raster->Create(name, static_cast<CElemDatasetInfo::Type>(type), palette,
                        static_cast<ImgPixelFormat>(pixelFormat), width, height, blockSide, options)) {
        delete raster;
        NoteRefusedRaster(name, type, pixelFormat, width, height, blockSide);
        return nullptr;
    }
    // With m_bCreateUncommitted set, no commit is tried and the raster is listed as it is.
    // Otherwise a failed commit undoes the creation, folder and object both.
    if (!m_bCreateUncommitted && !CommitPair()) {
        // Nothing of it is kept: its blocks are not written again on the way out.
        raster->SetModifiedFlag(0);
        raster->Close();
        if (m_pDatasetsFolder->FindSubFolder(name)) m_pDatasetsFolder->RemoveElement(name);
        delete raster;
        return nullptr;
    }
    SetModifiedFlag();
    m_Datasets.Add(raster);
    return raster;
}
