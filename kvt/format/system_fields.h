#pragma once
// The system fields of a dataset table and its primary index: the schema the engine writes into every
// dataset table of the attribute database.
#include <cstdint>

#include "platform/dao/dao_types.h"

class CVrFieldInfos;

namespace kvtfmt {

// The system fields of a new table of a dataset type (a child's, with isChild); rebuilt: of a table that a
// repair makes from the geometry, without the node, edge and colour fields.
void AddSystemFields(CVrFieldInfos& fields, int32_t type, bool isChild, bool rebuilt);
// VrID_Index: primary, unique, on VrID ascending.
CDaoIndexInfo PrimaryIndex();

}  // namespace kvtfmt
