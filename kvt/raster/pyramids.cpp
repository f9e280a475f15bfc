// Building and removing a raster's pyramid: tiers made by 2x2 reduction from the tier before, or scaled with
// a filter from the full-resolution raster through an intermediate raster of a private temporary pair.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/tier_reduction.h"
#include "kvt/raster/two_pass_scaler.h"
#include "platform/base/os.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/folder.h"
#include "platform/ui/dlg_progress.h"

using namespace vrraster;

namespace {

constexpr UINT kTitle = 13182;

// One bar over every tier of a build: a tier takes the share of the bar that its share of the work is, so
// the bar only moves forward and ends at 100.
class TierProgress {
public:
    TierProgress(CVrDlgProgressEx* dialog, std::vector<double> work)
        : m_dialog(dialog), m_work(std::move(work)) {
        for (double w : m_work) m_total += w;
    }
    // Shows that part (0 to 1) of tier k is done.
    void Show(size_t k, double part) {
        if (!m_dialog || m_total <= 0) return;
        double done = 0;
        for (size_t j = 0; j < k && j < m_work.size(); ++j) done += m_work[j];
        if (k < m_work.size()) done += m_work[k] * std::clamp(part, 0.0, 1.0);
        m_dialog->SetProgressPos(int(done * 100 / m_total));
    }

private:
    CVrDlgProgressEx* m_dialog;
    std::vector<double> m_work;
    double m_total = 0;
};
// Tiers are made until both sides are this or less.
constexpr long kSmallestSide = 64;

// The private pair that holds the intermediate raster of a filtered build; closed and removed with its folder
// on every way out.
class TemporaryPair {
public:
    ~TemporaryPair() {
        if (m_ds) m_ds->Close();
        m_ds.reset();
        std::error_code ignored;
        if (!m_dir.IsEmpty()) std::filesystem::remove_all(m_dir.str(), ignored);
    }
    // A pair of the engine of host's data source.
    bool Create(CKvtRasterHost& host) {
        m_dir = VrMakeTempDirectory("vrpyramid");
        if (m_dir.IsEmpty()) return false;
        m_ds = host.NewDataSource();
        return m_ds && m_ds->Create((m_dir + "vrtemp").c_str(), CVrDataSource::kOptExclusive, "") == 1;
    }
    CVrDataSource& DataSource() { return *m_ds; }

private:
    CString m_dir;
    std::unique_ptr<CVrDataSource> m_ds;
};

}  // namespace

std::vector<std::pair<long, long>> CKvtDatasetRasterPlus::TierSizes(long width, long height) {
    std::vector<std::pair<long, long>> sizes;
    while (width > kSmallestSide || height > kSmallestSide) {
        if (width > 2) width = (width + 1) / 2;
        if (height > 2) height = (height + 1) / 2;
        sizes.emplace_back(width, height);
    }
    return sizes;
}

int CKvtDatasetRasterPlus::BuildPyramids(int method, int showProgress) {
    if (!m_pDataSource || m_pDataSource->IsReadOnly() || m_pParent) return 0;
    const bool wasOpen = IsOpen();
    if (!wasOpen && !Open()) return 0;
    const int built = BuildOpenPyramids(method, showProgress);
    if (!wasOpen) Close();
    return built;
}

int CKvtDatasetRasterPlus::BuildOpenPyramids(int method, int showProgress) {
    const int32_t type = GetType();
    if (!m_Tiers.empty() || method < 0 || method > 5 || (type != CElemDatasetInfo::Image && !IsGrid()))
        return 0;
    if (m_pFolder->FindSubFolder(kvtfmt::kPyramidFolder) && !m_pFolder->RemoveElement(kvtfmt::kPyramidFolder))
        return 0;
    if (!m_pFolder->CreateFolder(kvtfmt::kPyramidFolder, m_pPyramidFolder)) {
        m_pPyramidFolder = nullptr;
        return 0;
    }
    std::unique_ptr<CVrDlgProgressEx> dialog;
    if (showProgress) {
        dialog = std::make_unique<CVrDlgProgressEx>();
        dialog->Create(1);
        dialog->ShowWindow(5);
        dialog->SetTitleMessage(kTitle);
        dialog->SetProgressPos(0);
        dialog->RedrawWindow();
    }
    const Reduction made = method == 0 ? ReduceTiers(dialog.get()) : ScaleTiers(method, dialog.get());
    dialog.reset();
    if (made == Reduction::stopped) {
        RemovePyramids();
        return 0;
    }
    if (made == Reduction::failed) {
        // Nothing of a failed build stays: a half pyramid would only be refused by the next build. The
        // tiers' folder goes next, so what their saves answer does not matter.
        (void)ReleaseTiers();
        m_pFolder->RemoveElement(kvtfmt::kPyramidFolder);
        m_pPyramidFolder = nullptr;
        return 0;
    }
    m_DatasetInfo.SetPyramidFlag(true);
    SetModifiedFlag();
    return 1;
}

CKvtDatasetRasterPlus* CKvtDatasetRasterPlus::AddTier(int number, long width, long height) {
    CString name;
    name.Format("%s%d", kvtfmt::kTierPrefix, number);
    const long options = m_DatasetInfo.IsZipped() ? CElemDatasetInfo::kOptZipped : 0;
    CKvtDatasetRasterPlus* tier = CreateTier(name, width, height, GetBlockSize(), options);
    if (!tier) return nullptr;
    // In the list at once, so that every way out releases it.
    m_Tiers.push_back(tier);
    return tier->IsOpen() || tier->Open() ? tier : nullptr;
}

Reduction CKvtDatasetRasterPlus::ReduceTiers(CVrDlgProgressEx* dialog) {
    std::vector<tagPALETTEENTRY> palette;
    GetPalette(palette);
    CDatasetRaster* source = this;
    CKvtDatasetRasterPlus* before = nullptr;
    const auto sizes = TierSizes(Width(), Height());
    Coverage acrossX, acrossY;
    // A tier's work is the rows it writes.
    std::vector<double> rows;
    for (const auto& size : sizes) rows.push_back(double(size.second));
    TierProgress bar(dialog, rows);
    for (size_t k = 0; k < sizes.size(); ++k) {
        CKvtDatasetRasterPlus* tier = AddTier(int(k), sizes[k].first, sizes[k].second);
        if (!tier) return Reduction::failed;
        const long height = sizes[k].second;
        const Reduction made = ReduceByTwo(*source, *tier, !palette.empty(), acrossX, acrossY, [&](long y) {
            if (!dialog || y % 10) return true;
            bar.Show(k, double(y + 1) / double(height));
            return !dialog->IsCanceled();
        });
        if (made != Reduction::done) return made;
        acrossX = CoverageAfter(acrossX, source->Width(), tier->Width());
        acrossY = CoverageAfter(acrossY, source->Height(), tier->Height());
        // The tier is written before it becomes the source of the next, whose reads then let go of it.
        if (!tier->SaveInfo()) return Reduction::failed;
        if (before) before->ReleaseAllBlock();
        before = tier;
        source = tier;
        bar.Show(k, 1);
    }
    if (before) before->ReleaseAllBlock();
    return Reduction::done;
}

Reduction CKvtDatasetRasterPlus::ScaleTiers(int method, CVrDlgProgressEx* dialog) {
    const auto sizes = TierSizes(Width(), Height());
    if (sizes.empty()) return Reduction::done;
    auto* host = dynamic_cast<CKvtRasterHost*>(m_pDataSource);
    TemporaryPair pair;
    if (!host || !pair.Create(*host)) return Reduction::failed;
    std::vector<tagPALETTEENTRY> palette;
    GetPalette(palette);
    // As wide as the widest tier: a width of 2 or less is kept, and an odd one rounds up.
    auto* intermediate = dynamic_cast<CKvtDatasetRasterPlus*>(pair.DataSource().CreateDataset(
        "tempvr", GetType(), palette, GetPixelFormat(), sizes[0].first, Height(), GetBlockSize(), 0, 0));
    if (!intermediate) return Reduction::failed;
    intermediate->SetNoValue(GetNoValue());
    // Every tier in one sweep of the full-resolution rows: the bar follows the rows.
    TwoPassScaler::Progress progress;
    if (dialog)
        progress = [&](int percent) {
            dialog->SetProgressPos(percent);
            return dialog->IsCanceled() ? 0 : 1;
        };
    const auto scaler = TwoPassScaler::ForMethod(method, progress);
    std::vector<CDatasetRaster*> tiers;
    for (size_t k = 0; k < sizes.size(); ++k) {
        CKvtDatasetRasterPlus* tier = AddTier(int(k), sizes[k].first, sizes[k].second);
        if (!tier) return Reduction::failed;
        tiers.push_back(tier);
    }
    if (!scaler->ScaleEach(this, tiers, intermediate))
        return scaler->IsStopped() ? Reduction::stopped : Reduction::failed;
    for (CKvtDatasetRasterPlus* tier : m_Tiers) {
        if (!tier->SaveInfo()) return Reduction::failed;
        tier->ReleaseAllBlock();
    }
    if (dialog) dialog->SetProgressPos(100);
    return Reduction::done;
}

int CKvtDatasetRasterPlus::RemovePyramids() {
    if (!m_pDataSource || m_pDataSource->IsReadOnly()) return 0;
    if (!IsOpen()) Open();
    UnRegisterOption(CElemDatasetInfo::kOptRebuildPyramids);
    // The tiers' folder goes next, so what their saves answer does not matter.
    if (!m_Tiers.empty()) (void)ReleaseTiers();
    int removed = 0;
    if (m_pFolder && m_pFolder->FindSubFolder(kvtfmt::kPyramidFolder))
        removed = m_pFolder->RemoveElement(kvtfmt::kPyramidFolder) ? 1 : 0;
    m_pPyramidFolder = nullptr;
    // Cleared and saved, so that the next open looks for no tier. A save that fails leaves the dataset
    // modified, so the next save or close writes the flag again.
    m_DatasetInfo.SetPyramidFlag(false);
    SetModifiedFlag();
    if (IsOpen()) (void)SaveInfo();
    return removed;
}
