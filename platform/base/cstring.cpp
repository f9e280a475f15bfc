/*
 * Implements a string class with int positions and counts on top of std::string. Positions and
 * lengths count bytes, not characters, and changes of case touch ASCII letters only. Null text
 * arguments of the comparing, searching, trimming and inserting methods count as empty,
 * out-of-range positions are clamped or answered with -1, and the trimming and case methods return
 * the string itself so calls can be chained. Code that writes through GetBuffer has to call
 * ReleaseBuffer afterwards to set the length again.
 */
#include "platform/base/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/string_table.h"

namespace {

// Independent of the locale; bytes above 127, such as parts of UTF-8 characters, pass unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Brings a position into 0 to size: with size 5, -2 gives 0, 3 stays and 9 gives 5. std::string
// throws for a start beyond its end, so the callers depend on this.
size_t clampIndex(int i, size_t size) {
    if (i < 0) return 0;
    return std::min(static_cast<size_t>(i), size);
}

}  // namespace

int VrCompareNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII even where char is signed.
        unsigned char x = static_cast<unsigned char>(asciiLower(a[i]));
        unsigned char y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter string comes first: "ab" before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CString::Compare(const char* s) const {
    int r = m_s.compare(s ? s : "");
    // std::string promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const { return VrCompareNoCase(m_s, s ? s : ""); }

CString CString::Mid(int first) const {
    size_t f = clampIndex(first, m_s.size());
    return CString(m_s.substr(f));
}

CString CString::Mid(int first, int count) const {
    size_t f = clampIndex(first, m_s.size());
    // A negative count would become a huge size_t and take the whole rest; a count that is too
    // large is cut by substr.
    if (count < 0) count = 0;
    return CString(m_s.substr(f, static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return CString(m_s.substr(0, clampIndex(count, m_s.size()))); }

CString CString::Right(int count) const {
    size_t n = clampIndex(count, m_s.size());
    // "hello" with count 2 starts at 3 and gives "lo".
    return CString(m_s.substr(m_s.size() - n));
}

CString CString::SpanIncluding(const char* set) const {
    // If all characters are in the set, n is npos and substr returns the whole string.
    size_t n = m_s.find_first_not_of(set ? set : "");
    return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char* set) const {
    size_t n = m_s.find_first_of(set ? set : "");
    return CString(m_s.substr(0, n));
}

int CString::Find(char c, int start) const {
    if (start < 0 || static_cast<size_t>(start) > m_s.size()) return -1;
    size_t p = m_s.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// An empty search text is found at start itself, even at the very end; a start beyond the end
// gives -1. "roads_Node" searched for "_Node" gives 5.
int CString::Find(const char* s, int start) const {
    if (start < 0 || static_cast<size_t>(start) > m_s.size()) return -1;
    size_t p = m_s.find(s ? s : "", static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const {
    size_t p = m_s.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
    size_t p = m_s.find_first_of(set ? set : "");
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString& CString::MakeUpper() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), asciiUpper);
    return *this;
}

CString& CString::MakeLower() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), asciiLower);
    return *this;
}

// Reverses bytes, so a multi-byte character does not survive it.
CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && isBlank(m_s[i])) ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_s.size();
    while (n > 0 && isBlank(m_s[n - 1])) --n;
    m_s.resize(n);
    return *this;
}

CString& CString::TrimLeft(char c) {
    // The terminator makes this a C string; trimming '\0' therefore means an empty set and removes
    // nothing.
    char set[2] = {c, '\0'};
    return TrimLeft(set);
}

CString& CString::TrimRight(char c) {
    char set[2] = {c, '\0'};
    return TrimRight(set);
}

CString& CString::TrimLeft(const char* set) {
    m_s.erase(0, std::min(m_s.find_first_not_of(set ? set : ""), m_s.size()));
    return *this;
}

CString& CString::TrimRight(const char* set) {
    size_t p = m_s.find_last_not_of(set ? set : "");
    // p is the last character kept: "xxabxx" without trailing x has p at 3 and keeps 4 bytes. If
    // nothing is to be kept, the string becomes empty.
    m_s.resize(p == std::string::npos ? 0 : p + 1);
    return *this;
}

int CString::Replace(char from, char to) {
    int n = 0;
    for (char& c : m_s) {
        if (c == from) {
            c = to;
            ++n;
        }
    }
    return n;
}

// Scans left to right and goes on behind each match, so inserted text is not searched again: "aa"
// to "b" in "aaa" gives "ba" and returns 1.
int CString::Replace(const char* from, const char* to) {
    // An empty search text would match without moving pos forward, and the loop would not end.
    if (!from || !*from) return 0;
    std::string f(from), t(to ? to : "");
    int n = 0;
    std::string out;
    out.reserve(m_s.size());
    size_t pos = 0;
    for (size_t p; (p = m_s.find(f, pos)) != std::string::npos; pos = p + f.size()) {
        out.append(m_s, pos, p - pos);
        out += t;
        ++n;
    }
    out.append(m_s, pos, std::string::npos);
    m_s.swap(out);
    return n;
}

int CString::Remove(char c) {
    size_t before = m_s.size();
    // remove only moves the kept bytes forward; erase then cuts off the tail.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, char c) {
    m_s.insert(clampIndex(index, m_s.size()), 1, c);
    return GetLength();
}

int CString::Insert(int index, const char* s) {
    m_s.insert(clampIndex(index, m_s.size()), s ? s : "");
    return GetLength();
}

int CString::Delete(int index, int count) {
    // A position outside the string deletes nothing, while a count past the end is cut by erase.
    if (count > 0 && index >= 0 && static_cast<size_t>(index) < m_s.size())
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::FormatV(const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its list, so it gets the copy and args stays fresh for a second
    // pass.
    va_copy(copy, args);
    char small[256];
    // n is the full length even when the output was cut: 255 characters still fit with their
    // terminator, 256 need the second pass. The string changes only after formatting, so its own
    // text may be an argument.
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        m_s.assign(small, static_cast<size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    m_s.assign(big.data(), static_cast<size_t>(n));
}

bool CString::LoadString(UINT id) {
    const char* s = VrFindResourceString(id);
    // An unknown id empties the string and returns false; an empty resource text returns true.
    m_s = s ? s : "";
    return s != nullptr;
}

// Grows the string with zero bytes but never shortens it. The pointer is valid only until the
// string is changed again.
char* CString::GetBuffer(int minLength) {
    if (minLength > 0 && static_cast<size_t>(minLength) > m_s.size()) m_s.resize(static_cast<size_t>(minLength));
    return m_s.data();
}

char* CString::GetBufferSetLength(int length) {
    m_s.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    // Without a length the text ends at the first zero byte: after GetBuffer(10) and writing "abc"
    // with its terminator, the length goes from 10 to 3.
    if (newLength < 0) newLength = static_cast<int>(std::strlen(m_s.c_str()));
    // Capped at the current size, so this can shorten the string but not extend it.
    m_s.resize(std::min(static_cast<size_t>(newLength), m_s.size()));
}
