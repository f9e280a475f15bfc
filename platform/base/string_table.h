#pragma once
// The string table and resource chain: modules add their tables; a lookup walks the chain from the newest
// entry.
#include <span>

#include "platform/base/cstring.h"
#include "platform/base/types.h"

struct VrStringEntry {
    UINT id;
    const char* text;
};

using VrResourceHandle = int;

// The engine's own table (engine_strings.h) is the bottom entry and always present.

// Adds a chain entry for a module's table (which must outlive the entry); answers its handle (> 0).
VrResourceHandle VrAddResourceModule(const char* moduleName, std::span<const VrStringEntry> table);
// Removes one chain entry; false when the handle is unknown.
bool VrRemoveResourceModule(VrResourceHandle handle);
// Number of entries in the chain.
int VrResourceChainLength();
// The text of a string id, or null when no module of the chain has it.
const char* VrFindResourceString(UINT id);
// The text of a string id with its "%s" replaced by argument (taken literally); empty when no module has it.
CString VrFormatResourceString(UINT id, const char* argument);
