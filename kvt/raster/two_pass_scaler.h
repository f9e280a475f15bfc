#pragma once
// Resamples a raster into another of a different size with a separable filter: the first pass scales every
// row of the source to the target width into an intermediate raster, the second every column of that to the
// target height into the target. Images of 24 and 32 bits are scaled by their red, green and blue bytes,
// other images and grids by their values; a grid's no-value pixels carry no weight, and a target pixel
// whose valid sources carry less than half of its weight is no-value. Sums are kept in floating point and
// rounded once, on writing.
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/raster_filters.h"

class CDatasetRaster;

class TwoPassScaler {
public:
    // Told the progress in percent; answers nonzero to go on, zero to stop.
    using Progress = std::function<int(int percent)>;

    // The weights of the source pixels left to right that make one target pixel; weight i is that of
    // source pixel left + i.
    struct PixelContribution {
        std::vector<double> weights;
        int left = 0;
        int right = -1;
    };
    struct LineContributions {
        std::vector<PixelContribution> pixels;  // one a target pixel
        int windowSize = 0;                     // weights a contribution holds at most
        int lineLength = 0;                     // target pixels
    };

    explicit TwoPassScaler(std::unique_ptr<CVrRasterFilter> filter, Progress progress = {});
    // The scaler of pyramid method 1 bilinear, 2 box, 3 Gaussian, 4 Blackman or 5 Hamming; null for another.
    static std::unique_ptr<TwoPassScaler> ForMethod(int method, Progress progress = {});
    virtual ~TwoPassScaler();

    // Scales the source into the target through the intermediate raster, which must be at least as wide as
    // the target and as high as the source. All three are images of one kind (24/32 bits or other) or all
    // grids. 1 done; 0 when refused or stopped: a stop leaves the target as it was.
    int Scale(CDatasetRaster* source, CDatasetRaster* target, CDatasetRaster* intermediate);
    // Scales the source into each target as Scale would, in one sweep of the source rows: each row is read
    // once and filtered to every target's width, and a target row is made as soon as the rows under its
    // window are in. The filtered rows are held as the intermediate raster would hold them (they pass
    // through its first row; it must be as wide as the widest target) and kept in memory while needed. 1
    // done; 0 when refused, failed or stopped, with the targets part made.
    int ScaleEach(CDatasetRaster* source, const std::vector<CDatasetRaster*>& targets,
                  CDatasetRaster* intermediate);
    // The first pass: rows 0..height-1 of the source, width pixels each, into targetWidth pixels of the
    // intermediate's rows. The second: columns 0..width-1 of the intermediate, height pixels each, into
    // targetHeight pixels of the target's columns, row by row.
    void ScaleHorizontally(CDatasetRaster* source, long width, long height, CDatasetRaster* intermediate,
                           long targetWidth);
    void ScaleVertically(CDatasetRaster* intermediate, long width, long height, CDatasetRaster* target,
                         long targetHeight);
    // One row or column of the source into the same row or column of the target.
    void ScaleRow(CDatasetRaster* source, CDatasetRaster* target, long row, const LineContributions& line);
    void ScaleColumn(CDatasetRaster* source, CDatasetRaster* target, long column,
                     const LineContributions& line);

    // The contributions of a line of sourceLength pixels scaled by scale into lineLength pixels: target
    // pixel u is centred on source position (u + 0.5) / scale - 0.5; a reduction widens the filter by 1 /
    // scale.
    std::unique_ptr<LineContributions> CalcContributions(unsigned lineLength, int sourceLength,
                                                         double scale) const;
    // lineLength contributions of windowSize weights each, all zero.
    static std::unique_ptr<LineContributions> AllocContributions(unsigned lineLength, int windowSize);

    const CVrRasterFilter& GetFilter() const { return *m_pFilter; }
    // Set when the progress answered zero during the last Scale, and when a row could not be read or
    // written.
    bool IsStopped() const { return m_bStopped; }
    bool HasFailed() const { return m_bFailed; }

private:
    // Asks the progress; false (and the stop flag set) when it answers zero.
    bool Go(int percent);

    std::unique_ptr<CVrRasterFilter> m_pFilter;
    Progress m_Progress;
    bool m_bStopped = false;
    bool m_bFailed = false;
};
