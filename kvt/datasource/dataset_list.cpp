// The dataset list: one object per folder of Datasets, the children linked to their parents.
#include <cstdlib>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/base/file.h"
#include "platform/engine/names.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/password.h"

namespace {

// A vector dataset's whole Info stream is at most this long; a longer one is a raster's.
constexpr LONGLONG kMaxVectorInfo = 192;

void CloseInfo(CKvtDatasetVectorPlus* dataset) {
    if (dataset->m_pInfoFile) dataset->m_pInfoFile->Close();
    dataset->m_pInfoFile = nullptr;
}

void RecordWrongPassword() {
    VrGetErrorMsgObj()->SetMessage(CKvtDataSourcePlus::kErrWrongPassword, -1, "");
}

// The next ID always lies above the records written.
void RaiseNextID(CElemDatasetInfo& info) {
    if (info.GetNextID() <= info.GetRecordCount()) info.SetNextID(info.GetRecordCount() + 1);
}

}  // namespace

void CKvtDataSourcePlus::PasswordKey(uint32_t& key, const std::vector<uint8_t>*& mask) {
    if (!m_keyValid || m_keyPassword != m_strPassword) {
        m_keyPassword = m_strPassword;
        m_key = CVrPassword::GenerateKey(m_strPassword);
        m_mask = m_strPassword.IsEmpty() ? std::vector<uint8_t>() : CVrPassword::MakeMask(m_strPassword);
        m_keyValid = true;
    }
    key = m_key;
    mask = &m_mask;
}

int CKvtDataSourcePlus::ReadDatasetInfo(CKvtDatasetVectorPlus* dataset) {
    CVrssFile* stream = dataset ? dataset->m_pInfoFile : nullptr;
    if (!stream) {
        RecordWrongPassword();
        return 0;
    }
    uint32_t key = 0;
    const std::vector<uint8_t>* mask = nullptr;
    PasswordKey(key, mask);
    const LONGLONG length = stream->GetLength();
    if (length < LONGLONG(CElemFileHeader::kSize + CElemRecordHeader::kSize) || length > kMaxVectorInfo) {
        RecordWrongPassword();
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (stream->Seek(0, CVrssFile::begin) != 0 || stream->Read(bytes.data(), UINT(length)) != UINT(length)) {
        RecordWrongPassword();
        return 0;
    }
    if (!m_strPassword.IsEmpty())
        for (size_t i = 0; i < bytes.size() && i < mask->size(); ++i) bytes[i] ^= (*mask)[i];

    const uint8_t* record = bytes.data() + CElemFileHeader::kSize;
    const uint64_t after = bytes.size() - CElemFileHeader::kSize - CElemRecordHeader::kSize;
    CElemRecordHeader header;
    CElemDatasetInfo info;
    if (!header.ReadHeader(record, after) ||
        !info.SetData(record + CElemRecordHeader::kSize, header.m_nSize) || info.GetKey() != key) {
        RecordWrongPassword();
        return 0;
    }
    RaiseNextID(info);
    dataset->GetDatasetInfo() = info;
    return 1;
}

bool CKvtDataSourcePlus::ListChild(CKvtDatasetVectorPlus* parent, const char* suffix) {
    auto* child = new CKvtDatasetVectorPlus(this);
    child->SetName(parent->GetName() + suffix);
    child->m_pParentDataset = parent;
    if (CString(suffix) == "_TINVertex") {
        parent->m_pTinVertexDataset = child;
    } else {
        parent->m_pNodeDataset = child;
    }
    child->m_pFolder = parent->m_pFolder->GetSubFolder(child->GetName());
    if (!child->m_pFolder || !child->m_pFolder->OpenFile("Info", child->m_pInfoFile)) return false;
    // A child's Info is never masked.
    CElemDatasetInfo info;
    const bool ok = ReadRecord(child->m_pInfoFile, CElemFileHeader::kSize, info);
    CloseInfo(child);
    if (!ok) return false;
    RaiseNextID(info);
    child->GetDatasetInfo() = info;
    child->SetSpatialIndexInfo(VrSpatialIndexInfo{});
    return true;
}

int CKvtDataSourcePlus::FillDatasets() {
    m_Datasets.ReleaseAll();
    if (!m_pDatasetsFolder) return 0;
    CVrLogManage* log = VrGetLogManageObj();
    for (int i = 0; i < m_pDatasetsFolder->GetSubFolderCount(); ++i) {
        CVrssFolder* folder = m_pDatasetsFolder->GetSubFolder(i);
        if (!folder) continue;
        const CString name = folder->GetName();
        // Folder names become table names in statements: a name that breaks the rules is not listed.
        if (!VrIsValidObjectName(name.str(), kVrMaxDatasetNameChars)) {
            log->StoreItem(("Dataset folder with an invalid name skipped: " + name).c_str(), 4);
            continue;
        }
        auto* dataset = new CKvtDatasetVectorPlus(this);
        dataset->SetName(name);
        dataset->m_pFolder = folder;
        if (!folder->OpenFile("Info", dataset->m_pInfoFile)) {
            delete dataset;
            continue;
        }
        if (dataset->m_pInfoFile->GetLength() > kMaxVectorInfo) {
            CloseInfo(dataset);
            delete dataset;
            ListRasterDataset(folder);
            continue;
        }
        if (!ReadDatasetInfo(dataset)) {
            CloseInfo(dataset);
            delete dataset;
            if (std::labs(VrGetErrorMsgObj()->GetErrorCode()) == kErrWrongPassword) {
                m_Datasets.ReleaseAll();
                return 0;
            }
            continue;
        }
        CloseInfo(dataset);
        const int32_t type = dataset->GetType();
        bool ok = true;
        if (type == CElemDatasetInfo::Network || type == CElemDatasetInfo::NodeParent) {
            ok = ListChild(dataset, "_Node");
        } else if (type == CElemDatasetInfo::Tin) {
            ok = ListChild(dataset, "_TINVertex");
        }
        if (!ok) {
            delete dataset;
            continue;
        }
        dataset->SetSpatialIndexInfo(VrSpatialIndexInfo{});
        m_Datasets.Add(dataset);
    }
    return 1;
}
