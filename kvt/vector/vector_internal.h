#pragma once
// Helpers shared by the files of the vector dataset: SQL literals, the handling of database exceptions.
#include <cstdint>
#include <vector>

#include "kvt/format/store_names.h"
#include "kvt/format/stream_io.h"
#include "platform/base/cstring.h"
#include "platform/dao/dao_exception.h"
#include "platform/element/element.h"
#include "platform/element/headers.h"
#include "platform/storage/stream.h"

class CDaoDatabase;
class CVrFieldInfos;
struct CDaoIndexInfo;

namespace kvtvec {

// A database exception goes to the data source's shared handler.
void CatchDaoError(const CDaoException& e);

// 'text' with every single quote doubled.
CString QuoteSingle(const CString& text);
// "text" with every double quote doubled.
CString QuoteDouble(const CString& text);
// [name]; names reaching here passed the object-name rules, which exclude brackets.
CString Bracket(const CString& name);

// Moves the VrFieldInfo rows of table from to table to; throws CDaoException.
void RenameFieldInfoRows(CDaoDatabase& db, const CString& from, const CString& to);

// The system fields of a new table of a dataset type (a child's, with isChild); rebuilt: of a table that a
// repair makes from the geometry, without the node, edge and colour fields.
void AddSystemFields(CVrFieldInfos& fields, int32_t type, bool isChild, bool rebuilt);
// VrID_Index: primary, unique, on VrID ascending.
CDaoIndexInfo PrimaryIndex();

}  // namespace kvtvec
