#pragma once
// Reads sequence-diagram text ("sequenceDiagram") into a SequenceDiagram.

#include "mermaid/parse/SequenceDiagram.hpp"

#include <string>
#include <vector>

namespace mermaid {

/// Parses the diagram's lines (the first is the header). Lines that fit no statement are
/// skipped. Throws SequenceParserError when the first line is not "sequenceDiagram".
SequenceDiagram parseSequenceDiagram(const std::vector<std::string>& lines);

} // namespace mermaid
