#pragma once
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

// The whole content of a file; empty when it cannot be read.
std::string FileBytes(const std::string& path);

}  // namespace vrtest
