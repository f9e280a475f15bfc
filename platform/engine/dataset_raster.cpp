/*
 * Gives pixel, value and scan line access to a raster kept in square blocks, which are loaded on
 * first use and held in a table indexed by block number. Pixel calls go through BlockOfPixel to
 * GetBlockAt, LoadBlock and HoldBlock, and writes mark both block and dataset as modified. When
 * the cache limit would be passed, HoldBlock saves what is modified and lets the blocks go. These
 * become spares for NewBlock, first in the raster itself and, once it closes, in a shared pool.
 * ResetBlockTable must size the table before blocks can be held.
 */
#include "platform/engine/dataset_raster.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/toolkit/log_manage.h"

namespace {

// Bytes of blocks let go that are kept for the next loads: a row of blocks of a large raster.
constexpr size_t kSpareBytes = size_t(16) << 20;

// Spare blocks of rasters that closed, up to the same budget, for the rasters opened next: a raster that
// began with fresh block memory would have the kernel fault in and zero every page of it on first use.
struct BlockPool {
    std::mutex mutex;
    std::vector<std::unique_ptr<CGeoImgBlock>> blocks;
    size_t bytes = 0;
};

// Never destroyed: a raster may close during the destruction of statics.
BlockPool& PooledBlocks() {
    static BlockPool* pool = new BlockPool;
    return *pool;
}

}  // namespace

// Hands spares to the shared pool until the next one would pass the budget; the rest are freed
// with the raster. With blocks of 65536 bytes the budget is 256 blocks.
CDatasetRaster::~CDatasetRaster() {
    BlockPool& pool = PooledBlocks();
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (auto& block : m_SpareBlocks) {
        if (pool.bytes + block->GetDataSize() > kSpareBytes) break;
        pool.bytes += block->GetDataSize();
        pool.blocks.push_back(std::move(block));
    }
}

int CDatasetRaster::GetPalette(std::vector<tagPALETTEENTRY>& palette) {
    palette = m_ColorTable.GetEntries();
    return 1;
}

int CDatasetRaster::SetPalette(const std::vector<tagPALETTEENTRY>& palette) {
    if (!CanUpdate()) return 0;
    m_ColorTable.Attach(palette);
    SetModifiedFlag();
    return 1;
}

// The last column may be partly filled: a width of 600 with blocks of 256 leaves 88 there, while a
// width of 512 has remainder 0 and keeps the full 256.
int32_t CDatasetRaster::ValidColumns(long blockColumn) const {
    const int32_t s = GetBlockSize();
    if (blockColumn == GetColumnBlocks() - 1 && s > 0 && Width() % s) return Width() % s;
    return s;
}

int32_t CDatasetRaster::ValidRows(long blockRow) const {
    const int32_t s = GetBlockSize();
    if (blockRow == GetRowBlocks() - 1 && s > 0 && Height() % s) return Height() % s;
    return s;
}

// Width and height are those of a full block even at the raster's edge, where only the valid
// counts shrink. With blocks of 256 in 3 columns, row 1, column 2 starts at left 512, top 256 and
// has the number 1 * 3 + 2 = 5.
tagImgBlockInfo CDatasetRaster::BlockInfo(long blockRow, long blockColumn) const {
    const int32_t s = GetBlockSize();
    tagImgBlockInfo info;
    info.nPixelFormat = GetPixelFormat();
    info.nBlockRow = static_cast<int32_t>(blockRow);
    info.nBlockColumn = static_cast<int32_t>(blockColumn);
    info.nLeft = static_cast<int32_t>(blockColumn * s);
    info.nTop = static_cast<int32_t>(blockRow * s);
    info.nWidth = s;
    info.nHeight = s;
    info.nBytesPerLine = s > 0 ? GetBlockBytes() / s : 0;
    info.nValidColumns = ValidColumns(blockColumn);
    info.nValidRows = ValidRows(blockRow);
    info.nBlockNo = static_cast<int32_t>(blockRow * GetColumnBlocks() + blockColumn);
    info.bLoaded = 1;
    return info;
}

void CDatasetRaster::SetGeoReference(const CRect2D& bounds) {
    m_ImgHeader.SetGeoBounds(bounds);
    SetModifiedFlag();
}

// The colours are copied, so the caller keeps its own table; null puts back a default one.
void CDatasetRaster::SetGridColorset(const CElemColorTable* colors) {
    m_GridColorset = colors ? *colors : CElemColorTable();
}

// The four listed encodings count whatever IsZipped says; it decides for the others.
bool CDatasetRaster::IsEncoded() const {
    switch (m_DatasetInfo.GetEncType()) {
        case CElemDataEnc::encBlock7:
        case CElemDataEnc::encBlock8:
        case CElemDataEnc::encBlock9:
        case CElemDataEnc::encBlock11:
            return true;
        default:
            return m_DatasetInfo.IsZipped();
    }
}

// The dataset must already be of the link type. The file name goes into the image header, the
// password into a member of its own.
int CDatasetRaster::CreateMrSIDLink(const CString& file, const CString& password) {
    if (GetType() != CElemDatasetInfo::MrSIDLink || !CanUpdate()) return 0;
    m_ImgHeader.SetLinkFile(file.str());
    m_strLinkPassword = password;
    SetModifiedFlag();
    return 1;
}

int CDatasetRaster::CreateECWLink(const CString& file) {
    if (GetType() != CElemDatasetInfo::ECWLink || !CanUpdate()) return 0;
    m_ImgHeader.SetLinkFile(file.str());
    SetModifiedFlag();
    return 1;
}

// ---- held blocks

void CDatasetRaster::Spare(std::unique_ptr<CGeoImgBlock> block) {
    // A block that doesn't fit the budget is freed on return, as the parameter owns it.
    if (!block || m_nSpareBytes + block->GetDataSize() > kSpareBytes) return;
    m_nSpareBytes += block->GetDataSize();
    m_SpareBlocks.push_back(std::move(block));
}

// Tries this raster's spares first, which takes no lock, then the shared pool, and allocates last.
// The byte counts are lowered before the block is reshaped, since its size may change then and
// they must lose exactly what they gained.
std::unique_ptr<CGeoImgBlock> CDatasetRaster::NewBlock(const tagImgBlockInfo& info, bool clear) {
    std::unique_ptr<CGeoImgBlock> block;
    if (!m_SpareBlocks.empty()) {
        block = std::move(m_SpareBlocks.back());
        m_SpareBlocks.pop_back();
        m_nSpareBytes -= block->GetDataSize();
    } else {
        BlockPool& pool = PooledBlocks();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.blocks.empty()) {
            block = std::move(pool.blocks.back());
            pool.blocks.pop_back();
            pool.bytes -= block->GetDataSize();
        }
    }
    // A reused block may still carry the flag from a failed save, and would be written again as if
    // it had changed.
    if (block)
        block->SetModifiedFlag(false);
    else
        block = std::make_unique<CGeoImgBlock>();
    if (!(clear ? block->Create(info) : block->Reshape(info))) return nullptr;
    return block;
}

// Nothing is written here, so callers that want to keep changes save first, as ReleaseAllBlock
// does. The last block is forgotten too, or BlockOfPixel could return one that is now a spare.
void CDatasetRaster::DropAllBlocks() {
    for (auto& block : m_Blocks) Spare(std::move(block));
    m_nHeldBytes = 0;
    m_pLastBlock = nullptr;
    m_nLastBlockNo = -1;
}

void CDatasetRaster::ResetBlockTable() {
    DropAllBlocks();
    // Multiplied in 64 bits so that large counts don't overflow; negative counts are taken as 0.
    const int64_t n = static_cast<int64_t>(std::max(GetColumnBlocks(), 0)) * std::max(GetRowBlocks(), 0);
    m_Blocks.clear();
    m_Blocks.resize(static_cast<size_t>(n));
}

// Goes on after a failed save, so one bad block doesn't keep the others from being written. A
// result of 0 means that some changes were lost.
int CDatasetRaster::ReleaseAllBlock() {
    int ok = 1;
    for (auto& block : m_Blocks) {
        if (block && block->IsModified() && !SaveBlock(block.get())) {
            CString text;
            text.Format("Raster %s: block %d could not be written; its changes are lost", GetName().c_str(),
                        block->GetBlockInfo().nBlockNo);
            VrGetLogManageObj()->StoreItem(text.c_str(), 8);
            ok = 0;
        }
    }
    DropAllBlocks();
    return ok;
}

// Takes the block over and files it under its own number. With a limit of 196608 and blocks of
// 65536 bytes three fit, and the fourth empties the table before it goes in. A block larger than
// the whole limit is still held.
void CDatasetRaster::HoldBlock(std::unique_ptr<CGeoImgBlock> block) {
    const int32_t k = block->GetBlockInfo().nBlockNo;
    if (k < 0 || static_cast<size_t>(k) >= m_Blocks.size()) return;
    if (m_nHeldBytes + block->GetDataSize() > m_nCacheLimit) {
        // Full: the modified blocks are written and everything that is written lets go.
        for (auto& held : m_Blocks) {
            // A block whose save failed stays, even over the limit, so that its changes aren't
            // lost here.
            if (!held || (held->IsModified() && !SaveBlock(held.get()))) continue;
            m_nHeldBytes -= held->GetDataSize();
            Spare(std::move(held));
        }
        m_pLastBlock = nullptr;
        m_nLastBlockNo = -1;
    }
    auto& slot = m_Blocks[static_cast<size_t>(k)];
    if (slot) m_nHeldBytes -= slot->GetDataSize();
    if (slot.get() == m_pLastBlock) {
        m_pLastBlock = nullptr;
        m_nLastBlockNo = -1;
    }
    m_nHeldBytes += block->GetDataSize();
    slot = std::move(block);
}

// The pointer belongs to the table and lasts until a later load makes HoldBlock empty it, so
// finish with one block before asking for the next. Null means a position outside the raster, a
// failed load or a block of the wrong size or number.
CGeoImgBlock* CDatasetRaster::GetBlockAt(long blockRow, long blockColumn) {
    if (blockRow < 0 || blockColumn < 0 || blockRow >= GetRowBlocks() || blockColumn >= GetColumnBlocks())
        return nullptr;
    const size_t k = static_cast<size_t>(blockRow * GetColumnBlocks() + blockColumn);
    if (k >= m_Blocks.size()) return nullptr;
    if (!m_Blocks[k]) {
        std::unique_ptr<CGeoImgBlock> block(LoadBlock(blockRow, blockColumn));
        // Only a block of this raster's layout is held: the accessors rely on its size.
        if (!block || block->GetDataSize() != static_cast<size_t>(GetBlockBytes()) ||
            block->GetBlockInfo().nBlockNo != static_cast<int32_t>(k))
            return nullptr;
        HoldBlock(std::move(block));
    }
    return m_Blocks[k].get();
}

// With blocks of 256, the pixel x = 600, y = 300 is in row 1, column 2, at bx = 88, by = 44. Both
// are left unset when the pixel is outside the raster.
CGeoImgBlock* CDatasetRaster::BlockOfPixel(long x, long y, int& bx, int& by) {
    const int32_t s = GetBlockSize();
    // Negative values must be refused before the division: -1 / 256 is 0 and would land in the
    // first block.
    if (x < 0 || y < 0 || x >= Width() || y >= Height() || s <= 0) return nullptr;
    const long row = y / s;
    const long column = x / s;
    bx = static_cast<int>(x - column * s);
    by = static_cast<int>(y - row * s);
    const long k = row * GetColumnBlocks() + column;
    if (k == m_nLastBlockNo && m_pLastBlock) return m_pLastBlock;
    CGeoImgBlock* block = GetBlockAt(row, column);
    m_pLastBlock = block;
    m_nLastBlockNo = block ? k : -1;
    return block;
}

// The setters pass their block straight in, so a null from a refused update, a pixel outside or a
// failed load becomes their result 0.
int CDatasetRaster::MarkChanged(CGeoImgBlock* block) {
    if (!block) return 0;
    block->SetModifiedFlag();
    if (!IsModified()) SetModifiedFlag();
    return 1;
}

// ---- pixels

uint32_t CDatasetRaster::GetPixel(long x, long y) {
    int bx, by;
    CGeoImgBlock* block = BlockOfPixel(x, y, bx, by);
    return block ? block->GetPixel(bx, by) : 0;
}

int CDatasetRaster::SetPixel(long x, long y, uint32_t value) {
    int bx, by;
    CGeoImgBlock* block = CanUpdate() ? BlockOfPixel(x, y, bx, by) : nullptr;
    if (block) block->SetPixel(bx, by, value);
    return MarkChanged(block);
}

double CDatasetRaster::GetValue(long x, long y) {
    int bx, by;
    CGeoImgBlock* block = BlockOfPixel(x, y, bx, by);
    if (!block) return IsGrid() ? m_nNoValue : 0;
    return block->GetValue(bx, by);
}

int CDatasetRaster::SetValue(long x, long y, double value) {
    int bx, by;
    CGeoImgBlock* block = CanUpdate() ? BlockOfPixel(x, y, bx, by) : nullptr;
    if (block) block->SetValue(bx, by, value);
    return MarkChanged(block);
}

// Reads the lowest bit in whatever pixel format, while SetBitValue refuses all but IPF_MONO.
int CDatasetRaster::GetBitValue(long x, long y) {
    return static_cast<int>(GetPixel(x, y) & 1u);
}

int CDatasetRaster::SetBitValue(long x, long y, int bit) {
    if (GetPixelFormat() != IPF_MONO) return 0;
    return SetPixel(x, y, bit ? 1u : 0u);
}

// Joins the line from the blocks of one block row. If a block can't be had, the result is 0 and
// the line is filled only up to there.
int CDatasetRaster::GetScanLine(long y, std::vector<uint8_t>& line) {
    const int32_t s = GetBlockSize();
    if (y < 0 || y >= Height() || s <= 0) return 0;
    const int64_t rowBytes = CGeoImgBlock::LineBytes(GetPixelFormat(), Width());
    line.assign(static_cast<size_t>(rowBytes), 0);
    const int64_t blockLine = GetBlockBytes() / s;
    for (long c = 0; c < GetColumnBlocks(); ++c) {
        CGeoImgBlock* block = GetBlockAt(y / s, c);
        if (!block) return 0;
        const int64_t at = CGeoImgBlock::LineBytes(GetPixelFormat(), static_cast<int32_t>(c * s));
        // The last block can reach past the line: at one unpadded byte per pixel, width 600 and
        // blocks of 256, it starts at 512 and gives 88 bytes.
        const int64_t n = std::min(blockLine, rowBytes - at);
        std::memcpy(line.data() + at, block->GetPixels() + (y % s) * blockLine, static_cast<size_t>(n));
    }
    return 1;
}

// Bytes beyond the raster's width are ignored. On a failed load the result is 0, but the blocks to
// the left are already changed.
int CDatasetRaster::SetScanLine(long y, const std::vector<uint8_t>& line) {
    const int32_t s = GetBlockSize();
    const int64_t rowBytes = CGeoImgBlock::LineBytes(GetPixelFormat(), Width());
    if (!CanUpdate() || y < 0 || y >= Height() || s <= 0 || static_cast<int64_t>(line.size()) < rowBytes)
        return 0;
    const int64_t blockLine = GetBlockBytes() / s;
    for (long c = 0; c < GetColumnBlocks(); ++c) {
        CGeoImgBlock* block = GetBlockAt(y / s, c);
        if (!block) return 0;
        const int64_t at = CGeoImgBlock::LineBytes(GetPixelFormat(), static_cast<int32_t>(c * s));
        const int64_t n = std::min(blockLine, rowBytes - at);
        std::memcpy(block->GetPixels() + (y % s) * blockLine, line.data() + at, static_cast<size_t>(n));
        // Marked before the next GetBlockAt, which may empty the table and would let an unmarked
        // block go without saving it.
        MarkChanged(block);
    }
    return 1;
}
