// Opening a recordset: dispatch by query type, the general opening, the ID-list and key-field openings,
// table mode and the TIN companion.
#include "kvt/format/store_names.h"
#include "kvt/format/system_fields.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/jet_lexer.h"
#include "platform/engine/refusals.h"
#include "platform/toolkit/error_msg.h"

namespace {

// Tested with HasFlag. The table of a sequence dataset also holds retired versions of records, so
// where this flag is set the openings take the members from query rows and not straight from the
// index.
constexpr uint32_t kSequenceOption = 8;

// " VrID IN (1,2,3) ", the filter the recordset answers.
CString IdInList(const long* ids, long count) {
    std::string list = " " + std::string(kvtfmt::kIDField) + " IN (";
    for (long i = 0; i < count; ++i) {
        if (i) list += ',';
        list += std::to_string(ids[i]);
    }
    list += ") ";
    return CString(std::move(list));
}

// Whether the order text is an ascending order by the ID, which is the bitmap's own order.
bool OrdersByIdAscending(const CString& order, const CString& table) {
    CString up = order;
    up.MakeUpper();
    const int asc = up.Find(" ASC");
    if (asc > 0 && asc == up.GetLength() - 4) up.TrimRight(" ASC");
    const int by = up.Find(" BY ");
    if (by < 0) return false;
    CString rest = up.Mid(by + 1);
    rest.Trim();
    rest.TrimLeft("BY");
    rest.TrimLeft();
    const CString id = kvtfmt::kIDField;
    return rest.CompareNoCase(id) == 0 || rest.CompareNoCase(table + "." + id) == 0 ||
           rest.CompareNoCase(JetBracket(id)) == 0 ||
           rest.CompareNoCase(JetBracket(table) + "." + JetBracket(id)) == 0;
}

}  // namespace

// Missing dataset or database is reported by throwing, so whoever opens a cursor through this must
// do so inside a try block. An open cursor is closed first, because the same DAO object is used
// again.
CKvtDatasetVectorPlus* CKvtRecordsetPlus::PrepareCursor() {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CDaoDatabase* db = GetDatabase();
    if (!d || !db) VrThrowDao(jet_err::kObjectInvalid);
    if (m_DaoRecordset.IsOpen()) m_DaoRecordset.Close();
    m_DaoRecordset.m_pDatabase = db;
    // Filter and sort of an earlier open would be applied again.
    m_DaoRecordset.m_strFilter.Empty();
    m_DaoRecordset.m_strSort.Empty();
    return d;
}

void CKvtRecordsetPlus::OpenTableMode() {
    CKvtDatasetVectorPlus* d = PrepareCursor();
    m_DaoRecordset.Open(dbOpenTable, d->GetTableName());
    m_DaoRecordset.SetCurrentIndex(kvtfmt::kPrimaryIndex);
    m_strIDFieldName = kvtfmt::kIDField;
    m_nCursorKind = kTableCursor;
}

void CKvtRecordsetPlus::OpenSqlCursor(int openType, const CString& sql, int32_t kind) {
    CKvtDatasetVectorPlus* d = PrepareCursor();
    m_DaoRecordset.Open(openType, sql);
    const CString id = kvtfmt::kIDField;
    m_strIDFieldName = HasField(id) ? id : d->GetTableName() + "." + id;
    if (kind) m_nCursorKind = kind;
}

// An error while reading the field list gives 0, the same answer as an absent field. Names are
// compared without regard to case.
int CKvtRecordsetPlus::HasField(CString name) {
    if (!m_DaoRecordset.IsOpen()) return 0;
    try {
        const short n = m_DaoRecordset.GetFieldCount();
        for (short i = 0; i < n; ++i) {
            CDaoFieldInfo info;
            m_DaoRecordset.GetFieldInfo(i, info, AFX_DAO_PRIMARY_INFO);
            if (info.m_strName.CompareNoCase(name) == 0) return 1;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
    return 0;
}

int CKvtRecordsetPlus::Create(const CVrQueryDef& def) {
    Close();
    if (def.m_nOptions <= 0) return 0;
    SetQueryDef(def);
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d) return 0;
    if (HasGeometry() && !m_QueryDef.m_strSort.IsEmpty() &&
        OrdersByIdAscending(m_QueryDef.m_strSort, d->GetTableName()))
        m_QueryDef.m_strSort.Empty();
    if (HasGeometry() && !d->HasGeometry()) return 0;

    if (d->GetType() == CElemDatasetInfo::Tin) {
        CKvtDatasetVectorPlus* vertices = d->GetTinVertexDataset();
        if (!vertices) return 0;
        m_pTinRecordset = std::make_unique<CKvtRecordsetPlus>(vertices);
        CVrQueryDef companion;
        companion.m_nType = CVrQueryDef::General;
        CVrFieldInfo color;
        const bool colors =
            vertices->GetFieldInfo(CString(kvtfmt::kPointColorField), color, CVrQueryDef::All) != 0;
        companion.m_nOptions = colors ? CVrQueryDef::Both : CVrQueryDef::Geometry;
        m_pTinRecordset->SetNeedReadNodeColor(colors ? 1 : 0);
        if (!m_pTinRecordset->Create(companion)) {
            m_pTinRecordset.reset();
            return 0;
        }
    }

    int ok = 0;
    const CVrQueryDef& q = m_QueryDef;
    switch (q.m_nType) {
        case CVrQueryDef::General:
        case CVrQueryDef::GeneralEx:
            ok = CreateWithGeneral(q);
            break;
        case CVrQueryDef::Bounds:
            ok = CreateWithBounds(q.m_rcBounds, q.m_nOptions, q.m_nMode, q.m_strFilter, q.m_strSort);
            break;
        case CVrQueryDef::IDs: {
            std::vector<long> ids = q.m_IDs;
            ok = CreateWithIDs(ids.data(), long(ids.size()), q.m_nOptions, q.m_nMode);
            break;
        }
        case CVrQueryDef::IDsAndBounds: {
            std::vector<long> ids = q.m_IDs;
            ok = CreateWithIDsAndBounds(ids.data(), long(ids.size()), q.m_rcBounds, q.m_nOptions, q.m_nMode);
            break;
        }
        default:
            if (q.IsSpatialRelation()) ok = CreateWithSpatialQuery(q);
            break;
    }
    if (!ok) {
        // The statement names columns a dataset without history lacks; the caller's mistake is the moment.
        if (q.HasTime() && !d->HasFlag(kSequenceOption)) {
            CString detail;
            detail.Format(
                "Dataset \"%s\" keeps no history: a query at the moment %s needs a sequence dataset.",
                d->GetName().c_str(), q.m_time.Format().c_str());
            vrengine::NoteRefusal(jet_err::kTooFewParameters, detail);
        }
        return 0;
    }
    LoadFieldInfos();
    m_nOrdinal = 0;
    return 1;
}

int CKvtRecordsetPlus::CreateWithGeneral(const CVrQueryDef& def) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !d->IsOpen()) return 0;
    const bool sequence = d->HasFlag(kSequenceOption) != 0;
    try {
        if (HasAttribute() || !CanOpenTableMode()) OpenSqlCursor(AFX_DAO_USE_DEFAULT_TYPE, BuildSql(def), 0);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }

    if (HasGeometry()) {
        if (!InitSpatialFilterFlag()) return 0;
        m_nRecordCount = 0;
        // Without attributes a filter still selects records: the rows decide then too.
        const bool fromRows = HasAttribute() ? !IsQueryAll(def) : !def.m_strFilter.IsEmpty();
        try {
            if (fromRows || sequence) {
                const bool passOnly = !m_DaoRecordset.IsOpen();
                if (passOnly) OpenSqlCursor(AFX_DAO_USE_DEFAULT_TYPE, BuildSql(def), 0);
                for (; !m_DaoRecordset.IsEOF(); m_DaoRecordset.MoveNext())
                    AddToFilter(d->IdToIndexPos(ReadCursorID()));
                if (passOnly) m_DaoRecordset.Close();
            } else {
                AddLiveEntries();
            }
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }

        const bool narrowed =
            (!def.m_strFields.empty() && long(def.m_strFields.size()) < d->GetFieldCount()) ||
            !def.m_joins.empty() || !def.m_strSort.IsEmpty() || !def.m_strGroupBy.IsEmpty();
        if (narrowed) m_nCursorKind = kGeneralSqlCursor;
        if (CanOpenTableMode()) m_nCursorKind = kTableCursor;
        try {
            if (m_nCursorKind == kTableCursor) {
                // The rows the filter's cursor read come along, so that the walk reads none again.
                CDaoRecordset::KeptRows kept = m_DaoRecordset.TakeKeptRows();
                OpenTableMode();
                m_DaoRecordset.AdoptRows(std::move(kept));
                m_nCurrentPos = m_nMinPos;
                if (HasAttribute() && m_nRecordCount > 0) {
                    COleVariant key(RecordStore().EntryID(m_nCurrentPos));
                    m_DaoRecordset.Seek("=", &key);
                }
            } else if (m_nRecordCount > 0) {
                m_DaoRecordset.MoveFirst();
                const long p = d->IdToIndexPos(ReadCursorID());
                if (p < 0) return 0;
                m_nCurrentPos = static_cast<int32_t>(p);
            }
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
    } else {
        try {
            // A table cursor walks every row, retired versions of a sequence dataset among them.
            if (CanOpenTableMode() && !sequence) {
                m_nCursorKind = kTableCursor;
                if (m_DaoRecordset.IsOpen()) m_DaoRecordset.Close();
                m_nRecordCount = static_cast<int32_t>(d->GetObjectCount());
                OpenTableMode();
                m_nCurrentPos = 0;
            } else {
                m_nCursorKind = kGeneralSqlCursor;
                if (m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF()) {
                    m_nRecordCount = 0;
                } else {
                    m_DaoRecordset.MoveLast();
                    m_DaoRecordset.MoveFirst();
                    m_nRecordCount = static_cast<int32_t>(m_DaoRecordset.GetRecordCount());
                }
            }
        } catch (const CDaoException& e) {
            CatchDaoError(e);
            return 0;
        }
    }
    m_DaoRecordset.m_strFilter = def.m_strFilter;
    m_DaoRecordset.m_strSort = def.m_strSort;
    return 1;
}

// A null list is accepted only with a count of 0. The list acts as a set: {6, 3, 6} gives two
// members, visited as 3 then 6, because the bitmap keeps neither order nor repeats.
int CKvtRecordsetPlus::CreateWithIDs(long* ids, long count, long options, long mode) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !d->IsOpen() || count < 0 || (count > 0 && !ids)) return 0;
    // Stored before anything is opened, because CanOpenTableMode judges the query by these
    // members.
    m_QueryDef.m_nOptions = options;
    m_QueryDef.m_nMode = mode;
    // With no geometry there is no bitmap to fill, so the list becomes the filter of an ordinary
    // attribute query and replaces any filter the definition had.
    if (!d->HasGeometry() || !HasGeometry()) {
        m_QueryDef.m_strFilter = IdInList(ids, count);
        m_QueryDef.m_nOptions = CVrQueryDef::Attribute;
        return CreateWithGeneral(m_QueryDef);
    }
    if (!InitSpatialFilterFlag()) return 0;
    m_nRecordCount = 0;
    auto add = [&](long id) {
        const long p = d->IdToIndexPos(id);
        if (p >= 0 && p < d->GetIndexCount() && d->GetIDByIndex(p) != -1) AddToFilter(p);
    };
    if (d->HasFlag(kSequenceOption)) {
        // Of a sequence dataset only the versions the query may see: the current ones, or those valid at
        // its time.
        if (count > 0) {
            // The ID filter goes into a copy: put into m_QueryDef, it would make CanOpenTableMode
            // refuse table mode further down when attributes are wanted.
            CVrQueryDef visible = m_QueryDef;
            visible.m_strFilter = IdInList(ids, count);
            try {
                OpenSqlCursor(dbOpenDynaset, BuildSql(visible), kSpatialSqlCursor);
                for (; !m_DaoRecordset.IsEOF(); m_DaoRecordset.MoveNext()) add(ReadCursorID());
            } catch (const CDaoException& e) {
                CatchDaoError(e);
                return 0;
            }
        }
    } else {
        for (long i = 0; i < count; ++i) add(ids[i]);
    }
    m_nCurrentPos = m_nMinPos;
    try {
        if (CanOpenTableMode()) {
            OpenTableMode();
            // Opening a table does not place it on the first member, so the cursor is moved to
            // match m_nCurrentPos. If that row cannot be found, the opening fails rather than pair
            // a geometry with another record's attributes.
            if (HasAttribute() && m_nRecordCount > 0 && !PlaceCursor()) return 0;
        } else {
            m_QueryDef.m_strFilter = IdInList(ids, count);
            OpenSqlCursor(dbOpenDynaset, BuildSql(m_QueryDef), kSpatialSqlCursor);
            // The SQL cursor starts on its own first row, which need not be the lowest member, so
            // it is searched for the ID at the current position.
            if (HasAttribute() && m_nRecordCount > 0 && !SeekVrID(d->GetIDByIndex(m_nCurrentPos))) return 0;
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    LoadFieldInfos();
    return 1;
}

int CKvtRecordsetPlus::CreateWithIDs(CString keyField, long* values, long count, long options, long mode) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !d->IsOpen() || count < 0 || (count > 0 && !values)) return 0;
    // The key is a field name put into SQL: one that could leave its brackets is no field.
    if (keyField.IsEmpty() || keyField.FindOneOf("[]") >= 0) return 0;
    if (d->HasGeometry() && !InitSpatialFilterFlag()) return 0;
    m_QueryDef.m_nOptions = options;
    std::vector<long> found;
    found.reserve(static_cast<size_t>(count));
    std::string list;
    CDaoRecordset lookup(GetDatabase());
    try {
        if (!GetDatabase()) VrThrowDao(jet_err::kObjectInvalid);
        for (long k = 0; k < count; ++k) {
            list += std::to_string(values[k]) + ",";
            if (!((k > 0 && k % 100 == 0) || k == count - 1)) continue;
            list.pop_back();
            CString sql;
            sql.Format("Select [%s] from %s where %s in (%s)", kvtfmt::kIDField,
                       JetBracket(d->GetTableName()).c_str(), JetBracket(keyField).c_str(), list.c_str());
            lookup.Open(AFX_DAO_USE_DEFAULT_TYPE, sql);
            if (!(lookup.IsBOF() && lookup.IsEOF())) {
                for (lookup.MoveFirst(); !lookup.IsEOF(); lookup.MoveNext()) {
                    COleVariant v = lookup.GetFieldValue(0);
                    if (v.vt == VT_I4) found.push_back(v.lVal);
                }
            }
            lookup.Close();
            list.clear();
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return CreateWithIDs(found.data(), long(found.size()), options, mode);
}

int CKvtRecordsetPlus::CreateQueryAll(const CVrQueryDef&) {
    try {
        OpenTableMode();
        // An empty table is told apart first, since MoveLast would raise an error on it; it gets a
        // count of 0 and the position -1.
        if (m_DaoRecordset.IsBOF() && m_DaoRecordset.IsEOF()) {
            m_nRecordCount = 0;
            m_nCurrentPos = -1;
        } else {
            m_DaoRecordset.MoveLast();
            m_DaoRecordset.MoveFirst();
            m_nRecordCount = static_cast<int32_t>(m_DaoRecordset.GetRecordCount());
            m_nCurrentPos = static_cast<int32_t>(ReadCursorID() - 1);
        }
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        return 0;
    }
    return 1;
}

// Answers whether the query keeps every record of the dataset, in which case CreateWithGeneral can
// fill the bitmap from the index instead of reading rows. A wrong 0 costs time; a wrong 1 would
// let records in that the query leaves out.
int CKvtRecordsetPlus::IsQueryAll(const CVrQueryDef& def) {
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    if (!d || !def.m_strFilter.IsEmpty() || !def.HasAttribute() || !def.m_strSort.IsEmpty() ||
        !def.m_strGroupBy.IsEmpty() || d->HasFlag(kSequenceOption))
        return 0;
    // Inner and right outer joins can drop rows of this dataset for want of a partner; a left
    // outer join keeps them all.
    for (const CVrJoinItem& j : def.m_joins)
        if (j.m_nType == CVrJoinItem::InnerJoin || j.m_nType == CVrJoinItem::RightOuterJoin) return 0;
    static const char* const kAggregates[] = {"DISTINCT", "SUM",   "AVG",   "MAX",
                                              "MIN",      "COUNT", "STDEV", "VAR"};
    for (const CString& f : def.m_strFields) {
        CVrFieldInfo info;
        // An expression such as "Max(Code)" is no field of the dataset and ends here. The word
        // search below is case-sensitive and also hits a plain field called "MAXDEPTH", which
        // merely sends the query down the row path.
        if (!d->GetFieldInfo(f, info, CVrQueryDef::All)) return 0;
        for (const char* a : kAggregates)
            if (f.Find(a) >= 0) return 0;
    }
    return 1;
}

// A table cursor delivers one table's full rows in ID order, so joins, a field list or a sort rule
// it out. A filter does so only when attributes are wanted; for geometry alone it has already gone
// into the bitmap.
int CKvtRecordsetPlus::CanOpenTableMode() {
    const CVrQueryDef& q = m_QueryDef;
    if (!q.m_joins.empty() || !q.m_strFields.empty()) return 0;
    return q.m_strSort.IsEmpty() && (!q.HasAttribute() || q.m_strFilter.IsEmpty()) ? 1 : 0;
}
