#pragma once
// Path, disk and character-set helpers of the engine. Paths are POSIX: the drive part is always empty.
#include <cstdint>

#include "platform/base/cstring.h"

class CVrToolkit {
public:
    // The path with the extension of its last component replaced by ext (with or without its dot), when
    // that extension is ".kvt", ".kvu" (any case) or missing; any other extension is kept and ext appended,
    // so "roads.v2" gives "roads.v2.kvt" and never "roads.kvt". Folders are never touched; a leading dot
    // ("#city" or ".hidden") does not start an extension.
    static CString ChangeExtName(const char* path, const char* ext);
    // drive "" ; folder with its trailing '/' ("" when none); title without extension; extension with its
    // dot.
    static void SplitPath(const char* path, CString& drive, CString& folder, CString& title, CString& ext);
    // The system temporary folder with its trailing '/'.
    static CString GetTempPathA();
    // True for an existing file that is not a folder.
    static BOOL IsFileExisted(const char* path);
    // Free bytes of the volume that holds path (a file, a folder or a path still to be made); 0 on failure.
    static uint64_t GetDiskSpace(const char* path);
    // path when it is absolute, else path taken from the folder of base (a file name); "." and ".." parts
    // are resolved in text, without looking at the disk.
    static CString GetAbsolutePath2(const char* base, const char* path);
    // The character set the engine stores with new datasets: 134 (GB2312), the code page names are
    // measured in.
    static int GetCharset();
};
