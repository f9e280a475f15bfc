#pragma once
// The engine's base of a raster dataset: the image header, the colour table, the held blocks and the pixel
// accessors over them, and the block codecs. A derived raster stores the blocks: the base fetches a block it
// does not hold through LoadBlock and writes a modified one through SaveBlock.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/element/color_table.h"
#include "platform/element/geo_region.h"
#include "platform/element/img_block.h"
#include "platform/element/img_header.h"
#include "platform/engine/vr_dataset.h"
#include "platform/imagefile/img_file.h"

class CDatasetRaster : public CVrDataset {
public:
    // Held blocks beyond this many bytes are written (when modified) and let go before the next is loaded.
    static constexpr size_t kDefaultCacheBytes = size_t(256) << 20;

    using CVrDataset::CVrDataset;
    // Frees the held blocks without writing them: a derived raster writes them in its Close.
    ~CDatasetRaster() override;

    // The colour table as palette entries.
    virtual int GetPalette(std::vector<tagPALETTEENTRY>& palette);
    virtual int SetPalette(const std::vector<tagPALETTEENTRY>& palette);

    // Pixels by column x and row y of the raster. A position outside the raster, or in a block that cannot be
    // loaded, reads 0 (a grid's no-value for GetValue) and is not written (0). The setters refuse a raster
    // that cannot be updated. GetPixel answers the stored bits; GetValue the number in the pixel format's
    // own type (CGeoImgBlock::GetValue).
    virtual uint32_t GetPixel(long x, long y);
    virtual int SetPixel(long x, long y, uint32_t value);
    virtual double GetValue(long x, long y);
    virtual int SetValue(long x, long y, double value);
    virtual int GetBitValue(long x, long y);
    virtual int SetBitValue(long x, long y, int bit);
    // The bytes of pixel row y (its bytes per pixel row); 0 outside the raster or when a block fails to load.
    virtual int GetScanLine(long y, std::vector<uint8_t>& line);
    virtual int SetScanLine(long y, const std::vector<uint8_t>& line);

    // The held block of that block row and column, loaded through LoadBlock when not held; null outside the
    // raster or when it cannot be loaded. It stays held (and owned by the raster) until the blocks are
    // released; a caller that changes its pixels sets its modified flag and the raster's.
    virtual CGeoImgBlock* GetBlockAt(long blockRow, long blockColumn);
    // Loads the blocks of a rectangle of block columns and rows into the block table.
    virtual int CacheBlocks(int firstColumn, int firstRow, int columns, int rows, int decode) = 0;
    // Writes every modified held block through SaveBlock, then lets every held block go. 0 when a block
    // could not be written (that block is dropped too: its change is lost, and the log says so).
    virtual int ReleaseAllBlock();

    // A new block, owned by the caller, read from the store; null when it cannot be read.
    virtual CGeoImgBlock* LoadBlock(long blockRow, long blockColumn) = 0;
    // Stores a block: 1 written or nothing to write, 0 when it is null or could not be written.
    virtual int SaveBlock(CGeoImgBlock* block) = 0;

    // The linked file of a link raster (types 82 and 85), resolved against the data source's name when
    // opened, and for type 82 the file's password; both are written by the next SaveInfo.
    virtual int CreateMrSIDLink(const CString& file, const CString& password);
    virtual int CreateECWLink(const CString& file);
    // The password of a MrSID link's file; never logged.
    const CString& GetLinkPassword() const { return m_strLinkPassword; }

    // Pyramids of reduced copies; a raster without them answers 0.
    virtual int BuildPyramids(int /*method*/, int /*showProgress*/) { return 0; }
    virtual int RemovePyramids() { return 0; }

    // The header fields.
    int32_t Width() const { return m_ImgHeader.GetWidth(); }
    int32_t Height() const { return m_ImgHeader.GetHeight(); }
    int32_t GetBlockSize() const { return m_ImgHeader.GetBlockSide(); }
    int32_t GetPixelFormat() const { return m_ImgHeader.GetPixelFormat(); }
    int32_t GetBlockBytes() const { return m_ImgHeader.GetBlockBytes(); }
    int32_t GetColumnBlocks() const { return m_ImgHeader.GetColumnBlocks(); }
    int32_t GetRowBlocks() const { return m_ImgHeader.GetRowBlocks(); }
    // Columns and rows of a block that lie inside the raster: the side, less in the last column or row.
    int32_t ValidColumns(long blockColumn) const;
    int32_t ValidRows(long blockRow) const;
    // The block information of a block of this raster, loaded flag set.
    tagImgBlockInfo BlockInfo(long blockRow, long blockColumn) const;

    CElemImgHeader& GetImgHeader() { return m_ImgHeader; }
    const CElemImgHeader& GetImgHeader() const { return m_ImgHeader; }
    CElemColorTable& GetColorTable() { return m_ColorTable; }
    CGeoRegion& GetClipRegion() { return m_ClipRegion; }
    CRect2D GetGeoReference() const { return m_ImgHeader.GetGeoBounds(); }
    void SetGeoReference(const CRect2D& bounds);
    int32_t GetNoValue() const { return m_nNoValue; }
    void SetNoValue(int32_t value) { m_nNoValue = value; }
    // The colour set a grid is shown with; null clears it, and GetColorset answers null while it is empty.
    void SetGridColorset(const CElemColorTable* colors);
    const CElemColorTable* GetColorset() const {
        return m_GridColorset.GetSize() ? &m_GridColorset : nullptr;
    }
    bool IsGrid() const {
        return GetType() == CElemDatasetInfo::Grid83 || GetType() == CElemDatasetInfo::Grid84;
    }
    bool IsLink() const {
        return GetType() == CElemDatasetInfo::MrSIDLink || GetType() == CElemDatasetInfo::ECWLink;
    }
    // Encoded: zipped, or a block encoding of 7, 8, 9 or 11. Its blocks are records found through an index.
    bool IsEncoded() const;
    // Bytes of every block loaded so far.
    int64_t GetLoadedBytes() const { return m_nLoadedBytes; }
    void SetCacheBytes(size_t bytes) { m_nCacheLimit = bytes; }

    // Encodes a block's pixels into the encode buffer; answers the encoded length, 0 when the raster is not
    // encoded or the encoding would not be shorter than the pixels.
    int EncodeBlock(const CGeoImgBlock& block);
    const std::vector<uint8_t>& GetEncodeBuffer() const { return m_EncodeBuffer; }
    // Fills the block's pixels (sized to the block bytes) from length stored bytes of the raster's encoding;
    // false when they do not decode to exactly the block bytes, and then the pixels are undefined.
    bool DecodeBlock(CGeoImgBlock& block, const uint8_t* bytes, size_t length);

protected:
    // Lets every held block go without writing any.
    void DropAllBlocks();
    // Sizes the block table to the header's block counts, every entry empty.
    void ResetBlockTable();
    // The held or loaded block of the pixel, with the pixel's place in it; null outside or on failure.
    CGeoImgBlock* BlockOfPixel(long x, long y, int& bx, int& by);
    // Takes a loaded block into the table at its number (replacing what was held there).
    void HoldBlock(std::unique_ptr<CGeoImgBlock> block);
    // A block of that information, its pixels zero; made from a block let go before when one is spare, so
    // that loading block after block does not allocate (and fault in) fresh pixels for each. Without clear,
    // the pixels of a spare block are left as they were, for a caller that reads over every byte.
    std::unique_ptr<CGeoImgBlock> NewBlock(const tagImgBlockInfo& info, bool clear = true);
    // A changed pixel marks its block and the raster modified; 0 for no block.
    int MarkChanged(CGeoImgBlock* block);

    CElemImgHeader m_ImgHeader;
    CElemColorTable m_ColorTable;
    CElemColorTable m_GridColorset;
    CGeoRegion m_ClipRegion;
    CString m_strLinkPassword;  // never logged
    std::unique_ptr<CImgFileMrSID20> m_pMrSID;
    std::unique_ptr<CImgFileECW> m_pECW;
    int32_t m_nNoValue = 0;
    int64_t m_nLoadedBytes = 0;
    std::vector<uint8_t> m_EncodeBuffer;
    std::vector<uint8_t> m_CodecBuffer;  // filtered pixels on their way into or out of deflate
    std::vector<std::unique_ptr<CGeoImgBlock>> m_Blocks;  // the block table, by block number

private:
    // Keeps a block let go for NewBlock while the spare blocks stay small.
    void Spare(std::unique_ptr<CGeoImgBlock> block);

    size_t m_nHeldBytes = 0;
    size_t m_nCacheLimit = kDefaultCacheBytes;
    CGeoImgBlock* m_pLastBlock = nullptr;  // the block of the last pixel access
    long m_nLastBlockNo = -1;
    std::vector<std::unique_ptr<CGeoImgBlock>> m_SpareBlocks;
    size_t m_nSpareBytes = 0;
};
