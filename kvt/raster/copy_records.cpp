// Copying the encoded block records of one raster into another of the same layout and encoding.
#include <algorithm>
#include <new>

#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/base/byte_io.h"
#include "platform/storage/stream.h"

namespace {

int32_t I32At(const uint8_t* b) {
    return vrbase::LoadI32(b);
}

}  // namespace

// The blocks are walked in index order, and each gets a new place at the end of this raster's
// Geometry. The encoded bytes are never decoded on the way, so both rasters must agree in block
// columns, block rows and block bytes. A return of 0 in mid-loop undoes nothing: index entries
// written so far stay.
int CKvtDatasetRasterPlus::CopyEncodedRecords(CKvtDatasetRasterPlus& source) {
    if (!IsOpen() || !source.IsOpen() || !m_pIndex || !m_pGeometry || !source.m_pIndex ||
        !source.m_pGeometry || !CanUpdate())
        return 0;
    const int64_t columns = source.GetColumnBlocks(), rows = source.GetRowBlocks();
    if (columns != GetColumnBlocks() || rows != GetRowBlocks() || source.GetBlockBytes() != GetBlockBytes())
        return 0;
    const int64_t limit = 10 * int64_t(source.GetBlockBytes());
    const LONGLONG sourceLength = source.m_pGeometry->GetLength();
    std::vector<uint8_t> record;
    try {
        for (int64_t k = 0; k < rows * columns; ++k) {
            CGeoImgBlock* held =
                size_t(k) < source.m_Blocks.size() ? source.m_Blocks[size_t(k)].get() : nullptr;
            // A block changed in memory is newer than its stored record, so its pixels are encoded
            // into this raster and the record is passed over.
            if (held && held->IsModified()) {
                if (!WriteEncodedBlock(held)) return 0;
                // The source still saves it itself.
                held->SetModifiedFlag(true);
                continue;
            }
            int32_t entry = 0;
            if (!source.ReadIndexEntry(long(k), entry)) return 0;
            // Any check below that fails leaves -2, the value for a block never written, so one
            // bad record does not stop the copy.
            int32_t placed = -2;
            uint8_t head[kBlockRecordHead];
            // kBlockRecordHead is 64-bit, so the sum cannot overflow for an entry near the 32-bit
            // limit.
            if (entry >= 0 && entry + kBlockRecordHead <= sourceLength &&
                source.m_pGeometry->Seek(entry, CVrssFile::begin) == entry &&
                source.m_pGeometry->Read(head, sizeof head) == sizeof head) {
                // Going through uint32_t turns a size with its top bit set into a large number
                // instead of a negative one.
                const int64_t id = I32At(head), size = int64_t(uint32_t(I32At(head + 12)));
                if (id == k && size > 0 && size <= limit && entry + kBlockRecordHead + size <= sourceLength) {
                    record.resize(size_t(kBlockRecordHead + size));
                    std::copy(head, head + sizeof head, record.begin());
                    const LONGLONG end = std::max<LONGLONG>(m_pGeometry->GetLength(), CElemFileHeader::kSize);
                    // The source still stands right behind the head, so the pixels follow without
                    // another seek. The end of the new record may reach 2^31 - 1 at most, which
                    // lets the offset fit the 32-bit index entry.
                    if (source.m_pGeometry->Read(record.data() + kBlockRecordHead, UINT(size)) != size ||
                        end + LONGLONG(record.size()) > kMaxStreamBytes - 1 ||
                        m_pGeometry->Seek(end, CVrssFile::begin) != end ||
                        m_pGeometry->Write(record.data(), UINT(record.size())) != record.size())
                        return 0;
                    placed = int32_t(end);
                }
            }
            // The entry follows its record, so it never points at bytes that were not written.
            if (!WriteIndexEntry(long(k), placed)) return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    SetModifiedFlag();
    return 1;
}
