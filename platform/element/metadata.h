/*
 * Holds a name and a value that are set together and stored as one record of two texts.
 */
#pragma once
// One metadata entry of a Metadata stream: a name and a text value.
#include "platform/base/cstring.h"
#include "platform/element/element.h"
#include "platform/element/record_types.h"

class CElemMetadata : public CElement {
public:
    int32_t GetType() const override { return VrElemType::kMetadata; }
    void AppendData(std::vector<uint8_t>& out) const override;
    // Must match what AppendData writes: each text takes 4 bytes besides its characters, so "ab"
    // and "c" give 8 + 2 + 1 = 11.
    size_t GetDataSize() const override { return 8 + m_name.str().size() + m_value.str().size(); }
    bool SetData(const uint8_t* bytes, size_t length) override;

    void SetMetadata(const CString& name, const CString& value) { m_name = name, m_value = value; }
    void GetMetadata(CString& name, CString& value) const { name = m_name, value = m_value; }

private:
    CString m_name;
    CString m_value;
};
