// How the two files commit together, and how an open reconciles what a crash left between them: the
// database commits first for what it adds, the store's commit is the point of truth, and an open removes
// the tables that no committed store entry names. A rename commits the store first with a note of it in
// KvtInfo/Pair, which an open finishes in the database. The Pair stream also holds the pair's identity,
// written into both files at creation and compared on every open, and the number of the store's last
// committed save, by which an open knows which pre-images of edited rows to put back.
//
// The state of an open pair, and what changes it:
//   m_nCommittedSave  the save number the store's last commit carries in Pair. Read by CheckPairIdentity on
//                     open; advanced only by SaveStore, after the store committed.
//   m_bJournaled      rows were changed (and journaled) under save m_nCommittedSave + 1 since the last
//                     commit. Set by GetEditSave; cleared by SaveStore and by ReleaseAll.
//   m_bStoreSpoiled   the store rolled back to its last commit behind what the open datasets hold: nothing
//                     more may be written, and the pair answers as closed. Set by NoteFailedStoreCommit (and
//                     by a failed password change or repair); cleared only by ReleaseAll.
// What holds between the two files whenever the store has committed:
//   1. Nothing reaches the store's commit that the database did not commit first. The store commits only in
//      SaveStore (and in its own Close(TRUE), which ReleaseAll and Create reach after the database closed),
//      and the engine reaches SaveStore through CommitPair: CommitDatabaseFirst runs
//      CDaoDatabase::CommitPending, then SaveStore. The data source's save, DeleteDataset, the copies, the
//      password change and the close (ReleaseAll, for rows journaled as the datasets closed) all commit so.
//      Two callers of SaveStore stand apart on purpose: the rename (4), whose first commit puts the store
//      ahead of the database with a note, and ReconcilePair, which commits the database itself just before.
//   2. Journal rows of saves up to m_nCommittedSave are dead (ClearJournals after SaveStore, or the next
//      open); those of a later save are put back by the next open (ReconcilePair, RestoreJournals).
//   3. The identity in Pair equals the one in VrPairInfo (WritePair and WritePairTable at creation,
//      CheckPairIdentity on every open).
//   4. A rename is noted in Pair before the database follows it (CommitVectorRename); every note is finished
//      or skipped by the next open (ReconcilePair), so the note may outlive the rename.
//   5. A table described in VrFieldInfo that no committed store folder names is dropped by the next open
//      (ReconcilePair). DeleteDataset drops a dataset's tables only after the CommitPair that removed its
//      folder, and leaves what it could not drop to that open.
#include <set>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "kvt/vector/edit_journal.h"
#include "kvt/vector/field_rows.h"
#include "platform/base/byte_io.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/element/headers.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"
#include "platform/toolkit/password.h"

namespace {

// Names in the Pair stream are object names: at most 64 characters of up to 4 bytes.
constexpr int32_t kMaxNameBytes = 256;

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    vrbase::ByteWriter(out).Text(text);
}

bool GetText(const std::vector<uint8_t>& in, size_t& at, std::string& text) {
    if (in.size() - at < 4) return false;
    const uint32_t n = vrbase::LoadU32(&in[at]);
    at += 4;
    if (n > uint32_t(kMaxNameBytes) || in.size() - at < n) return false;
    text.assign(reinterpret_cast<const char*>(in.data() + at), n);
    at += n;
    return true;
}

bool NameIn(const std::set<std::string>& names, const CString& name) {
    CString upper = name;
    upper.MakeUpper();
    return names.count(upper.str()) != 0;
}

}  // namespace

bool CKvtDataSourcePlus::ReadPair(std::string& identity, std::vector<PairNote>& notes, long* save) {
    return ReadPairStream(m_pInfoFolder, identity, notes, save);
}

bool CKvtDataSourcePlus::ReadPairStream(CVrssFolder* infoFolder, std::string& identity,
                                        std::vector<PairNote>& notes, long* save) {
    identity.clear();
    notes.clear();
    if (save) *save = 0;
    CVrssFile* stream = nullptr;
    if (!infoFolder || !infoFolder->OpenFile(kvtfmt::kPairStream, stream)) return true;  // an older pair
    const LONGLONG length = stream->GetLength();
    bool ok = length >= LONGLONG(CElemFileHeader::kSize) && length <= (LONGLONG(1) << 20);
    std::vector<uint8_t> bytes(ok ? size_t(length) : 0);
    ok = ok && stream->Seek(0, CVrssFile::begin) == 0 &&
         stream->Read(bytes.data(), UINT(bytes.size())) == bytes.size();
    stream->Close();
    CElemFileHeader header;
    if (!ok || !header.Read(bytes.data(), bytes.size()) || !header.HasMagic(kvtfmt::kPairMagic) ||
        header.m_nCount < 0)
        return false;
    size_t at = CElemFileHeader::kSize;
    if (!GetText(bytes, at, identity)) return false;
    for (int32_t i = 0; i < header.m_nCount; ++i) {
        PairNote note;
        if (!GetText(bytes, at, note.from) || !GetText(bytes, at, note.to)) return false;
        notes.push_back(note);
    }
    // The save number follows the notes; a pair written before it had none.
    if (bytes.size() - at >= 4) {
        const uint32_t n = vrbase::LoadU32(&bytes[at]);
        if (n > uint32_t(INT32_MAX)) return false;
        if (save) *save = long(n);
    }
    return true;
}

bool CKvtDataSourcePlus::WritePair(const std::string& identity, const std::vector<PairNote>& notes,
                                   long save) {
    if (!m_pInfoFolder) return false;
    std::vector<uint8_t> bytes;
    CElemFileHeader(kvtfmt::kPairMagic, CElemFileHeader::kDefaultVersion, 1, int32_t(notes.size()))
        .Write(bytes);
    PutText(bytes, identity);
    for (const PairNote& note : notes) {
        PutText(bytes, note.from);
        PutText(bytes, note.to);
    }
    vrbase::ByteWriter(bytes).U32(uint32_t(save));
    CVrssFile* stream = nullptr;
    if (!m_pInfoFolder->OpenFile(kvtfmt::kPairStream, stream) &&
        !m_pInfoFolder->CreateFile(kvtfmt::kPairStream, stream))
        return false;
    const UINT n = UINT(bytes.size());
    const bool ok = stream->Seek(0, CVrssFile::begin) == 0 && stream->Write(bytes.data(), n) == n &&
                    stream->SetLength(LONGLONG(n)) && stream->Flush();
    stream->Close();
    return ok;
}

std::string CKvtDataSourcePlus::NewPairIdentity() {
    static const char* kHex = "0123456789abcdef";
    std::string id;
    for (uint8_t b : CVrPassword::MakeSalt(16)) {
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

void CKvtDataSourcePlus::WritePairTable(const std::string& identity) {
    CDaoTableDef table(&m_Database);
    table.Create(kvtfmt::kPairTable);
    table.CreateField(kvtfmt::kPairColumn, dbText, 64, 0);
    table.Append();
    table.Close();
    m_Database.Execute(CString("INSERT INTO [") + kvtfmt::kPairTable + "] ([" + kvtfmt::kPairColumn +
                           "]) VALUES (" + JetQuoteText(identity.c_str()) + ")",
                       dbFailOnError);
}

std::string CKvtDataSourcePlus::ReadPairTable() {
    return ReadPairTable(m_Database);
}

std::string CKvtDataSourcePlus::ReadPairTable(CDaoDatabase& database) {
    if (!database.GetCatalog().Find(kvtfmt::kPairTable)) return std::string();
    CJetQuery query(database,
                    CString("SELECT [") + kvtfmt::kPairColumn + "] FROM [" + kvtfmt::kPairTable + "]");
    if (!query.Step()) return std::string();
    COleVariant v = query.GetValue(0);
    if (v.vt != VT_BSTR) return std::string();
    return v.GetString().str();
}

bool CKvtDataSourcePlus::CheckPairIdentity() {
    std::string identity;
    std::vector<PairNote> notes;
    if (!ReadPair(identity, notes, &m_nCommittedSave)) return false;
    try {
        const std::string stored = ReadPairTable();
        // A pair made before identities were written has neither.
        return identity == stored;
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return false;
    }
}

bool CKvtDataSourcePlus::CommitDatabaseFirst() {
    if (m_bStoreSpoiled) return false;
    bool ok = WriteInfoStreams();
    try {
        m_Database.CommitPending();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        ok = false;
    }
    return ok;
}

// Nothing reaches the store's commit that the database did not commit first.
bool CKvtDataSourcePlus::CommitPair() {
    return CommitDatabaseFirst() && SaveStore();
}

bool CKvtDataSourcePlus::CommitPair(const std::string& identity, const std::vector<PairNote>& notes) {
    return CommitDatabaseFirst() && SaveStore(identity, notes);
}

bool CKvtDataSourcePlus::SaveStore() {
    std::string identity;
    std::vector<PairNote> notes;
    return ReadPair(identity, notes) && SaveStore(identity, notes);
}

bool CKvtDataSourcePlus::SaveStore(const std::string& identity, const std::vector<PairNote>& notes) {
    const long save = m_nCommittedSave + 1;
    if (save > INT32_MAX || !WritePair(identity, notes, save) || !m_Storehouse.Save()) {
        NoteFailedStoreCommit();
        return false;
    }
    m_nCommittedSave = save;
    m_bJournaled = false;
    // What is left of the journal when this fails is dropped by the next open: its save was committed.
    try {
        kvtvec::ClearJournals(m_Database, save);
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
    }
    return true;
}

void CKvtDataSourcePlus::NoteFailedStoreCommit() {
    VrGetErrorMsgObj()->SetMessage(kErrWriteFailed, -1, "");
    if (!m_Storehouse.WasRolledBack()) {
        VrGetLogManageObj()->StoreItem(
            "The store could not commit (is the disk full?); its changes are kept and a later save tries "
            "again",
            8);
        return;
    }
    // The store is back at its last commit, behind what the open datasets hold: nothing more may be written
    // from them, and the data source answers as closed until it is opened again.
    m_bStoreSpoiled = true;
    VrGetLogManageObj()->StoreItem(
        "The store could not commit (is the disk full?) and lost the changes since its last save; the data "
        "source holds its last saved state and must be opened again",
        8);
}

long CKvtDataSourcePlus::GetEditSave() {
    if (!IsOpen() || IsReadOnly()) return 0;
    m_bJournaled = true;
    return m_nCommittedSave + 1;
}

bool CKvtDataSourcePlus::CommitVectorRename(const CString& from, const CString& to) {
    std::string identity;
    std::vector<PairNote> notes;
    if (!ReadPair(identity, notes)) return false;
    notes.push_back({from.str(), to.str()});
    // The store first, with the note that lets an open finish the rename in the database. The dataset
    // committed the database's other changes before it renamed.
    if (!WriteInfoStreams() || !SaveStore(identity, notes)) return false;
    notes.pop_back();
    // Then the database, and the store again without the note. The store holds the rename whatever this
    // answers: a database that did not commit is finished by the next open, and a note that this commit
    // fails to clear is taken again by the next open, which skips a rename the database already holds.
    (void)CommitPair(identity, notes);
    return true;
}

bool CKvtDataSourcePlus::ReconcilePair() {
    std::string identity;
    std::vector<PairNote> notes;
    if (!ReadPair(identity, notes)) return false;
    // Names of the committed folders of Datasets and of the child folders in them, upper-cased, listed or
    // not (a raster or a damaged dataset keeps its table).
    std::set<std::string> owned;
    auto own = [&](const CString& name) {
        CString upper = name;
        upper.MakeUpper();
        owned.insert(upper.str());
    };
    for (int i = 0; m_pDatasetsFolder && i < m_pDatasetsFolder->GetSubFolderCount(); ++i) {
        CVrssFolder* folder = m_pDatasetsFolder->GetSubFolder(i);
        if (!folder) continue;
        own(folder->GetName());
        for (int j = 0; j < folder->GetSubFolderCount(); ++j)
            if (CVrssFolder* child = folder->GetSubFolder(j)) own(child->GetName());
    }
    CVrLogManage* log = VrGetLogManageObj();
    try {
        // Rows changed in a save the store never committed get back their saved values.
        if (const long restored = kvtvec::RestoreJournals(m_Database, m_nCommittedSave)) {
            CString item;
            item.Format("Rows of a save the store did not commit put back: %ld", restored);
            log->StoreItem(item, 4);
        }
        // The store renamed each dataset with its child; the database may not have followed. Notes are
        // taken in their order, so that a rename of a renamed dataset follows the first.
        for (const PairNote& note : notes) {
            for (const char* tail : {"", kvtfmt::kNodeSuffix, kvtfmt::kTinVertexSuffix}) {
                const CString from = (note.from + tail).c_str();
                const CString to = (note.to + tail).c_str();
                if (!m_Database.GetCatalog().Find(from.str()) || m_Database.GetCatalog().Find(to.str()))
                    continue;
                CDaoTableDef table(&m_Database);
                table.Open(from);
                table.SetName(to);
                table.Close();
                kvtvec::RenameFieldInfoRows(m_Database, from, to);
                log->StoreItem(("Rename finished in the attribute database: " + to).c_str(), 4);
            }
        }
        // Tables that the engine described and no committed store entry names.
        std::vector<CString> orphans;
        {
            CJetQuery query(m_Database, "SELECT DISTINCT " + JetBracket(kvtfmt::kFieldInfoTableColumn) +
                                            " FROM " + JetBracket(kvtfmt::kFieldInfoTable));
            while (query.Step()) {
                COleVariant v = query.GetValue(0);
                if (v.vt != VT_BSTR) continue;
                const CString name = v.GetString();
                if (!NameIn(owned, name)) orphans.push_back(name);
            }
        }
        for (const CString& name : orphans) {
            if (!DropDatasetTable(name)) return false;
            log->StoreItem(("Table that no dataset owns removed: " + name).c_str(), 4);
        }
        m_Database.CommitPending();
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return false;
    }
    if (notes.empty()) return true;
    return SaveStore(identity, {});
}
