#pragma once
// What the diagram targets that parse and lay out share: the bounds an input is parsed under,
// the layout's time limit, the errors that refuse a text (an answer, not a fault) and the
// invariant check that stops the run with the offending output.

#include "layoutkernel/DAV.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/KernelInstance.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz_mermaid {

/// Small bounds, so that one input stays fast; the bounds themselves are fuzzed by the parser's
/// target.
inline mermaid::ParseLimits fuzzLimits() {
    mermaid::ParseLimits limits;
    limits.maxNodes = 80;
    limits.maxEdges = 160;
    limits.maxSubgraphDepth = 8;
    return limits;
}

/// A layout gets five seconds; a run past them fails as a hang.
inline mermaid::LayoutControl fuzzControl() {
    mermaid::LayoutControl control;
    control.timeLimit = 5;
    return control;
}

/// Runs `work`; false when it refused the text with a parser's or the layout's error.
template <typename Work> bool acceptedBy(Work&& work) {
    try {
        work();
        return true;
    } catch (const mermaid::MermaidParseError&) {
    } catch (const mermaid::ClassParserError&) {
    } catch (const mermaid::ErParserError&) {
    } catch (const mermaid::SequenceParserError&) {
    } catch (const layout::DAVError&) {
    } catch (const mermaid::KernelGraphError&) {
    }
    return false;
}

/// Stops the run when an invariant does not hold, with what broke it.
inline void check(bool condition, const char* what, std::string_view output = {}) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(output.size()),
                     output.data());
        std::abort();
    }
}

} // namespace fuzz_mermaid
