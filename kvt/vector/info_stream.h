#pragma once
// The vector dataset's Info stream, read and written here only: a file header "VrDI", the record header of
// the dataset information and its payload, at most 192 bytes in all. On a protected data source the whole
// stream of a listed dataset is stored XORed with the password mask (a child's never is); the stored form
// is the same after every write.
#include <cstdint>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/element/dataset_info.h"

class CVrssFile;

// The key and mask of a data source's password, derived once when the data source opens or is created.
struct CKvtDatasetKey {
    uint32_t key = 0;
    std::vector<uint8_t> mask;  // empty without a password
    // The key and mask of pairs written before the salted key, accepted on reading only.
    uint32_t legacyKey = 0;
    std::vector<uint8_t> legacyMask;

    // verifier: the data source's password verifier, whose salt the key takes.
    static CKvtDatasetKey FromPassword(const CString& password, const std::string& verifier);
    bool IsProtected() const { return !mask.empty(); }
};

namespace kvtvec {

// XORs bytes with the mask from offset 0, as far as both reach.
void ApplyMask(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask);

// The stream's bytes for info, masked when masked is set and the key has a mask.
std::vector<uint8_t> InfoStreamBytes(const CElemDatasetInfo& info, const CKvtDatasetKey& key, bool masked);

// Writes the whole stream from offset 0 and cuts it to its length; false when any write fails or the
// information does not fit in 192 bytes.
bool WriteInfoStream(CVrssFile& stream, const CElemDatasetInfo& info, const CKvtDatasetKey& key, bool masked);

// Reads the whole stream: its length, magic, record header and payload must hold up, and for a listed
// dataset (checkKey) the stored key must be the data source's. The next ID is raised above the record
// count. False when any of it does not hold up.
bool ReadInfoStream(CVrssFile& stream, const CKvtDatasetKey& key, bool masked, bool checkKey,
                    CElemDatasetInfo& info);

// The next ID always lies above the records written; false when the record count leaves no room for it.
bool RaiseNextID(CElemDatasetInfo& info);

}  // namespace kvtvec
