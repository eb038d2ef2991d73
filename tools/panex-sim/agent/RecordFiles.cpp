/*
 * Provides the UTC time stamp and the folder creation that the session records use before and
 * while writing.
 */
#include "RecordFiles.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace panexsim {

std::string nowISOWithMilliseconds() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

void makeFolders(const std::string& dir) {
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b". A folder that exists
    // already just makes mkdir fail, which is ignored.
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0700);
    }
}

} // namespace panexsim
