// Sequence reader and layout: never crash; messages name registered actors, blocks span valid
// ranges, and the layout puts rows in message order with finite coordinates.
#include "MermaidLines.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

// Parses the input's lines as a sequence diagram, checks its actors, messages and blocks, and only
// then lays it out and checks the positions.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = fuzz_mermaid::diagramLines({reinterpret_cast<const char*>(data), size});
    mermaid::SequenceDiagram diagram;
    try {
        diagram = mermaid::parseSequenceDiagram(lines);
    } catch (const mermaid::SequenceParserError&) {
        return 0;
    }
    std::set<std::string> ids;
    for (const auto& actor : diagram.actors)
        if (!ids.insert(actor.id).second)
            std::abort();
    for (const auto& message : diagram.messages)
        if (!ids.count(message.from) || !ids.count(message.to) || message.label.empty())
            std::abort();
    // A block may start just past the last message: with 3 messages, startIndex 3 passes and 4
    // aborts.
    for (const auto& block : diagram.blocks)
        if (block.startIndex > block.endIndex ||
            block.startIndex > static_cast<std::int64_t>(diagram.messages.size()))
            std::abort();
    const auto positioned = mermaid::layoutSequenceDiagram(diagram, {});
    if (!std::isfinite(positioned.width) || !std::isfinite(positioned.height))
        std::abort();
    // Equal heights abort as well, and the negated comparison also catches NaN, which compares
    // false. Fewer than two messages leave nothing to compare.
    for (std::size_t i = 1; i < positioned.messages.size(); ++i)
        if (!(positioned.messages[i].y > positioned.messages[i - 1].y))
            std::abort();
    // The top may lie up to 20 below the bottom: topY 120 with bottomY 100 passes, 121 aborts.
    for (const auto& activation : positioned.activations)
        if (!(activation.topY <= activation.bottomY + 20))
            std::abort();
    return 0;
}
