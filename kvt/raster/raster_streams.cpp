#include "kvt/raster/raster_streams.h"

#include <limits>

#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/base/byte_io.h"
#include "platform/element/img_block.h"

namespace vrraster {

RasterLayout RasterLayout::Of(int32_t pixelFormat, int64_t width, int64_t height, int64_t side) {
    RasterLayout layout;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const int64_t blockBytes = CKvtDatasetRasterPlus::BlockBytesOf(pixelFormat, side);
    if (width <= 0 || height <= 0 || width > kMax || height > kMax || blockBytes <= 0) return layout;
    const int64_t rowBytes = CGeoImgBlock::LineBytes(pixelFormat, static_cast<int32_t>(width));
    // Rounded up, so a partial last block counts: 37 pixels with side 16 give (37 + 15) / 16 = 3.
    const int64_t columns = (width + side - 1) / side;
    const int64_t rows = (height + side - 1) / side;
    // The index of every block must fit one stream.
    if (rowBytes > kMax || columns * rows > (CKvtDatasetRasterPlus::kMaxStreamBytes - 16) / 4) return layout;
    layout.valid = true;
    layout.rowBytes = static_cast<int32_t>(rowBytes);
    layout.blockBytes = static_cast<int32_t>(blockBytes);
    layout.columnBlocks = static_cast<int32_t>(columns);
    layout.rowBlocks = static_cast<int32_t>(rows);
    return layout;
}

}  // namespace vrraster
