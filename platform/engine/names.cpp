/*
 * Decides whether a name may be used for a dataset or field, and whether a table name is reserved.
 * The character rules run first, byte by byte; then the UTF-8 decoder both validates the bytes and
 * counts the characters for the length limit.
 */
#include "platform/engine/names.h"

#include "platform/base/cstring.h"

namespace {

// Number of UTF-8 characters, or -1 for bytes that are not UTF-8.
int Utf8Chars(std::string_view s) {
    int chars = 0;
    for (size_t i = 0; i < s.size(); ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            n = 1, cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, cp = c & 0x07;
        } else {
            return -1;
        }
        // The text ends inside a character, as with E9 81, where the lead byte asks for three
        // bytes.
        if (s.size() - i < n) return -1;
        for (size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return -1;
            // Each following byte adds six bits: C2 85 starts as 0x02 and becomes 0x85.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are no characters.
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // The lead byte's length sets the smallest value allowed: C0 AF decodes to 0x2F, below
        // 0x80, and is refused.
        if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
        // C1 control characters.
        if (cp >= 0x80 && cp <= 0x9F) return -1;
        i += n;
    }
    return chars;
}

}  // namespace

bool VrIsValidObjectName(std::string_view name, int maxChars) {
    if (name.empty() || name.front() == ' ') return false;
    for (char ch : name) {
        // Unsigned, because bytes of multibyte characters can be negative as char and would pass
        // for control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']') return false;
    }
    const int chars = Utf8Chars(name);
    // Bad UTF-8 counts as -1 and fails here.
    return chars > 0 && chars <= maxChars;
}

bool VrIsReservedTableName(std::string_view name) {
    if (VrCompareNoCase(name, "VrFieldInfo") == 0) return true;
    // Jet's own system tables.
    if (name.size() >= 4 && VrCompareNoCase(name.substr(0, 4), "MSys") == 0) return true;
    // Statistics work tables: "Tmp" and a number.
    if (name.size() > 3 && VrCompareNoCase(name.substr(0, 3), "Tmp") == 0) {
        std::string_view rest = name.substr(3);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // "Tmp" followed by blanks alone has no number and is not reserved.
        if (rest.empty()) return false;
        for (char c : rest)
            if (c < '0' || c > '9') return false;
        return true;
    }
    return false;
}
