/*
 * Keeps one process-wide stack of string tables and searches it from the newest entry down, so a
 * later table overrides an earlier one for the same id until it is removed. Formatting goes
 * through the same lookup. The chain and the handle counter are shared without a lock, so nothing
 * may change the chain while another thread reads it.
 */
#include "platform/base/string_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/engine_strings.h"

namespace {

struct ChainEntry {
    VrResourceHandle handle;
    std::string module;
    std::span<const VrStringEntry> table;
};

VrResourceHandle g_nextHandle = 1;

std::vector<ChainEntry>& chain() {
    static std::vector<ChainEntry> entries{{g_nextHandle++, "engine", VrEngineStringTable()}};
    return entries;
}

}  // namespace

VrResourceHandle VrAddResourceModule(const char* moduleName, std::span<const VrStringEntry> table) {
    // Must run before g_nextHandle is read: the first call gives handle 1 to the engine's entry,
    // so the first module gets 2.
    auto& c = chain();
    c.push_back({g_nextHandle, moduleName ? moduleName : "", table});
    return g_nextHandle++;
}

bool VrRemoveResourceModule(VrResourceHandle handle) {
    auto& c = chain();
    auto it = std::find_if(c.begin(), c.end(), [&](const ChainEntry& e) { return e.handle == handle; });
    if (it == c.end()) return false;
    c.erase(it);
    return true;
}

int VrResourceChainLength() {
    return static_cast<int>(chain().size());
}

const char* VrFindResourceString(UINT id) {
    const auto& c = chain();
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
        for (const VrStringEntry& e : it->table)
            if (e.id == id) return e.text;
    }
    return nullptr;
}

CString VrFormatResourceString(UINT id, const char* argument) {
    const char* text = VrFindResourceString(id);
    if (!text) return CString();
    // The argument is put in as it stands, never read as a format.
    std::string out;
    bool placed = false;
    for (const char* p = text; *p; ++p) {
        // Tested before "%s", so "%%s" comes out as "%s" and does not take the argument. A lone
        // '%' is copied as it is.
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (!placed && p[0] == '%' && p[1] == 's') {
            out += argument ? argument : "";
            placed = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return CString(std::move(out));
}
