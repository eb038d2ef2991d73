#pragma once
// A small XML reader for the SVG tests (expat underneath): the document as a tree of elements,
// so a test checks structure and attributes instead of comparing whole documents.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svg_xml {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; ///< in document order
    std::vector<Element> children;
    std::string text; ///< character data directly inside, entities decoded

    /// The attribute's value, or nothing.
    std::optional<std::string> attribute(std::string_view key) const;
    /// Every element below this one (itself excluded), depth first, with the given name (any
    /// name when empty).
    std::vector<const Element*> all(std::string_view name = {}) const;
    /// The text of this element and every element below it, in document order.
    std::string allText() const;
};

/// The document's root element, or nothing with the parser's message in `error`.
std::optional<Element> parse(std::string_view document, std::string* error = nullptr);

} // namespace svg_xml
