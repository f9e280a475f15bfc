#pragma once
// The columns of the VrFieldInfo table, which describes the fields of every attribute table.
#include "platform/engine/field_info.h"

void VrAddFieldInfoColumns(CVrFieldInfos& fields);
