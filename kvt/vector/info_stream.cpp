/*
 * Builds, writes and reads the Info stream of a vector dataset, and derives the password keys and
 * masks it is stored under. Writing gathers the file header and the information record in one
 * buffer, masks it on request and replaces the stream's content. Reading loads the whole stream,
 * tries the current key first and the legacy key second, and hands out the information only once
 * header, record, key and next ID have passed.
 */
#include "kvt/vector/info_stream.h"

#include <cstdint>

#include "kvt/format/store_names.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/password.h"

CKvtDatasetKey CKvtDatasetKey::FromPassword(const CString& password, const std::string& verifier) {
    CKvtDatasetKey k;
    // An empty password leaves both keys 0 and both masks empty, so masking with the result
    // changes nothing.
    if (password.IsEmpty()) return k;
    k.key = CVrPassword::GenerateKey(password, CVrPassword::VerifierSalt(verifier.c_str()));
    k.mask = CVrPassword::MakeMask(k.key);
    k.legacyKey = CVrPassword::GenerateLegacyKey(password);
    k.legacyMask = CVrPassword::MakeMask(k.legacyKey);
    return k;
}

namespace kvtvec {

void ApplyMask(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask) {
    // XOR undoes itself, so the same call masks and unmasks; bytes past the end of a shorter mask
    // stay as they are.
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
    // Checked before the stream is touched, so information that is too long leaves the stored
    // bytes as they were.
    if (LONGLONG(bytes.size()) > kvtfmt::kMaxVectorInfoBytes) return false;
    const UINT n = UINT(bytes.size());
    // The length is set after the write to drop the tail of a longer earlier stream.
    return stream.Seek(0, CVrssFile::begin) == 0 && stream.Write(bytes.data(), n) == n &&
           stream.SetLength(LONGLONG(n)) && stream.Flush();
}

namespace {

// The stored bytes read with one key and its mask.
bool ReadInfoBytes(const std::vector<uint8_t>& stored, uint32_t key, const std::vector<uint8_t>& mask,
                   bool masked, bool checkKey, CElemDatasetInfo& info) {
    std::vector<uint8_t> bytes = stored;
    if (masked) ApplyMask(bytes, mask);
    CElemFileHeader head;
    CElemFileHeader storedHead;
    // Earlier saves could leave the file header of a masked stream in the clear.
    const bool magic =
        (head.Read(bytes.data(), bytes.size()) && head.HasMagic(kvtfmt::kInfoMagic)) ||
        (masked && storedHead.Read(stored.data(), stored.size()) && storedHead.HasMagic(kvtfmt::kInfoMagic));
    if (!magic) return false;
    // The record comes from the unmasked bytes even when the magic was found in the stored ones.
    const uint8_t* record = bytes.data() + CElemFileHeader::kSize;
    // ReadInfoStream has already checked that both headers fit; with fewer bytes this unsigned
    // difference would wrap round to a huge value.
    const uint64_t after = bytes.size() - CElemFileHeader::kSize - CElemRecordHeader::kSize;
    CElemRecordHeader header;
    CElemDatasetInfo read;
    if (!header.ReadHeader(record, after) || !read.SetData(record + CElemRecordHeader::kSize, header.m_nSize))
        return false;
    if (checkKey && read.GetKey() != key) return false;
    if (!RaiseNextID(read)) return false;
    // Assigned only after every check, so a failed first try leaves the caller's info untouched.
    info = read;
    return true;
}

}  // namespace

bool ReadInfoStream(CVrssFile& stream, const CKvtDatasetKey& key, bool masked, bool checkKey,
                    CElemDatasetInfo& info) {
    const LONGLONG length = stream.GetLength();
    if (length < LONGLONG(CElemFileHeader::kSize + CElemRecordHeader::kSize) ||
        length > kvtfmt::kMaxVectorInfoBytes)
        return false;
    std::vector<uint8_t> stored(static_cast<size_t>(length));
    if (stream.Seek(0, CVrssFile::begin) != 0 || stream.Read(stored.data(), UINT(length)) != UINT(length))
        return false;
    if (ReadInfoBytes(stored, key.key, key.mask, masked, checkKey, info)) return true;
    // A pair written before the salted key: read in its old form, it takes the new key, which its next save
    // writes.
    if (key.legacyMask.empty() ||
        !ReadInfoBytes(stored, key.legacyKey, key.legacyMask, masked, checkKey, info))
        return false;
    // With checkKey off the stored key may be a different one, which is then kept.
    if (info.GetKey() == key.legacyKey) info.SetKey(key.key);
    return true;
}

bool RaiseNextID(CElemDatasetInfo& info) {
    const int32_t records = info.GetRecordCount();
    if (info.GetNextID() > records) return true;
    // One more than INT32_MAX would overflow, so such a count is refused.
    if (records == INT32_MAX) return false;
    info.SetNextID(records + 1);
    return true;
}

}  // namespace kvtvec
