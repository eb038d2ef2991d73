#pragma once
// The parse entry of flowcharts and state diagrams, and the diagram-kind dispatcher.
//
// Every input is outside input (diagrams come from agents' transcripts): the source, its lines
// and the counts of what it declares are bounded, and every statement is read by hand-written
// scanners in time linear in its length.

#include "mermaid/Diagram.hpp"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

/// Bounds on a diagram source; a source past any of them is refused with a tooLarge error.
struct ParseLimits {
    std::size_t maxSourceBytes = 2u << 20; ///< the whole text
    std::size_t maxLineBytes = 256u << 10; ///< one line
    std::size_t maxNodes = 10000;          ///< nodes (states) declared
    std::size_t maxEdges = 20000;          ///< edges (transitions) declared
    std::size_t maxSubgraphDepth = 64;     ///< subgraphs (composite states) open at once
};

/// Why a flowchart or state-diagram text was refused.
class MermaidParseError : public std::exception {
public:
    enum class Kind { invalidHeader, emptyDiagram, tooLarge, invalidStatement };

    static MermaidParseError invalidHeader(std::string statement);
    static MermaidParseError emptyDiagram();
    static MermaidParseError tooLarge(std::string what);
    /// A statement the graph cannot hold (an id used twice); `line` counts from 1.
    static MermaidParseError invalidStatement(std::size_t line, std::string what);

    Kind kind() const { return kind_; }
    /// The first statement for invalidHeader; what was too large for tooLarge; what is wrong with
    /// the statement for invalidStatement.
    const std::string& detail() const { return detail_; }
    /// "Invalid diagram header: <statement>", "The diagram is empty.", the bound exceeded, or
    /// "Line <n>: <what>".
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MermaidParseError(Kind kind, std::string detail, std::string message);

    Kind kind_;
    std::string detail_;
    std::string message_;
};

/// Parses a flowchart ("graph"/"flowchart" and a direction) or a state diagram ("stateDiagram",
/// optionally "-v2"). The payload is a graph::MermaidGraph; type is stateDiagram or flowchart.
/// Throws MermaidParseError.
MermaidGraph parseMermaid(std::string_view source, const ParseLimits& limits = {});

/// Splits a source into statements: at line feeds, and at semicolons outside brackets and double
/// quotes; each trimmed, with empty statements dropped and a "%%" comment running to the end of
/// its line.
std::vector<std::string_view> splitStatements(std::string_view source);

/// The diagram-kind dispatcher: decodes the five HTML entities, recognises the kind from the first
/// line (detectDiagramType) and hands the text to its parser. Sequence, class and ER diagrams get
/// the cleaned lines (the SVG's reading: the statement lines), xy charts the cleaned lines (their
/// payloads: SequenceDiagram, ClassDiagram, ErDiagram, XYChart); everything else goes to
/// parseMermaid. The parsers' errors pass through; a diagram that declares more than the limits
/// allow throws MermaidParseError tooLarge.
MermaidGraph parseDiagram(std::string_view source, const ParseLimits& limits = {});

/// How an output reads a diagram's text before its parser takes it. The app's drawing (`native`)
/// decodes "&amp;" first ("&amp;lt;" is "<") and "&#39;", and hands sequence, class and ER
/// parsers the text's lines as they are. The SVG decodes "&lt;", "&gt;", "&quot;", "&apos;" and
/// "&amp;" last ("&amp;lt;" stays "&lt;"), no other reference, and a ";" outside quotes and
/// brackets ends a sequence, class or ER statement as a line end does. Flowchart and state
/// statements end at ";" on every road.
enum class SourceReading { native, svg };

MermaidGraph parseDiagram(std::string_view source, const ParseLimits& limits,
                          SourceReading reading);

/// The kind parseDiagram gives an entity-decoded text: by the beginning of its first line that is
/// neither blank nor a "%%" comment, in any letter case ("sequencediagram", "classdiagram",
/// "erdiagram", "xychart", "statediagram"); anything else is a flowchart.
DiagramType detectDiagramType(std::string_view decoded);

/// The statements of splitStatements as owned lines: what the sequence, class and ER parsers take.
std::vector<std::string> statementLines(std::string_view source);

/// The SVG's statements of a sequence, class or ER text: the cleaned lines cut at every ";"
/// outside double quotes and round or square brackets that closes no character reference.
std::vector<std::string> svgStatementLines(std::string_view source);

/// Trimmed lines without empty and "%%" lines: what the line-based parsers of the other kinds
/// take.
std::vector<std::string> cleanLines(std::string_view source);

namespace mermaid_parser {
/// The five HTML entities diagrams write (&amp; &lt; &gt; &quot; &#39;) replaced by their
/// characters, one after the other over the whole text, as the parse entry reads a diagram.
std::string decodeEntities(std::string_view source);
/// The SVG's reading of references: &lt; &gt; &quot; &apos; and then &amp;, one after the
/// other over the whole text, so "&amp;lt;" becomes "&lt;"; no other reference is read.
std::string decodeSvgEntities(std::string_view source);
} // namespace mermaid_parser

} // namespace mermaid
