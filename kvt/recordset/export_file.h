#pragma once
// A text file for a bulk loader, written beside its target and renamed onto it only when the whole file was
// written, so that a failed or cancelled export leaves nothing under the target name.
#include <string>

#include "platform/base/cstring.h"
#include "platform/base/file.h"

class CVrExportFile {
public:
    CVrExportFile() = default;
    ~CVrExportFile();
    CVrExportFile(const CVrExportFile&) = delete;
    CVrExportFile& operator=(const CVrExportFile&) = delete;

    // Creates the sibling file, in text mode (lines end in CR LF on disk); false when it cannot be made.
    bool Open(const CString& target);
    // False once any write failed; later writes are skipped.
    bool Write(const char* text, size_t length);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Flushes and closes the sibling and renames it onto the target; false (sibling removed) on failure.
    bool Commit();
    // Commits two files together: when the second cannot be put in place, the first target gets back what
    // it held. False (both siblings removed) on failure.
    static bool CommitPair(CVrExportFile& first, CVrExportFile& second);
    // Closes and removes the sibling and lets go of its lock; the target is left as it was.
    void Discard();

private:
    // Flushes, closes and syncs the sibling; false once anything failed.
    bool Finish();

    CStdioFile m_file;
    std::string m_target;
    std::string m_sibling;
    int m_lockFd = -1;  // holds the sibling's flock, so that another export's clean-up leaves it alone
    bool m_failed = false;
};

// True when writing to target would overwrite, by any spelling or link, a file of the pair whose file name
// is pairFileName or of its backup pair.
bool VrIsPairFile(const CString& target, const CString& pairFileName);
