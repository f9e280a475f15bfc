#pragma once
// A folder of a store: sub-folders and streams, named without regard to case (the case is kept).
// Owned by its store until the store closes; once removed it answers as an empty folder and refuses changes.
#include "platform/base/cstring.h"
#include "platform/storage/store_node.h"

class CVrssStorehouse;
class CVrssFile;

class CVrssFolder {
public:
    CVrssFolder(CVrssStorehouse* store, vrss::Node* node) : m_store(store), m_node(node) {}

    // Both answer nonzero and the new element; 0 when the name is empty or taken by a folder (a stream of
    // that name is emptied and handed out by CreateFile), or the store is read-only.
    BOOL CreateFolder(const CString& name, CVrssFolder*& folder);
    BOOL CreateFile(const CString& name, CVrssFile*& file);
    // The stream at position 0, or 0 when there is none of that name.
    BOOL OpenFile(const CString& name, CVrssFile*& file);
    BOOL FindFile(const CString& name) const;

    CVrssFolder* GetSubFolder(const CString& name) const;
    BOOL FindSubFolder(const CString& name) const { return GetSubFolder(name) != nullptr; }
    // Sub-folders in creation order.
    int GetSubFolderCount() const;
    CVrssFolder* GetSubFolder(int index) const;
    // Streams in creation order, by name.
    int GetFileCount() const;
    CString GetFileName(int index) const;

    CString GetName() const;
    // 0 when the name is empty or another element of the parent has it.
    BOOL SetName(const CString& name);
    // Removes a sub-folder with everything in it, or a stream; their objects become invalid.
    BOOL RemoveElement(const CString& name);

    CVrssStorehouse* GetStorehouse() const { return m_store; }

private:
    friend class CVrssFile;
    friend class CVrssStorehouse;
    CVrssStorehouse* m_store;
    vrss::Node* m_node;
};
