// Creating a raster dataset: its folder, its streams and its blocks.
#include <algorithm>
#include <limits>

#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/raster_streams.h"
#include "platform/base/byte_io.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/toolkit.h"

using namespace vrraster;

namespace {

constexpr int32_t kVersion = CElemFileHeader::kVersion5002003;
// Negative, so it can never be taken for an offset into Geometry.
constexpr int32_t kNeverWritten = -2;

bool IsImageOrGrid(int32_t type) {
    return type == CElemDatasetInfo::Image || type == CElemDatasetInfo::Grid83 ||
           type == CElemDatasetInfo::Grid84;
}

bool IsLinkType(int32_t type) {
    return type == CElemDatasetInfo::MrSIDLink || type == CElemDatasetInfo::ECWLink;
}

std::vector<uint8_t> FileHeader(const char* magic, int32_t kind, int32_t count) {
    std::vector<uint8_t> bytes;
    CElemFileHeader(magic, kVersion, kind, count).Write(bytes);
    return bytes;
}

// The stream can be set even when this returns false, because the file may be made and its header
// then fail to be written. The caller has to close it in either case.
bool CreateStream(CVrssFolder* folder, const char* name, CVrssFile*& stream,
                  const std::vector<uint8_t>& bytes) {
    return folder->CreateFile(name, stream) && kvtfmt::WriteAt(stream, 0, bytes);
}

}  // namespace

// The size comes from the pixel count for 1-bit and 4-bit formats and from the line length for the
// others. An 8-bit block of side 256 gives 256 * 256 = 65536 bytes.
int64_t CKvtDatasetRasterPlus::BlockBytesOf(int32_t pixelFormat, int64_t side) {
    // Past this side no block fits the largest block.
    if (side <= 0 || side > (int64_t(1) << 16)) return -1;
    const int64_t line = CGeoImgBlock::LineBytes(pixelFormat, static_cast<int32_t>(side));
    if (line <= 0) return 0;
    const int64_t pixels = side * side;
    int64_t bytes;
    switch (pixelFormat) {
        case IPF_MONO:
            bytes = pixels / 8;
            break;
        case IPF_FBIT:
            bytes = pixels / 2;
            break;
        default:
            bytes = line * side;
    }
    // The last test catches packed formats whose lines do not end on a whole byte. For 1-bit
    // pixels and side 12, 144 / 8 = 18 bytes and 18 / 12 = 1 byte a line, too few for 12 pixels,
    // so the result is -1.
    if (bytes > std::numeric_limits<int32_t>::max() || bytes > int64_t(CGeoImgBlock::kMaxBytes) ||
        bytes / side < line)
        return -1;
    return bytes;
}

// Settles in two steps, first by pixel format and then by dataset type, and the second step can
// turn the first one back. Encoding 8 for IPF_DOUBLE becomes 9, which a grid keeps and an image
// turns into 8 again. Link types pass only the first step.
int32_t CKvtDatasetRasterPlus::SettleEncoding(int32_t e, int32_t pixelFormat, int32_t type) {
    switch (pixelFormat) {
        case IPF_MONO:
        case IPF_FBIT:
            if (e == 8 || e == 9) e = 11;
            break;
        case IPF_BYTE:
        case IPF_TBYTE:
        case IPF_RGB:
        case IPF_RGBA:
            if (e == 9) e = 8;
            break;
        case IPF_LONGLONG:
        case IPF_LONG:
        case IPF_FLOAT:
            e = 0;
            break;
        case IPF_DOUBLE:
            if (e == 8) e = 9;
            break;
        default:
            break;
    }
    // A grid ends with 9 or 0. A 1-bit grid asked for 8 gets 11 from the first step and so ends
    // with 0.
    if (type == CElemDatasetInfo::Grid83 || type == CElemDatasetInfo::Grid84) {
        if (pixelFormat == IPF_RGB || pixelFormat == IPF_RGBA) return 0;
        if (e == 8) return 9;
        return e == 9 ? 9 : 0;
    }
    if (type == CElemDatasetInfo::Image) {
        if (e == 9) return 8;
        return e == 8 || e == 11 ? e : 0;
    }
    return e;
}

// Refusals come first, then the header is filled, the disk space checked, and only then is the
// folder made. From that point on a failure has to remove the folder again. A link has no blocks
// of its own, so its layout is not checked and no sizes are stored.
int CKvtDatasetRasterPlus::Create(const CString& name, CElemDatasetInfo::Type type,
                                  const std::vector<tagPALETTEENTRY>& palette, ImgPixelFormat pixelFormat,
                                  long width, long height, long blockSide, long options) {
    if ((!m_pDataSource && !m_pParent) || (m_pDataSource && m_pDataSource->IsReadOnly())) return 0;
    if (IsOpen()) return 0;
    const bool link = IsLinkType(type);
    if (!link && !IsImageOrGrid(type)) return 0;
    const RasterLayout layout = RasterLayout::Of(pixelFormat, width, height, blockSide);
    // A plain raster keeps every block in one stream.
    const bool zipped = (options & CElemDatasetInfo::kOptZipped) != 0;
    const int32_t encoding = SettleEncoding(m_DatasetInfo.GetEncType(), pixelFormat, type);
    // These settings are stored before the layout is tested, so a request refused below has
    // already changed them.
    m_DatasetInfo.SetDatasetType(type);
    m_DatasetInfo.SetZippedFlag(zipped);
    m_DatasetInfo.SetPyramidFlag(false);
    m_DatasetInfo.SetEncType(encoding);
    // A plain raster must fit one stream with all its blocks. At 40000 x 40000 RGBA pixels and
    // side 256 there are 157 * 157 = 24649 blocks of 262144 bytes, about 6.5e9 and far beyond
    // 2^31, so it is refused. An encoded raster is not held to this sum, as its record sizes are
    // not known yet.
    if (!link && (!layout.valid || (!IsEncoded() && layout.PlainGeometryBytes() > kMaxStreamBytes))) return 0;
    CVrssFolder* holder = HolderFolder();
    if (!holder) return 0;

    m_strName = name;
    m_strTableName = name;
    m_ColorTable.Attach(palette);
    if (pixelFormat == IPF_MONO && palette.empty())
        m_ColorTable.Attach({tagPALETTEENTRY{0, 0, 0, 0}, tagPALETTEENTRY{255, 255, 255, 255}});
    m_ImgHeader = CElemImgHeader();
    m_ImgHeader.SetPixelFormat(pixelFormat);
    if (!link) {
        m_ImgHeader.SetWidth(static_cast<int32_t>(width));
        m_ImgHeader.SetHeight(static_cast<int32_t>(height));
        m_ImgHeader.SetBlockSide(static_cast<int32_t>(blockSide));
        m_ImgHeader.SetRowBytes(layout.rowBytes);
        m_ImgHeader.SetBlockBytes(layout.blockBytes);
        m_ImgHeader.SetColumnBlocks(layout.columnBlocks);
        m_ImgHeader.SetRowBlocks(layout.rowBlocks);
        if (IsGrid()) m_ImgHeader.SetGridNoValue(m_nNoValue);
    }

    // Tiers skip this check. An encoded raster is measured by its raw block bytes too, and the
    // space must be larger than the need, not just equal to it.
    if (!link && !m_pParent) {
        // The store's folder, or the current one for a data source without a file name.
        CString drive, folder, title, ext;
        CVrToolkit::SplitPath(m_pDataSource->GetFileName(), drive, folder, title, ext);
        const uint64_t need = uint64_t(layout.Blocks()) * uint64_t(layout.blockBytes);
        if (need >= CVrToolkit::GetDiskSpace(folder.IsEmpty() ? "." : folder.c_str())) {
            VrGetLogManageObj()->StoreItem(kLogNoDiskSpace, 8);
            m_ImgHeader.SetColumnBlocks(0);
            m_ImgHeader.SetRowBlocks(0);
            return 0;
        }
    }

    if (!holder->CreateFolder(name, m_pFolder)) {
        m_pFolder = nullptr;
        return 0;
    }
    bool ok = false;
    try {
        // The order matters: WriteBlocks writes into the Geometry and Index streams that
        // CreateStreams opens.
        ok = CreateStreams() && (link || WriteBlocks());
    } catch (...) {
        VrGetLogManageObj()->StoreItem(kLogWriteFailed, 8);
        ok = false;
    }
    if (!ok) {
        // The streams are closed before the folder that holds them is removed.
        CloseStreams();
        holder->RemoveElement(name);
        m_Blocks.clear();
        return 0;
    }
    if (link) return 1;
    ResetBlockTable();
    SetModifiedFlag();
    return 1;
}

// Info is closed again as soon as it is written, while Metadata, Color Table, Geometry and Index
// stay open in their members for the raster's further use. Index gets no bytes here, as its header
// needs the block count that WriteBlocks works out.
bool CKvtDatasetRasterPlus::CreateStreams() {
    std::vector<uint8_t> info = FileHeader(kvtfmt::kInfoMagic, 1, 0);
    m_DatasetInfo.AppendRecord(info);
    m_ImgHeader.AppendRecord(info);
    CVrssFile* infoStream = nullptr;
    const bool infoOk = CreateStream(m_pFolder, kvtfmt::kInfoStream, infoStream, info);
    // Closed before the result is looked at, so a failed write does not leave the local stream
    // open.
    if (infoStream) infoStream->Close();
    if (!infoOk) return false;

    std::vector<uint8_t> colors = FileHeader(kvtfmt::kColorTableMagic, 1, 0);
    m_ColorTable.AppendRecord(colors);
    if (!CreateStream(m_pFolder, kvtfmt::kMetadataStream, m_pMetadata,
                      FileHeader(kvtfmt::kMetadataMagic, 1, 0)) ||
        !CreateStream(m_pFolder, kvtfmt::kColorTableStream, m_pColorTableFile, colors) ||
        !m_pFolder->CreateFile(kvtfmt::kGeometryStream, m_pGeometry))
        return false;
    if (IsEncoded() && !m_pFolder->CreateFile(kvtfmt::kIndexStream, m_pIndex)) return false;
    return kvtfmt::WriteAt(m_pGeometry, 0, FileHeader(kvtfmt::kGeometryMagic, 1, 0));
}

// A plain raster gets a full-size record for each block, an encoded one only its index, with
// Geometry left at its file header.
bool CKvtDatasetRasterPlus::WriteBlocks() {
    const int32_t columns = GetColumnBlocks();
    const int32_t rows = GetRowBlocks();
    const int64_t n = int64_t(columns) * rows;
    if (IsEncoded()) {
        // The header carries the number of entries, and each entry takes 4 bytes. A raster of 40 x
        // 20 pixels with side 16 has 3 * 2 blocks, so Index is 16 + 6 * 4 = 40 bytes long.
        std::vector<uint8_t> index = FileHeader(kvtfmt::kIndexMagic, 2, static_cast<int32_t>(n));
        vrbase::ByteWriter w(index);
        for (int64_t k = 0; k < n; ++k) w.I32(kNeverWritten);
        return m_pIndex->SetLength(LONGLONG(index.size())) && kvtfmt::WriteAt(m_pIndex, 0, index);
    }
    // One block element serves every record: only its number and its rectangle change.
    CGeoImgBlock block;
    if (!block.Create(BlockInfo(0, 0))) return false;
    if (IsGrid()) {
        block.InitGrid(m_nNoValue);
    } else {
        block.Init();
    }
    // Bytes of a stream never written read as zeros: zero pixels need only the record heads.
    const uint8_t* pixels = block.GetPixels();
    const bool zeros = std::all_of(pixels, pixels + block.GetDataSize(), [](uint8_t b) { return b == 0; });
    const int64_t recordBytes = kBlockRecordHead + GetBlockBytes();
    // The stream gets its final length first, since the loop then writes only the 48 bytes in
    // front of each block's pixels. Four 8-bit blocks of side 256 need 16 + 4 * (48 + 65536) =
    // 262352 bytes.
    if (zeros && !m_pGeometry->SetLength(CElemFileHeader::kSize + n * recordBytes)) return false;
    std::vector<uint8_t> record;
    record.reserve(size_t(recordBytes));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // Blocks are numbered row by row. A plain raster has no index, so this number alone
            // gives the record's place in Geometry.
            block.GetBlockInfo().nBlockNo = r * columns + c;
            record.clear();
            block.GetRecordHeader().Write(record);
            // The rectangle holds the part of the block that the raster covers, while the pixel
            // area keeps its full size. With a width of 1000 and side 256, the fourth column is
            // valid for 1000 - 768 = 232 pixels.
            vrbase::ByteWriter(record).Rect(CRect2D(0, 0, ValidColumns(c), ValidRows(r)));
            if (!zeros) block.AppendData(record);
            if (!kvtfmt::WriteAt(m_pGeometry,
                                 CElemFileHeader::kSize + (int64_t(r) * columns + c) * recordBytes, record))
                return false;
        }
    }
    return true;
}
