#pragma once
// What the scripted agents' session records share when they write their files.

#include <string>

namespace panexsim {

/// The present time as ISO 8601 in UTC with milliseconds ("2026-01-02T03:04:05.678Z"), as the
/// agents stamp their records.
std::string nowISOWithMilliseconds();

/// Creates `dir` and every missing folder above it (mode 0700); failures are left to the
/// opening of the file that follows.
void makeFolders(const std::string& dir);

} // namespace panexsim
