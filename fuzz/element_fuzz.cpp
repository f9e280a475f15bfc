// Decodes arbitrary bytes as each header, information record and geometry payload of the element layer.
// The first byte picks what the rest is read as; for geometry records the second byte picks the dataset's
// storage form. What reads must build again and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/element/color_table.h"
#include "platform/element/dataset_info.h"
#include "platform/element/datasource_info.h"
#include "platform/element/element_manager.h"
#include "platform/element/geometry_record.h"
#include "platform/element/geos_convert.h"
#include "platform/element/headers.h"
#include "platform/element/img_block.h"
#include "platform/element/img_header.h"
#include "platform/element/metadata.h"
#include "platform/element/projection_info.h"
#include "platform/toolkit/operator.h"

namespace {

// Each input carries its own choice of reader: LLVMFuzzerTestOneInput takes the first byte modulo
// 12 and hands the rest to one decoder. Information records go through Element, geometry records
// through GeometryRecord with a form made by Format, bare geometry payloads through Payload and
// packed points through Decode. A decoder may refuse its bytes; the traps fire where something
// that was read and written out again does not read back. The code keeps no state of its own
// between inputs.
const int32_t kDatasetTypes[] = {0, 1, 3, 4, 5, 6, 35, 101, 103, 105, 107, 137, 139, 149};
const int32_t kElementTypes[] = {1, 3, 5, 35, 101, 103, 105, 107, 109, 137, 190, 1000, 1001};

template <class T>
void Element(const uint8_t* data, size_t size) {
    T e;
    if (e.SetData(data, size)) {
        T again;
        const std::vector<uint8_t> bytes = e.GetData();
        // The size announced must equal the bytes produced, and a fresh object must accept them.
        if (bytes.size() != e.GetDataSize() || !again.SetData(bytes.data(), bytes.size())) __builtin_trap();
    }
    T r;
    r.ReadRecord(data, size);
}

CGeoRecordFormat Format(uint8_t selector) {
    CGeoRecordFormat f;
    // Selector 107 gives index 107 % 14 = 9, dataset type 105; the quotient 7 then sets encType 0,
    // zipped on, styles off and eventKind 1.
    f.datasetType = kDatasetTypes[selector % std::size(kDatasetTypes)];
    selector /= std::size(kDatasetTypes);
    f.encType = (selector & 3) == 1 ? 2 : (selector & 3) == 2 ? 4 : 0;
    f.zipped = selector & 4;
    f.styles = selector & 8;
    f.eventKind = 1 + ((selector >> 4) & 1);
    return f;
}

void GeometryRecord(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const CGeoRecordFormat f = Format(data[0]);
    CGeoRecordIO io;
    CGeoSpanSource src(data + 1, size - 1);
    CElemGeometry* g = nullptr;
    if (io.Read(src, f, g)) {
        // The caller owns what Read hands back.
        std::unique_ptr<CElemGeometry> owned(g);
        std::vector<uint8_t> rec;
        if (io.Build(*g, f, rec)) {
            CGeoSpanSource again(rec.data(), rec.size());
            CElemGeometry* back = nullptr;
            // Bytes left over would mean that Build and Read disagree on the record's length.
            if (!io.Read(again, f, back) || again.Remaining() != 0) __builtin_trap();
            delete back;
        }
        CVrGeosContext ctx;
        if (GEOSGeometry* geos = VrGeometryToGeos(ctx.get(), *g)) GEOSGeom_destroy_r(ctx.get(), geos);
    }
    // Reading uses up a source, so each reader starts on a new one over the same bytes.
    CGeoSpanSource b(data + 1, size - 1);
    CRect2D bounds;
    double lo, hi;
    io.ReadBounds(b, f, bounds, lo, hi);
    CGeoSpanSource l(data + 1, size - 1);
    uint64_t length;
    io.ReadRecordLength(l, f, length);
}

void Payload(const uint8_t* data, size_t size) {
    if (size < 1) return;
    // The result is used without a null test, so kElementTypes may list just the types that Create
    // can make.
    std::unique_ptr<CElemGeometry> g =
        CElementManager::Create(kElementTypes[data[0] % std::size(kElementTypes)]);
    if (g->SetData(data + 1, size - 1)) {
        g->GetLength();
        CVrGeosContext ctx;
        if (GEOSGeometry* geos = VrGeometryToGeos(ctx.get(), *g)) GEOSGeom_destroy_r(ctx.get(), geos);
    }
}

void Decode(const uint8_t* data, size_t size) {
    // The first 34 bytes are 32 for the bounds, one for the encoding and one for the count; packed
    // data starts at offset 34.
    if (size < 34) return;
    CRect2D b;
    std::memcpy(&b, data, 32);
    const int32_t enc = data[32] & 1 ? 4 : 2;
    const int32_t count = data[33];
    // The count comes from one byte, at most 255, so 256 points are enough.
    CPoint2D points[256];
    CVrOperator::Decompress(data, size, 34, enc, b, count, points);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 12) {
        case 0: {
            CElemFileHeader h;
            h.Read(rest, n);
            break;
        }
        case 1: {
            CElemRecordHeader h;
            h.Read(rest, n);
            break;
        }
        case 2:
            Element<CElemDatasetInfo>(rest, n);
            break;
        case 3:
            Element<CElemDataSourceInfo>(rest, n);
            break;
        case 4:
            Element<CElemProjectionInfo>(rest, n);
            break;
        case 5:
            Element<CElemMetadata>(rest, n);
            break;
        case 6:
            Element<CElemImgHeader>(rest, n);
            break;
        case 7:
            Element<CElemColorTable>(rest, n);
            break;
        case 8: {
            CGeoImgBlock block;
            block.ReadRecord(rest, n);
            break;
        }
        case 9:
            GeometryRecord(rest, n);
            break;
        case 10:
            Payload(rest, n);
            break;
        case 11:
            Decode(rest, n);
            break;
    }
    return 0;
}
