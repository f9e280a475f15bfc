#pragma once
// DAO constants and the information structures that the table definitions and cursors fill.
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/ole_datetime.h"

// Field types.
constexpr short dbBoolean = 1;
constexpr short dbByte = 2;
constexpr short dbInteger = 3;
constexpr short dbLong = 4;
constexpr short dbCurrency = 5;
constexpr short dbSingle = 6;
constexpr short dbDouble = 7;
constexpr short dbDate = 8;
constexpr short dbBinary = 9;
constexpr short dbText = 10;
constexpr short dbLongBinary = 11;
constexpr short dbMemo = 12;
constexpr short dbGUID = 15;

// Field attributes.
constexpr long dbFixedField = 0x1;
constexpr long dbVariableField = 0x2;
constexpr long dbAutoIncrField = 0x10;
constexpr long dbUpdatableField = 0x20;
// Index field attribute.
constexpr long dbDescending = 0x1;

// Execute options.
constexpr int dbFailOnError = 128;
// Database options.
constexpr int dbEncrypt = 2;
// Recordset open types and options.
constexpr int dbOpenTable = 1;
constexpr int dbOpenDynaset = 2;
constexpr int dbOpenSnapshot = 4;
constexpr int dbForwardOnly = 256;

// Levels of the information calls.
constexpr unsigned AFX_DAO_PRIMARY_INFO = 1;
constexpr unsigned AFX_DAO_SECONDARY_INFO = 2;
constexpr unsigned AFX_DAO_ALL_INFO = 4;

constexpr const char* dbLangGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";
constexpr long dbSortGeneral = 1033;

struct CDaoFieldInfo {
    CString m_strName;
    short m_nType = 0;
    long m_lSize = 0;
    long m_lAttributes = 0;
    short m_nOrdinalPosition = 0;
    BOOL m_bRequired = FALSE;
    BOOL m_bAllowZeroLength = FALSE;
    long m_lCollatingOrder = 0;
    CString m_strForeignName;
    CString m_strSourceField;
    CString m_strSourceTable;
    CString m_strValidationRule;
    CString m_strValidationText;
    CString m_strDefaultValue;
};

struct CDaoIndexFieldInfo {
    CString m_strName;
    BOOL m_bDescending = FALSE;
};

// m_pFieldInfos/m_nFields name the key fields, as callers set them; GetIndexInfo fills the owned copy and
// points m_pFieldInfos at it.
struct CDaoIndexInfo {
    CDaoIndexInfo() = default;
    CDaoIndexInfo(const CDaoIndexInfo& o) { *this = o; }
    CDaoIndexInfo& operator=(const CDaoIndexInfo& o);

    void SetFields(std::vector<CDaoIndexFieldInfo> fields);

    CString m_strName;
    CDaoIndexFieldInfo* m_pFieldInfos = nullptr;
    short m_nFields = 0;
    BOOL m_bPrimary = FALSE;
    BOOL m_bUnique = FALSE;
    BOOL m_bClustered = FALSE;
    BOOL m_bIgnoreNulls = FALSE;
    BOOL m_bRequired = FALSE;
    BOOL m_bForeign = FALSE;
    long m_lDistinctCount = 0;

private:
    std::vector<CDaoIndexFieldInfo> m_owned;
};

struct CDaoTableDefInfo {
    CString m_strName;
    BOOL m_bUpdatable = FALSE;
    long m_lAttributes = 0;
    COleDateTime m_dateCreated;
    COleDateTime m_dateLastUpdated;
    CString m_strSrcTableName;
    CString m_strConnect;
    CString m_strValidationRule;
    CString m_strValidationText;
    long m_lRecordCount = 0;
};
