// The spatial-index streams: IndexTree holds the R-tree (record 2015) and the quad tree of later changes
// (record 2017); the header and length of Index are written with them.
#include <algorithm>

#include "kvt/format/index_entry.h"
#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/byte_io.h"
#include "platform/base/cstring.h"
#include "platform/element/headers.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/byte_array_ex.h"

using namespace kvtfmt;

namespace {

CElemFileHeader TreeHeader() {
    return CElemFileHeader(kIndexMagic, CElemFileHeader::kDefaultVersion, 1, 2);
}

// Both records, always, and the stream cut to them so that no stale bytes follow.
bool WriteTrees(CVrssFile& file, const CVrRTree& rtree, const CVrQTreeManager& qtree) {
    // Both trees are serialised to memory before the first seek, so a Store that fails leaves the
    // stream as it was.
    CVrByteArrayEx r, q;
    if (!rtree.Store(r) || !qtree.Store(q)) return false;
    if (file.Seek(0, CVrssFile::begin) < 0 || !WriteFileHeader(file, TreeHeader())) return false;
    if (!WriteRecord(file, VrElemType::kRTree, r.vector()) ||
        !WriteRecord(file, VrElemType::kQTree, q.vector()))
        return false;
    return file.SetLength(file.GetPosition()) && file.Flush();
}

}  // namespace

// Sets up an empty index in memory and in both streams. The tree stream is open only while it is
// written, but the index stream stays open in m_pIndexFile, which SaveSpatialIndex needs. A failed
// write still leaves the counts and trees in memory reset.
int CKvtDatasetVectorPlus::InitialSpatialIndex() {
    if (!m_pFolder) return 0;
    if (!m_pFolder->CreateFile(kIndexTreeStream, m_pIndexTreeFile)) {
        m_pIndexTreeFile = nullptr;
        return 0;
    }
    if (!m_pFolder->CreateFile(kIndexStream, m_pIndexFile)) {
        m_pIndexFile = nullptr;
        // The first stream is closed again when the second cannot be created, so both pointers are
        // null on this return.
        m_pIndexTreeFile->Close();
        m_pIndexTreeFile = nullptr;
        return 0;
    }
    m_nIndexCount = 0;
    m_nLiveCount = 0;
    m_bSpatialIndexLost = 0;
    m_RTree.Destroy();
    m_DatasetInfo.SetSpatialIndexLevel(5);
    m_QTreeManager.SetEntireBounds(m_DatasetInfo.GetIndexBounds());
    m_QTreeManager.Create(5);

    bool ok = WriteTrees(*m_pIndexTreeFile, m_RTree, m_QTreeManager);
    m_pIndexTreeFile->Close();
    m_pIndexTreeFile = nullptr;

    ok = ok && m_pIndexFile->Seek(0, CVrssFile::begin) >= 0 &&
         WriteFileHeader(*m_pIndexFile, CElemFileHeader(kIndexMagic, CElemFileHeader::kDefaultVersion, 0, 0));
    // Runs even after a failed write, so that the table in memory matches the count of 0.
    if (m_bIndexInMemory) AllocIndexTable(0);
    ok = ok && m_pIndexFile->SetLength(CElemFileHeader::kSize) && m_pIndexFile->Flush();
    return ok ? 1 : 0;
}

// Answers 0 only without a folder or when a stream does not open. Trees that do not read still
// give 1, with m_bSpatialIndexLost set, so the result alone does not tell whether the trees are
// usable.
int CKvtDatasetVectorPlus::LoadSpatialIndex() {
    if (!m_pFolder) return 0;
    if (!m_pFolder->OpenFile(kIndexTreeStream, m_pIndexTreeFile)) {
        m_pIndexTreeFile = nullptr;
        return 0;
    }
    if (!m_pFolder->OpenFile(kIndexStream, m_pIndexFile)) {
        m_pIndexFile = nullptr;
        m_pIndexTreeFile->Close();
        m_pIndexTreeFile = nullptr;
        return 0;
    }

    CElemFileHeader header;
    std::vector<uint8_t> rtree, qtree;
    StreamReader in(m_pIndexTreeFile);
    // Reads the records in the order WriteTrees puts them. One failure discards both trees below,
    // even if the R-tree record itself was read.
    bool read = in.ReadFileHeader(header, kIndexMagic) && in.ReadRecord(VrElemType::kRTree, rtree) &&
                in.ReadRecord(VrElemType::kQTree, qtree);
    m_pIndexTreeFile->Close();
    m_pIndexTreeFile = nullptr;

    m_bSpatialIndexLost = 0;
    // During a rebuild the trees in memory are kept, and what the stream held is ignored.
    if (!m_bRebuildingIndex) {
        m_RTree.Destroy();
        if (!read || !m_RTree.Load(rtree.data(), rtree.size())) {
            m_RTree.Destroy();
            m_bSpatialIndexLost = 1;
        }
        if (!read || !m_QTreeManager.Load(qtree.data(), qtree.size())) {
            // The records the quad tree held are unindexed now: the index needs a build.
            m_QTreeManager.Create(4);
            m_bSpatialIndexLost = 1;
        }
    }

    // The count as far as the stream holds entries.
    CElemFileHeader ih;
    m_nIndexCount = 0;
    if (m_pIndexFile->Seek(0, CVrssFile::begin) >= 0 && ReadFileHeader(*m_pIndexFile, ih) &&
        ih.HasMagic(kIndexMagic)) {
        const LONGLONG held = kvtfmt::IndexEntriesHeld(m_pIndexFile->GetLength());
        // A header count of 10 over a stream holding 7 entries gives 7; a negative count gives 0.
        m_nIndexCount = ih.m_nCount < 0 ? 0 : int32_t(std::min<LONGLONG>(ih.m_nCount, held));
    }
    m_nLiveCount = m_DatasetInfo.GetElementCount();

    if (m_bIndexInMemory) {
        AllocIndexTable(m_nIndexCount);
        std::vector<uint8_t> bytes(size_t(m_nIndexCount) * kvtfmt::kIndexEntryBytes);
        if (m_pIndexFile->Seek(CElemFileHeader::kSize, CVrssFile::begin) >= 0 && !bytes.empty()) {
            UINT got = m_pIndexFile->Read(bytes.data(), UINT(bytes.size()));
            // A short read ends the loop at the last whole entry. The table has two 4-byte slots
            // per entry, so the entry at byte 16 fills slots 4 and 5.
            for (UINT i = 0; i + kvtfmt::kIndexEntryBytes <= got; i += kvtfmt::kIndexEntryBytes) {
                const kvtfmt::IndexEntry entry = kvtfmt::DecodeIndexEntry(&bytes[i]);
                m_pIndexTable[i / 4] = entry.id;
                m_pIndexTable[i / 4 + 1] = entry.offset;
            }
        }
    }
    return 1;
}

int CKvtDatasetVectorPlus::SaveSpatialIndex() {
    if (!m_pFolder || !m_pIndexFile) return 0;
    if (!m_pFolder->OpenFile(kIndexTreeStream, m_pIndexTreeFile)) {
        m_pIndexTreeFile = nullptr;
        return 0;
    }
    bool ok = WriteTrees(*m_pIndexTreeFile, m_RTree, m_QTreeManager);
    m_pIndexTreeFile->Close();
    m_pIndexTreeFile = nullptr;

    // The stored header is read over these defaults so that its other fields survive; only the
    // count is replaced.
    CElemFileHeader header(kvtfmt::kIndexMagic, CElemFileHeader::kDefaultVersion, 0, 0);
    // A header that does not read is written anew with the defaults.
    if (m_pIndexFile->Seek(0, CVrssFile::begin) >= 0) (void)ReadFileHeader(*m_pIndexFile, header);
    header.m_nCount = m_nIndexCount;
    // Entries are not written here: the stream is only set to the length that m_nIndexCount
    // entries take. If the trees failed to write, this step is skipped and the old header stays.
    ok = ok && m_pIndexFile->Seek(0, CVrssFile::begin) >= 0 && WriteFileHeader(*m_pIndexFile, header) &&
         m_pIndexFile->SetLength(kvtfmt::IndexEntryAt(m_nIndexCount)) && m_pIndexFile->Flush();
    return ok ? 1 : 0;
}
