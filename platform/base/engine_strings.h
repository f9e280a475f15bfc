#pragma once
// The engine's own string resources (the messages of its error numbers and dialog texts). They form the
// bottom entry of the resource chain, present from the first lookup on.
#include <span>

#include "platform/base/string_table.h"

std::span<const VrStringEntry> VrEngineStringTable();
