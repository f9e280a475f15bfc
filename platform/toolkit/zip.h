#pragma once
// zlib deflate of whole buffers.
#include <cstdint>

class CVrZip {
public:
    // Compresses source into target (capacity in targetLength); on success targetLength is the packed length.
    // 0 when the target is too small or the level is outside 0..9.
    static int Zip(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t& targetLength,
                   int level);
    // Unpacks source into target (capacity in targetLength); on success targetLength is the unpacked length.
    // 0 when the data is damaged or the target too small.
    static int UnZip(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t& targetLength);
    // A capacity that always suffices for Zip of sourceLength bytes.
    static uint32_t Bound(uint32_t sourceLength);
};
