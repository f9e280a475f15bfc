#pragma once
#include <functional>
#include <string>

namespace vrtest {

// Runs body in a forked child and answers the text it returned (by convention, its list of failures; empty
// when all held), or a text saying how the child ended when it did not return.
std::string RunInChild(const std::function<std::string()>& body);

// Lowers this process's file size limit to the current size of path, so that growing any file past it fails
// with EFBIG (SIGXFSZ is ignored); the old limit comes back on destruction. Use it only in a child process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(const std::string& path);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Empty when the limit is in force, else what failed.
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
    bool m_set = false;
    unsigned long long m_oldCur = 0;
};

}  // namespace vrtest
