#pragma once
// The VrFieldInfo rows of a dataset table, beyond the dataset's own field-description calls.
#include "platform/base/cstring.h"

class CDaoDatabase;

namespace kvtvec {

// Moves the VrFieldInfo rows of table from to table to; throws CDaoException.
void RenameFieldInfoRows(CDaoDatabase& db, const CString& from, const CString& to);

}  // namespace kvtvec
