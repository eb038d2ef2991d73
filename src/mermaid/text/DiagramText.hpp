#pragma once
// The text renderers of the diagram kinds that are not laid out on the flowchart grid: sequence,
// class, ER and xy-chart diagrams. Each parses the source itself, lays it out by integer rules of
// its own and returns the drawing as text (lines joined by "\n", no final line break).

#include "mermaid/text/BoxedDiagram.hpp"
#include "mermaid/text/TextTypes.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid::text {

/// Throws SequenceParserError for a wrong header; the empty text for a diagram without actors.
std::string renderSequenceAscii(std::string_view source, const AsciiConfig& config,
                                std::optional<ColorMode> mode,
                                const std::optional<AsciiTheme>& theme);
/// Each message renderSequenceAscii draws, in the order the diagram writes them: its arrow's (or
/// loop's) cells and its label's, from and to named by the actors' ids.
std::vector<TracedLine> traceSequenceLines(std::string_view source, const AsciiConfig& config);
/// Throws ClassParserError for a wrong header; the empty text for a diagram without classes.
std::string renderClassAscii(std::string_view source, const AsciiConfig& config,
                             std::optional<ColorMode> mode, const std::optional<AsciiTheme>& theme);
/// The lines renderClassAscii draws, one for each relation between two placed classes in the
/// order the diagram writes them.
std::vector<TracedLine> traceClassLines(std::string_view source, const AsciiConfig& config);
/// Throws ErParserError for a wrong header and AsciiErRenderError for an unknown cardinality;
/// the empty text for a diagram without entities.
std::string renderErAscii(std::string_view source, const AsciiConfig& config,
                          std::optional<ColorMode> mode, const std::optional<AsciiTheme>& theme);
/// The lines renderErAscii draws, one for each relation between two entities in the order the
/// diagram writes them: what tells whether two of them run as one.
std::vector<TracedLine> traceErLines(std::string_view source, const AsciiConfig& config);
/// Never fails; the empty text for a chart without categories.
std::string renderXYChartAscii(std::string_view source, const AsciiConfig& config, ColorMode mode,
                               const AsciiTheme& theme);

/// An ER relationship whose cardinality is none of "one", "zero-one", "many", "zero-many".
class AsciiErRenderError : public std::exception {
public:
    explicit AsciiErRenderError(std::string cardinality);
    const std::string& cardinality() const { return cardinality_; }
    /// "Unsupported ER cardinality: <cardinality>"
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string cardinality_;
    std::string message_;
};

} // namespace mermaid::text
