#pragma once
// Lengths in the engine's multibyte code page (GBK), where its name limits are counted.
#include <string_view>

// Bytes that the UTF-8 text takes in GBK; -1 when it is not valid UTF-8 or holds a character GBK lacks.
int VrGbkByteLength(std::string_view utf8);
