#pragma once
// The Index stream of a vector dataset: after its file header (magic kIndexMagic, count = entries), entry n
// belongs to ID n + 1 and holds two int32, {ID or -1 when the ID is deleted, offset of the record in
// Geometry or -1 when it has none}. Every reader and writer of an entry goes through here.
#include <cstdint>

#include "platform/base/byte_io.h"
#include "platform/element/headers.h"

namespace kvtfmt {

struct IndexEntry {
    int32_t id = -1;
    int32_t offset = -1;
};

constexpr int32_t kNoIndexValue = -1;
constexpr int64_t kIndexEntryBytes = 8;

// Where entry n starts; with n = the count of entries, the length of the whole stream.
constexpr int64_t IndexEntryAt(int64_t entry) {
    return int64_t(CElemFileHeader::kSize) + kIndexEntryBytes * entry;
}
// The whole entries that a stream of length bytes holds after its header.
constexpr int64_t IndexEntriesHeld(int64_t length) {
    return length < int64_t(CElemFileHeader::kSize)
               ? 0
               : (length - int64_t(CElemFileHeader::kSize)) / kIndexEntryBytes;
}

inline IndexEntry DecodeIndexEntry(const uint8_t* bytes) {
    return {vrbase::LoadI32(bytes), vrbase::LoadI32(bytes + 4)};
}
inline void EncodeIndexEntry(uint8_t* bytes, const IndexEntry& entry) {
    vrbase::StoreI32(bytes, entry.id);
    vrbase::StoreI32(bytes + 4, entry.offset);
}

}  // namespace kvtfmt
