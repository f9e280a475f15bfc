/*
 * Checks that the settings follow the environment at each call: a test sets or unsets a variable,
 * asks again in the same process and expects the new answer. The environment and the log object
 * are shared by the whole process, so the tests unset what they set and clear the log items they
 * cause.
 */
#include "platform/toolkit/sys_params.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/toolkit/log_manage.h"

namespace {

TEST(CVrSysParamsTest, SecuritySwitch) {
    struct {
        const char* value;
        BOOL on;
    } cases[] = {{nullptr, FALSE}, {"", FALSE},  {"1", TRUE},    {"ON", TRUE}, {"true", TRUE},
                 {"Yes", TRUE},    {"0", FALSE}, {"off", FALSE}, {"2", FALSE}};
    for (const auto& c : cases) {
        // A null value stands for an unset variable, a case apart from one set to an empty string;
        // both must read as off.
        if (c.value)
            setenv("VR_KVTPLUS_SECURITY", c.value, 1);
        else
            unsetenv("VR_KVTPLUS_SECURITY");
        EXPECT_EQ(CVrSysParams::IsKVTPlusSecurity(), c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv("VR_KVTPLUS_SECURITY");
}

TEST(CVrSysParamsTest, DatabasePasswordIsEightCharactersAndNeverLogged) {
    unsetenv("VR_DB_PASSWORD");
    CString def = CVrSysParams::GetDatabasePassword();
    EXPECT_EQ(def.GetLength(), 8);
    setenv("VR_DB_PASSWORD", "Abcd1234", 1);
    EXPECT_EQ(CVrSysParams::GetDatabasePassword(), "Abcd1234");
    // Emptied here so that the count of one below covers just the lookups that follow: the
    // accepted value must add no item, the five-character one a single item.
    VrGetLogManageObj()->Clear();
    // Despite its wording this value has eight characters, so it is accepted.
    setenv("VR_DB_PASSWORD", "tooshort", 1);
    EXPECT_EQ(CVrSysParams::GetDatabasePassword(), "tooshort");
    setenv("VR_DB_PASSWORD", "short", 1);
    EXPECT_EQ(CVrSysParams::GetDatabasePassword(), def);
    ASSERT_EQ(VrGetLogManageObj()->GetItems().size(), 1u);
    EXPECT_EQ(VrGetLogManageObj()->GetItems()[0].text.Find("short"), -1);
    unsetenv("VR_DB_PASSWORD");
    VrGetLogManageObj()->Clear();
}

TEST(CVrSysParamsTest, LoaderFilesAndLogsHaveDefaults) {
    unsetenv("VR_LOADER_CONTROL_FILE");
    unsetenv("VR_LOADER_DATA_FILE");
    EXPECT_EQ(CVrSysParams::GetLoaderControlFile(), "road.ctl");
    EXPECT_EQ(CVrSysParams::GetLoaderDataFile(), "road.dat");
    setenv("VR_LOADER_DATA_FILE", "/out/r.dat", 1);
    EXPECT_EQ(CVrSysParams::GetLoaderDataFile(), "/out/r.dat");
    unsetenv("VR_LOADER_DATA_FILE");
    unsetenv("VR_LOG_FILE");
    EXPECT_EQ(CVrSysParams::GetLogFilePath(), "");
}

}  // namespace
