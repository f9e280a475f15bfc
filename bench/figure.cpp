/*
 * Prints benchmark results as "figure:" lines, flushed at once so that they survive a later abort,
 * and provides the fatal exit, scratch folder and file sync that benchmarks share.
 */
#include "figure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vrbench {

void figure(const std::string& bench, const std::string& name, double value, const std::string& unit) {
    std::printf("figure: %s/%s = %.6g %s\n", bench.c_str(), name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

void ratio(const std::string& bench, const std::string& name, const std::string& peer, double value) {
    std::printf("figure: %s/%s ratio vs %s = %.3f\n", bench.c_str(), name.c_str(), peer.c_str(), value);
    std::fflush(stdout);
}

void die(const std::string& bench, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", bench.c_str(), what.c_str());
    std::exit(1);
}

std::string temp_folder(const std::string& bench) {
    std::string dir = (std::filesystem::temp_directory_path() / (bench + "XXXXXX")).string();
    // mkdtemp replaces the X's inside dir itself, so dir is the finished path afterwards.
    if (!::mkdtemp(dir.data())) die(bench, "temporary folder");
    return dir;
}

bool fsync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    // The result is kept until the descriptor is closed, so a failed sync does not leak it.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace vrbench
