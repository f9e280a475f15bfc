#pragma once
// Geometry records of a Geometry stream: the writer and the reader that recordsets use.
//
// A dataset of type 1, 101, 137 or 139 (and an event table, type 0, by its event kind: 1 as type 1, 2 as
// type 35) stores fixed records without header: the geometry's payload of 16, 24, 36 or 12 bytes. Every
// other type stores header records:
//
//   record header (16)         ID, element type, flags, size of the payload
//   bounds (32)                with flag 0x08
//   z range (16)               with flag 0x08 in datasets of type 103, 105 and 107
//   style block (4 + L)        datasets of type 149 that store styles, element types other than 1000, 1001
//   unpacked length (4)        with flag 0x20 (and 0x08)
//   payload (size, or size - 4 when zipped)
//
// Lines (3) and regions (5) in datasets of encoding 2 or 4 have their points coded over the record's bounds
// (flag 0x100); a payload of 64 bytes or more in a zipped dataset is zipped (flag 0x20) when that saves more
// than a fifth. Coded and zipped payloads are decoded only with flag 0x08.
//
// Use: build a CGeoRecordFormat from the dataset information once, keep one CGeoRecordIO per recordset (it
// holds the work buffers), and call Build to make the bytes of a record and Read / ReadBounds /
// ReadRecordLength to read one from a CGeoRecordSource placed at the record's first byte.
#include <cstdint>
#include <vector>

#include "platform/element/dataset_info.h"
#include "platform/element/geometry.h"

struct CGeoRecordFormat {
    int32_t datasetType = 0;
    int32_t encType = 0;
    bool zipped = false;
    bool styles = false;    // the dataset stores styles (option 1)
    int32_t eventKind = 0;  // event tables (type 0): 1 point events, 2 line events

    static CGeoRecordFormat Of(const CElemDatasetInfo& info, int32_t eventKind = 0);

    // The type the records are stored as; -1 for a type-0 table that is no point or line event table.
    int32_t RecordType() const;
    // Bytes of a fixed record, 0 for header records (and for tables without records).
    size_t FixedSize() const;
    // The element type a fixed record holds.
    int32_t FixedElementType() const;
    bool HasZRange() const;
    bool HasStyleBlock(int32_t elementType) const;
    bool CodesCoordinates() const { return encType == 2 || encType == 4; }
};

// Where a record is read from: a stream placed at the record's first byte.
class CGeoRecordSource {
public:
    virtual ~CGeoRecordSource() = default;
    // Copies up to n bytes; answers how many were copied.
    virtual size_t Read(void* into, size_t n) = 0;
    // Bytes left from the current position to the end.
    virtual uint64_t Remaining() const = 0;
};

class CGeoSpanSource : public CGeoRecordSource {
public:
    CGeoSpanSource(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    size_t Read(void* into, size_t n) override;
    uint64_t Remaining() const override { return m_size - m_pos; }
    size_t Position() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class CGeoRecordIO {
public:
    // The threshold and the gain zipping must reach.
    static constexpr size_t kZipMinimum = 64;
    static constexpr int kZipLevel = 8;

    // Appends the record of geometry to out (the ID in the header is the geometry's own). False, with out
    // unchanged, when the geometry does not suit a fixed-record dataset (type 139 takes vertex numbers,
    // element type 190) or its payload passes the size limit of a record.
    bool Build(const CElemGeometry& geometry, const CGeoRecordFormat& format, std::vector<uint8_t>& out);

    // Reads one record. geometry is the caller's object or null: it is reused when it is of the record's
    // element type, otherwise deleted and replaced by a new one (which the caller then owns). False when the
    // record does not hold up (short, too large, an unknown element type, a payload that does not parse);
    // a caller's object of another type is then left as it was, a reused one holds something valid but
    // unspecified. The ID of the geometry is left as it was: it comes from the index, not the record.
    bool Read(CGeoRecordSource& source, const CGeoRecordFormat& format, CElemGeometry*& geometry);

    // Bounds and z range of the record, read without building the geometry when the record stores them.
    bool ReadBounds(CGeoRecordSource& source, const CGeoRecordFormat& format, CRect2D& bounds, double& minZ,
                    double& maxZ);

    // Total bytes the record occupies in the stream; for the test whether a new record fits in place of an
    // old one (compare with what Build makes).
    bool ReadRecordLength(CGeoRecordSource& source, const CGeoRecordFormat& format, uint64_t& length);

    // The header of the last header record built or read.
    const CElemRecordHeader& LastHeader() const { return m_header; }

private:
    bool ReadHeaderRecord(CGeoRecordSource& source, const CGeoRecordFormat& format, CElemGeometry*& geometry,
                          bool boundsOnly, CRect2D* bounds, double* minZ, double* maxZ);

    CElemRecordHeader m_header;
    std::vector<uint8_t> m_work;
    std::vector<uint8_t> m_payload;
};
