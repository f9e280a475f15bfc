/*
 * Wraps a vector of long behind int sizes and indexes. Access by index is range-checked and throws
 * std::out_of_range, while RemoveAt and GetData leave the range to the caller.
 */
#pragma once
// A growable array of record positions and IDs.
#include <vector>

class CVrLongArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    // Added elements are 0; a negative size empties the array.
    void SetSize(int size) { m_items.resize(size > 0 ? static_cast<size_t>(size) : 0); }
    void RemoveAll() { m_items.clear(); }
    // Answers the index of the new element.
    int Add(long v) {
        m_items.push_back(v);
        return GetSize() - 1;
    }
    // A negative i turns into a huge size_t, so it throws too.
    long GetAt(int i) const { return m_items.at(static_cast<size_t>(i)); }
    void SetAt(int i, long v) { m_items.at(static_cast<size_t>(i)) = v; }
    long& operator[](int i) { return m_items.at(static_cast<size_t>(i)); }
    long operator[](int i) const { return GetAt(i); }
    // The elements from i to i + count - 1 must exist.
    void RemoveAt(int i, int count = 1) {
        const auto first = m_items.begin() + i;
        m_items.erase(first, first + count);
    }
    long* GetData() { return m_items.data(); }
    const long* GetData() const { return m_items.data(); }

    bool operator==(const CVrLongArray&) const = default;

private:
    std::vector<long> m_items;
};
