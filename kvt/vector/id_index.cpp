// The ID/position index over the Index stream (its entries are those of kvt/format/index_entry.h). The
// optional in-memory copy mirrors the stream entry for entry: a write changes the copy and the counts only
// once the stream took it.
#include <algorithm>
#include <cstring>

#include "kvt/format/index_entry.h"
#include "kvt/format/stream_io.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/byte_io.h"
#include "platform/storage/stream.h"

using namespace kvtfmt;

namespace {

constexpr int32_t kBlock = 10000;

// Gives whole blocks with room for at least one more entry: 0 and 9999 give 10000, but 10000
// already gives 20000.
int32_t CapacityFor(int32_t count) {
    return (count / kBlock) * kBlock + kBlock;
}

LONGLONG EntryOffset(long entry) {
    return IndexEntryAt(entry);
}

// True only if the seek worked and the whole entry was written; a null file counts as failure.
bool WriteEntry(CVrssFile* file, long entry, const IndexEntry& value) {
    uint8_t b[kIndexEntryBytes];
    EncodeIndexEntry(b, value);
    return file && file->Seek(EntryOffset(entry), CVrssFile::begin) >= 0 &&
           file->Write(b, sizeof b) == sizeof b;
}

bool ReadEntry(CVrssFile* file, long entry, IndexEntry& value) {
    uint8_t b[kIndexEntryBytes];
    if (!file || file->Seek(EntryOffset(entry), CVrssFile::begin) < 0 || file->Read(b, sizeof b) != sizeof b)
        return false;
    value = DecodeIndexEntry(b);
    return true;
}

}  // namespace

void CKvtDatasetVectorPlus::FreeIndexTable() {
    delete[] m_pIndexTable;
    m_pIndexTable = nullptr;
    m_nIndexCapacity = 0;
}

// Drops the old copy first. The new table holds two values for each entry, ID then offset, and
// starts zeroed, so an entry that was skipped reads as ID 0.
void CKvtDatasetVectorPlus::AllocIndexTable(int32_t count) {
    FreeIndexTable();
    int32_t capacity = CapacityFor(std::max(count, 0));
    m_pIndexTable = new int32_t[size_t(capacity) * 2]();
    m_nIndexCapacity = capacity;
}

// Grows the copy by blocks so that entry n fits; the old entries are kept.
static void Reserve(int32_t*& table, int32_t& capacity, long n) {
    // n is a position, not a count: with capacity 10000, entry 9999 fits and entry 10000 grows the
    // table to 20000.
    if (n < capacity) return;
    int32_t grown = CapacityFor(int32_t(n));
    auto* bigger = new int32_t[size_t(grown) * 2]();
    if (table) std::memcpy(bigger, table, size_t(capacity) * 2 * sizeof(int32_t));
    delete[] table;
    table = bigger;
    capacity = grown;
}

// An ID belongs at position ID - 1. Adding ID 10 to a count of 3 raises the count to 10 and leaves
// positions 3 to 8 unwritten. IDs must fit the int32 in which the stream stores them.
bool CKvtDatasetVectorPlus::AddNewIDandPos(long& id, long offset) {
    if (id < 1 || id > INT32_MAX || !m_pIndexFile) return false;
    long n = id - 1;
    // The stream first: a refused write leaves the counts and the copy as they were.
    if (!WriteEntry(m_pIndexFile, n, {int32_t(id), int32_t(offset)})) return false;
    // The count covers the highest entry written; an ID given again does not add an entry.
    if (n >= m_nIndexCount) m_nIndexCount = int32_t(n + 1);
    ++m_nLiveCount;
    if (m_bIndexInMemory) {
        if (!m_pIndexTable) AllocIndexTable(0);
        // Asks for the capacity AllocIndexTable would give this count, not just for room for n.
        // Writing the 10000th entry therefore grows the copy to 20000, although position 9999
        // would still fit.
        Reserve(m_pIndexTable, m_nIndexCapacity, std::max<long>(n, CapacityFor(m_nIndexCount) - 1));
        m_pIndexTable[2 * n] = int32_t(id);
        m_pIndexTable[2 * n + 1] = int32_t(offset);
    }
    return true;
}

// Both results stay -1 when the entry is out of range or cannot be read. The copy answers if it
// covers the entry, otherwise the stream does.
void CKvtDatasetVectorPlus::GetIDandGeoPos(long entry, long& id, long& offset) {
    id = -1;
    offset = -1;
    if (entry < 0 || entry >= m_nIndexCount) return;
    if (m_pIndexTable && entry < m_nIndexCapacity) {
        id = m_pIndexTable[2 * entry];
        offset = m_pIndexTable[2 * entry + 1];
        return;
    }
    IndexEntry stored;
    if (!ReadEntry(m_pIndexFile, entry, stored)) return;
    id = stored.id;
    offset = stored.offset;
}

// The result has two values for each requested entry, preset to -1. If the index holds 5 entries,
// asking for 4 from position 3 gives two stored pairs and two pairs of -1. A negative first gives
// only -1.
void CKvtDatasetVectorPlus::GetIDsAndGeoPos(long first, long count, std::vector<int32_t>& pairs) {
    pairs.assign(size_t(std::max<long>(count, 0)) * 2, -1);
    const long last = std::min<long>(first + count, m_nIndexCount);
    if (first < 0 || first >= last) return;
    if (m_pIndexTable && last <= m_nIndexCapacity) {
        std::copy(m_pIndexTable + 2 * first, m_pIndexTable + 2 * last, pairs.begin());
        return;
    }
    std::vector<uint8_t> bytes(size_t(last - first) * kIndexEntryBytes);
    if (!m_pIndexFile || m_pIndexFile->Seek(EntryOffset(first), CVrssFile::begin) < 0) return;
    const size_t got = m_pIndexFile->Read(bytes.data(), UINT(bytes.size())) / 4;
    // A short read is used as far as it goes: whole 4-byte values are decoded and the rest keep
    // -1.
    for (size_t i = 0; i < got; ++i) pairs[i] = vrbase::LoadI32(&bytes[4 * i]);
}

long CKvtDatasetVectorPlus::GetGeoPosByIndex(long entry) {
    long id, offset;
    GetIDandGeoPos(entry, id, offset);
    return offset;
}

bool CKvtDatasetVectorPlus::SetGeoPosByIndex(long entry, long offset) {
    if (entry < 0 || entry >= m_nIndexCount) return false;
    // The entry becomes live with its own ID, in the stream and then in the copy.
    if (!WriteEntry(m_pIndexFile, entry, {int32_t(entry + 1), int32_t(offset)})) return false;
    if (m_pIndexTable) {
        Reserve(m_pIndexTable, m_nIndexCapacity, entry);
        m_pIndexTable[2 * entry] = int32_t(entry + 1);
        m_pIndexTable[2 * entry + 1] = int32_t(offset);
    }
    return true;
}

// Failure gives 0 and not -1, because -1 is what a deleted entry holds as its ID.
long CKvtDatasetVectorPlus::GetIDByIndex(long entry) {
    if (entry < 0 || entry >= m_nIndexCount) return 0;
    if (m_pIndexTable && entry < m_nIndexCapacity) return m_pIndexTable[2 * entry];
    int32_t id;
    if (!m_pIndexFile || m_pIndexFile->Seek(EntryOffset(entry), CVrssFile::begin) < 0) return 0;
    return ReadI32(*m_pIndexFile, id) ? id : 0;
}

// Overwrites only the ID, the first four bytes of the entry; the offset behind it keeps its value.
bool CKvtDatasetVectorPlus::SetIDByIndex(long entry, long id) {
    if (entry < 0 || entry >= m_nIndexCount) return false;
    if (!m_pIndexFile || m_pIndexFile->Seek(EntryOffset(entry), CVrssFile::begin) < 0 ||
        !WriteI32(*m_pIndexFile, int32_t(id)))
        return false;
    if (m_pIndexTable) {
        Reserve(m_pIndexTable, m_nIndexCapacity, entry);
        m_pIndexTable[2 * entry] = int32_t(id);
    }
    return true;
}

long CKvtDatasetVectorPlus::GetGeoPosByID(long id) {
    return GetGeoPosByIndex(id - 1);
}

bool CKvtDatasetVectorPlus::SetGeoPosByID(long id, long offset) {
    return SetGeoPosByIndex(id - 1, offset);
}

// The entry stays in place with its offset and the entry count does not shrink. SetGeoPosByIndex
// makes it live again by writing both values.
bool CKvtDatasetVectorPlus::DeleteIDandPos(long id) {
    return SetIDByIndex(id - 1, kNoIndexValue);
}
