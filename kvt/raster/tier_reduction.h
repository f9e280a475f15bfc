#pragma once
// The 2x2 reduction that makes a pyramid tier from the raster before it: tier pixel (x, y) is made of
// source columns 2x and 2x + 1 and rows 2y and 2y + 1, those that lie inside the source; a side that the tier
// keeps (2 or less) takes column x or row y alone.
#include <functional>

class CDatasetRaster;

namespace vrraster {

enum class Reduction { done, failed, stopped };

// Along one side: the base pixels under each source pixel, and under the source's last one, which covers
// fewer where a side before was odd. The last pixel weighs by its share, so that a tier's edge is the mean of
// the base pixels that exist under it.
struct Coverage {
    long span = 1;
    long last = 1;
};
// The coverage of a tier side made from a source side of sourceSide pixels.
Coverage CoverageAfter(const Coverage& source, long sourceSide, long tierSide);

// Fills the tier row by row; afterRow(y) is asked after row y and answers false to stop. palette says
// whether the image's values are colour-table entries, which are picked rather than averaged.
Reduction ReduceByTwo(CDatasetRaster& source, CDatasetRaster& tier, bool palette, const Coverage& acrossX,
                      const Coverage& acrossY, const std::function<bool(long)>& afterRow);

}  // namespace vrraster
