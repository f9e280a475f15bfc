#pragma once
// Shared fixtures of the layer's tests.
#include <gtest/gtest.h>

#include "platform/dao/dao_database.h"
#include "platform/dao/dao_tabledef.h"
#include "platform/dao/jet_query.h"
#include "testing/temp_dir.h"

namespace daotest {

// First value of the first row; VT_EMPTY when there is no row.
inline COleVariant Value(CDaoDatabase& db, const CString& sql) {
    CJetQuery q(db, sql);
    if (!q.Step()) return COleVariant();
    return q.GetValue(0);
}

// Jet's error number of what fn throws; 0 when it throws nothing.
template <class Fn>
long ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const CDaoException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

inline void AddField(CDaoTableDef& td, const char* name, short type, long size, long attributes,
                     bool required, bool zeroLength, const char* defaultValue) {
    CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    f.m_lAttributes = attributes;
    f.m_bRequired = required;
    f.m_bAllowZeroLength = zeroLength;
    f.m_strDefaultValue = defaultValue;
    td.CreateField(f);
}

// The field-description table as a new attribute database holds it.
inline void MakeFieldInfoTable(CDaoDatabase& db) {
    CDaoTableDef td(&db);
    td.Create("VrFieldInfo");
    AddField(td, "VrID", dbLong, 4, dbAutoIncrField, true, false, "");
    AddField(td, "VrTableName", dbText, 64, 0, true, true, "");
    AddField(td, "VrFieldName", dbText, 64, 0, true, true, "");
    AddField(td, "VrFieldCaption", dbText, 64, 0, true, true, "");
    AddField(td, "VrFieldFormat", dbText, 64, 0, true, false, "\"######.#####\"");
    AddField(td, "VrFieldSign", dbLong, 4, 0, false, false, "0");
    AddField(td, "VrFieldDomain", dbText, 64, 0, true, true, "");
    AddField(td, "VrFieldUpdatable", dbBoolean, 1, 0, true, false, "true");
    td.Append();
}

inline void AddPrimary(CDaoTableDef& td, const char* name, const char* field) {
    CDaoIndexInfo ix;
    ix.m_strName = name;
    ix.SetFields({{field, FALSE}});
    ix.m_bPrimary = TRUE;
    ix.m_bUnique = TRUE;
    td.CreateIndex(ix);
}

class DaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("a.kvu");
        db.Create(path.c_str());
    }
    vrtest::TempDir dir;
    std::string path;
    CDaoDatabase db;
};

}  // namespace daotest
