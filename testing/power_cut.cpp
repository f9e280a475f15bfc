/*
 * Runs an operation in a forked child so that a simulated power cut ends the child and not the
 * test. The child makes the PowerLoss, runs the body and sends report lines through a pipe; the
 * parent collects them and reads the outcome from the exit status. A FolderImage taken beforehand
 * puts the folder back between runs, so each cut starts from the same state.
 */
#include "testing/power_cut.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace vrtest {

namespace fs = std::filesystem;

FolderImage::FolderImage(const std::string& folder) : m_folder(folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            m_files[relative + "/"];
        else
            m_files[relative] = FileBytes(entry.path().string());
    }
}

void FolderImage::Restore() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(m_folder, ignored)) fs::remove_all(entry.path(), ignored);
    for (const auto& [relative, bytes] : m_files) {
        const std::string path = m_folder + "/" + relative;
        if (relative.back() == '/') {
            fs::create_directories(path, ignored);
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

std::string FolderImage::Names(const std::string& folder) {
    std::map<std::string, bool> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names[fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : "")] = true;
    std::string out;
    for (const auto& [name, unused] : names) out += name + " ";
    return out;
}

void Report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    // Leaves the process at once with status 3 rather than let a report go missing.
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) ::_exit(3);
}

CutRun RunCut(const std::string& hold, unsigned seed, CutAt at, int nth,
              const std::function<void(PowerLoss&, int)>& body) {
    CutRun run;
    int fds[2];
    if (::pipe(fds) != 0) {
        run.failure = "pipe failed";
        return run;
    }
    // Output still buffered at the fork would be in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.failure = "fork failed";
        return run;
    }
    if (pid == 0) {
        ::close(fds[0]);
        PowerLoss power(seed, hold);
        if (at == CutAt::sync) power.CutAtSync(nth);
        if (at == CutAt::call) power.CutAtCall(nth);
        body(power, fds[1]);
        // Sent only when the body ran to its end; a run cut earlier leaves syncs and calls at 0.
        Report(fds[1], "counts " + std::to_string(power.Syncs()) + " " + std::to_string(power.Calls()));
        // The chosen sync or call never came, so the power goes now.
        if (at != CutAt::never) power.Cut();
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[4096];
    // Drained before waitpid, as a child filling the pipe would otherwise block forever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) run.reports.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.cut = WIFEXITED(status) && WEXITSTATUS(status) == PowerLoss::kCutStatus;
    // The raw wait status is shown: exit code 3 reads as 768, death by SIGKILL as 9.
    if (!run.cut && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        run.failure = "the child ended with status " + std::to_string(status);
    std::istringstream lines(run.reports);
    // "counts 4 17" gives 4 syncs and 17 calls.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("counts ", 0) == 0) std::istringstream(line.substr(7)) >> run.syncs >> run.calls;
    return run;
}

}  // namespace vrtest
