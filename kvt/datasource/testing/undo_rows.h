#pragma once
// What an undo keeps of deleted records, for tests that restore them: their rows, in a database of the
// test's own, and a recordset that restores a record from its row.
#include <unistd.h>

#include <map>
#include <string>

#include "kvt/format/store_names.h"
#include "kvt/recordset/kvt_recordset_plus.h"
#include "kvt/vector/kvt_dataset_vector_plus.h"
#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/recordset.h"
#include "platform/engine/vr_recordset.h"

namespace dstest {

// A recordset that restores a deleted record from its saved row, as an undo does.
class Restorer : public CKvtRecordsetPlus {
public:
    using CKvtRecordsetPlus::CKvtRecordsetPlus;
    using CKvtRecordsetPlus::Restore;
};

// The rows of deleted records, kept in a database of the child's own so that they can be restored.
class UndoRows {
public:
    // Makes the database at path anew, or opens the one made there before.
    explicit UndoRows(const std::string& path, bool fresh = true) {
        if (!fresh) {
            m_db.Open(path.c_str());
            return;
        }
        ::unlink(path.c_str());
        ::unlink((path + "-journal").c_str());
        m_db.Create(path.c_str());
    }
    // Keeps the current record of rs, whose index entry is position.
    bool Keep(CVrRecordset& rs, const std::string& dataset, long position) {
        CVrFieldInfos fields;
        if (!rs.GetFieldInfos(fields, CVrQueryDef::Primary)) return false;
        const CString table = ("U_" + dataset).c_str();
        try {
            if (!m_tables.count(dataset)) {
                CDaoTableDef def(&m_db);
                def.Create(table);
                for (const CVrFieldInfo& f : fields) def.CreateField(f.m_strName, f.m_nType, f.m_lSize, 0);
                def.CreateField("vrObjIndexPos", dbLong, 4, 0);
                def.Append();
                m_tables[dataset] = fields.GetSize();
            }
            if (m_tables[dataset] != fields.GetSize()) return false;
            CDaoRecordset rows(&m_db);
            rows.Open(dbOpenDynaset, "SELECT * FROM [" + table + "]");
            rows.AddNew();
            for (int i = 0; i < fields.GetSize(); ++i) {
                COleVariant v;
                if (!rs.GetFieldValue(long(i), v)) return false;
                rows.SetFieldValue(fields[i].m_strName, v);
            }
            rows.SetFieldValue("vrObjIndexPos", COleVariant(LONG(position)));
            rows.Update();
        } catch (const CDaoException&) {
            return false;
        }
        return true;
    }
    // Restores the record id of d from its kept row; true when restored.
    bool Restore(CKvtDatasetVectorPlus& d, long id) {
        const std::string dataset = d.GetName().str();
        CString sql;
        sql.Format("SELECT * FROM [U_%s] WHERE [%s] = %ld", dataset.c_str(), kvtfmt::kIDField, id);
        try {
            CDaoRecordset kept(&m_db);
            kept.Open(dbOpenDynaset, sql);
            if (kept.IsEOF()) return false;
            Restorer r(&d);
            CVrQueryDef def;
            if (!d.HasGeometry()) def.m_nOptions = CVrQueryDef::Attribute;
            if (!r.Create(def) || r.Restore(id, nullptr, &kept) != 1) return false;
            kept.Delete();
        } catch (const CDaoException&) {
            return false;
        }
        return true;
    }
    // Forgets the kept rows of a dataset whose table changed or went.
    void Forget(const std::string& dataset) {
        if (!m_tables.erase(dataset)) return;
        try {
            m_db.DeleteTableDef(("U_" + dataset).c_str());
        } catch (const CDaoException&) {
        }
    }

private:
    CDaoDatabase m_db;
    std::map<std::string, int> m_tables;
};

}  // namespace dstest
