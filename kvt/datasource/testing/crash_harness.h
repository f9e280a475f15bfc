#pragma once
// What the kill tests share: a child that reports its progress on a pipe ("kind text" lines) is forked,
// killed with SIGKILL at a chosen count of its calls, and its reports are read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "testing/power_loss.h"
#include "testing/temp_dir.h"

namespace dstest {

namespace detail {

// In the child: its count of file operations and SQLite calls, and the count after its first "done" report
// at which it dies (-1 once armed).
inline vrtest::PowerLoss*& Counter() {
    static vrtest::PowerLoss* counter = nullptr;
    return counter;
}
inline int& KillAfter() {
    static int calls = -1;
    return calls;
}

}  // namespace detail

inline void Report(int fd, const std::string& kind, const std::string& text) {
    const std::string line = kind + " " + text + "\n";
    if (::write(fd, line.data(), line.size()) < 0) _exit(3);
    if (kind == "done" && detail::Counter() && detail::KillAfter() >= 0) {
        const int calls = std::exchange(detail::KillAfter(), -1);
        if (calls == 0) ::raise(SIGKILL);
        detail::Counter()->KillAtCall(calls);
    }
}

// Runs child (which writes its reports to the descriptor it gets, and never returns) in a forked process
// that kills itself with SIGKILL at its callsth file operation or SQLite call after its first "done" report
// (at once for 0), so that a seed always kills at the same point; gives all it reported.
inline void RunUntilKilled(const std::function<void(int)>& child, int calls, std::string& text) {
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipeFd[0]);
        vrtest::PowerLoss counter;
        detail::Counter() = &counter;
        detail::KillAfter() = calls;
        child(pipeFd[1]);
        _exit(0);
    }
    ::close(pipeFd[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The last value of each kind of report ("want" and "op" only since the last "done"), and every "fault".
struct Reports {
    std::string list, check, done, want, op, faults;
    bool checked = false;
};

inline Reports Parse(const std::string& text) {
    Reports r;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        const std::string kind = line.substr(0, blank),
                          value = blank == line.npos ? "" : line.substr(blank + 1);
        if (kind == "list") r.list = value;
        if (kind == "check") r.check = value, r.checked = true;
        if (kind == "done") r.done = value, r.want.clear(), r.op.clear();
        if (kind == "want") r.want = value;
        if (kind == "op") r.op = value;
        if (kind == "fault") r.faults += value;
    }
    return r;
}

}  // namespace dstest
