#include "layoutkernel/core/graph/JsonExporter.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
std::string importExport(const layout::Dictionary& graph) {
    auto root = layout::JsonImporter().transform(graph);
    return layout::writeJson(layout::JsonExporter().exportGraph(*root));
}
} // namespace

// Whatever graph the importer reads, its export must import and export to the same bytes: the
// export holds exactly what the import keeps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        layout::Value value = layout::parseJson(text);
        const layout::Dictionary* graph = value.dictionaryValue();
        if (!graph)
            return 0;
        std::string first = importExport(*graph);
        layout::Value again = layout::parseJson(first);
        if (!again.dictionaryValue())
            std::abort();
        std::string second = importExport(*again.dictionaryValue());
        if (first != second)
            std::abort();
    } catch (const layout::JsonTextError&) {
    }
    return 0;
}
