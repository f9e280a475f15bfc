#pragma once
// The block layout that a pixel format, size and block side make, and the limits of a raster's streams.
#include <cstdint>
#include <vector>

#include "platform/element/element.h"
#include "platform/storage/stream.h"

namespace vrraster {

constexpr int32_t kMaxLinkPasswordBytes = 4096;

// The block layout of a raster; valid only when every size fits the stored fields.
struct RasterLayout {
    bool valid = false;
    int32_t rowBytes = 0;
    int32_t blockBytes = 0;
    int32_t columnBlocks = 0;
    int32_t rowBlocks = 0;

    static RasterLayout Of(int32_t pixelFormat, int64_t width, int64_t height, int64_t side);
    int64_t Blocks() const { return int64_t(columnBlocks) * rowBlocks; }
    int64_t IndexBytes() const { return 16 + 4 * Blocks(); }
    int64_t PlainGeometryBytes() const { return 16 + Blocks() * (int64_t(blockBytes) + 48); }
};

}  // namespace vrraster
