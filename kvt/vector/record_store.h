#pragma once
// The geometry records of one vector dataset in its Geometry stream: reading a record or its bounds at an
// offset, appending a record, and rewriting one in place or at the end when it grew. The record format
// itself is the element layer's (CGeoRecordIO); this class puts it on the stream and keeps the work
// buffers, so a recordset holds one and reuses it for every record it reads or writes.
#include <cstdint>
#include <vector>

#include "platform/element/geometry_record.h"

class CKvtDatasetVectorPlus;
class CElemGeometry;
class CVrssFile;

class CKvtRecordStore {
public:
    // Offsets are int32 in the ID/position index: a stream never grows past this.
    static constexpr long kMaxOffset = 0x7FFFFFFF;

    explicit CKvtRecordStore(CKvtDatasetVectorPlus* dataset = nullptr) : m_pDataset(dataset) {}
    void SetDataset(CKvtDatasetVectorPlus* dataset) { m_pDataset = dataset; }

    // How this dataset stores its records (type, encoding, zipping, styles, event kind).
    CGeoRecordFormat Format() const;

    // Reads the record at offset. geometry is the caller's object or null: reused when it is of the
    // record's class, else deleted and replaced. False when there is no record there that holds up; a
    // caller's object of another class is then left as it was.
    bool Read(long offset, CElemGeometry*& geometry);
    // Bounds and z range of the record at offset; for header records with bounds only these bytes are read.
    bool ReadBounds(long offset, CRect2D& bounds, double& minZ, double& maxZ);

    // The bytes of the record at offset as they are stored; false when no record that holds up starts there.
    bool ReadStored(long offset, std::vector<uint8_t>& bytes);

    // Writes the record of geometry at the end of the stream; offset receives where it starts.
    bool Append(const CElemGeometry& geometry, long& offset);
    // Replaces the record at offset. Fixed records and records that are not larger are written in place;
    // a larger one is appended and the old header gets flag 0x01. offset receives the record's new place.
    bool Rewrite(const CElemGeometry& geometry, long& offset);
    // Sets or clears header flags of the header record at offset (no effect on fixed records).
    bool SetHeaderFlags(long offset, uint32_t flags, bool on);
    // The index entry, read through a window of the Index stream so that a walk reads the stream once per
    // window: its offset (-1 when there is none), its ID as the dataset's GetIDByIndex answers it (0 when
    // there is none), or both as its GetIDandGeoPos answers them (-1 each when there is none).
    long EntryOffset(long entry);
    long EntryID(long entry);
    void Entry(long entry, long& id, long& offset);
    // The IDs of the entries [first, first + count) as EntryID answers them, read in one go.
    void EntryIDs(long first, long count, std::vector<int32_t>& ids);

    // Bytes of a stream read ahead, kept while the stream is unchanged (its stamp), so that walking records
    // in the order they were written costs one stream read per window rather than per record.
    struct Window {
        // Copies n bytes at pos of file, reading at least least bytes ahead; answers the bytes copied.
        size_t Read(CVrssFile& file, uint64_t pos, void* into, size_t n, size_t least);

        const CVrssFile* file = nullptr;
        uint64_t stamp = 0;
        uint64_t start = 0;
        uint64_t lastEnd = UINT64_MAX;
        size_t ahead = 0;
        std::vector<uint8_t> bytes;
    };

private:
    // 1 with the entry read from the stream, 0 when it is out of range or cannot be read, -1 when the
    // dataset's copy in memory (or the dataset without a stream) answers.
    int ReadEntry(long entry, int32_t& id, int32_t& offset);
    CVrssFile* Stream() const;
    bool WriteAt(CVrssFile& stream, long offset);

    // Entries read lately, by entry number: a hit is opened, placed on and read with its geometry, and each
    // of these asks for its entry. A slot holds while the stream keeps the stamp it was read at.
    struct KnownEntry {
        long entry = -1;
        uint64_t stamp = 0;
        int32_t id = 0, offset = 0;
    };
    static constexpr size_t kKnownEntries = 8192;
    std::vector<KnownEntry> m_known;

    CKvtDatasetVectorPlus* m_pDataset;
    CGeoRecordIO m_io;
    std::vector<uint8_t> m_bytes;  // the record being written
    std::vector<uint8_t> m_bulk;   // entries read in one go
    Window m_geometry;
    Window m_index;
};
