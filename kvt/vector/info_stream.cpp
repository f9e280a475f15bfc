#include "kvt/vector/info_stream.h"

#include <cstdint>

#include "kvt/format/store_names.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/password.h"

CKvtDatasetKey CKvtDatasetKey::FromPassword(const CString& password) {
    CKvtDatasetKey k;
    if (password.IsEmpty()) return k;
    k.key = CVrPassword::GenerateKey(password);
    k.mask = CVrPassword::MakeMask(password);
    return k;
}

namespace kvtvec {

void ApplyMask(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask) {
    for (size_t i = 0; i < bytes.size() && i < mask.size(); ++i) bytes[i] ^= mask[i];
}

std::vector<uint8_t> InfoStreamBytes(const CElemDatasetInfo& info, const CKvtDatasetKey& key, bool masked) {
    std::vector<uint8_t> bytes;
    CElemFileHeader(kvtfmt::kInfoMagic, CElemFileHeader::kVersion5002003, 1, 0).Write(bytes);
    info.AppendRecord(bytes);
    if (masked) ApplyMask(bytes, key.mask);
    return bytes;
}

bool WriteInfoStream(CVrssFile& stream, const CElemDatasetInfo& info, const CKvtDatasetKey& key,
                     bool masked) {
    const std::vector<uint8_t> bytes = InfoStreamBytes(info, key, masked);
    if (LONGLONG(bytes.size()) > kvtfmt::kMaxVectorInfoBytes) return false;
    const UINT n = UINT(bytes.size());
    return stream.Seek(0, CVrssFile::begin) == 0 && stream.Write(bytes.data(), n) == n &&
           stream.SetLength(LONGLONG(n)) && stream.Flush();
}

bool ReadInfoStream(CVrssFile& stream, const CKvtDatasetKey& key, bool masked, bool checkKey,
                    CElemDatasetInfo& info) {
    const LONGLONG length = stream.GetLength();
    if (length < LONGLONG(CElemFileHeader::kSize + CElemRecordHeader::kSize) || length > kvtfmt::kMaxVectorInfoBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (stream.Seek(0, CVrssFile::begin) != 0 || stream.Read(bytes.data(), UINT(length)) != UINT(length))
        return false;
    const std::vector<uint8_t> stored = bytes;
    if (masked) ApplyMask(bytes, key.mask);
    CElemFileHeader head;
    CElemFileHeader storedHead;
    // Earlier saves could leave the file header of a masked stream in the clear.
    const bool magic =
        (head.Read(bytes.data(), bytes.size()) && head.HasMagic(kvtfmt::kInfoMagic)) ||
        (masked && storedHead.Read(stored.data(), stored.size()) && storedHead.HasMagic(kvtfmt::kInfoMagic));
    if (!magic) return false;
    const uint8_t* record = bytes.data() + CElemFileHeader::kSize;
    const uint64_t after = bytes.size() - CElemFileHeader::kSize - CElemRecordHeader::kSize;
    CElemRecordHeader header;
    CElemDatasetInfo read;
    if (!header.ReadHeader(record, after) || !read.SetData(record + CElemRecordHeader::kSize, header.m_nSize))
        return false;
    if (checkKey && read.GetKey() != key.key) return false;
    if (!RaiseNextID(read)) return false;
    info = read;
    return true;
}

bool RaiseNextID(CElemDatasetInfo& info) {
    const int32_t records = info.GetRecordCount();
    if (info.GetNextID() > records) return true;
    if (records == INT32_MAX) return false;
    info.SetNextID(records + 1);
    return true;
}

}  // namespace kvtvec
