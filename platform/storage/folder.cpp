/*
 * Looks elements up by name or position among a node's children and hands out the folder and
 * stream objects that the nodes own. Creating, emptying, renaming and removing nodes is passed on
 * to the store, while stream handles are made and reused here. Each method tests m_node first, and
 * a null one gives failure or an empty answer.
 */
#include "platform/storage/folder.h"

#include <algorithm>

#include "platform/storage/storehouse.h"
#include "platform/storage/stream.h"

BOOL CVrssFolder::CreateFolder(const CString& name, CVrssFolder*& folder) {
    folder = nullptr;
    if (!m_node) return FALSE;
    vrss::Node* n = m_store->AddNode(m_node, name, true);
    if (!n) return FALSE;
    folder = n->folder.get();
    return TRUE;
}

BOOL CVrssFolder::CreateFile(const CString& name, CVrssFile*& file) {
    file = nullptr;
    if (!m_node) return FALSE;
    vrss::Node* n = m_store->FindChild(m_node, name);
    if (n) {
        // An existing stream keeps its node and loses its content; a folder of that name is left
        // alone and the call fails.
        if (n->isFolder || !m_store->SetStreamLength(n, 0)) return FALSE;
    } else if (!(n = m_store->AddNode(m_node, name, false))) {
        return FALSE;
    }
    return OpenFile(n->name.c_str(), file);
}

BOOL CVrssFolder::OpenFile(const CString& name, CVrssFile*& file) {
    file = nullptr;
    if (!m_node) return FALSE;
    vrss::Node* n = m_store->FindChild(m_node, name);
    if (!n || n->isFolder) return FALSE;
    // A closed handle of this stream is reused, so opening and closing in a loop does not pile up objects.
    for (auto& h : n->ownHandles)
        if (!h->IsOpen()) file = h.get();
    // The loop runs on after a match, so the last closed handle is taken. If all are open, a new
    // one is added, and two opens of one stream thus give two handles. Handles are held by
    // pointer, so growing the list does not move those already given out.
    if (!file) {
        n->ownHandles.push_back(std::make_unique<CVrssFile>());
        file = n->ownHandles.back().get();
        file->m_owned = true;
    }
    file->Attach(m_store, n);
    return TRUE;
}

BOOL CVrssFolder::FindFile(const CString& name) const {
    if (!m_node) return FALSE;
    vrss::Node* n = m_store->FindChild(m_node, name);
    return n && !n->isFolder;
}

CVrssFolder* CVrssFolder::GetSubFolder(const CString& name) const {
    if (!m_node) return nullptr;
    vrss::Node* n = m_store->FindChild(m_node, name);
    return n && n->isFolder ? n->folder.get() : nullptr;
}

int CVrssFolder::GetSubFolderCount() const {
    if (!m_node) return 0;
    return int(
        std::count_if(m_node->children.begin(), m_node->children.end(), [](auto* c) { return c->isFolder; }));
}

CVrssFolder* CVrssFolder::GetSubFolder(int index) const {
    if (index < 0 || !m_node) return nullptr;
    // The index drops only at folders, because the type is tested first. With children folder A,
    // stream s, folder B and index 1, A lowers it to 0, s is passed over and B is returned.
    for (vrss::Node* c : m_node->children)
        if (c->isFolder && index-- == 0) return c->folder.get();
    return nullptr;
}

int CVrssFolder::GetFileCount() const {
    return m_node ? int(m_node->children.size()) - GetSubFolderCount() : 0;
}

CString CVrssFolder::GetFileName(int index) const {
    if (index < 0 || !m_node) return CString();
    for (vrss::Node* c : m_node->children)
        if (!c->isFolder && index-- == 0) return CString(c->name);
    return CString();
}

CString CVrssFolder::GetName() const {
    return m_node ? CString(m_node->name) : CString();
}

BOOL CVrssFolder::SetName(const CString& name) {
    return m_node && m_store->RenameNode(m_node, name);
}

BOOL CVrssFolder::RemoveElement(const CString& name) {
    if (!m_node) return FALSE;
    vrss::Node* n = m_store->FindChild(m_node, name);
    return n && m_store->RemoveNode(n);
}
