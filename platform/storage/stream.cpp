/*
 * Gives a stream handle its position and its link to a node, while the store reads and writes the
 * bytes. Open finds the node and Attach enters the handle in the node's attached list; Close takes
 * it out again. Reads, writes and seeks first test m_node, so a detached handle answers 0 or -1
 * instead of reaching the store.
 */
#include "platform/storage/stream.h"

#include <algorithm>

#include "platform/storage/folder.h"
#include "platform/storage/storehouse.h"

CVrssFile::~CVrssFile() {
    Close();
}

void CVrssFile::Attach(CVrssStorehouse* store, vrss::Node* node) {
    // Leaves the old node's list first, so that a handle is listed by one node at a time.
    Close();
    m_store = store;
    m_node = node;
    m_pos = 0;
    node->attached.push_back(this);
}

void CVrssFile::Detach() {
    m_node = nullptr;
    m_store = nullptr;
    m_pos = 0;
}

void CVrssFile::Close() {
    if (!m_node) return;
    auto& a = m_node->attached;
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
    Detach();
}

BOOL CVrssFile::Open(const CString& name, CVrssFolder* folder) {
    Close();
    if (!folder || !folder->m_node) return FALSE;
    vrss::Node* n = folder->m_store->FindChild(folder->m_node, name);
    if (!n || n->isFolder) return FALSE;
    Attach(folder->m_store, n);
    return TRUE;
}

CString CVrssFile::GetName() const {
    return m_node ? CString(m_node->name) : CString();
}

LONGLONG CVrssFile::GetLength() const {
    return m_node ? m_node->length : 0;
}

UINT CVrssFile::Read(void* buffer, UINT count) {
    if (!m_node || !buffer) return 0;
    int64_t n = m_store->ReadStream(m_node, m_pos, buffer, count);
    m_pos += n;
    return UINT(n);
}

UINT CVrssFile::Write(const void* buffer, UINT count) {
    if (!m_node || (!buffer && count)) return 0;
    // A refused write returns before the position moves.
    if (!m_store->WriteStream(m_node, m_pos, buffer, count)) return 0;
    m_pos += count;
    return count;
}

LONGLONG CVrssFile::Seek(LONGLONG offset, UINT from) {
    if (!m_node || from > end) return -1;
    // With the position at 3 and from current, base is 3: offset -4 is below -3 and refused, -3
    // lands on 0.
    LONGLONG base = from == begin ? 0 : from == current ? m_pos : m_node->length;
    // Checked before adding so that no offset overflows.
    if (offset < -base || offset > CVrssStorehouse::kMaxStreamLength - base) return -1;
    m_pos = base + offset;
    return m_pos;
}

BOOL CVrssFile::SetLength(LONGLONG length) {
    return m_node && m_store->SetStreamLength(m_node, length);
}

BOOL CVrssFile::Flush() {
    return m_node && m_store->FlushStream(m_node);
}
