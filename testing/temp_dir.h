#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vrtest {

// A private folder under the temporary path, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string m_path;
};

// A temporary folder where there is a memory file system (/dev/shm), else under the temporary path: a kill
// loses no page that reached the kernel, so flushes there cost nothing.
std::unique_ptr<TempDir> TempDirInMemory();

// The whole content of a file; empty when it cannot be read.
std::string FileBytes(const std::string& path);

}  // namespace vrtest
