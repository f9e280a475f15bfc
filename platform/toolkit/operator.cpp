#include "platform/toolkit/operator.h"

#include <algorithm>

void CVrOperator::QuickSort(int32_t* values, int32_t first, int32_t last) {
    if (!values || first < 0 || last <= first) return;
    // Introsort: no quadratic case on the sorted or repeated ID lists the filter feeds it.
    std::sort(values + first, values + last + 1);
}

int32_t CVrOperator::FindIndex(int32_t value, const int32_t* values, int32_t count) {
    if (!values || count <= 0) return -1;
    const int32_t* end = values + count;
    const int32_t* it = std::lower_bound(values, end, value);
    return it != end && *it == value ? static_cast<int32_t>(it - values) : -1;
}
