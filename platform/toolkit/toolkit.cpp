/*
 * Takes paths apart and rebuilds them as '/'-separated text, and answers a few questions about
 * files, disk space and the character set. The path functions work on the text alone, read a null
 * path as an empty one and need nothing on the disk; the file and disk functions hand their
 * argument to the platform layer. No state is kept, so calls can come in any order.
 */
#include "platform/toolkit/toolkit.h"

#include <string>
#include <vector>

#include "platform/base/os.h"

namespace {

// Index of the extension's dot in the last component, or npos.
size_t extensionDot(const std::string& p) {
    size_t slash = p.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = p.find_last_of('.');
    // Refuses a dot in a folder name and one that leads the last component. In "/d/my.maps/city"
    // start is 11 and the dot is at 5, so there is no extension.
    if (dot == std::string::npos || dot <= start) return std::string::npos;
    return dot;
}

}  // namespace

CString CVrToolkit::ChangeExtName(const char* path, const char* ext) {
    std::string p = path ? path : "";
    std::string e = ext ? ext : "";
    // An empty ext stays empty and gets no dot, so passing "" just removes the extension.
    if (!e.empty() && e[0] != '.') e.insert(0, 1, '.');
    size_t dot = extensionDot(p);
    if (dot != std::string::npos) p.erase(dot);
    if (!p.empty() && p.back() == '/') return CString(p);  // a folder has no extension to change
    return CString(p + e);
}

void CVrToolkit::SplitPath(const char* path, CString& drive, CString& folder, CString& title, CString& ext) {
    std::string p = path ? path : "";
    drive.Empty();
    size_t slash = p.find_last_of('/');
    folder = slash == std::string::npos ? CString() : CString(p.substr(0, slash + 1));
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // Whichever branch runs, folder + title + ext gives the path back unchanged.
    if (dot == std::string::npos || dot == 0) {
        title = CString(name);
        ext.Empty();
    } else {
        title = CString(name.substr(0, dot));
        ext = CString(name.substr(dot));
    }
}

CString CVrToolkit::GetTempPathA() {
    return VrGetTempPath();
}

BOOL CVrToolkit::IsFileExisted(const char* path) {
    return VrFileExists(path) ? TRUE : FALSE;
}

uint64_t CVrToolkit::GetDiskSpace(const char* path) {
    uint64_t bytes = 0;
    // A failed query also gives 0, so a caller cannot tell it from a full volume.
    return VrGetDiskFreeSpace(path, bytes) ? bytes : 0;
}

CString CVrToolkit::GetAbsolutePath2(const char* base, const char* path) {
    std::string p = path ? path : "";
    if (p.empty()) return CString();
    std::string joined;
    if (p[0] == '/') {
        joined = p;
    } else {
        std::string b = base ? base : "";
        size_t slash = b.find_last_of('/');
        // base counts as a file name, so its last component is dropped; a base ending in '/' is
        // kept whole.
        joined = (slash == std::string::npos ? std::string() : b.substr(0, slash + 1)) + p;
    }
    bool absolute = !joined.empty() && joined[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        if (part == "..") {
            // "rel/../../a.sid" pushes "rel", pops it, keeps the second ".." and ends as
            // "../a.sid". In an absolute path a ".." at the root is dropped, since nothing lies
            // above it.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out.append(parts[k]);
    }
    // Reached when the parts of a relative path cancel out, as in "a/.."; an absolute one still
    // has its "/".
    if (out.empty()) return CString(".");
    return CString(out);
}

int CVrToolkit::GetCharset() {
    return 134;
}
