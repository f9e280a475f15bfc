#pragma once
// Element types of the information records. The geometry types are in geometry.h; 2015 and 2017 are the
// spatial index's R-tree and quad-tree records.
#include <cstdint>

namespace VrElemType {
constexpr int32_t kDatasetInfo = 2001;
constexpr int32_t kDataSourceInfo = 2002;
constexpr int32_t kProjectionInfo = 2003;
constexpr int32_t kMetadata = 2004;
constexpr int32_t kImgHeader = 2005;
constexpr int32_t kColorTable = 2006;
constexpr int32_t kImgBlock = 2007;
constexpr int32_t kRTree = 2015;
constexpr int32_t kQTree = 2017;
}  // namespace VrElemType
