// The Jet SELECT with which a recordset opens its attribute cursor: the columns reading geometry needs, the
// join chain, the filter with the time window of sequence datasets, grouping and order by query type.
#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/base/ole_datetime.h"
#include "platform/dao/jet_lexer.h"

namespace {

constexpr uint32_t kSequenceOption = 8;

// Whether entry (trimmed) names the column, bare or behind the table's name.
bool NamesColumn(const CString& entry, const CString& table, const char* column) {
    return entry.CompareNoCase(column) == 0 || entry.CompareNoCase(table + "." + column) == 0;
}

const char* JoinFormat(int type) {
    switch (type) {
        case CVrJoinItem::InnerJoin:
            return "(%s INNER JOIN %s ON %s )";
        case CVrJoinItem::LeftOuterJoin:
            return "(%s LEFT OUTER JOIN %s ON %s )";
        case CVrJoinItem::RightOuterJoin:
            return "(%s RIGHT OUTER JOIN %s ON %s )";
        case CVrJoinItem::FullOuterJoin:
            return "(%s FULL OUTER JOIN %s ON %s )";
        default:
            return nullptr;
    }
}

}  // namespace

CString CKvtRecordsetPlus::BuildSql(const CVrQueryDef& def) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    const CString table = d ? d->GetTableName() : CString();
    const CString qualified = JetBracket(table) + ".";
    CString sql = "SELECT ";

    if (def.m_strFields.empty()) {
        sql += "* ";
    } else {
        std::vector<CString> fields = def.m_strFields;
        if (def.HasGeometry()) {
            bool all = false, id = false, length = false, area = false, perimeter = false;
            for (const CString& f : fields) {
                CString e = f;
                e.Trim();
                if (e.CompareNoCase(table + ".*") == 0 || e.CompareNoCase(JetBracket(table) + ".*") == 0) {
                    all = true;
                    break;
                }
                id = id || NamesColumn(e, table, kvtfmt::kIDField);
                length = length || NamesColumn(e, table, kvtfmt::kLengthField);
                area = area || NamesColumn(e, table, kvtfmt::kAreaField);
                perimeter = perimeter || NamesColumn(e, table, kvtfmt::kPerimeterField);
            }
            if (!all) {
                const int32_t type = d ? d->GetType() : 0;
                if (!id) fields.push_back(qualified + JetBracket(kvtfmt::kIDField));
                if ((type == CElemDatasetInfo::Line || type == CElemDatasetInfo::Network) && !length)
                    fields.push_back(qualified + JetBracket(kvtfmt::kLengthField));
                if (type == CElemDatasetInfo::Region) {
                    if (!perimeter) fields.push_back(qualified + JetBracket(kvtfmt::kPerimeterField));
                    if (!area) fields.push_back(qualified + JetBracket(kvtfmt::kAreaField));
                }
            }
        }
        for (size_t i = 0; i < fields.size(); ++i) sql += fields[i] + (i + 1 < fields.size() ? "," : " ");
    }

    if (def.m_joins.empty()) {
        sql += " FROM " + JetBracket(table);
    } else {
        CString source;
        for (size_t i = 0; i < def.m_joins.size(); ++i) {
            const CVrJoinItem& j = def.m_joins[i];
            const char* format = JoinFormat(j.m_nType);
            if (!format) continue;
            const CString left = i == 0 ? JetBracket(table) : source;
            source.Format(format, left.c_str(), j.m_strTable.c_str(), j.m_strCondition.c_str());
        }
        sql += " FROM " + source;
    }

    // A record's versions follow each other without gap or overlap: a version is valid from its start up
    // to, not including, its end, so every moment sees exactly one. Without a time only the current
    // versions are selected, whatever the filter.
    const bool sequence = d && d->HasFlag(kSequenceOption);
    CString condition;
    if (def.HasTime()) {
        // Versions are stamped to the second: a moment inside a second sees the version of its start.
        COleDateTime moment = def.m_time;
        if (moment.GetStatus() == COleDateTime::valid) moment.m_dt = VrOleDateToWholeSecond(moment.m_dt);
        const CString when = moment.Format();
        condition.Format("(%s <= #%s# AND %s > #%s#)", kvtfmt::kSeqStart, when.c_str(), kvtfmt::kSeqEnd,
                         when.c_str());
    } else if (sequence) {
        condition = CString(kvtfmt::kSeqState) + " = true";
    }
    if (def.m_strFilter.IsEmpty()) {
        if (def.HasTime())
            sql += "WHERE " + condition;
        else if (sequence)
            sql += " Where " + condition + " ";
    } else if (condition.IsEmpty()) {
        sql += " WHERE " + def.m_strFilter;
    } else {
        // The caller's filter is bracketed, so that an OR in it cannot escape the condition.
        sql += " WHERE (" + def.m_strFilter + ") AND " + condition;
    }

    switch (GetType()) {
        case CVrQueryDef::General:
            if (!def.m_strGroupBy.IsEmpty()) sql += " " + def.m_strGroupBy;
            if (!def.m_strSort.IsEmpty()) sql += " " + def.m_strSort;
            break;
        case CVrQueryDef::Bounds:
            if (def.m_strSort.IsEmpty())
                sql += " ORDER BY " + qualified + JetBracket(kvtfmt::kIDField);
            else
                sql += " " + def.m_strSort;
            break;
        case CVrQueryDef::IDs:
            if (!def.m_strSort.IsEmpty()) sql += " " + def.m_strSort;
            break;
        default:
            break;
    }
    return sql;
}
