#pragma once
// How the bulk-load text exports write numbers, bytes and text values (docs/bulk-load-exports.md).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrexport {

// What a text value that cannot stand bare becomes: enclosed in double quotes with inner quotes doubled
// (the plain and Oracle forms), or refused, since Sybase's bcp has no way to carry a terminator in data.
enum class TextRule { Enclose, Refuse };

// The shortest text that reads back as the same double, whatever the locale.
void AppendNumber(std::string& out, double value);
void AppendNumber(std::string& out, float value);
void AppendInteger(std::string& out, long long value);
// Two lower-case hexadecimal digits per byte.
void AppendHex(std::string& out, const uint8_t* bytes, size_t length);
// Appends value under the rule; false (nothing appended) when the rule refuses it.
bool AppendText(std::string& out, std::string_view value, std::string_view separator, TextRule rule);
// floor(value / cell), held within the 32-bit range.
int32_t GridNumber(double value, double cell);

}  // namespace vrexport
