#pragma once
// Sorting, searching and the coordinate coder of the engine.
#include <cstddef>
#include <cstdint>

#include "platform/toolkit/byte_array_ex.h"
#include "platform/toolkit/point2d.h"
#include "platform/toolkit/rect2d.h"

class CVrOperator {
public:
    // Sorts values[first..last] (inclusive) ascending.
    static void QuickSort(int32_t* values, int32_t first, int32_t last);
    // Index of value in the ascending values[0..count), or -1.
    static int32_t FindIndex(int32_t value, const int32_t* values, int32_t count);

    // Appends `count` points coded with `encoding` (2: 16-bit, 4: 32-bit cells over `bounds`) to `out`.
    // False for another encoding or a negative count; `out` is then unchanged.
    static bool Compress(const CPoint2D* points, int32_t count, const CRect2D& bounds, int32_t encoding,
                         CVrByteArrayEx& out);
    // Decodes `count` points from bytes[offset..length) into points. False when the bytes do not hold
    // `count` coded points or the encoding is unknown.
    static bool Decompress(const uint8_t* bytes, size_t length, size_t offset, int32_t encoding,
                           const CRect2D& bounds, int32_t count, CPoint2D* points);
    // Bytes that Compress writes for count points.
    static size_t CodedSize(int32_t encoding, int32_t count);
};
