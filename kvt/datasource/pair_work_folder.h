#pragma once
// The private folder ".<title>.kvtnew.XXXXXX" beside a pair's target in which a new pair is made before it
// replaces the target's two files. While its maker runs, the folder's lock file is held; once the new pair
// is complete the folder is marked ready, so that whatever a kill leaves is finished (ready: the new pair
// moves in) or undone (not ready: the old pair comes back) by the next Settle of the target.
#include <string>

#include "platform/base/cstring.h"

class CKvtPairWorkFolder {
public:
    // folder: the target's folder, empty or ending in '/'; title: the target's file name without extension.
    CKvtPairWorkFolder(const std::string& folder, const std::string& title);
    ~CKvtPairWorkFolder();
    CKvtPairWorkFolder(const CKvtPairWorkFolder&) = delete;
    CKvtPairWorkFolder& operator=(const CKvtPairWorkFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    // name "new" or "old", ext ".kvt" or ".kvu".
    std::string File(const char* name, const char* ext) const { return m_path + name + ext; }
    std::string Target(const char* ext) const { return m_parent + m_title + ext; }
    bool MarkReady();
    // Once ready: the target's files step aside into the folder and the new ones take their names. When a
    // rename fails the old files come back and the answer is false.
    bool SwapIn();
    // After SwapIn: the old files take their names again (the folder is no longer ready, so a kill on the
    // way ends the same).
    bool SwapBack();
    // Leaves the folder for the next Settle.
    void Keep() { m_keep = true; }
    // Removes the folder with what is in it now; false when some of it stayed (the next Settle takes it).
    bool Remove();

    // Finishes or undoes what a killed maker left in the folders of the target that no running maker holds;
    // true when one was settled.
    static bool Settle(const std::string& folder, const std::string& title);
    // The folder (ending in '/', or empty for the current one) and the title of a target path.
    static void SplitTarget(const CString& target, std::string& folder, std::string& title);
    // Makes the entries of a folder (renames, removals) durable.
    static bool SyncFolder(const std::string& folder);

private:
    bool Unready();

    std::string m_parent;
    std::string m_title;
    std::string m_path;
    int m_lock = -1;
    bool m_keep = false;
};
