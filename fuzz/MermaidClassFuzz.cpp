// Class-diagram reader: never crashes, the same text reads the same, every relationship names
// classes the diagram holds, and ids are unique.
#include "MermaidLines.hpp"

#include "mermaid/parse/AsciiClassDiagram.hpp"
#include "mermaid/parse/ClassDiagram.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>

// Parses the input's lines as a class diagram, reads them a second time, then checks the result
// and its ASCII conversion, aborting on a mismatch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = fuzz_mermaid::diagramLines({reinterpret_cast<const char*>(data), size});
    mermaid::ClassDiagram diagram;
    try {
        diagram = mermaid::parseClassDiagram(lines);
    } catch (const mermaid::ClassParserError&) {
        return 0;
    }
    // Outside the try: a refusal on this second reading is not caught, so it stops the run too.
    if (!(mermaid::parseClassDiagram(lines) == diagram))
        std::abort();
    std::set<std::string> ids;
    for (const auto& node : diagram.classes)
        if (!ids.insert(node.id).second)
            std::abort();
    // Runs after the loop above has filled ids, so classes may stand in any order.
    for (const auto& relationship : diagram.relationships)
        if (!ids.count(relationship.from) || !ids.count(relationship.to) ||
            (relationship.markerAt != "from" && relationship.markerAt != "to"))
            std::abort();
    // Compares counts only: three relationships must stay three.
    if (mermaid::toAsciiDiagram(diagram).relationships.size() != diagram.relationships.size())
        std::abort();
    return 0;
}
