#pragma once
// The information record of a dataset, kept at offset 16 of its Info stream. Its payload has one fixed size
// (kDataSize, below the 160 bytes a vector Info allows after its two headers).
#include "platform/element/element.h"
#include "platform/element/record_types.h"
#include "platform/toolkit/rect2d.h"

// Coordinate encodings: 2 and 4 code the points of lines and regions (CVrOperator); the others name the
// raster block codecs of the engine.
struct CElemDataEnc {
    enum encType : int32_t {
        encNONE = 0,
        encWORD = 2,
        encDWORD = 4,
        encBlock7 = 7,
        encBlock8 = 8,
        encBlock9 = 9,
        encBlock11 = 11,
    };
};

class CElemDatasetInfo : public CElement {
public:
    enum Type : int32_t {
        Tabular = 0,
        Point = 1,
        Line = 3,
        Network = 4,
        Region = 5,
        NodeParent = 6,
        LineM = 35,
        Point3D = 101,
        Line3D = 103,
        Region3D = 105,
        Kind107 = 107,
        TinVertex = 137,
        Tin = 139,
        Styled = 149,
        Image = 81,
        MrSIDLink = 82,
        Grid83 = 83,
        Grid84 = 84,
        ECWLink = 85,
    };

    // Bits of the options word.
    static constexpr uint32_t kOptStyles = 0x1;
    static constexpr uint32_t kOptZipped = 0x2;
    static constexpr uint32_t kOptRebuildPyramids = 0x4;
    static constexpr uint32_t kOptSequence = 0x8;
    static constexpr uint32_t kOptCharsetMask = 0xFF00;
    static constexpr uint32_t kOptNotUpdatable = 0x20000;
    static constexpr uint32_t kOptEditState = 0x100000;
    static constexpr uint32_t kOptRefuseDegenerate = 0x200000;

    static constexpr size_t kDataSize = 120;
    static constexpr int32_t kLayoutVersion = 1;

    int32_t GetType() const override { return VrElemType::kDatasetInfo; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return kDataSize; }
    // Exactly kDataSize bytes of a known layout; anything else is refused and the information is unchanged.
    bool SetData(const uint8_t* bytes, size_t length) override;

    Type GetDatasetType() const { return m_type; }
    void SetDatasetType(int32_t type) { m_type = static_cast<Type>(type); }

    uint32_t GetOptions() const { return m_options; }
    void SetOptions(uint32_t options) { m_options = options; }
    bool HasOption(uint32_t bit) const { return (m_options & bit) != 0; }
    void RegisterOption(uint32_t bits) { m_options |= bits; }
    void UnRegisterOption(uint32_t bits) { m_options &= ~bits; }
    bool IsSequence() const { return HasOption(kOptSequence); }
    bool IsUpdatable() const { return !HasOption(kOptNotUpdatable); }
    // The character set carried in bits 8 to 15 of an options word.
    static uint8_t CharsetOfOptions(uint32_t options) {
        return static_cast<uint8_t>((options & kOptCharsetMask) >> 8);
    }

    bool GetStyleFlag() const { return m_bStyle; }
    void SetStyleFlag(bool on) { m_bStyle = on; }
    bool IsZipped() const { return m_bZipped; }
    void SetZippedFlag(bool on) { m_bZipped = on; }
    bool HasPyramid() const { return m_bPyramid; }
    void SetPyramidFlag(bool on) { m_bPyramid = on; }

    uint8_t GetCharset() const { return m_nCharset; }
    void SetCharset(uint8_t charset) { m_nCharset = charset; }
    int32_t GetNextID() const { return m_nNextID; }
    void SetNextID(int32_t id) { m_nNextID = id; }
    int32_t GetElementCount() const { return m_nElementCount; }
    void SetElementCount(int32_t n) { m_nElementCount = n; }
    int32_t GetRecordCount() const { return m_nRecordCount; }
    void SetRecordCount(int32_t n) { m_nRecordCount = n; }
    int32_t GetEncType() const { return m_nEncType; }
    void SetEncType(int32_t enc) { m_nEncType = enc; }
    uint32_t GetKey() const { return m_nKey; }
    void SetKey(uint32_t key) { m_nKey = key; }
    int32_t GetSpatialIndexLevel() const { return m_nSpatialIndexLevel; }
    void SetSpatialIndexLevel(int32_t level) { m_nSpatialIndexLevel = level; }

    const CRect2D& GetBounds() const { return m_rcBounds; }
    void SetBounds(const CRect2D& b) { m_rcBounds = b; }
    const CRect2D& GetIndexBounds() const { return m_rcIndexBounds; }
    void SetIndexBounds(const CRect2D& b) { m_rcIndexBounds = b; }
    double GetMinZ() const { return m_dMinZ; }
    double GetMaxZ() const { return m_dMaxZ; }
    void SetMinZ(double z) { m_dMinZ = z; }
    void SetMaxZ(double z) { m_dMaxZ = z; }
    // Widens the bounds to take rect in; null bounds become rect.
    void CheckBounds(const CRect2D& rect);
    // The same, and the z range; a dataset without bounds takes the z range as it is.
    void CheckBounds(const CRect2D& rect, double minZ, double maxZ);

    // In memory only: set when the options change.
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool on = true) { m_bModified = on; }

private:
    Type m_type = Tabular;
    uint32_t m_options = 0;
    bool m_bStyle = false;
    bool m_bZipped = false;
    bool m_bPyramid = false;
    uint8_t m_nCharset = 0;
    int32_t m_nNextID = 1;
    int32_t m_nElementCount = 0;
    int32_t m_nRecordCount = 0;
    int32_t m_nEncType = CElemDataEnc::encNONE;
    uint32_t m_nKey = 0;
    int32_t m_nSpatialIndexLevel = 5;
    CRect2D m_rcBounds;
    CRect2D m_rcIndexBounds;
    double m_dMinZ = 0.0;
    double m_dMaxZ = 0.0;
    bool m_bModified = false;
};
