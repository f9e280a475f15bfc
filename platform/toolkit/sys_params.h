#pragma once
// The engine's settings. There is no configuration file: each setting is read from the environment when it
// is asked for, and falls back to its default (docs/toolkit.md lists them).
#include "platform/base/cstring.h"

class CVrSysParams {
public:
    // VR_KVTPLUS_SECURITY: "1", "on", "true" or "yes" (any case) turns on the backup pair and the recovery
    // from it. Default off.
    static BOOL IsKVTPlusSecurity();
    // VR_DB_PASSWORD: the password that protected attribute databases carry; exactly 8 characters. A value
    // of another length is not used (the default is, and a level-4 log item says so without the value).
    static CString GetDatabasePassword();
    // VR_LOADER_CONTROL_FILE and VR_LOADER_DATA_FILE: the Oracle loader files that a line dataset's export
    // writes. Defaults "road.ctl" and "road.dat" in the current folder (the control file names "road.dat").
    static CString GetLoaderControlFile();
    static CString GetLoaderDataFile();
    // VR_LOG_FILE and VR_ERROR_LOG: files the log items and the error-log lines are appended to as well.
    // Default none: they are kept in memory only.
    static CString GetLogFilePath();
    static CString GetErrorLogPath();

    static constexpr int kDatabasePasswordLength = 8;
};
