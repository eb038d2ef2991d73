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

/// Small bounds, so that one input stays fast (an unoptimised, instrumented layout of a few
/// dozen nodes already takes a tenth of a second, and CI gives a target seconds); the bounds
/// themselves are fuzzed by the parser's target.
inline mermaid::ParseLimits fuzzLimits() {
    mermaid::ParseLimits limits;
    limits.maxSourceBytes = 4096;
    limits.maxNodes = 32;
    limits.maxEdges = 64;
    limits.maxSubgraphDepth = 6;
    return limits;
}

/// A layout gets two seconds, which no graph within the bounds needs; one past them is refused
/// with the kernel's time-out, and one that never checks its time fails as the fuzzer's hang.
inline mermaid::LayoutControl fuzzControl() {
    mermaid::LayoutControl control;
    control.timeLimit = 2;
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

/// Lays out one small diagram, so the kernel and the caches every layout shares exist before the
/// first input: the fuzzer then neither counts their making against the seeds nor takes them for
/// a leak and runs the input again to look for one.
inline void warmUp() {
    try {
        mermaid::MermaidGraph g = mermaid::parseDiagram("flowchart TB\nsubgraph s\na --> b\nend\n");
        mermaid::layoutGraphSync(g, mermaid::RenderOptions{}, fuzzControl());
    } catch (const std::exception&) {
    }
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
