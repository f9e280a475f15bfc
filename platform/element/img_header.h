/*
 * Gives typed access to a raster header while keeping its stored bytes as the single copy. SetData
 * replaces the whole array, the setters patch their own field in place, and AppendData emits the
 * array as it stands, so a header that is loaded, edited and saved differs only in the fields that
 * were set. The named accessors are thin wrappers that pair one offset with GetInt or SetInt.
 */
#pragma once
// A raster's image header: 6624 bytes with fields at fixed offsets, written and read as they lie. Every byte
// not named here is kept as it is.
#include <array>
#include <string>

#include "platform/element/element.h"
#include "platform/element/record_types.h"
#include "platform/toolkit/rect2d.h"

// No field is checked against another: setting the width, for instance, leaves the row bytes and
// block counts as they were, so a caller that changes one must update the related ones itself.
class CElemImgHeader : public CElement {
public:
    static constexpr size_t kDataSize = 6624;
    static constexpr size_t kPixelFormat = 16;
    static constexpr size_t kWidth = 20;
    static constexpr size_t kHeight = 24;
    static constexpr size_t kRowBytes = 28;
    static constexpr size_t kBlockSide = 32;
    static constexpr size_t kBlockBytes = 36;
    static constexpr size_t kColumnBlocks = 44;
    static constexpr size_t kRowBlocks = 48;
    // Four doubles, so the field covers bytes 56 to 87.
    static constexpr size_t kGeoBounds = 56;  // left, top, right, bottom
    static constexpr size_t kGridNoValue = 6280;
    // The last field: 6368 + 256 = 6624, exactly kDataSize, so it cannot grow without changing the
    // size of the header.
    static constexpr size_t kLinkFile = 6368;
    static constexpr size_t kLinkFileBytes = 256;

    // std::array leaves its bytes uninitialised by default, and AppendData would write them out,
    // unnamed ones included.
    CElemImgHeader() { m_bytes.fill(0); }

    int32_t GetType() const override { return VrElemType::kImgHeader; }
    void AppendData(std::vector<uint8_t>& out) const override {
        out.insert(out.end(), m_bytes.begin(), m_bytes.end());
    }
    size_t GetDataSize() const override { return kDataSize; }
    // Exactly kDataSize bytes.
    bool SetData(const uint8_t* bytes, size_t length) override;

    int32_t GetInt(size_t offset) const;
    // Ignores an offset whose four bytes would not fit in the header.
    void SetInt(size_t offset, int32_t v);

    int32_t GetPixelFormat() const { return GetInt(kPixelFormat); }
    void SetPixelFormat(int32_t v) { SetInt(kPixelFormat, v); }
    int32_t GetWidth() const { return GetInt(kWidth); }
    void SetWidth(int32_t v) { SetInt(kWidth, v); }
    int32_t GetHeight() const { return GetInt(kHeight); }
    void SetHeight(int32_t v) { SetInt(kHeight, v); }
    int32_t GetRowBytes() const { return GetInt(kRowBytes); }
    void SetRowBytes(int32_t v) { SetInt(kRowBytes, v); }
    int32_t GetBlockSide() const { return GetInt(kBlockSide); }
    void SetBlockSide(int32_t v) { SetInt(kBlockSide, v); }
    int32_t GetBlockBytes() const { return GetInt(kBlockBytes); }
    void SetBlockBytes(int32_t v) { SetInt(kBlockBytes, v); }
    int32_t GetColumnBlocks() const { return GetInt(kColumnBlocks); }
    void SetColumnBlocks(int32_t v) { SetInt(kColumnBlocks, v); }
    int32_t GetRowBlocks() const { return GetInt(kRowBlocks); }
    void SetRowBlocks(int32_t v) { SetInt(kRowBlocks, v); }
    int32_t GetGridNoValue() const { return GetInt(kGridNoValue); }
    void SetGridNoValue(int32_t v) { SetInt(kGridNoValue, v); }
    CRect2D GetGeoBounds() const;
    void SetGeoBounds(const CRect2D& b);
    // Zero-terminated 8-bit text; at most 255 bytes are kept.
    std::string GetLinkFile() const;
    void SetLinkFile(const std::string& name);

    // Points into the object itself, so it shows later changes and is valid only as long as the
    // header lives.
    const uint8_t* Bytes() const { return m_bytes.data(); }

private:
    std::array<uint8_t, kDataSize> m_bytes;
};
