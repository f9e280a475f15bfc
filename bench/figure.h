#pragma once
#include <chrono>
#include <string>

namespace vrbench {

// "figure: <benchmark>/<name> = <value> <unit>"
void figure(const std::string& bench, const std::string& name, double value, const std::string& unit);
// "figure: <benchmark>/<name> ratio vs <peer> = <value>"; above 1 means we are faster or smaller.
void ratio(const std::string& bench, const std::string& name, const std::string& peer, double value);

// Prints "<bench>: <what>" to standard error and ends the program with 1.
[[noreturn]] void die(const std::string& bench, const std::string& what);
// A new private folder "<bench>XXXXXX" under the temporary path, without a trailing '/'; dies when none.
std::string temp_folder(const std::string& bench);

// fsync of a file; false when it cannot be opened or synced.
bool fsync_file(const std::string& path);

// Seconds taken by fn, best of `repeat` runs.
template <class Fn>
double seconds(Fn&& fn, int repeat = 1) {
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace vrbench
