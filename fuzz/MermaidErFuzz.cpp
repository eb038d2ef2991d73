// ER reader: never crashes, relationships name entities the diagram holds, cardinalities and keys
// come from their closed vocabularies.
#include "MermaidLines.hpp"

#include "mermaid/parse/ErDiagram.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>

// Parses the input's lines as an ER diagram and checks the entities first, since the relationship
// checks look up the ids gathered there; a text refused with ErParserError ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = fuzz_mermaid::diagramLines({reinterpret_cast<const char*>(data), size});
    mermaid::ErDiagram diagram;
    try {
        diagram = mermaid::parseErDiagram(lines);
    } catch (const mermaid::ErParserError&) {
        return 0;
    }
    const std::set<std::string> cardinalities = {"one", "zero-one", "many", "zero-many"};
    const std::set<std::string> keys = {"PK", "FK", "UK"};
    std::set<std::string> ids;
    // A repeated id makes insert return false and aborts, as does a label that differs from its
    // id.
    for (const auto& entity : diagram.entities) {
        if (!ids.insert(entity.id).second || entity.label != entity.id)
            std::abort();
        // Attributes without keys pass.
        for (const auto& attribute : entity.attributes)
            for (const auto& key : attribute.keys)
                if (!keys.count(key))
                    std::abort();
    }
    // Both ends may name the same entity, but each needs its own listed cardinality.
    for (const auto& relationship : diagram.relationships)
        if (!ids.count(relationship.entity1) || !ids.count(relationship.entity2) ||
            !cardinalities.count(relationship.cardinality1) ||
            !cardinalities.count(relationship.cardinality2))
            std::abort();
    return 0;
}
