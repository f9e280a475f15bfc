// Attribute fields and indexes of the dataset's table, with their VrFieldInfo rows.
#include "kvt/format/store_names.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/base/gbk.h"
#include "platform/base/string_table.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/toolkit/error_msg.h"
#include "platform/toolkit/log_manage.h"

using namespace kvtfmt;

namespace {

// The limit counts bytes, not characters: 30 ASCII letters fit, and so do 15 Chinese characters at
// two bytes each, while a sixteenth makes 32.
constexpr int kMaxFieldNameBytes = 30;

DWORD DaoLevel(CVrQueryDef::FIOptions level) {
    if (level == CVrQueryDef::Primary) return AFX_DAO_PRIMARY_INFO;
    if (level == CVrQueryDef::Secondary) return AFX_DAO_SECONDARY_INFO;
    return AFX_DAO_ALL_INFO;
}

// Measured in the engine's multibyte code page; a name GBK cannot write is too long for it as well.
bool TooLong(const CString& name) {
    // A negative length means the name has no GBK form. It needs its own test, because against the
    // limit alone it would pass as short.
    int n = VrGbkByteLength(name.str());
    return n < 0 || n > kMaxFieldNameBytes;
}

// Type 127 is text; text wider than 255 is a memo.
void MapType(short& type, long& size) {
    // This must run before the width test: type 127 with size 300 first becomes dbText and then
    // dbMemo with size 0. Size 255 stays text.
    if (type == 127) type = dbText;
    if (type == dbText && size > 255) {
        type = dbMemo;
        size = 0;
    }
}

// Tests the type after mapping, because 127 is not dbText yet and a text field would lose its
// permission to hold empty strings.
void MapDescription(CVrFieldInfo& f) {
    MapType(f.m_nType, f.m_lSize);
    if (f.m_nType != dbText && f.m_nType != dbMemo) f.m_bAllowZeroLength = FALSE;
}

}  // namespace

// Does not check that the dataset is open or updatable; CreateIndex does so before calling. Names
// are not trimmed, so "A, B" asks for a field " B". Success reloads the whole cached index list.
int CKvtDatasetVectorPlus::AddIndex(const CString& fields, const CString& name) {
    CDaoTableDef* td = GetTableDef();
    if (!td) return 0;
    std::vector<CDaoIndexFieldInfo> keys;
    CString rest = fields;
    // A comma in front ends the splitting, since the test is > 0. "A,B" gives A here and B from
    // the push after the loop, while ",A" stays one name.
    for (int comma = rest.Find(','); comma > 0; comma = rest.Find(',')) {
        keys.push_back({rest.Left(comma), FALSE});
        rest = rest.Mid(comma + 1);
    }
    keys.push_back({rest, FALSE});
    CDaoIndexInfo info;
    info.m_strName = name;
    info.SetFields(std::move(keys));
    try {
        td->CreateIndex(info);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    GetIndexInfos();
    return 1;
}

int CKvtDatasetVectorPlus::CreateIndex(const CString& fields, const CString& name) {
    if (!Open() || !CanUpdate()) return 0;
    return AddIndex(fields, name);
}

// Needs the opposite state from CreateIndex: the dataset must be closed, so the work goes through
// a table definition opened just for this call. The primary index is refused in any letter case.
int CKvtDatasetVectorPlus::DropIndex(const CString& name) {
    // Only while closed; the listing gave the options, so the updatable test needs no open table.
    if (IsOpen() || IsDataSourceReadOnly() || m_DatasetInfo.HasOption(CElemDatasetInfo::kOptNotUpdatable))
        return 0;
    if (name.CompareNoCase(kPrimaryIndex) == 0) return 0;
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        CDaoTableDef td(db);
        td.Open(GetName());
        td.DeleteIndex(name);
        td.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    // Keeps the cached list in step without reading the table again. If the list was never loaded,
    // nothing matches and the drop still counts as done.
    for (auto it = m_IndexInfos.begin(); it != m_IndexInfos.end(); ++it) {
        if (it->m_strName.CompareNoCase(name) == 0) {
            m_IndexInfos.erase(it);
            break;
        }
    }
    return 1;
}

// Screens the whole list before creating anything. Refused and overlong names are skipped without
// lowering the result, unless no name is left. A kept field that fails makes the result 0, but the
// rest are still tried and those already made stay. A new name listed twice passes the screen
// twice, and the engine refuses the second.
int CKvtDatasetVectorPlus::CreateFields(const CVrFieldInfos& infos) {
    if (!Open() || !CanUpdate() || !GetTableDef()) return 0;
    CVrFieldInfos kept;
    for (const CVrFieldInfo& f : infos)
        if (IsAvailableFieldName(f.m_strName) && !TooLong(f.m_strName)) kept.Add(f);
    if (kept.IsEmpty()) return 0;
    int ok = 1;
    for (const CVrFieldInfo& f : kept) {
        CVrFieldInfo copy = f;
        MapDescription(copy);
        try {
            m_pTableDef->CreateField(copy);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            ok = 0;
            continue;
        }
        // The column exists by now, so a row that cannot be added lowers the result but leaves the
        // column in place.
        if (!InsertField(copy)) ok = 0;
    }
    SetModifiedFlag();
    return ok;
}

// Refusal is tested before length, so an overlong name that also holds a forbidden character
// reports 13260, not 13261. Both tests come before this method opens the dataset.
int CKvtDatasetVectorPlus::CreateField(const CString& name, short type, long size, long attributes) {
    CVrLogFile::FormatLog(200, 124, GetName(), name);
    if (!IsAvailableFieldName(name)) {
        VrGetErrorMsgObj()->FormatMessage(13260, name);
        return 0;
    }
    if (TooLong(name)) {
        VrGetErrorMsgObj()->FormatMessage(13261, name);
        return 0;
    }
    if (!Open() || !CanUpdate() || !GetTableDef()) return 0;
    MapType(type, size);
    try {
        m_pTableDef->CreateField(name, type, size, attributes);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    CVrFieldInfo row;
    row.m_strName = name;
    row.m_strCaption = name;
    row.m_strSourceTable = GetTableName();
    row.m_bUpdatable = 1;
    InsertField(row);
    SetModifiedFlag();
    return 1;
}

// Unlike the form above, a refused name goes to the log store at level 8 and not to the error
// object; an overlong name still sets 13261.
int CKvtDatasetVectorPlus::CreateField(const CVrFieldInfo& info) {
    CVrLogFile::FormatLog(200, 124, GetName(), info.m_strName);
    if (!IsAvailableFieldName(info.m_strName)) {
        VrGetLogManageObj()->StoreItem(VrFormatResourceString(13260, info.m_strName), 8);
        return 0;
    }
    if (TooLong(info.m_strName)) {
        VrGetErrorMsgObj()->FormatMessage(13261, info.m_strName);
        return 0;
    }
    if (!Open() || !CanUpdate() || !GetTableDef()) return 0;
    CVrFieldInfo copy = info;
    // A description read from an existing field brings that field's position along; zero keeps it
    // out of the new column's definition.
    copy.m_nOrdinalPosition = 0;
    MapDescription(copy);
    try {
        m_pTableDef->CreateField(copy);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    InsertField(info);
    SetModifiedFlag();
    return 1;
}

int CKvtDatasetVectorPlus::DeleteField(long index) {
    if (!Open() || !CanUpdate() || !GetTableDef()) return 0;
    CString name;
    try {
        if (index < 0 || index >= m_pTableDef->GetFieldCount()) return 0;
        CDaoFieldInfo f;
        m_pTableDef->GetFieldInfo(int(index), f, AFX_DAO_PRIMARY_INFO);
        // The name must be taken before the deletion, because afterwards the position belongs to
        // the next field. It serves both the system-field check and the removal of the VrFieldInfo
        // row.
        name = f.m_strName;
        if (CVrFieldInfo::IsSystemFieldName(name)) return 0;
        m_pTableDef->DeleteField(int(index));
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    DeleteField(GetTableName(), name);
    SetModifiedFlag();
    return 1;
}

int CKvtDatasetVectorPlus::DeleteField(const CString& name) {
    if (!Open() || !CanUpdate() || !GetTableDef()) return 0;
    if (CVrFieldInfo::IsSystemFieldName(name)) return 0;
    try {
        m_pTableDef->DeleteField(name);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    DeleteField(GetTableName(), name);
    SetModifiedFlag();
    return 1;
}

// Appends to infos without clearing it. If the engine fails midway, the result is 0 but the fields
// read so far remain in the list.
int CKvtDatasetVectorPlus::GetFieldInfos(CVrFieldInfos& infos, int noSystemFields,
                                         CVrQueryDef::FIOptions level) {
    if (!Open() || !GetTableDef()) return 0;
    try {
        short n = m_pTableDef->GetFieldCount();
        for (short i = 0; i < n; ++i) {
            CVrFieldInfo f;
            m_pTableDef->GetFieldInfo(i, f, DaoLevel(level));
            // This overload adds what the VrFieldInfo row holds, such as the caption. Its result
            // is ignored, so a column without a row is still listed.
            if (level == CVrQueryDef::All) GetFieldInfo(GetTableName(), f.m_strName, f);
            if (noSystemFields && f.IsSystemField()) continue;
            infos.Add(f);
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// The level is ignored: the full description and the row are read whatever the caller asks for. A
// position beyond the columns ends in a reported DAO error and 0.
int CKvtDatasetVectorPlus::GetFieldInfo(long index, CVrFieldInfo& info, CVrQueryDef::FIOptions) {
    if (!Open() || !GetTableDef()) return 0;
    try {
        m_pTableDef->GetFieldInfo(int(index), info, AFX_DAO_ALL_INFO);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    GetFieldInfo(GetTableName(), info.m_strName, info);
    return 1;
}

int CKvtDatasetVectorPlus::GetFieldInfo(const CString& name, CVrFieldInfo& info,
                                        CVrQueryDef::FIOptions level) {
    if (!Open() || !GetTableDef()) return 0;
    try {
        m_pTableDef->GetFieldInfo(name, info, DaoLevel(level));
    } catch (const CDaoException& e) {
        // A missing field is an answer, not an error to report.
        if (e.GetErrorCode() != jet_err::kItemNotFound) CatchDaoError(e);
        return 0;
    }
    if (level == CVrQueryDef::All) GetFieldInfo(GetTableName(), name, info);
    return 1;
}

// Turns the position into the field's current name and leaves the work to the name form. A
// different name in info does not rename the field.
int CKvtDatasetVectorPlus::SetFieldInfo(long index, CVrFieldInfo& info) {
    CVrFieldInfo current;
    if (!GetFieldInfo(index, current, CVrQueryDef::All)) return 0;
    return SetFieldInfo(current.m_strName, info);
}

// Changes the column type first and the row second, so a conversion the engine refuses, such as
// 'abc' to a number, returns before the row is touched. A field without a row is turned away
// before either step.
int CKvtDatasetVectorPlus::SetFieldInfo(const CString& name, CVrFieldInfo& info) {
    if (!Open() || !CanUpdate()) return 0;
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    CVrFieldInfo probe;
    if (!GetFieldInfo(GetTableName(), name, probe)) return 0;  // no row
    CVrFieldInfo current;
    if (!GetFieldInfo(name, current, CVrQueryDef::All)) return 0;

    // Mapped before the comparison, so that text of size 300 is compared as the memo that
    // CreateField would have made of it.
    CVrFieldInfo wanted = info;
    MapType(wanted.m_nType, wanted.m_lSize);
    // System fields skip only the type change; their row is still updated. Describing the length
    // field as dbLong returns 1 and leaves the column a Double.
    if (!CVrFieldInfo::IsSystemFieldName(name) && !wanted.IsSystemField() && !current.IsTypeEqual(wanted)) {
        CString word;
        switch (wanted.m_nType) {
            case dbBoolean:
                word = "BOOLEAN";
                break;
            case dbByte:
                word = "BYTE";
                break;
            case dbInteger:
                word = "INTEGER";
                break;
            case dbLong:
                word = "LONG";
                break;
            case dbCurrency:
                word = "CURRENCY";
                break;
            case dbSingle:
                word = "SINGLE";  // FLOAT would make a Double in Jet
                break;
            case dbDouble:
                word = "DOUBLE";
                break;
            case dbDate:
                word = "DATE";
                break;
            case dbText:
                word.Format("TEXT(%ld)", wanted.m_lSize);
                break;
            case dbMemo:
                word = "MEMO";
                break;
            // A type without a word, such as dbBinary, fails here before any statement has run.
            default:
                return 0;
        }
        CString sql =
            "ALTER TABLE " + JetBracket(GetTableName()) + " ALTER COLUMN " + JetBracket(name) + " " + word;
        if (info.m_bRequired) sql += " NOT NULL";
        try {
            db->Execute(sql, dbFailOnError);
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
    }

    CString sql = "UPDATE " + JetBracket(kFieldInfoTable) + " SET ";
    // An empty caption or format keeps the stored one. Each optional part can end with a comma
    // because the domain assignment always follows.
    if (!info.m_strCaption.IsEmpty())
        sql += JetBracket(kFieldInfoCaptionColumn) + " = " + JetQuoteText(info.m_strCaption) + ", ";
    if (!info.m_strFormat.IsEmpty())
        sql += JetBracket(kFieldInfoFormatColumn) + " = " + JetQuoteText(info.m_strFormat) + ", ";
    // Domain and updatable are written every time, so an empty domain clears the stored one.
    // Callers should start from a description they have read, not from a blank one.
    sql += JetBracket(kFieldInfoDomainColumn) + " = " + JetQuoteText(info.m_strDomain) + ", " +
           JetBracket(kFieldInfoUpdatableColumn) + " = " + (info.m_bUpdatable ? "True" : "False") +
           " WHERE (" + JetBracket(kFieldInfoTableColumn) + " = " + JetQuoteText(GetTableName()) + ") AND (" +
           JetBracket(kFieldInfoFieldColumn) + " = " + JetQuoteText(name) + ")";
    try {
        db->Execute(sql, dbFailOnError);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    SetModifiedFlag();
    return 1;
}

long CKvtDatasetVectorPlus::GetFieldCount() {
    if (!Open() || !GetTableDef()) return 0;
    try {
        return m_pTableDef->GetFieldCount();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

// Rebuilds the cached list on each call and returns the member itself, so the caller must not free
// it, and later index calls change what it shows. After a DAO failure it returns null, while the
// member keeps the entries read up to then. A closed dataset is read without being opened.
CVrIndexInfos* CKvtDatasetVectorPlus::GetIndexInfos() {
    CDaoTableDef* td = nullptr;
    std::unique_ptr<CDaoTableDef> temporary;
    if (IsOpen()) {
        td = GetTableDef();
        if (!td) return nullptr;
    } else {
        CDaoDatabase* db = GetDatabase();
        if (!db) return nullptr;
        temporary = std::make_unique<CDaoTableDef>(db);
        td = temporary.get();
    }
    m_IndexInfos.clear();
    try {
        if (temporary) temporary->Open(GetName());
        short n = td->GetIndexCount();
        for (short i = 0; i < n; ++i) {
            CDaoIndexInfo ix;
            td->GetIndexInfo(i, ix, AFX_DAO_ALL_INFO);
            CVrIndexInfo entry;
            entry.m_strTableName = GetTableName();
            entry.m_strName = ix.m_strName;
            entry.m_bPrimary = ix.m_bPrimary ? 1 : 0;
            entry.m_bUnique = ix.m_bUnique ? 1 : 0;
            for (short k = 0; k < ix.m_nFields; ++k)
                entry.m_strFields.push_back(ix.m_pFieldInfos[k].m_strName);
            m_IndexInfos.push_back(std::move(entry));
        }
        if (temporary) temporary->Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return nullptr;
    }
    return &m_IndexInfos;
}
