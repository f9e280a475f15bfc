#pragma once
// A data source in a private folder for the raster tests, with access to the stored streams of a closed
// store.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "platform/base/byte_io.h"
#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"
#include "testing/temp_dir.h"

namespace rastest {

struct RasterRequest {
    int32_t type = CElemDatasetInfo::Image;
    int32_t format = IPF_BYTE;
    long width = 37;
    long height = 23;
    long side = 16;
    long options = 0;
    int32_t encoding = 0;
};

class Host {
public:
    Host() : m_path(m_dir.file("ras")) { EXPECT_EQ(m_ds.Create(m_path.c_str(), 0, ""), 1); }

    CKvtDataSourcePlus& ds() { return m_ds; }
    const vrtest::TempDir& dir() const { return m_dir; }
    std::string store() const { return m_path + ".kvt"; }

    CKvtDatasetRasterPlus* Make(const char* name, const RasterRequest& r,
                                const std::vector<tagPALETTEENTRY>& palette = {}) {
        return dynamic_cast<CKvtDatasetRasterPlus*>(m_ds.CreateDataset(
            name, r.type, palette, r.format, r.width, r.height, r.side, r.options, r.encoding));
    }
    CKvtDatasetRasterPlus* Get(const char* name) {
        return dynamic_cast<CKvtDatasetRasterPlus*>(m_ds.GetDataset(name));
    }
    void Close() { m_ds.Close(); }
    bool Reopen(uint32_t options = 0) { return m_ds.Open(m_path.c_str(), options, "") == 1; }

    // The bytes of a stream of a dataset folder, read from the closed store.
    std::string Stream(const char* dataset, const char* stream) const {
        std::string bytes;
        Edit(
            dataset, stream, [&](std::string& b) { bytes = b; }, false);
        return bytes;
    }
    // Rewrites a stream of a dataset folder of the closed store.
    void Edit(const char* dataset, const char* stream, const std::function<void(std::string&)>& edit,
              bool write = true) const {
        CVrssStorehouse s;
        ASSERT_TRUE(s.Open(store().c_str(), write ? 0x12 : 0x10));
        CVrssFolder* folder = s.GetRootFolder()->GetSubFolder("Datasets")->GetSubFolder(dataset);
        ASSERT_NE(folder, nullptr);
        CVrssFile* f = nullptr;
        ASSERT_TRUE(folder->OpenFile(stream, f)) << stream;
        std::string bytes(size_t(f->GetLength()), '\0');
        f->Read(bytes.data(), UINT(bytes.size()));
        edit(bytes);
        if (write) {
            EXPECT_TRUE(f->SetLength(0));
            f->Seek(0, CVrssFile::begin);
            EXPECT_EQ(f->Write(bytes.data(), UINT(bytes.size())), bytes.size());
        }
        f->Close();
        ASSERT_TRUE(s.Close(write));
    }

private:
    vrtest::TempDir m_dir;
    std::string m_path;
    CKvtDataSourcePlus m_ds;
};

inline int32_t Int32At(const std::string& bytes, size_t at) {
    bytes.at(at + 3);  // throws when the field runs past the end
    return vrbase::LoadI32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

inline void SetInt32At(std::string& bytes, size_t at, int32_t value) {
    bytes.at(at + 3);
    vrbase::StoreI32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
}

}  // namespace rastest
