// The Jet SELECT with which a recordset opens its attribute cursor.
#include "kvt/recordset/kvt_recordset_plus.h"

CString CKvtRecordsetPlus::BuildSql(const CVrQueryDef&) {
    return CString();
}
