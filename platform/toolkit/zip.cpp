/*
 * Wraps zlib's one-call functions with a 1 or 0 result; targetLength goes in as the capacity and
 * is changed only on success.
 */
#include "platform/toolkit/zip.h"

#include <zlib.h>

int CVrZip::Zip(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t& targetLength, int level) {
    // Empty input may come with a null source, but a target is needed even then, since a zlib
    // stream has a header and checksum. Level -1, zlib's own default, is refused too.
    if (level < 0 || level > 9 || (!source && sourceLength) || !target) return 0;
    uLongf out = targetLength;
    if (compress2(target, &out, source, sourceLength, level) != Z_OK) return 0;
    targetLength = static_cast<uint32_t>(out);
    return 1;
}

int CVrZip::UnZip(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t& targetLength) {
    if (!source || !target) return 0;
    uLongf out = targetLength;
    uLong in = sourceLength;
    if (uncompress2(target, &out, source, &in) != Z_OK) return 0;
    targetLength = static_cast<uint32_t>(out);
    return 1;
}

uint32_t CVrZip::Bound(uint32_t sourceLength) { return static_cast<uint32_t>(compressBound(sourceLength)); }
