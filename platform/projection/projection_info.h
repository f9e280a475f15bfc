#pragma once
// A coordinate system in the data source's projection record, and back. The record carries the type,
// distance units and spheroid for readers that look no further, and the whole system in its stored form.
#include "platform/element/projection_info.h"
#include "platform/projection/coord_sys.h"

void VrCoordSysToInfo(const CVrPJCoordSys& cs, CElemProjectionInfo& info);
// False, with cs untouched, when the record does not hold a usable coordinate system. A record without
// the stored form (as a new record is) gives the system its summary fields describe.
bool VrCoordSysFromInfo(const CElemProjectionInfo& info, CVrPJCoordSys& cs);
