// The library's module entry and its string table.
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/toolkit/error_msg.h"

namespace {

constexpr VrStringEntry kStrings[] = {
    {17302, "Quarnel 空间数据库引擎(KVT 5)"},
    {17305, "发现数据集的属性数据与空间数据不一致！数据集已坏。"},
    {17307, "正在转化数据到数据库交换格式文件，请稍候..."},
    {17308, "转化了 %d条记录"},
    {17309, "请先关闭所有已经打开的记录集(recordset)!"},
    {17310, "正在紧缩数据集"},
    {17311, "移除临时数据源失败"},
    {17312, "重新打开数据源失败"},
    {17313, "文件写操作异常，请检查文件属性和大小。"},
};

constexpr const char* kModuleName = "VreKvtPlus50";

// Stands in for the process attach and detach of the module entry: the library's strings are on the
// resource chain while it is loaded.
struct ModuleEntry {
    ModuleEntry() : handle(VrAddResourceModule(kModuleName, kStrings)) {}
    ~ModuleEntry() { VrRemoveResourceModule(handle); }
    VrResourceHandle handle;
};

const ModuleEntry g_module;

}  // namespace

VrResourceHandle InitVreKvtPlusDLL() {
    return VrAddResourceModule(kModuleName, kStrings);
}
