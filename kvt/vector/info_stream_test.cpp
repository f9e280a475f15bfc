/*
 * Checks which stored forms of a protected Info stream the reader accepts. Each case starts from
 * the same plain bytes, edits and masks them, stores them in a file of its own in a temporary
 * store and reads them back with the key check on. Accepted forms must also return the dataset
 * type and a raised next ID.
 */
#include "kvt/vector/info_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "testing/temp_dir.h"

namespace {

// The next ID 5 lies below the record count 10 on purpose: a successful read has to raise it to 10
// + 1 = 11.
CElemDatasetInfo SomeInfo(uint32_t key) {
    CElemDatasetInfo info;
    info.SetDatasetType(3);
    info.SetKey(key);
    info.SetRecordCount(10);
    info.SetNextID(5);
    return info;
}

}  // namespace

// The stored forms the reader takes and the ones it refuses, on a protected data source.
TEST(VectorInfoStream, ReadsWhatItWritesAndRefusesDamagedForms) {
    const CKvtDatasetKey key = CKvtDatasetKey::FromPassword("pw", "");
    const CKvtDatasetKey other = CKvtDatasetKey::FromPassword("other", "");
    const std::vector<uint8_t> plain = kvtvec::InfoStreamBytes(SomeInfo(key.key), key, false);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Edit edit;  // on the plain bytes, which are then masked; none: only the record is masked
        const CKvtDatasetKey* readKey;
        bool reads;
    } cases[] = {
        {"as written", [](auto&) {}, &key, true},
        {"file header left in the clear by an earlier save", nullptr, &key, true},
        {"another password", [](auto&) {}, &other, false},
        {"another magic", [](auto& b) { b[2] = 'X'; }, &key, false},
        {"shorter than its two headers", [](auto& b) { b.resize(31); }, &key, false},
        {"record longer than the stream", [](auto& b) { b.resize(40); }, &key, false},
        {"longer than a vector's Info", [](auto& b) { b.resize(193); }, &key, false},
        {"padded to 192 bytes", [](auto& b) { b.resize(192); }, &key, true},
        {"record count without room for a next ID",
         [](auto& b) {
             // The count is INT32_MAX and the next ID 5 is not above it, so RaiseNextID has to
             // refuse. The bytes are built unmasked because the loop masks them after the edit.
             CElemDatasetInfo info = SomeInfo(CKvtDatasetKey::FromPassword("pw", "").key);
             info.SetRecordCount(0x7fffffff);
             b = kvtvec::InfoStreamBytes(info, CKvtDatasetKey(), false);
         },
         &key, false},
    };
    vrtest::TempDir dir;
    CVrssStorehouse store;
    ASSERT_TRUE(store.Create(dir.file("s.kvt").c_str(), 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = plain;
        if (c.edit) {
            c.edit(bytes);
            kvtvec::ApplyMask(bytes, key.mask);
        } else {
            // The first 16 bytes, the file header, stay in the clear. The mask is cut at the same
            // offset, so each record byte still meets the mask byte of its own position in the
            // stream.
            std::vector<uint8_t> tail(bytes.begin() + 16, bytes.end());
            std::vector<uint8_t> mask(key.mask.begin() + 16, key.mask.end());
            kvtvec::ApplyMask(tail, mask);
            std::copy(tail.begin(), tail.end(), bytes.begin() + 16);
        }
        CVrssFile* f = nullptr;
        ASSERT_TRUE(store.GetRootFolder()->CreateFile(c.what, f));
        ASSERT_EQ(f->Write(bytes.data(), UINT(bytes.size())), bytes.size());
        CElemDatasetInfo read;
        EXPECT_EQ(kvtvec::ReadInfoStream(*f, *c.readKey, true, true, read), c.reads);
        // A refused read leaves the information unfilled, so its values are compared only for
        // accepted forms.
        if (c.reads) {
            EXPECT_EQ(read.GetDatasetType(), 3);
            EXPECT_EQ(read.GetNextID(), 11);
        }
        f->Close();
    }
    store.Close(FALSE);
}
