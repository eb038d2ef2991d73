#pragma once
// The command line of tolvan-diagram: `tolvan-diagram render --svg FILE` writes the diagram in
// FILE ("-" for standard input) as SVG to standard output (with --literal-colours, every colour a
// plain hex value), `--png FILE [--scale N]` as a PNG picture drawn by the native renderer.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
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

/// Draws a diagram source as PNG bytes at a scale (pixels per diagram unit); throws the parse and
/// layout errors, and returns none when no picture can be made (an empty or oversized one).
using PngRenderer =
    std::function<std::optional<std::string>(std::string_view source, double scale)>;

/// The same, with the native renderer that --png draws with (none: --png is refused).
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, const PngRenderer& png);

} // namespace tolvan_diagram
