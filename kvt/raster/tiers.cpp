// Pyramid tiers as rasters of their own: made in the parent's Pyramid folder, loaded when the parent opens
// and released when it closes.
#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/raster_streams.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/log_manage.h"

using namespace vrraster;

// The caller gets the new tier and must add it to m_Tiers itself: nothing here does, and
// ReleaseTiers frees only what that list holds. Null comes back for a side below 1 or when Create
// fails.
CKvtDatasetRasterPlus* CKvtDatasetRasterPlus::CreateTier(const CString& name, long width, long height,
                                                         long blockSide, long options) {
    if (width < 1 || height < 1) return nullptr;
    auto* tier = new CKvtDatasetRasterPlus();
    tier->SetName(name);
    tier->m_pParent = this;
    tier->m_DatasetInfo.SetEncType(m_DatasetInfo.GetEncType());
    tier->m_nNoValue = m_nNoValue;
    if (!tier->Create(name, static_cast<CElemDatasetInfo::Type>(GetType()), m_ColorTable.GetEntries(),
                      static_cast<ImgPixelFormat>(GetPixelFormat()), width, height, blockSide, options)) {
        delete tier;
        return nullptr;
    }
    tier->SetModifiedFlag();
    tier->m_pDataSource = m_pDataSource;
    // The tier spans the parent's whole extent with its own pixel count, so a parent 1000 pixels
    // wide over 1000 units gives a 500-pixel tier pixels of 2 units.
    tier->m_ImgHeader.SetGeoBounds(m_ImgHeader.GetGeoBounds());
    tier->m_ColorTable.Attach(m_ColorTable.GetEntries());
    tier->m_ClipRegion = m_ClipRegion;
    return tier;
}

// Answers 1 when no save failed, also for an empty list, and 0 after any failure. Tiers that are
// not open are deleted without saving, and pointers to any tier are invalid afterwards.
int CKvtDatasetRasterPlus::ReleaseTiers() {
    int saved = 1;
    for (CKvtDatasetRasterPlus* tier : m_Tiers) {
        if (!tier) continue;
        if (tier->IsOpen()) {
            tier->m_pDataSource = m_pDataSource;
            // Every tier is released, saved or not: a failed one is logged and answered.
            if (!tier->SaveInfo()) {
                saved = 0;
                VrGetLogManageObj()->StoreItem(("Pyramid tier not saved: " + GetName()).c_str(), 4);
            }
            // Letting blocks go can write modified ones, so the streams are closed only after
            // this.
            tier->ReleaseAllBlock();
            tier->m_Blocks.clear();
            tier->CloseStreams();
        }
        tier->m_pDataSource = nullptr;
        delete tier;
    }
    m_Tiers.clear();
    return saved;
}

// Reads just each tier's info; its block streams wait for OpenTier. Answers 0 without a pyramid
// folder, but 1 even if no tier could be loaded.
int CKvtDatasetRasterPlus::OpenPyramid() {
    m_pPyramidFolder = m_pFolder ? m_pFolder->GetSubFolder(kvtfmt::kPyramidFolder) : nullptr;
    if (!m_pPyramidFolder) return 0;
    for (int i = 0; i < m_pPyramidFolder->GetSubFolderCount(); ++i) {
        CVrssFolder* folder = m_pPyramidFolder->GetSubFolder(i);
        CVrssFile* info = nullptr;
        if (!folder || !folder->OpenFile(kvtfmt::kInfoStream, info)) continue;
        auto* tier = new CKvtDatasetRasterPlus();
        tier->m_pParent = this;
        tier->m_pDataSource = m_pDataSource;
        tier->SetName(folder->GetName());
        const bool ok = tier->ReadInfo(info);
        // Closed before the result is tested, so that a tier that fails to read leaves no open
        // stream.
        info->Close();
        if (!ok) {
            tier->m_pDataSource = nullptr;
            delete tier;
            continue;
        }
        // Set after ReadInfo, so the parent's colours, clip region and no-value are the ones that
        // hold.
        tier->m_ColorTable.Attach(m_ColorTable.GetEntries());
        tier->m_ClipRegion = m_ClipRegion;
        tier->m_nNoValue = m_nNoValue;
        m_Tiers.push_back(tier);
    }
    return 1;
}

int CKvtDatasetRasterPlus::OpenTier(CVrssFolder* pyramidFolder) {
    if (IsOpen()) return 1;
    m_pFolder = pyramidFolder ? pyramidFolder->GetSubFolder(m_strName) : nullptr;
    if (!m_pFolder) return 0;
    const bool ok = m_pFolder->OpenFile(kvtfmt::kMetadataStream, m_pMetadata) &&
                    m_pFolder->OpenFile(kvtfmt::kGeometryStream, m_pGeometry) &&
                    m_pFolder->OpenFile(kvtfmt::kColorTableStream, m_pColorTableFile) && OpenBlockStreams();
    if (!ok) {
        // The && chain stops at the first stream that fails, so the earlier ones may be open and
        // are closed here.
        CloseStreams();
        return 0;
    }
    if (IsGrid() && m_pParent) SetGridColorset(m_pParent->GetColorset());
    return 1;
}
