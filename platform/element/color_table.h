/*
 * Holds a palette as a vector of entries and presents it as an element, so it can be stored as a
 * record through CElement. The payload is the entries one after another without a count, so the
 * number of colours follows from the length: 1024 bytes give 256 entries.
 */
#pragma once
// A raster's colour table: 4-byte palette entries (red, green, blue, flags).
#include <vector>

#include "platform/element/element.h"
#include "platform/element/record_types.h"

struct tagPALETTEENTRY {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    bool operator==(const tagPALETTEENTRY&) const = default;
};

class CElemColorTable : public CElement {
public:
    int32_t GetType() const override { return VrElemType::kColorTable; }
    void AppendData(std::vector<uint8_t>& out) const override;
    size_t GetDataSize() const override { return 4 * m_entries.size(); }
    // A multiple of 4 bytes; anything else is refused.
    bool SetData(const uint8_t* bytes, size_t length) override;

    void Attach(const std::vector<tagPALETTEENTRY>& palette) { m_entries = palette; }
    int GetSize() const { return static_cast<int>(m_entries.size()); }
    const std::vector<tagPALETTEENTRY>& GetEntries() const { return m_entries; }
    // Edits through this reference, resizing included, show at once in GetDataSize and AppendData.
    std::vector<tagPALETTEENTRY>& GetEntries() { return m_entries; }

private:
    std::vector<tagPALETTEENTRY> m_entries;
};
