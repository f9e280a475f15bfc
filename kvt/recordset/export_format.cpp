/*
 * Turns numbers, bytes and text values into the characters of a bulk-load line. The Append
 * functions add to the end of the caller's string and leave the separator to the caller.
 * AppendText first asks NeedsEnclosing whether the value can stand bare, and applies the rule only
 * when it cannot.
 */
#include "kvt/recordset/export_format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vrexport {

namespace {

template <class T>
void AppendChars(std::string& out, T value) {
    // The shortest form of a double takes at most 24 characters, so the buffer always suffices and
    // the error code is not looked at.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

bool NeedsEnclosing(std::string_view value, std::string_view separator) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.front() == '\t') return true;  // loaders trim bare leading blanks
    for (char c : value) {
        // Any single character of the separator counts, not just the whole of it: with ",;" the
        // value a,b is enclosed too.
        if (c == '"' || c == '\r' || c == '\n' || c == '\\' || separator.find(c) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

void AppendNumber(std::string& out, double value) {
    AppendChars(out, value);
}

void AppendNumber(std::string& out, float value) {
    AppendChars(out, value);
}

void AppendInteger(std::string& out, long long value) {
    AppendChars(out, value);
}

void AppendHex(std::string& out, const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    const size_t start = out.size();
    out.resize(start + 2 * length);
    char* p = out.data() + start;
    for (size_t i = 0; i < length; ++i) {
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 0x0F];
    }
}

bool AppendText(std::string& out, std::string_view value, std::string_view separator, TextRule rule) {
    if (!NeedsEnclosing(value, separator)) {
        out.append(value);
        return true;
    }
    if (rule == TextRule::Refuse) {
        // Quotes, backslashes and leading blanks mean nothing to bcp; terminators cannot be carried.
        for (char c : value) {
            // The whole value is checked before anything is appended, so a refusal leaves the
            // string as it was.
            if (c == '\r' || c == '\n' || separator.find(c) != std::string_view::npos) return false;
        }
        out.append(value);
        return true;
    }
    out.push_back('"');
    for (char c : value) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return true;
}

int32_t GridNumber(double value, double cell) {
    // Rounds down, not toward zero: -3.2 with a cell of 0.25 is -12.8 and becomes -13.
    const double q = std::floor(value / cell);
    // NaN fails both comparisons below, and casting it to an integer is undefined, so it is caught
    // first.
    if (std::isnan(q)) return 0;
    if (q <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (q >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(q);
}

}  // namespace vrexport
