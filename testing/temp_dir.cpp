/*
 * Creates uniquely named folders for tests, lists and deletes them, and reads files back whole.
 * The location comes from TMPDIR, which TempDirInMemory changes for a moment to steer the ordinary
 * constructor.
 */
#include "testing/temp_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vrtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vrtest-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures without throwing filesystem errors out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const {
    return m_path + "/" + name;
}

// Lists one level only, and sorts because directory iteration has no fixed order.
std::vector<std::string> TempDir::names() const {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(m_path))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

std::unique_ptr<TempDir> TempDirInMemory() {
    struct stat st;
    const char* oldTemp = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string keptTemp = oldTemp ? oldTemp : "";
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ::setenv("TMPDIR", "/dev/shm", 1);
    auto dir = std::make_unique<TempDir>();
    if (oldTemp)
        ::setenv("TMPDIR", keptTemp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    return dir;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vrtest
