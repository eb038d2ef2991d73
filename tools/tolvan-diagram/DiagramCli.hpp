#pragma once
// The command line of tolvan-diagram: `tolvan-diagram render --svg FILE` writes the diagram in
// FILE ("-" for standard input) as SVG to standard output.

#include <iosfwd>
#include <string>
#include <vector>

namespace tolvan_diagram {

/// Exit statuses: 0 rendered, 1 the diagram could not be read or rendered, 2 a usage error.
inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;

/// Runs the command with `args` (without the program name); the diagram is read from the named
/// file or `in`, the result written to `out`, messages to `err`. Returns the exit status.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err);

} // namespace tolvan_diagram
