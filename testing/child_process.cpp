/*
 * Gives tests a way to run code in a forked child, whose string result comes back through a pipe,
 * and a way to make file writes fail by lowering the process's file size limit for a scope. What
 * the body changes in memory or process settings stays in the child.
 */
#include "testing/child_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrtest {

std::string RunInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string result = body();
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buf[256];
    // Read to the end before waitpid: a child whose result is larger than the pipe's buffer blocks
    // in write until it is read, so waiting first would hang both.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return "waitpid failed";
    // A crash or nonzero exit adds the raw wait status to the text, so it cannot pass for a normal
    // result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += "the child ended with status " + std::to_string(status);
    return result;
}

FileSizeLimit::FileSizeLimit(const std::string& path) {
    struct stat st;
    rlimit old;
    if (::stat(path.c_str(), &st) != 0 || ::getrlimit(RLIMIT_FSIZE, &old) != 0) {
        m_error = "stat failed";
        return;
    }
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of killing
    m_oldCur = old.rlim_cur;
    rlimit low = old;
    // Lowers the soft limit to the file's present size, so that growing the file fails while
    // writes inside it still work. The hard limit is left alone, which lets the destructor raise
    // the soft one again.
    low.rlim_cur = rlim_t(st.st_size);
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) {
        m_error = "setrlimit failed";
        return;
    }
    m_set = true;
}

FileSizeLimit::~FileSizeLimit() {
    if (!m_set) return;
    rlimit now;
    if (::getrlimit(RLIMIT_FSIZE, &now) != 0) return;
    now.rlim_cur = rlim_t(m_oldCur);
    ::setrlimit(RLIMIT_FSIZE, &now);
}

}  // namespace vrtest
