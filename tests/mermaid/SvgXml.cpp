/*
 * Turns an XML document into a tree of Elements through expat's callbacks. parse hands a Builder
 * to the parser as user data: a start tag adds an element below the innermost open one and opens
 * it, character data goes to the innermost open element, and an end tag closes it. On success the
 * root moves out to the caller. Searches in that tree return pointers into it, so they last only
 * while the tree is neither changed nor destroyed.
 */
#include "mermaid/SvgXml.hpp"

#include <expat.h>

namespace svg_xml {

namespace {

struct Builder {
    std::optional<Element> root;
    // These addresses hold while stacked: a children vector grows only when its owner is on top,
    // so a reallocation moves only siblings already closed.
    std::vector<Element*> open;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* builder = static_cast<Builder*>(data);
    Element element;
    element.name = name;
    for (std::size_t i = 0; attributes[i]; i += 2)
        element.attributes.emplace_back(attributes[i], attributes[i + 1]);
    if (builder->open.empty()) {
        builder->root = std::move(element);
        builder->open.push_back(&*builder->root);
    } else {
        Element* parent = builder->open.back();
        parent->children.push_back(std::move(element));
        builder->open.push_back(&parent->children.back());
    }
}

void XMLCALL endElement(void* data, const XML_Char*) {
    static_cast<Builder*>(data)->open.pop_back();
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    auto* builder = static_cast<Builder*>(data);
    if (!builder->open.empty())
        builder->open.back()->text.append(text, static_cast<std::size_t>(length));
}

void collect(const Element& element, std::string_view name, std::vector<const Element*>& out) {
    for (const Element& child : element.children) {
        if (name.empty() || child.name == name)
            out.push_back(&child);
        collect(child, name, out);
    }
}

} // namespace

std::optional<std::string> Element::attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes)
        if (name == key)
            return value;
    return std::nullopt;
}

std::vector<const Element*> Element::all(std::string_view name) const {
    std::vector<const Element*> out;
    collect(*this, name, out);
    return out;
}

std::string Element::allText() const {
    std::string out = text;
    for (const Element& child : children)
        out += child.allText();
    return out;
}

std::optional<Element> parse(std::string_view document, std::string* error) {
    Builder builder;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    // XML_TRUE marks this as the last piece, so an element left open is an error.
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()),
                              XML_TRUE) == XML_STATUS_OK;
    // The message and line number belong to the parser, so they must be read before it is freed.
    if (!ok && error)
        *error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    if (!ok)
        return std::nullopt;
    return std::move(builder.root);
}

} // namespace svg_xml
