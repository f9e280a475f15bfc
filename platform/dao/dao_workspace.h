#pragma once
// Jet workspaces: the default one and named ones for a user, and the file-level repair and compaction.
#include <vector>

#include "platform/dao/dao_types.h"

class CDaoDatabase;

class CDaoWorkspace {
public:
    CDaoWorkspace() = default;
    virtual ~CDaoWorkspace();
    CDaoWorkspace(const CDaoWorkspace&) = delete;
    CDaoWorkspace& operator=(const CDaoWorkspace&) = delete;

    // A new workspace for a user. Without a workgroup file Jet knows only the user "Admin" with an empty
    // password; any other account is refused with 3029.
    virtual void Create(LPCTSTR lpszName, LPCTSTR lpszUserName, LPCTSTR lpszPassword);
    // Adds a created workspace to the collection of workspaces (3367 when the name is taken).
    virtual void Append();
    // Opens the default workspace (no name) or a workspace of the collection (3265 when there is none).
    virtual void Open(LPCTSTR lpszName = nullptr);
    // Closes every database opened in this workspace and leaves the collection.
    virtual void Close();
    BOOL IsOpen() const { return m_open; }
    CString GetName() const { return m_name; }
    CString GetUserName() const { return m_user; }

    // Checks the file's integrity and, when the check fails, rebuilds it into a fresh file that replaces it,
    // keeping every row that can still be read. The file must not be open elsewhere (3356 or 3045).
    static void RepairDatabase(LPCTSTR lpszName);
    // Writes a compacted copy of src to dst (3204 when dst exists). A protected source needs its password.
    static void CompactDatabase(LPCTSTR lpszSrcName, LPCTSTR lpszDestName, LPCTSTR lpszLocale = dbLangGeneral,
                                int nOptions = 0);
    static void CompactDatabase(LPCTSTR lpszSrcName, LPCTSTR lpszDestName, LPCTSTR lpszLocale, int nOptions,
                                LPCTSTR lpszPassword);

private:
    friend class CDaoDatabase;
    void Attach(CDaoDatabase* db) { m_databases.push_back(db); }
    void Detach(CDaoDatabase* db);

    bool m_open = false;
    bool m_appended = false;
    CString m_name;
    CString m_user;
    std::vector<CDaoDatabase*> m_databases;
};
