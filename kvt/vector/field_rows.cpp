// Field-description rows: one row of VrFieldInfo per field of an attribute table, keyed by VrTableName and
// VrFieldName, with caption, format, domain, updatable flag and sign.
#include "kvt/vector/field_rows.h"

#include "kvt/format/store_names.h"
#include "kvt/vector/edit_journal.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_lexer.h"
#include "platform/dao/jet_query.h"
#include "platform/toolkit/error_msg.h"

using namespace kvtfmt;

namespace {

CString RowKey(const CString& table, const CString& field) {
    return " WHERE (" + JetBracket(kFieldInfoTableColumn) + " = " + JetQuoteText(table) + ") AND (" +
           JetBracket(kFieldInfoFieldColumn) + " = " + JetQuoteText(field) + ")";
}

bool RowExists(CDaoDatabase& db, const CString& table, const CString& field) {
    CJetQuery q(
        db, "SELECT " + JetBracket(kIDField) + " FROM " + JetBracket(kFieldInfoTable) + RowKey(table, field));
    return q.Step();
}

// The text of a text value; false for NULL and other types.
bool TextOf(const COleVariant& v, CString& out) {
    // On false the output keeps its earlier value; the readers below rely on this to leave their
    // defaults in place for NULL columns.
    if (v.vt != VT_BSTR) return false;
    out = v.GetString();
    return true;
}

CString BoolLiteral(bool on) {
    return on ? "True" : "False";
}

}  // namespace

int CKvtDatasetVectorPlus::InsertField(CString table, CString field, CString caption) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        // One row per field: a row left for the name is brought up to date instead of doubled.
        if (RowExists(*db, table, field)) {
            db->Execute("UPDATE " + JetBracket(kFieldInfoTable) + " SET " +
                            JetBracket(kFieldInfoCaptionColumn) + " = " + JetQuoteText(caption) + ", " +
                            JetBracket(kFieldInfoDomainColumn) + " = ''" + RowKey(table, field),
                        dbFailOnError);
            return 1;
        }
        db->Execute("INSERT INTO " + JetBracket(kFieldInfoTable) + " (" + JetBracket(kFieldInfoTableColumn) +
                        "," + JetBracket(kFieldInfoFieldColumn) + "," + JetBracket(kFieldInfoCaptionColumn) +
                        "," + JetBracket(kFieldInfoDomainColumn) + ") VALUES (" + JetQuoteText(table) + "," +
                        JetQuoteText(field) + "," + JetQuoteText(caption) + ",'') ",
                    dbFailOnError);
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

int CKvtDatasetVectorPlus::InsertField(const CVrFieldInfo& info) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    const CString& table = CVrDataset::GetTableName();
    try {
        if (RowExists(*db, table, info.m_strName)) {
            CString sql = "UPDATE " + JetBracket(kFieldInfoTable) + " SET " +
                          JetBracket(kFieldInfoCaptionColumn) + " = " + JetQuoteText(info.m_strCaption);
            if (!info.m_strFormat.IsEmpty())
                sql += ", " + JetBracket(kFieldInfoFormatColumn) + " = " + JetQuoteText(info.m_strFormat);
            sql += ", " + JetBracket(kFieldInfoDomainColumn) + " = " + JetQuoteText(info.m_strDomain) + ", " +
                   JetBracket(kFieldInfoUpdatableColumn) + " = " + BoolLiteral(info.m_bUpdatable != 0) +
                   RowKey(table, info.m_strName);
            db->Execute(sql, dbFailOnError);
            return 1;
        }
        CString columns = JetBracket(kFieldInfoTableColumn) + "," + JetBracket(kFieldInfoFieldColumn) + "," +
                          JetBracket(kFieldInfoCaptionColumn);
        CString values =
            JetQuoteText(table) + "," + JetQuoteText(info.m_strName) + "," + JetQuoteText(info.m_strCaption);
        if (!info.m_strFormat.IsEmpty()) {
            columns += "," + JetBracket(kFieldInfoFormatColumn);
            values += "," + JetQuoteText(info.m_strFormat);
        }
        columns += "," + JetBracket(kFieldInfoDomainColumn) + "," + JetBracket(kFieldInfoUpdatableColumn);
        values += "," + JetQuoteText(info.m_strDomain) + "," + BoolLiteral(info.m_bUpdatable != 0);
        db->Execute(
            "INSERT INTO " + JetBracket(kFieldInfoTable) + " (" + columns + ") VALUES (" + values + ")",
            dbFailOnError);
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

int CKvtDatasetVectorPlus::DeleteField(CString table, CString field) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        db->Execute("DELETE FROM " + JetBracket(kFieldInfoTable) + RowKey(table, field), dbFailOnError);
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

int CKvtDatasetVectorPlus::GetFieldInfo(CString table, CString field, CVrFieldInfo& info) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        CJetQuery q(*db, "SELECT " + JetBracket(kFieldInfoCaptionColumn) + ", " +
                             JetBracket(kFieldInfoFormatColumn) + ", " + JetBracket(kFieldInfoDomainColumn) +
                             ", " + JetBracket(kFieldInfoUpdatableColumn) + " FROM " +
                             JetBracket(kFieldInfoTable) + RowKey(table, field));
        if (!q.Step()) return 0;
        CString text;
        if (TextOf(q.GetValue(0), text)) info.m_strCaption = text;
        if (info.m_strCaption.IsEmpty()) info.m_strCaption = field;
        if (TextOf(q.GetValue(1), text)) info.m_strFormat = text;
        if (TextOf(q.GetValue(2), text)) info.m_strDomain = text;
        COleVariant updatable = q.GetValue(3);
        if (updatable.vt == VT_BOOL) info.m_bUpdatable = updatable.boolVal ? 1 : 0;
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

int CKvtDatasetVectorPlus::GetFieldCaption(CString table, CString field, CString& caption) {
    caption = field;
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        CJetQuery q(*db, "SELECT " + JetBracket(kFieldInfoCaptionColumn) + " FROM " +
                             JetBracket(kFieldInfoTable) + RowKey(table, field));
        if (!q.Step()) return 0;
        CString text;
        if (TextOf(q.GetValue(0), text) && !text.IsEmpty()) caption = text;
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        caption = field;
        return 0;
    }
}

int CKvtDatasetVectorPlus::SetFieldCaption(CString table, CString field, CString caption) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        db->Execute("UPDATE " + JetBracket(kFieldInfoTable) + " SET " + JetBracket(kFieldInfoCaptionColumn) +
                        " = " + JetQuoteText(caption) + RowKey(table, field),
                    dbFailOnError);
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

// Uses nothing of info but the caption.
int CKvtDatasetVectorPlus::SetFieldCaption(CString table, CString field, CVrFieldInfo& info) {
    return SetFieldCaption(table, field, info.m_strCaption);
}

CString CKvtDatasetVectorPlus::GetFieldNameBySign(FieldSign sign) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return CString();
    CString name;
    try {
        CString sql;
        sql.Format(" AND (%s = %d)", JetBracket(kFieldInfoSignColumn).c_str(), int(sign));
        CJetQuery q(*db, "SELECT " + JetBracket(kFieldInfoFieldColumn) + " FROM " +
                             JetBracket(kFieldInfoTable) + " WHERE (" + JetBracket(kFieldInfoTableColumn) +
                             " = " + JetQuoteText(GetTableName()) + ")" + sql);
        if (q.Step()) TextOf(q.GetValue(0), name);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    return name;
}

int CKvtDatasetVectorPlus::SetFieldSign(CString field, FieldSign sign) {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    try {
        // The target is checked first, so that a missing field never takes the sign from its holder.
        if (!RowExists(*db, GetTableName(), field)) return 0;
        if (int(sign) < 50) {
            const CString signColumn = JetBracket(kFieldInfoSignColumn);
            CString sql;
            sql.Format("UPDATE %s SET %s = 0 WHERE (%s = %s) AND (%s = %d)",
                       JetBracket(kFieldInfoTable).c_str(), signColumn.c_str(),
                       JetBracket(kFieldInfoTableColumn).c_str(), JetQuoteText(GetTableName()).c_str(),
                       signColumn.c_str(), int(sign));
            db->Execute(sql, dbFailOnError);
        }
        CString set;
        set.Format("UPDATE %s SET %s = %d", JetBracket(kFieldInfoTable).c_str(),
                   JetBracket(kFieldInfoSignColumn).c_str(), int(sign));
        db->Execute(set + RowKey(GetTableName(), field), dbFailOnError);
        return 1;
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
}

namespace kvtvec {

void RenameFieldInfoRows(CDaoDatabase& db, const CString& from, const CString& to) {
    const CString column = JetBracket(kFieldInfoTableColumn);
    db.Execute("UPDATE " + JetBracket(kFieldInfoTable) + " SET " + column + " = " + JetQuoteText(to) +
                   " WHERE " + column + " = " + JetQuoteText(from),
               dbFailOnError);
    RenameJournalOwner(db, from, to);
}

}  // namespace kvtvec
