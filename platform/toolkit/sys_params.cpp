/*
 * Answers the engine's settings from environment variables, with a fallback for each. Every call
 * reads the environment again, so a change takes effect at the next call.
 */
#include "platform/toolkit/sys_params.h"

#include <cstdlib>
#include <cstring>

#include "platform/toolkit/log_manage.h"

namespace {

// A variable set to an empty text counts as unset. The pointer belongs to the environment, so
// callers copy or use it at once.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

CString envOr(const char* name, const char* fallback) {
    const char* v = env(name);
    return v ? CString(v) : CString(fallback);
}

// The value that protected attribute databases of this engine have always carried.
constexpr char kDefaultDatabasePassword[] = "Qkvt#508";
// Holds the default to the same length that GetDatabasePassword demands of an override.
static_assert(sizeof kDefaultDatabasePassword - 1 == CVrSysParams::kDatabasePasswordLength);

}  // namespace

BOOL CVrSysParams::IsKVTPlusSecurity() {
    const char* v = env("VR_KVTPLUS_SECURITY");
    if (!v) return FALSE;
    // Letter case is ignored; other texts, such as "0" or "enabled", leave it off.
    for (const char* on : {"1", "on", "true", "yes"})
        if (VrCompareNoCase(v, on) == 0) return TRUE;
    return FALSE;
}

CString CVrSysParams::GetDatabasePassword() {
    const char* v = env("VR_DB_PASSWORD");
    if (v && std::strlen(v) == static_cast<size_t>(kDatabasePasswordLength)) return CString(v);
    // A value of the wrong length is reported and then passed over, not cut or padded.
    if (v) VrGetLogManageObj()->StoreItem("VR_DB_PASSWORD is not 8 characters long; the default is used", 4);
    return CString(kDefaultDatabasePassword);
}

CString CVrSysParams::GetLoaderControlFile() {
    return envOr("VR_LOADER_CONTROL_FILE", "road.ctl");
}
CString CVrSysParams::GetLoaderDataFile() {
    return envOr("VR_LOADER_DATA_FILE", "road.dat");
}
CString CVrSysParams::GetLogFilePath() {
    // There is no default file: the path is empty unless the variable names one.
    return envOr("VR_LOG_FILE", "");
}
CString CVrSysParams::GetErrorLogPath() {
    return envOr("VR_ERROR_LOG", "");
}
