// Aggregates over the records of a recordset. A recordset whose records are the rows of its filter is
// served by a statement on the attribute table with that filter; one chosen by bounds or a spatial test
// cannot be written as a filter, so its statistics run on a temporary table holding a copy of its rows.
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/base/cstring.h"
#include "platform/base/os.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_exception.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_lexer.h"
#include "platform/toolkit/error_msg.h"

namespace {

// The aggregate of a statistic mode, or null for a mode that has none.
const char* AggregateOf(long mode) {
    switch (mode) {
        case 1:
            return "Max";
        case 2:
            return "Min";
        case 3:
            return "Avg";
        case 4:
            return "Sum";
        case 5:
            return "StDev";
        case 6:
            return "Var";
        default:
            return nullptr;
    }
}

// Field types copied into the temporary table: the ones an aggregate can run on.
bool IsStatisticType(short type) {
    return (type >= dbBoolean && type <= dbDate) || type == dbGUID;
}

// "Tmp" and the tick count, at least 5 characters wide; counted up past the names the database has, so
// that neither a user's table nor another recordset's temporary table is taken.
CString FreeTemporaryName(const CDaoDatabase& db) {
    int32_t tick = static_cast<int32_t>(GetTickCount());
    for (int tries = 0; tries < 100000; ++tries, ++tick) {
        CString name;
        name.Format("Tmp%5d", tick);
        if (!db.GetCatalog().Find(name.str())) return name;
    }
    return CString();
}

}  // namespace

bool CKvtRecordsetPlus::UsesStaticTable() const {
    // The rows of a dataset with record history hold its retired versions as well: the filter alone
    // does not name the records.
    const CKvtDatasetVectorPlus* d = GetKvtDataset();
    return HasGeometry() || (GetType() != 0 && GetType() != 2) || (d && d->GetDatasetInfo().IsSequence());
}

void CKvtRecordsetPlus::DropStaticTable() {
    if (!m_pTempTableDef) return;
    const CString name = m_pTempTableDef->GetName();
    m_pTempTableDef->Close();
    m_pTempTableDef.reset();
    try {
        if (CDaoDatabase* db = GetDatabase()) db->DeleteTableDef(name.c_str());
    } catch (const CDaoException& e) {
        CatchDaoError(e);
    }
}

VARIANT CKvtRecordsetPlus::Statistic(CString field, long mode) {
    VARIANT answer;
    if (!IsOpen()) return answer;
    if (!HasAttribute()) {
        VrGetErrorMsgObj()->SetMessage(13172, -1, "");
        return answer;
    }
    CKvtDatasetVectorPlus* d = GetKvtDataset();
    CDaoDatabase* db = GetDatabase();
    // A name goes into the statement between brackets, which no field name holds.
    if (!d || !db || field.Find(']') >= 0) return answer;

    CString sql;
    const char* aggregate = AggregateOf(mode);
    if (UsesStaticTable()) {
        // The copy is made again when anything was written since it was taken, edits of these records
        // included.
        if (m_pTempTableDef && m_nTempTableChanges != db->GetChangeCount()) DropStaticTable();
        if (!m_pTempTableDef) CreateStaticTable();
        if (!m_pTempTableDef || !aggregate) return answer;
        sql = CString("SELECT ") + aggregate + "(" + JetBracket(field) + ")" + (mode == 3 ? " as avg" : "") +
              " FROM " + JetBracket(m_pTempTableDef->GetName());
    } else {
        if (!aggregate) return answer;
        sql = CString("SELECT ") + aggregate + "(" + JetBracket(field) + ") FROM " +
              JetBracket(d->GetTableName());
        const CString filter = GetFilter();
        if (!filter.IsEmpty())
            sql += " WHERE " + filter;
        else if (mode == 5)
            sql += " ";
    }

    try {
        CDaoRecordset rs(db);
        rs.Open(dbOpenDynaset, sql.c_str(), 0);
        rs.MoveFirst();
        COleVariant value = rs.GetFieldValue(0);
        rs.Close();
        VariantCopy(&answer, &value);
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        VariantClear(&answer);
    }
    return answer;
}

int CKvtRecordsetPlus::CreateStaticTable() {
    CDaoDatabase* db = GetDatabase();
    if (!db) return 0;
    const int32_t position = m_nCurrentPos;
    const long id = GetID();
    const CString name = FreeTemporaryName(*db);
    if (name.IsEmpty()) return 0;

    auto table = std::make_unique<CDaoTableDef>(db);
    bool appended = false;
    int answer = 1;
    try {
        table->Create(name.c_str(), 0, nullptr, nullptr);
        std::vector<CString> fields;
        const long count = GetFieldCount();
        for (long i = 0; i < count; ++i) {
            CDaoFieldInfo info;
            m_DaoRecordset.GetFieldInfo(int(i), info, AFX_DAO_ALL_INFO);
            // A column of a join named "Table.Field" cannot name a field of a table.
            if (!IsStatisticType(info.m_nType) || info.m_strName.Find('.') >= 0) continue;
            // Only the values matter here: no rule of the source field may refuse a copied row.
            table->CreateField(info.m_strName.c_str(), info.m_nType, info.m_lSize, 0);
            fields.push_back(info.m_strName);
        }
        if (fields.empty()) {
            table->Close();
            return 0;
        }
        table->Append();
        appended = true;
        CDaoRecordset rows(db);
        rows.Open(table.get(), dbOpenTable, 0);
        for (int more = MoveFirst(); more && !IsEOF(); more = MoveNext()) {
            rows.AddNew();
            for (const CString& f : fields) {
                COleVariant value;
                if (!GetFieldValue(f, value)) VrThrowDao(jet_err::kNoCurrentRecord);
                rows.SetFieldValue(f.c_str(), value);
            }
            rows.Update();
        }
        rows.Close();
    } catch (const CDaoException& e) {
        CatchDaoError(e);
        answer = 0;
        table.reset();
        if (appended) {
            try {
                db->DeleteTableDef(name.c_str());
            } catch (const CDaoException& dropped) {
                CatchDaoError(dropped);
            }
        }
    }
    if (answer) {
        m_pTempTableDef = std::move(table);
        m_nTempTableChanges = db->GetChangeCount();
    }

    m_nCurrentPos = position;
    if (id > 0 && !SeekVrID(id)) answer = 0;
    return answer;
}
