#pragma once
// Root of every element: something with a record header and a payload of bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/element/headers.h"

class CElement {
public:
    virtual ~CElement() = default;

    // The element type carried in the record header.
    virtual int32_t GetType() const = 0;
    // Appends the payload to out.
    virtual void AppendData(std::vector<uint8_t>& out) const = 0;
    virtual size_t GetDataSize() const = 0;
    // Replaces the element's content with the payload; false (content unspecified but valid) when the bytes
    // do not hold up.
    virtual bool SetData(const uint8_t* bytes, size_t length) = 0;
    // Type, flags and size = GetDataSize(); ID -1.
    virtual CElemRecordHeader GetRecordHeader() const;

    std::vector<uint8_t> GetData() const;
    // Record header and payload, as they are written one after the other.
    void AppendRecord(std::vector<uint8_t>& out) const;
    // Reads a record (header and payload) from bytes; false when it does not hold up or is of another type.
    bool ReadRecord(const uint8_t* bytes, size_t length, size_t* used = nullptr);
};
