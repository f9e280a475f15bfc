// Raster blocks: plain records at computed places in Geometry, encoded records found through Index.
#include <algorithm>
#include <memory>

#include "kvt/format/stream_io.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/raster_streams.h"
#include "platform/base/byte_io.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/log_manage.h"

using namespace vrraster;

namespace {

// A stored encoded record of this many block sizes or more is not read.
constexpr int64_t kMaxRecordBlocks = 10;

// The record header and rectangle in front of a block's bytes.
struct BlockHead {
    CElemRecordHeader header;
    // Right and bottom of the stored rectangle. Left and top are written as 0, so these equal the
    // block's valid columns and rows.
    double validColumns = 0;
    double validRows = 0;
};

// Leaves the stream at the first payload byte, 48 bytes on, where the callers go on reading. The
// first two doubles of the rectangle are skipped unchecked. After false, head may be partly
// filled.
bool ReadBlockHead(kvtfmt::StreamReader& in, BlockHead& head) {
    uint8_t rect[32];
    if (!in.ReadHeader(head.header) || !in.Read(rect, sizeof rect)) return false;
    vrbase::ByteReader r(rect + 16, 16);
    return r.F64(head.validColumns) && r.F64(head.validRows);
}

// The size counts the payload alone, without these 48 bytes. Both loaders compare the number, type
// and valid size written here, so the two sides must change together.
void AppendBlockHead(std::vector<uint8_t>& out, const CGeoImgBlock& block, uint32_t flags, uint32_t size) {
    const tagImgBlockInfo& info = block.GetBlockInfo();
    CElemRecordHeader(info.nBlockNo, block.GetType(), flags, size).Write(out);
    vrbase::ByteWriter(out).Rect(CRect2D(0, 0, info.nValidColumns, info.nValidRows));
}

}  // namespace

void CKvtDatasetRasterPlus::LogDamagedBlock(long k, const char* why) {
    CString text;
    text.Format("Raster %s: block %ld is damaged (%s)", m_strName.c_str(), k, why);
    VrGetLogManageObj()->StoreItem(text.c_str(), 8);
}

// The entry of block k lies at 16 + 4 * k, so that of block 1 is at byte 20. It holds the Geometry
// offset of the block's record, or a negative number when no record was written.
bool CKvtDatasetRasterPlus::ReadIndexEntry(long k, int32_t& entry) {
    kvtfmt::StreamReader in(m_pIndex);
    return in.Seek(LONGLONG(CElemFileHeader::kSize) + 4 * LONGLONG(k)) && in.ReadInt(entry);
}

bool CKvtDatasetRasterPlus::WriteIndexEntry(long k, int32_t entry) {
    std::vector<uint8_t> bytes;
    vrbase::ByteWriter(bytes).I32(entry);
    return kvtfmt::WriteAt(m_pIndex, LONGLONG(CElemFileHeader::kSize) + 4 * LONGLONG(k), bytes);
}

// The caller owns the block returned. Each call builds a new one from the streams, even when the
// raster already holds that block.
CGeoImgBlock* CKvtDatasetRasterPlus::LoadBlock(long blockRow, long blockColumn) {
    if (!IsOpen() || blockRow < 0 || blockColumn < 0 || blockRow >= GetRowBlocks() ||
        blockColumn >= GetColumnBlocks())
        return nullptr;
    if (IsEncoded()) return LoadEncodedBlock(blockRow, blockColumn);
    try {
        const tagImgBlockInfo info = BlockInfo(blockRow, blockColumn);
        const long k = info.nBlockNo;
        kvtfmt::StreamReader in(m_pGeometry);
        BlockHead head;
        // Plain records all have the same length, so the place follows from the number: with 256
        // byte blocks, block 1 starts at 16 + (256 + 48) = 320. The product is taken in 64 bits so
        // that a large raster does not overflow it.
        if (!in.Seek(CElemFileHeader::kSize + (int64_t(GetBlockBytes()) + kBlockRecordHead) * k) ||
            !ReadBlockHead(in, head)) {
            LogDamagedBlock(k, "short record");
            return nullptr;
        }
        // Only arithmetic led to this place, so the whole head has to match. Edge blocks are also
        // stored at full size, with fewer valid columns or rows.
        if (head.header.m_nID != k || head.header.m_nType != VrElemType::kImgBlock ||
            head.header.m_nFlags != 0 || head.header.m_nSize != uint32_t(GetBlockBytes()) ||
            head.validColumns != info.nValidColumns || head.validRows != info.nValidRows) {
            LogDamagedBlock(k, "record of another layout");
            return nullptr;
        }
        // Not zeroed first: every byte is read over.
        std::unique_ptr<CGeoImgBlock> block = NewBlock(info, false);
        if (!block || !in.Read(block->GetPixels(), block->GetDataSize())) {
            LogDamagedBlock(k, "short record");
            return nullptr;
        }
        m_nLoadedBytes += GetBlockBytes();
        return block.release();
    } catch (...) {
        return nullptr;
    }
}

CGeoImgBlock* CKvtDatasetRasterPlus::LoadEncodedBlock(long blockRow, long blockColumn) {
    if (!IsOpen() || !m_pIndex || blockRow < 0 || blockColumn < 0 || blockRow >= GetRowBlocks() ||
        blockColumn >= GetColumnBlocks())
        return nullptr;
    try {
        const tagImgBlockInfo info = BlockInfo(blockRow, blockColumn);
        const long k = info.nBlockNo;
        int32_t entry = 0;
        if (!ReadIndexEntry(k, entry)) {
            LogDamagedBlock(k, "index entry missing");
            return nullptr;
        }
        // Not zeroed first when a record will be read over every byte.
        std::unique_ptr<CGeoImgBlock> block = NewBlock(info, entry < 0);
        if (!block) return nullptr;
        if (entry < 0) {
            // A grid's empty cells take the no-value in force at the time of the load; an image
            // block stays zeroed.
            if (IsGrid()) block->InitGrid(m_nNoValue);
        } else {
            kvtfmt::StreamReader in(m_pGeometry);
            BlockHead head;
            if (!in.Seek(entry) || !ReadBlockHead(in, head) || head.header.m_nID != k ||
                head.header.m_nType != VrElemType::kImgBlock || head.validColumns != info.nValidColumns ||
                head.validRows != info.nValidRows) {
                LogDamagedBlock(k, "no block record at its index entry");
                return nullptr;
            }
            const uint32_t size = head.header.m_nSize;
            const bool encoded = (head.header.m_nFlags & CElemRecordHeader::kZipped) != 0;
            // With 256 byte blocks, a size of 2559 passes and 2560 does not. The test comes before
            // the resize below, so a damaged size cannot ask for gigabytes.
            if (size == 0 || int64_t(size) >= kMaxRecordBlocks * GetBlockBytes()) {
                // Read as an empty block, but never silently: a real empty block has a negative entry.
                LogDamagedBlock(k, "record size out of range; read as an empty block");
                // NewBlock was told not to zero this block, because its entry is not negative.
                block->Init();
            } else if (!encoded && size != uint32_t(GetBlockBytes())) {
                LogDamagedBlock(k, "raw record of another size");
                return nullptr;
            } else if (!encoded && m_nDecode) {
                // The size was just found equal to the block bytes, so a raw record fills the
                // pixels exactly.
                if (!in.Read(block->GetPixels(), size)) {
                    LogDamagedBlock(k, "short record");
                    return nullptr;
                }
            } else {
                // Kept from block to block: not allocated (nor zeroed) for each.
                m_StoredRecord.resize(size);
                uint8_t* stored = m_StoredRecord.data();
                if (!in.Read(stored, size)) {
                    LogDamagedBlock(k, "short record");
                    return nullptr;
                }
                if (!m_nDecode) {
                    // With decoding off the block carries the record's own bytes and takes their
                    // size, so an encoded record cannot be read as pixels.
                    block->SetData(stored, size);
                } else if (!DecodeBlock(*block, stored, size)) {
                    LogDamagedBlock(k, "does not decode");
                    return nullptr;
                }
            }
        }
        // Counts the full block size whatever was read, also for a block without a record.
        m_nLoadedBytes += GetBlockBytes();
        return block.release();
    } catch (...) {
        return nullptr;
    }
}

// An unmodified block succeeds before the raster is even looked at. The flag is cleared only after
// everything is written, so a block that failed to save still counts as modified.
int CKvtDatasetRasterPlus::SaveBlock(CGeoImgBlock* block) {
    if (!block) return 0;
    if (!block->IsModified()) return 1;
    if (!IsOpen() || !CanUpdate()) return 0;
    const tagImgBlockInfo& info = block->GetBlockInfo();
    // The size test also turns away an encoded block that CacheBlocks kept undecoded, say 40
    // stored bytes against 256.
    if (info.nBlockNo < 0 || info.nBlockNo >= int64_t(GetColumnBlocks()) * GetRowBlocks() ||
        block->GetDataSize() != size_t(GetBlockBytes()))
        return 0;
    if (IsEncoded()) return WriteEncodedBlock(block);
    try {
        // The head, then the pixels straight from the block.
        std::vector<uint8_t> head;
        AppendBlockHead(head, *block, 0, uint32_t(GetBlockBytes()));
        const LONGLONG at =
            CElemFileHeader::kSize + (int64_t(GetBlockBytes()) + kBlockRecordHead) * info.nBlockNo;
        if (!kvtfmt::WriteAt(m_pGeometry, at, head) ||
            !kvtfmt::WriteAt(m_pGeometry, at + kBlockRecordHead, block->GetPixels(), block->GetDataSize()))
            return 0;
        block->SetModifiedFlag(false);
        return 1;
    } catch (...) {
        return 0;
    }
}

int CKvtDatasetRasterPlus::WriteEncodedBlock(CGeoImgBlock* block) {
    if (!block || !IsOpen() || !m_pIndex || !CanUpdate()) return 0;
    const tagImgBlockInfo& info = block->GetBlockInfo();
    const long k = info.nBlockNo;
    if (k < 0 || k >= int64_t(GetColumnBlocks()) * GetRowBlocks()) return 0;
    try {
        int32_t entry = 0;
        if (!ReadIndexEntry(k, entry)) return 0;
        // A result of zero or less means the pixels are stored raw, without kZipped, which is how
        // the loader tells the two kinds apart.
        const int encoded = EncodeBlock(*block);
        const uint8_t* bytes = encoded > 0 ? m_EncodeBuffer.data() : block->GetPixels();
        const uint32_t count = encoded > 0 ? uint32_t(encoded) : uint32_t(block->GetDataSize());
        // A rewrite goes back over the old record when it fits there.
        LONGLONG place = -1;
        if (entry >= 0) {
            kvtfmt::StreamReader in(m_pGeometry);
            BlockHead old;
            // The old payload size is the room known to be there, and the rewrite replaces it:
            // once 300 bytes are rewritten with 100, a later record of 200 goes to the end.
            if (in.Seek(entry) && ReadBlockHead(in, old) && old.header.m_nID == k &&
                old.header.m_nType == VrElemType::kImgBlock && old.header.m_nSize >= count)
                place = entry;
        }
        if (place < 0) place = m_pGeometry->SeekToEnd();
        // Checked before anything is written, so a record past the limit changes neither stream.
        if (place < 0 || place + kBlockRecordHead + count > kMaxStreamBytes - 1) return 0;
        std::vector<uint8_t> record;
        record.reserve(size_t(kBlockRecordHead) + count);
        AppendBlockHead(record, *block, encoded > 0 ? CElemRecordHeader::kZipped : 0, count);
        record.insert(record.end(), bytes, bytes + count);
        // The record goes first: if appending it fails, the index still holds its old entry.
        if (!kvtfmt::WriteAt(m_pGeometry, place, record) || !WriteIndexEntry(k, static_cast<int32_t>(place)))
            return 0;
        block->SetModifiedFlag(false);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Blocks that fail to load are skipped and the result is still 1. A plain raster loads its pixels
// whatever decode says.
int CKvtDatasetRasterPlus::CacheBlocks(int firstColumn, int firstRow, int columns, int rows, int decode) {
    if (firstColumn < 0) firstColumn = 0;
    if (firstRow < 0) firstRow = 0;
    // A start of -3 with a count of 100 on four block columns becomes 0 and 4. A start past the
    // edge gives a count of zero or less, and the loops do nothing.
    columns = std::min<int64_t>(columns, int64_t(GetColumnBlocks()) - firstColumn);
    rows = std::min<int64_t>(rows, int64_t(GetRowBlocks()) - firstRow);
    ReleaseAllBlock();
    m_nDecode = decode;
    for (int c = firstColumn; c < firstColumn + columns; ++c) {
        for (int r = firstRow; r < firstRow + rows; ++r) {
            std::unique_ptr<CGeoImgBlock> block(LoadBlock(r, c));
            if (block) HoldBlock(std::move(block));
        }
    }
    // Later loads share this member; left at 0, LoadBlock would go on handing out stored bytes.
    m_nDecode = 1;
    return 1;
}
