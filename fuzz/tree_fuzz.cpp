// Arbitrary bytes loaded as an R-tree and as a quad tree; whatever loads must query and store again.
#include <cstdint>
#include <vector>

#include "platform/storage/qtree.h"
#include "platform/storage/rtree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<LONG> certain, maybe;
    CVrByteArrayEx bytes;
    CVrRTree rtree;
    if (rtree.Load(data, size)) {
        rtree.Query(CRect2D(-1e9, 1e9, 1e9, -1e9), certain, maybe);
        rtree.Query(CRect2D(0, 10, 10, 0), certain, maybe);
        if (!certain.empty()) rtree.Delete(CRect2D(), certain.front());
        rtree.Store(bytes);
    }
    CVrQTreeManager qtree;
    if (qtree.Load(data, size)) {
        qtree.Query(CRect2D(-1e9, 1e9, 1e9, -1e9), certain, maybe);
        qtree.Add(qtree.GetIndex(CRect2D(1, 2, 2, 1)), 7);
        qtree.Delete(1, 7);
        qtree.Store(bytes);
    }
    return 0;
}
