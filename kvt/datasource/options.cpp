// The data-source object: construction, the options word's two mappings and the simple answers.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "platform/base/file.h"
#include "platform/storage/folder.h"

CKvtDataSourcePlus::CKvtDataSourcePlus() : m_Database(nullptr) {
    m_nEngineType = kEngineType;
    m_DataSourceInfo.SetVersion(kVersion);
}

CKvtDataSourcePlus::~CKvtDataSourcePlus() {
    Close();
}

// Exclusive is tested before transacted, so a word with both bits gets shareExclusive: 6 gives
// 0x12. Bits outside the three tested have no effect, so 8 maps like 0, to 0x42.
UINT CKvtDataSourcePlus::VrOptToKvtOpt(uint32_t options) {
    UINT mode = (options & kOptReadOnly) ? CFile::modeRead : CFile::modeReadWrite;
    if (options & kOptExclusive) return mode | CFile::shareExclusive;
    if (options & kOptTransacted) return mode | CFile::shareDenyWrite;
    return mode | CFile::shareDenyNone;
}

// Only raises the flags and never clears them, so the caller must initialise both. A readOnly
// already set on entry forces exclusive to 1 as well, even for options 0.
void CKvtDataSourcePlus::VrOptToMdbOpt(uint32_t options, int& exclusive, int& readOnly) {
    if (options & kOptExclusive) exclusive = 1;
    if (options & kOptReadOnly) readOnly = 1;
    // Jet opens a read-only database for one user only.
    if (readOnly) exclusive = 1;
}

CString CKvtDataSourcePlus::GetEngineName() {
    CString name;
    name.LoadString(17302);
    return name;
}

namespace {

// A missing file object and a failed status query both give time 0, the same answer the date
// getters give for a closed data source.
COleDateTime StoreTime(CVrssStorehouse& store, bool created) {
    CFileStatus status;
    CFile* file = store.GetFile();
    if (!file || !file->GetStatus(status)) return COleDateTime(time_t(0));
    return COleDateTime(created ? status.m_ctime : status.m_mtime);
}

}  // namespace

COleDateTime CKvtDataSourcePlus::GetDateCreated() {
    if (!IsOpen()) return COleDateTime(time_t(0));
    return StoreTime(m_Storehouse, true);
}

COleDateTime CKvtDataSourcePlus::GetDateLastUpdated() {
    if (!IsOpen()) return COleDateTime(time_t(0));
    return StoreTime(m_Storehouse, false);
}

// A spoiled store makes the pair answer as closed even while both files are still open;
// GetEditSave relies on this to hand out no save number.
int CKvtDataSourcePlus::IsOpen() {
    return !m_bStoreSpoiled && m_Storehouse.IsOpen() && m_Database.IsOpen() ? 1 : 0;
}

int CKvtDataSourcePlus::WriteLog(CString&, CString&, CString&, int, CString&) {
    return 1;
}

int CKvtDataSourcePlus::QueryMetaData(std::vector<CString>&, std::vector<CString>&, int) {
    return 0;
}

int CKvtDataSourcePlus::Query(const CVrQueryDef&, const CString&) {
    return 0;
}

int CKvtDataSourcePlus::IsSupport(VrEngAction action) {
    return action == 19 ? 1 : 0;
}

int CKvtDataSourcePlus::HasAbility(VrEngAbility ability) const {
    return ability == 5 || ability == 7 || ability == 9 ? 1 : 0;
}

// Looks only for the info folder, not at the database file or the pair identity, so 1 does not
// promise that the data source will open.
int CKvtDataSourcePlus::IsKvt5File(const CString& path) {
    CVrssStorehouse store;
    if (!store.Open(path, CFile::modeRead | CFile::shareDenyNone)) return 0;
    CVrssFolder* root = store.GetRootFolder();
    int found = root && root->FindSubFolder(kvtfmt::kInfoFolder) ? 1 : 0;
    store.Close(FALSE);
    return found;
}

// Depends on the database alone, not on IsOpen(), so a spoiled store does not turn the answer to
// null.
CDaoDatabase* CKvtDataSourcePlus::GetVectorDatabase() {
    return m_Database.IsOpen() ? &m_Database : nullptr;
}

CVrssFolder* CKvtDataSourcePlus::GetVectorDatasetsFolder() {
    return m_Storehouse.IsOpen() ? m_pDatasetsFolder : nullptr;
}
