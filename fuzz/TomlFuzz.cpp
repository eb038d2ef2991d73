#include "core/config/TOML.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Exact equality: texts byte for byte, numbers as doubles with NaN equal to NaN.
bool same(const tolvan::JSON& a, const tolvan::JSON& b) {
    using Kind = tolvan::JSON::Kind;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::number: {
        const double x = *a.asDouble(), y = *b.asDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Kind::string:
        return *a.asString() == *b.asString();
    case Kind::array: {
        const auto& x = *a.asArray();
        const auto& y = *b.asArray();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i]))
                return false;
        return true;
    }
    case Kind::object: {
        const auto& x = *a.asObject();
        const auto& y = *b.asObject();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

// Two kinds of key cannot be written so that they read back, and may change once: a piece of a
// dotted key that begins or ends with a double quote (such pieces are not trimmed, but header
// pieces are), and a header name, empty or holding "=", that an empty key line turned into a
// plain value (a key line ends its key at the first "=" and drops empty keys).
bool expressibleKeys(const tolvan::TOMLDocument& table) {
    for (const auto& [key, value] : table) {
        if (key.starts_with('"') || key.ends_with('"'))
            return false;
        const auto* inner = value.asObject();
        if (!inner && (key.empty() || key.find('=') != std::string::npos))
            return false;
        if (inner && !expressibleKeys(*inner))
            return false;
    }
    return true;
}

} // namespace

// Whatever the reader reads, the writer writes text that the reader reads back: to the same
// document when its keys can be written, and to a document that then stays the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tolvan::TOMLDocument document;
    try {
        document = tolvan::TOML::parse(text);
    } catch (const tolvan::TOMLError&) {
        return 0;
    }
    try {
        const std::string written = tolvan::TOML::serialize(document);
        const tolvan::TOMLDocument reread = tolvan::TOML::parse(written);
        if (expressibleKeys(document) && !same(tolvan::JSON(reread), tolvan::JSON(document)))
            std::abort();
        const tolvan::TOMLDocument again = tolvan::TOML::parse(tolvan::TOML::serialize(reread));
        if (!same(tolvan::JSON(again), tolvan::JSON(reread)))
            std::abort();
    } catch (const tolvan::TOMLError&) {
        std::abort();
    }
    return 0;
}
