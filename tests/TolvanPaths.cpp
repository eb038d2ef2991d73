// Reads the paths of this build from the text file CMake writes beside the executable
// ("<program>.paths", one "NAME<tab>path" per line), once, on first use.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

const char* tolvanPath(const char* name) {
    static const std::string program = [] {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }();
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> read;
        std::ifstream in(program + ".paths");
        std::string line;
        while (std::getline(in, line))
            if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
                read.emplace(line.substr(0, tab), line.substr(tab + 1));
        return read;
    }();
    const auto found = paths.find(name);
    if (found == paths.end()) {
        // A test that ran on with an empty path would fail far from the cause.
        std::fprintf(stderr, "%s.paths names no %s\n", program.c_str(), name);
        std::abort();
    }
    return found->second.c_str();
}
