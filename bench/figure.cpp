#include "figure.h"

#include <cstdio>

namespace vrbench {

void figure(const std::string& bench, const std::string& name, double value, const std::string& unit) {
    std::printf("figure: %s/%s = %.6g %s\n", bench.c_str(), name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

void ratio(const std::string& bench, const std::string& name, const std::string& peer, double value) {
    std::printf("figure: %s/%s ratio vs %s = %.3f\n", bench.c_str(), name.c_str(), peer.c_str(), value);
    std::fflush(stdout);
}

}  // namespace vrbench
