// The raster object: opening, closing, saving its information, renaming and the minor queries.
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/raster/kvt_dataset_raster_plus.h"
#include "kvt/raster/raster_streams.h"
#include "platform/base/byte_io.h"
#include "platform/engine/vr_data_source.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/byte_array_ex.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/toolkit.h"

using namespace vrraster;

// Close returns at once for a raster that is not open or has no data source, so tiers can still be
// listed after it. They are released here in that case too.
CKvtDatasetRasterPlus::~CKvtDatasetRasterPlus() {
    Close();
    // Nobody is left to answer; ReleaseTiers logs a tier that does not save.
    if (!m_Tiers.empty()) (void)ReleaseTiers();
}

// A tier lives in its parent's pyramid folder, any other raster in the datasets folder. For a tier
// the answer turns null once the parent drops its pyramid folder, as Close does.
CVrssFolder* CKvtDatasetRasterPlus::HolderFolder() const {
    return m_pParent ? m_pParent->m_pPyramidFolder : m_pDatasetsFolder;
}

int CKvtDatasetRasterPlus::IsInDataSource() {
    return m_pDataSource && m_pDataSource->GetDatasets().IndexOf(this) >= 0 ? 1 : 0;
}

// Both pointers are needed: Open sets the folder before the geometry stream, so a folder alone is
// a raster half way through opening.
int CKvtDatasetRasterPlus::IsOpen() {
    return m_pFolder && m_pGeometry ? 1 : 0;
}

int CKvtDatasetRasterPlus::CanUpdate() {
    return m_pDataSource && !m_pDataSource->IsReadOnly() ? 1 : 0;
}

// The two leading records are read into locals and stored together, so a stream too short for
// either leaves the members as they were. What follows them is optional, and its absence is not a
// failure.
bool CKvtDatasetRasterPlus::ReadInfo(CVrssFile* info) {
    kvtfmt::StreamReader in(info);
    if (!in.Seek(CElemFileHeader::kSize)) return false;
    CElemDatasetInfo datasetInfo;
    CElemImgHeader header;
    if (!in.ReadRecord(datasetInfo) || !in.ReadRecord(header)) return false;
    m_DatasetInfo = datasetInfo;
    m_ImgHeader = header;
    if (IsGrid()) m_nNoValue = m_ImgHeader.GetGridNoValue();
    // Info written by Create ends here; the clip region and the link password follow after a save.
    m_ClipRegion = CGeoRegion();
    // ReadRecord takes the record header itself, so the position is kept to go back to after the
    // header has been read for its type.
    const LONGLONG clipAt = in.Position();
    CElemRecordHeader clip;
    if (!in.ReadHeader(clip)) return true;
    if (clip.m_nType == m_ClipRegion.GetType()) {
        CGeoRegion region;
        if (!in.Seek(clipAt) || !in.ReadRecord(region)) return false;
        m_ClipRegion = region;
    } else if (clip.m_nSize != 0) {
        // SaveInfo writes a record of type and size 0 where there is no clip region. That
        // placeholder is passed over, while an unknown record with content fails the read.
        return false;
    }
    if (GetType() == CElemDatasetInfo::MrSIDLink) {
        int32_t length = 0;
        if (!in.ReadInt(length)) return true;
        // The length comes from the stream, so it is checked before it sizes the buffer: -1 or a
        // value above the limit ends the read here.
        if (length < 0 || length > kMaxLinkPasswordBytes) return false;
        CVrByteArrayEx bytes;
        bytes.SetSize(length);
        if (!in.Read(bytes.GetData(), static_cast<size_t>(length))) return false;
        m_strLinkPassword = length ? bytes.GetStringAt(0) : CString();
    }
    return true;
}

// Serves both a normal close and an Open that failed half way, so each stream may be null.
// Clearing the pointers makes IsOpen answer 0 and a second call harmless.
void CKvtDatasetRasterPlus::CloseStreams() {
    for (CVrssFile** stream : {&m_pGeometry, &m_pInfo, &m_pMetadata, &m_pColorTableFile, &m_pIndex}) {
        if (*stream) (*stream)->Close();
        *stream = nullptr;
    }
    m_pFolder = nullptr;
}

// A relative link such as photo.sid is resolved against the data source's file. The result is
// empty when no link file is stored or the data source has no file name, and Open takes that as a
// failure.
CString CKvtDatasetRasterPlus::LinkPath() const {
    const std::string file = m_ImgHeader.GetLinkFile();
    const CString base = m_pDataSource ? m_pDataSource->GetFileName() : CString();
    if (file.empty() || base.IsEmpty()) return CString();
    return CVrToolkit::GetAbsolutePath2(base, file.c_str());
}

int CKvtDatasetRasterPlus::Open() {
    if (IsOpen()) return 1;
    // A tier is looked for in its parent's pyramid folder first. If that fails, the lookup below
    // applies, which needs the raster to be in the data source's list.
    if (m_pParent && OpenTier(m_pParent->m_pPyramidFolder)) return 1;
    if (!IsInDataSource() || !m_pDatasetsFolder) return 0;
    m_pFolder = m_pDatasetsFolder->GetSubFolder(m_strName);
    if (!m_pFolder) return 0;
    // Info is checked for presence but not read: the type and sizes used below must already be in
    // the members, from ReadInfo or from creation.
    bool ok = m_pFolder->OpenFile(kvtfmt::kMetadataStream, m_pMetadata) &&
              m_pFolder->OpenFile(kvtfmt::kGeometryStream, m_pGeometry) &&
              m_pFolder->OpenFile(kvtfmt::kColorTableStream, m_pColorTableFile) &&
              m_pFolder->FindFile(kvtfmt::kInfoStream);
    if (ok) {
        // The first "Description" entry is the description.
        CString name, value;
        for (long i = 0; GetMetadataDesc(i, name, value); ++i) {
            if (name.CompareNoCase(kvtfmt::kDescriptionEntry) == 0) {
                m_strDescription = value;
                break;
            }
        }
    }
    const int32_t type = GetType();
    if (ok && type == CElemDatasetInfo::MrSIDLink) {
        const CString path = LinkPath();
        ok = !path.IsEmpty() && CVrToolkit::IsFileExisted(path);
        if (ok) {
            if (!m_pMrSID) m_pMrSID = VrMakeMrSIDReader();
            // The password must be set before the reader's Open, which has no parameter for it.
            m_pMrSID->SetPassetword(m_strLinkPassword);
            ok = m_pMrSID->Open(path) != 0;
            if (!ok) m_pMrSID.reset();
        }
    } else if (ok && type == CElemDatasetInfo::ECWLink) {
        const CString path = LinkPath();
        ok = !path.IsEmpty() && CVrToolkit::IsFileExisted(path);
        if (ok) {
            if (!m_pECW) m_pECW = VrMakeECWReader();
            ok = m_pECW->Open(path) != 0;
            if (!ok) m_pECW.reset();
        }
    } else if (ok) {
        ok = OpenBlockStreams();
    }
    // Every failure after the folder was found ends here, so no stream stays open and a later Open
    // starts from the beginning.
    if (!ok) {
        CloseStreams();
        return 0;
    }
    if (IsGrid()) {
        m_nNoValue = m_ImgHeader.GetGridNoValue();
        SetGridColorset(nullptr);
    }
    if (m_DatasetInfo.HasPyramid()) OpenPyramid();
    return 1;
}

bool CKvtDatasetRasterPlus::OpenBlockStreams() {
    // The index has to be open before CheckLayout, which measures its length for an encoded
    // raster.
    if (IsEncoded() && !m_pFolder->OpenFile(kvtfmt::kIndexStream, m_pIndex)) return false;
    if (!CheckLayout()) {
        VrGetLogManageObj()->StoreItem(("Raster " + m_strName + ": damaged image header or streams").c_str(),
                                       8);
        return false;
    }
    kvtfmt::StreamReader colors(m_pColorTableFile);
    CElemColorTable table;
    if (!colors.Seek(CElemFileHeader::kSize) || !colors.ReadRecord(table)) return false;
    m_ColorTable = table;
    ResetBlockTable();
    return true;
}

// The layout is computed again from pixel format, size and block size, and the derived numbers in
// the header must agree with it. Block access can then rely on them. The streams may be longer
// than the layout needs, but not shorter.
bool CKvtDatasetRasterPlus::CheckLayout() const {
    const RasterLayout layout = RasterLayout::Of(GetPixelFormat(), Width(), Height(), GetBlockSize());
    if (!layout.valid || layout.blockBytes != GetBlockBytes() || layout.columnBlocks != GetColumnBlocks() ||
        layout.rowBlocks != GetRowBlocks() || layout.rowBytes != m_ImgHeader.GetRowBytes())
        return false;
    if (IsEncoded()) return m_pIndex && m_pIndex->GetLength() >= layout.IndexBytes();
    return m_pGeometry->GetLength() >= layout.PlainGeometryBytes();
}

// The order matters: SaveInfo needs the open streams and the blocks still in memory, so it runs
// before either is let go.
void CKvtDatasetRasterPlus::Close() {
    if (!IsOpen() || !m_pDataSource) return;
    // Close has no answer: the data source's save, which saves every modified dataset before it commits,
    // is where a failed save is answered; ReleaseTiers logs a tier that does not save.
    if (IsModified()) (void)SaveInfo();
    if (m_DatasetInfo.HasPyramid()) {
        (void)ReleaseTiers();
        m_pPyramidFolder = nullptr;
    }
    if (m_pMrSID) {
        m_pMrSID->Close();
        m_pMrSID.reset();
    }
    if (m_pECW) {
        m_pECW->Close();
        m_pECW.reset();
    }
    ReleaseAllBlock();
    m_Blocks.clear();
    CloseStreams();
}

// An unmodified raster answers 1 even when closed; a modified one answers 0 if it is closed or
// read-only. The modified flag is cleared last, so a failure at any step leaves it set and the
// next save writes everything again.
int CKvtDatasetRasterPlus::SaveInfo() {
    if (!IsModified()) return 1;
    if (!IsOpen() || !CanUpdate()) return 0;
    try {
        if (!m_pFolder->OpenFile(kvtfmt::kInfoStream, m_pInfo)) return 0;
        if (IsGrid()) m_ImgHeader.SetGridNoValue(m_nNoValue);
        std::vector<uint8_t> bytes;
        m_DatasetInfo.AppendRecord(bytes);
        m_ImgHeader.AppendRecord(bytes);
        if (m_ClipRegion.GetPointCount() > 0) {
            m_ClipRegion.AppendRecord(bytes);
        } else {
            const CElemRecordHeader image = m_ImgHeader.GetRecordHeader();
            // The placeholder keeps the password that may follow at a place where ReadInfo finds
            // it.
            CElemRecordHeader(image.m_nID, 0, image.m_nFlags, 0).Write(bytes);
        }
        if (GetType() == CElemDatasetInfo::MrSIDLink) {
            CVrByteArrayEx password;
            if (!m_strLinkPassword.IsEmpty()) password.Add(m_strLinkPassword);
            vrbase::ByteWriter(bytes).I32(password.GetSize());
            bytes.insert(bytes.end(), password.bytes().begin(), password.bytes().end());
        }
        const bool written = kvtfmt::WriteAt(m_pInfo, CElemFileHeader::kSize, bytes) &&
                             m_pInfo->SetLength(LONGLONG(CElemFileHeader::kSize + bytes.size()));
        m_pInfo->Close();
        m_pInfo = nullptr;
        if (!written) return 0;

        // The description is the first "Description" entry.
        CString name, value;
        long found = -1;
        // The test of found comes first, so after a match the loop stops before another read and
        // value still holds the matching entry's text.
        for (long i = 0; found < 0 && GetMetadataDesc(i, name, value); ++i)
            if (name.CompareNoCase(kvtfmt::kDescriptionEntry) == 0) found = i;
        if (found < 0 || value.CompareNoCase(m_strDescription) != 0) {
            // A changed description is deleted and added again, which moves it behind the other
            // entries.
            if (found >= 0) DeleteMetadataDesc(found);
            if (AddMetadataDesc(kvtfmt::kDescriptionEntry, m_strDescription) != 1) return 0;
        }
        // Links keep their modified flag, so that every Close saves their Info again.
        if (IsLink()) return 1;

        std::vector<uint8_t> colors;
        m_ColorTable.AppendRecord(colors);
        // The stream is cut back to its file header first, so a shorter table leaves no tail of
        // the old one.
        if (!m_pColorTableFile->SetLength(CElemFileHeader::kSize) ||
            !kvtfmt::WriteAt(m_pColorTableFile, CElemFileHeader::kSize, colors))
            return 0;
        for (auto& block : m_Blocks)
            if (block && block->IsModified() && !SaveBlock(block.get())) return 0;
        SetModifiedFlag(0);
        return 1;
    } catch (...) {
        VrGetLogManageObj()->StoreItem(kLogWriteFailed, 8);
        return 0;
    }
}

// Changes the option in memory; the next SaveInfo or Close writes it.
int CKvtDatasetRasterPlus::RegisterOption(uint32_t options) {
    m_DatasetInfo.RegisterOption(options);
    SetModifiedFlag();
    return 1;
}

int CKvtDatasetRasterPlus::UnRegisterOption(uint32_t options) {
    m_DatasetInfo.UnRegisterOption(options);
    SetModifiedFlag();
    return 1;
}

int CKvtDatasetRasterPlus::IsSupport(VrEngAction action) {
    if (action == 16) return IsLink() ? 0 : 1;
    return action == 20 ? 1 : 0;
}

COleDateTime CKvtDatasetRasterPlus::GetDateLastUpdated() {
    return COleDateTime(0.0);
}

COleDateTime CKvtDatasetRasterPlus::GetDateCreated() {
    return COleDateTime(0.0);
}

int CKvtDatasetRasterPlus::Rename(const CString& name) {
    if (!m_pDataSource) return 0;
    if (!m_pDataSource->IsAvailableDatasetName(name)) {
        VrGetErrorMsgObj()->SetMessage(kErrNameTaken, -1, "");
        return 0;
    }
    // A raster opened here stays open after the renaming.
    if (!IsOpen()) Open();
    // A raster that does not open (a link to a missing file) is renamed all the same.
    CVrssFolder* folder = m_pFolder           ? m_pFolder
                          : m_pDatasetsFolder ? m_pDatasetsFolder->GetSubFolder(m_strName)
                                              : nullptr;
    // The folder is renamed before the members, so a refusal leaves the old name in both places.
    // Without a folder the members alone change.
    if (folder && !folder->SetName(name)) return 0;
    m_strName = name;
    m_strTableName = name;
    return 1;
}

// Fills type, size and link data from the Info stream without opening the raster. The stream is
// closed again whether or not the read succeeds.
bool CKvtDatasetRasterPlus::ReadListedInfo() {
    CVrssFolder* folder = m_pDatasetsFolder ? m_pDatasetsFolder->GetSubFolder(m_strName) : nullptr;
    CVrssFile* info = nullptr;
    if (!folder || !folder->OpenFile(kvtfmt::kInfoStream, info)) return false;
    const bool ok = ReadInfo(info);
    info->Close();
    return ok;
}
