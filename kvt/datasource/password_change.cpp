// Changing the password of an open data source, and telling whether a pair needs one. A change is all or
// nothing: the verifier, every listed vector dataset's key and Info mask and the attribute database's
// password move together, or all stay on the old password.
#include <memory>
#include <string>
#include <vector>

#include "kvt/datasource/kvt_datasource_plus.h"
#include "kvt/format/store_names.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/engine/refusals.h"
#include "platform/storage/folder.h"
#include "platform/storage/stream.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/password.h"
#include "platform/toolkit/sys_params.h"
#include "platform/toolkit/toolkit.h"

bool CKvtDataSourcePlus::RekeyDataset(CKvtDatasetVectorPlus& dataset,
                                      const std::shared_ptr<const CKvtDatasetKey>& key) {
    return dataset.WriteInfoWithKey(key, m_pDatasetsFolder);
}

int CKvtDataSourcePlus::ChangePassword(const CString& password) {
    if (!IsOpen()) {
        vrengine::NoteDataSourceRefuses(false, m_strFileName, "a change of password");
        return 0;
    }
    if (password == m_strPassword) return 1;
    if (IsReadOnly()) {
        vrengine::NoteDataSourceRefuses(true, m_strFileName, "a change of password");
        return 0;
    }
    if (m_bStoreSpoiled) return 0;
    // What is unsaved commits first, so that the change commits alone and can be taken back whole.
    if (!SaveInfo()) return 0;

    const std::string oldVerifier = m_DataSourceInfo.GetPasswordVerifier();
    const std::string newVerifier =
        password.IsEmpty() ? std::string() : CVrPassword::MakeVerifier(password).str();
    const auto newKey =
        std::make_shared<const CKvtDatasetKey>(CKvtDatasetKey::FromPassword(password, newVerifier));
    const auto oldKey = m_pDatasetKey;
    std::vector<CKvtDatasetVectorPlus*> vectors;
    for (int i = 0; i < m_Datasets.GetSize(); ++i)
        if (auto* d = dynamic_cast<CKvtDatasetVectorPlus*>(m_Datasets.GetAt(i))) {
            // Each dataset is opened for its re-keying and stays open, as hosts expect after the change.
            if (!d->IsOpen()) d->Open();
            vectors.push_back(d);
        }

    // Puts every dataset and the verifier back on the old password; the store has not committed the new
    // one, or commits the old one again when recommit is set.
    auto undo = [&](bool recommit) {
        m_DataSourceInfo.SetPasswordVerifier(oldVerifier);
        bool ok = true;
        for (CKvtDatasetVectorPlus* d : vectors) ok = RekeyDataset(*d, oldKey) && ok;
        if (!ok) m_bStoreSpoiled = true;
        if (recommit && ok && !CommitPair()) m_bStoreSpoiled = true;
        return 0;
    };

    if (!m_DataSourceInfo.SetPasswordVerifier(newVerifier)) return undo(false);
    for (CKvtDatasetVectorPlus* d : vectors)
        if (!RekeyDataset(*d, newKey)) return undo(false);

    // An attribute database without a password opens under either store, one with a password only under a
    // store that has one: the database loses its password before the store commits, and gains it after.
    const CString databasePassword = CVrSysParams::GetDatabasePassword();
    bool databaseProtected = false;
    try {
        databaseProtected = m_Database.IsProtected() != 0;
        if (databaseProtected && password.IsEmpty()) m_Database.NewPassword(databasePassword, "");
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return undo(false);
    }
    if (!CommitPair()) {
        try {
            if (databaseProtected && password.IsEmpty()) m_Database.NewPassword("", databasePassword);
        } catch (const CDaoException& e) {
            CatchDaoError(e, __FILE__, __LINE__);
        }
        return undo(false);
    }
    try {
        if (!databaseProtected && !password.IsEmpty()) m_Database.NewPassword("", databasePassword);
    } catch (const CDaoException& e) {
        CatchDaoError(e, __FILE__, __LINE__);
        return undo(true);
    }

    m_strPassword = password;
    m_Connection.m_strPassword = password;
    m_pDatasetKey = newKey;
    return 1;
}

int CKvtDataSourcePlus::HasPassword(const CString& path) {
    if (IsOpen()) Close();
    CVrssStorehouse store;
    if (path.IsEmpty() || !store.Open(CVrToolkit::ChangeExtName(path, ".kvt"), CFile::shareDenyNone))
        return 0;
    CVrssFolder* root = store.GetRootFolder();
    CVrssFolder* infoFolder = root ? root->GetSubFolder(kvtfmt::kInfoFolder) : nullptr;
    CVrssFile* stream = nullptr;
    if (!infoFolder || !infoFolder->OpenFile(kvtfmt::kInfoStream, stream)) return 0;
    CElemDataSourceInfo info;
    const bool read = ReadDataSourceInfo(stream, info);
    stream->Close();
    store.Close(FALSE);
    return read && !info.GetPasswordVerifier().empty() ? 1 : 0;
}
