// Checks that every C++ snippet of a guide is a marked part of a program, so that the guide shows only code
// that is compiled and run: each ```cpp block must equal, line for line and ignoring indentation, the lines
// between "// [guide:<name>]" and "// [guide-end]" of some part of the program.
//
//   guide_snippets <guide.md> <program.cpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool ReadLines(const char* path, Lines& lines) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: guide_snippets <guide.md> <program.cpp>\n");
        return 2;
    }
    Lines guide, program;
    if (!ReadLines(argv[1], guide) || !ReadLines(argv[2], program)) {
        std::fprintf(stderr, "guide_snippets: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }

    std::map<std::string, Lines> parts;
    const std::string open = "// [guide:", end = "// [guide-end]";
    for (size_t i = 0; i < program.size(); ++i) {
        const std::string line = Trim(program[i]);
        if (line.rfind(open, 0) != 0) continue;
        const std::string name = line.substr(open.size(), line.find(']') - open.size());
        Lines& part = parts[name];
        for (++i; i < program.size() && Trim(program[i]) != end; ++i) part.push_back(Trim(program[i]));
    }

    int failures = 0, blocks = 0;
    for (size_t i = 0; i < guide.size(); ++i) {
        if (Trim(guide[i]) != "```cpp") continue;
        const size_t first = i + 1;
        Lines block;
        for (++i; i < guide.size() && Trim(guide[i]) != "```"; ++i) block.push_back(Trim(guide[i]));
        ++blocks;
        bool found = false;
        for (const auto& [name, part] : parts) found = found || part == block;
        if (!found) {
            std::fprintf(stderr, "%s:%zu: the snippet is no marked part of %s\n", argv[1], first, argv[2]);
            ++failures;
        }
    }
    if (blocks == 0) {
        std::fprintf(stderr, "%s: no ```cpp snippet\n", argv[1]);
        return 1;
    }
    std::printf("%d snippets, %d marked parts, %d not found\n", blocks, int(parts.size()), failures);
    return failures ? 1 : 0;
}
