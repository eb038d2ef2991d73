#pragma once
// Where the stand-in multiplexer's scenario files are, for tests that run its scripted agents.
// One definition for every test: a test file's own copy at namespace scope meets another's in
// the same unity batch as a second definition, or as an ambiguous name through a using-directive.

#include <string>

namespace simtest {

/// The path of the scenario file `file` in tools/panex-sim/scenarios.
inline std::string scenario(const std::string& file) {
    return std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/" + file;
}

} // namespace simtest
