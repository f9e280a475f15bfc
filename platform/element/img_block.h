#pragma once
// A raster block: its pixels and where it lies. Its record in Geometry is the record header (ID = block
// number, size = pixel bytes), a rectangle whose third and fourth doubles are the valid columns and rows,
// then the pixel bytes.
#include <vector>

#include "platform/base/cstring.h"
#include "platform/element/color_table.h"
#include "platform/element/element.h"
#include "platform/element/record_types.h"

// Pixel formats: bits per pixel for 1, 4, 8, 16, 24 and 32; 64 a 64-bit integer, 320 a 32-bit integer,
// 3200 a single float, 6400 a double.
enum ImgPixelFormat : int32_t {
    IPF_MONO = 1,
    IPF_FBIT = 4,
    IPF_BYTE = 8,
    IPF_TBYTE = 16,
    IPF_RGB = 24,
    IPF_RGBA = 32,
    IPF_LONGLONG = 64,
    IPF_LONG = 320,
    IPF_FLOAT = 3200,
    IPF_DOUBLE = 6400,
};

struct tagImgBlockInfo {
    int32_t nPixelFormat = IPF_BYTE;
    int32_t nBlockRow = 0;
    int32_t nBlockColumn = 0;
    int32_t nLeft = 0;  // first pixel column
    int32_t nTop = 0;   // first pixel row
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nBytesPerLine = 0;
    int32_t nValidColumns = 0;
    int32_t nValidRows = 0;
    int32_t nBlockNo = 0;
    int32_t bLoaded = 0;
};

class CGeoImgBlock : public CElement {
public:
    // A block larger than this is refused.
    static constexpr size_t kMaxBytes = 256u << 20;

    // Sizes the pixels to bytes per line x height (all zero); false for a size that is not positive or too
    // large, or a line too short for the width in the pixel format.
    bool Create(const tagImgBlockInfo& info, const CString& name = CString(),
                const CElemColorTable* colors = nullptr);
    // As Create, but the pixels keep whatever bytes the block held (zeros where it grows), for a block whose
    // every byte is about to be read over.
    bool Reshape(const tagImgBlockInfo& info);
    // The empty image block: every pixel 0.
    void Init();
    // Every pixel of the block's valid area and beyond set to noValue, in the pixel's own type (saturated to
    // its range; for 1 and 4 bits the low bits of the value).
    void InitGrid(double noValue);

    tagImgBlockInfo& GetBlockInfo() { return m_info; }
    const tagImgBlockInfo& GetBlockInfo() const { return m_info; }
    const CString& GetName() const { return m_name; }
    uint8_t* GetPixels() { return m_pixels.data(); }
    const uint8_t* GetPixels() const { return m_pixels.data(); }

    // One pixel of the block, column x and row y from its top left (no bounds check beyond the pixel
    // array: a position outside it answers 0 and is not written). GetPixel answers the stored bits (1, 4, 8,
    // 16, 24 or 32 of them; the low 32 of a 64-bit pixel), GetValue the number in the pixel's own type:
    // 16 bits signed, 24 bits as red + green * 256 + blue * 65536, 32 and 320 signed, 3200 a float.
    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t value);
    double GetValue(int x, int y) const;
    // Saturated to the pixel's range, as InitGrid does.
    void SetValue(int x, int y, double value);

    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool on = true) { m_bModified = on; }

    // Bytes of one pixel; 0 for the bit formats (1 and 4), whose pixels share a byte, and unknown ones.
    static int PixelBytes(int32_t pixelFormat);
    // Bytes per line the format needs for a width; 0 for an unknown format.
    static int64_t LineBytes(int32_t pixelFormat, int32_t width);

    int32_t GetType() const override { return VrElemType::kImgBlock; }
    CElemRecordHeader GetRecordHeader() const override;
    void AppendData(std::vector<uint8_t>& out) const override {
        out.insert(out.end(), m_pixels.begin(), m_pixels.end());
    }
    size_t GetDataSize() const override { return m_pixels.size(); }
    // Copies the bytes in (any count up to kMaxBytes); with null bytes only sizes the pixels, keeping the
    // bytes in front.
    bool SetData(const uint8_t* bytes, size_t length) override;

private:
    // Offset of the pixel's first byte, or -1 when it lies outside the pixel array.
    int64_t PixelOffset(int x, int y, int64_t bytes) const;

    tagImgBlockInfo m_info;
    CString m_name;
    std::vector<uint8_t> m_pixels;
    bool m_bModified = false;
};
