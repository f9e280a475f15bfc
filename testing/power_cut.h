#pragma once
// Runs of an operation in a child process whose power is cut: at a chosen sync, at a chosen call, or when
// the operation is over; and the images of a folder, put back before each run.
#include <functional>
#include <map>
#include <string>

#include "testing/power_loss.h"

namespace vrtest {

// The files and folders under a folder, with their bytes.
class FolderImage {
public:
    explicit FolderImage(const std::string& folder);
    // Makes the folder hold exactly the image again.
    void Restore() const;
    // The names under the folder now, relative to it ("a", "b/c"), sorted, as one text.
    static std::string Names(const std::string& folder);

private:
    std::string m_folder;
    std::map<std::string, std::string> m_files;  // relative path: bytes; a folder's ends in '/'
};

enum class CutAt { sync, call, never };

struct CutRun {
    bool cut = false;     // the power was cut (else the body ran to its end and the child exited)
    std::string reports;  // what the body wrote to its descriptor
    int syncs = 0, calls = 0;
    std::string failure;  // how the child ended when it was neither cut nor finished
};

// Runs body in a child under a power-loss of seed (its held files in hold), cut at the nth sync or call,
// or at the end of body when that came first; with CutAt::never the child ends after body without a cut.
CutRun RunCut(const std::string& hold, unsigned seed, CutAt at, int nth,
              const std::function<void(PowerLoss&, int)>& body);

// Writes one line of report to fd.
void Report(int fd, const std::string& line);

}  // namespace vrtest
