#include "platform/base/string_table.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct ChainEntry {
    VrResourceHandle handle;
    std::string module;
    std::span<const VrStringEntry> table;
};

std::vector<ChainEntry>& chain() {
    static std::vector<ChainEntry> entries;
    return entries;
}

}  // namespace

VrResourceHandle VrAddResourceModule(const char* moduleName, std::span<const VrStringEntry> table) {
    static VrResourceHandle next = 1;
    chain().push_back({next, moduleName ? moduleName : "", table});
    return next++;
}

bool VrRemoveResourceModule(VrResourceHandle handle) {
    auto& c = chain();
    auto it = std::find_if(c.begin(), c.end(), [&](const ChainEntry& e) { return e.handle == handle; });
    if (it == c.end()) return false;
    c.erase(it);
    return true;
}

int VrResourceChainLength() { return static_cast<int>(chain().size()); }

const char* VrFindResourceString(UINT id) {
    const auto& c = chain();
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
        for (const VrStringEntry& e : it->table)
            if (e.id == id) return e.text;
    }
    return nullptr;
}
