#pragma once
// Jet's errors of cursors that the database's own table of messages does not hold.
#include "platform/dao/dao_exception.h"

namespace jet_err {
constexpr long kNoEditPending = 3020;
constexpr long kNoCurrentIndex = 3019;
constexpr long kRecordDeleted = 3167;
constexpr long kFieldNotUpdatable = 3164;
constexpr long kNotSupported = 3251;
constexpr long kNotAnIndex = 3800;
}  // namespace jet_err

[[noreturn]] void VrThrowCursor(long code, const CString& arg = CString());
