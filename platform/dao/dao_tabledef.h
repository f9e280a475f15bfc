#pragma once
// A Jet table definition. Fields and indexes given before Append become one CREATE TABLE with its indexes;
// after Append every change goes to the database at once.
#include "platform/dao/dao_types.h"
#include "platform/dao/jet_catalog.h"

class CDaoDatabase;

class CDaoTableDef {
public:
    explicit CDaoTableDef(CDaoDatabase* pDatabase);
    virtual ~CDaoTableDef() = default;
    CDaoTableDef(const CDaoTableDef&) = delete;
    CDaoTableDef& operator=(const CDaoTableDef&) = delete;

    // A new definition, not yet in the database. The source table and connect text of attached tables are
    // kept but attach nothing.
    virtual void Create(LPCTSTR lpszName, long lAttributes = 0, LPCTSTR lpszSrcTable = nullptr,
                        LPCTSTR lpszConnect = nullptr);
    // The definition of an existing table (3265 when there is none).
    virtual void Open(LPCTSTR lpszName);
    virtual void Append();
    virtual void Close();
    BOOL IsOpen() const { return m_open; }
    BOOL CanUpdate() const;

    CString GetName() const;
    // Renames the table; its indexes follow it.
    void SetName(LPCTSTR lpszName);
    CString GetConnect() const { return m_connect; }
    CString GetSourceTableName() const { return m_source; }
    long GetAttributes() const;
    COleDateTime GetDateCreated() const;
    COleDateTime GetDateLastUpdated() const;
    long GetRecordCount() const;

    void CreateField(LPCTSTR lpszName, short nType, long lSize, long lAttributes = 0);
    void CreateField(CDaoFieldInfo& fieldinfo);
    void DeleteField(LPCTSTR lpszName);
    void DeleteField(int nIndex);
    short GetFieldCount() const;
    void GetFieldInfo(int nIndex, CDaoFieldInfo& fieldinfo, DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO) const;
    void GetFieldInfo(LPCTSTR lpszName, CDaoFieldInfo& fieldinfo,
                      DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO) const;

    void CreateIndex(CDaoIndexInfo& indexinfo);
    void DeleteIndex(LPCTSTR lpszName);
    void DeleteIndex(int nIndex);
    short GetIndexCount() const;
    void GetIndexInfo(int nIndex, CDaoIndexInfo& indexinfo, DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO) const;
    void GetIndexInfo(LPCTSTR lpszName, CDaoIndexInfo& indexinfo,
                      DWORD dwInfoOptions = AFX_DAO_PRIMARY_INFO) const;

    // The definition as the catalogue holds it (or as it is being built before Append).
    const JetTable& GetDefinition() const;

    CDaoDatabase* m_pDatabase;

private:
    void CheckOpen() const;
    void FillField(const JetTable& t, int i, CDaoFieldInfo& info, DWORD level) const;
    void FillIndex(const JetTable& t, int i, CDaoIndexInfo& info, DWORD level) const;

    bool m_open = false;
    bool m_appended = false;
    JetTable m_pending;  // before Append
    std::string m_name;  // after Append or Open
    CString m_connect;
    CString m_source;
};
