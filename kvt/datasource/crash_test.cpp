// A child drives a protected pair through the public API and is killed with SIGKILL at random moments,
// also under a lowered file size limit. Each next child's open is the reopen: it must open, every listed
// dataset must open with its table and described fields, no described table may be left that no dataset
// owns, and the list must be one the killed child saw committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvt/datasource/datasource_probe.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

using dstest::Probe;

namespace {

const CRect2D kBounds(0, 0, 100, 100);
const char* kPassword = "k1ll";
const int32_t kTypes[] = {0, 1, 3, 4, 5, 6, 139};

std::string Join(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + ",";
    return out;
}

std::set<std::string> Listed(CVrDataSource& ds) {
    std::set<std::string> names;
    for (int i = 0; i < ds.GetDatasetCount(); ++i) names.insert(ds.GetDatasetAt(i)->GetName().str());
    return names;
}

void Report(int fd, const std::string& kind, const std::string& text) {
    const std::string line = kind + " " + text + "\n";
    if (::write(fd, line.data(), line.size()) < 0) _exit(3);
}

// The child: opens and checks the pair, then creates datasets with fields, renames, truncates, deletes and
// saves at random. Before an operation it reports the list it would leave ("want"), after a success the
// list it left ("done").
[[noreturn]] void Drive(const std::string& path, unsigned seed, int fd, bool limited) {
    Probe ds;
    if (ds.Open(path.c_str(), 0u, kPassword) != 1) {
        Report(fd, "check", "the pair does not open");
        _exit(2);
    }
    Report(fd, "list", Join(Listed(ds)));
    Report(fd, "check", dstest::CheckOpenPair(ds));
    std::unique_ptr<vrtest::FileSizeLimit> limit;
    if (limited) limit = std::make_unique<vrtest::FileSizeLimit>(path + ".kvt");
    Report(fd, "done", Join(Listed(ds)));
    std::mt19937 random(seed);
    for (int step = 0; step < 400; ++step) {
        const std::set<std::string> names = Listed(ds);
        const std::vector<std::string> list(names.begin(), names.end());
        const std::string some = list.empty() ? "" : list[random() % list.size()];
        CString fresh;
        fresh.Format("d%u_%d", seed, step);
        // Between 3 and 8 datasets, so that each reopen's check stays short.
        const unsigned op = list.size() < 3 ? 0 : list.size() > 8 ? 3 : random() % 5;
        std::set<std::string> want = names;
        int ok = 0;
        if (op == 0) {
            want.insert(fresh.str());
            Report(fd, "want", Join(want));
            CDatasetVector* d = ds.CreateDataset(fresh, kTypes[random() % std::size(kTypes)], 0, kBounds);
            if (!d) continue;
            Report(fd, "done", Join(Listed(ds)));
            ok = d->CreateField("Name", dbText, 20, 0) && d->CreateField("Size", dbDouble, 8, 0) &&
                 ds.SaveInfo();
        } else if (op == 1) {
            want.erase(some);
            want.insert(fresh.str());
            Report(fd, "want", Join(want));
            ok = ds.GetDataset(some.c_str())->Rename(fresh);
        } else if (op == 2) {
            Report(fd, "want", Join(want));
            CVrDataset* d = ds.GetDataset(some.c_str());
            ok = d->Open() && static_cast<CDatasetVector*>(d)->Truncate();
            d->Close();
        } else if (op == 3) {
            want.erase(some);
            Report(fd, "want", Join(want));
            ok = ds.DeleteDataset(some.c_str());
        } else {
            Report(fd, "want", Join(want));
            ok = ds.SaveInfo();
        }
        if (ok) Report(fd, "done", Join(Listed(ds)));
    }
    _exit(0);
}

// The last value of each kind of report.
struct Reports {
    std::string list, check, done, want;
    bool checked = false;
};

Reports Parse(const std::string& text) {
    Reports r;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        const std::string kind = line.substr(0, blank),
                          value = blank == line.npos ? "" : line.substr(blank + 1);
        if (kind == "list") r.list = value;
        if (kind == "check") r.check = value, r.checked = true;
        if (kind == "done") r.done = value, r.want.clear();
        if (kind == "want") r.want = value;
    }
    return r;
}

void KillAtRandomMoments(bool limited, int kills, unsigned seed) {
    // A kill loses no page that reached the kernel, so the pair lives in memory where there is a memory
    // file system: its flushes cost nothing.
    struct stat st;
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string keptTemp = oldTemp ? oldTemp : "";
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ::setenv("TMPDIR", "/dev/shm", 1);
    vrtest::TempDir dir;
    if (oldTemp)
        ::setenv("TMPDIR", keptTemp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    const std::string path = dir.file("crash");
    dstest::MakePair(path, kPassword, {{"first", 4}});
    std::mt19937 random(seed);
    Reports last;
    last.done = "first,";
    for (int round = 0; round <= kills; ++round) {
        SCOPED_TRACE(round);
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFd[0]);
            Drive(path, seed * 1000 + unsigned(round), pipeFd[1], limited);
        }
        ::close(pipeFd[1]);
        // The kill falls among the operations, once the child has opened and checked the pair.
        std::string text;
        char c = 0;
        while (text.find("done ") == text.npos && ::read(pipeFd[0], &c, 1) == 1) text += c;
        if (round < kills) ::usleep(useconds_t(random() % 15000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
        ::close(pipeFd[0]);

        const Reports now = Parse(text);
        ASSERT_TRUE(now.checked) << text;
        ASSERT_EQ(now.check, "");
        // The reopened list is the last one committed, or the one of the operation the kill fell in.
        EXPECT_TRUE(now.list == last.done || now.list == last.want)
            << now.list << " is neither " << last.done << " nor " << last.want;
        last = now;
    }
}

}  // namespace

// 50 kills in all, in two runs that ctest can take side by side.
class DataSourceCrash : public testing::TestWithParam<unsigned> {};

TEST_P(DataSourceCrash, KilledAtRandomMomentsThePairOpensInACommittedState) {
    KillAtRandomMoments(false, 25, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TwoRuns, DataSourceCrash, testing::Values(11u, 13u));

TEST(DataSourceCrashUnderLimit, KilledUnderAFileSizeLimitThePairOpensInACommittedState) {
    KillAtRandomMoments(true, 12, 7);
}
