#include "core/overview/PanexCatalog.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <variant>

// Any bytes as a request schema document give a usable catalogue: specs sorted by group and
// title, fields in their fill, required and name order, every JSON template readable as JSON.
// Each form's starting values either convert to parameters naming only its fields, or fail with
// one message that starts with a field's label.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tolvan::PanexField;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto specs = tolvan::PanexCatalog::load(text);
    if (!std::ranges::is_sorted(specs, [](const auto& a, const auto& b) {
            return std::tie(a.group, a.title) < std::tie(b.group, b.title);
        }))
        std::abort();
    const tolvan::PanexSelection selection{"w1:p1", "w1:t1", "w1", "/src"};
    for (const auto& spec : specs) {
        const auto rank = [](const PanexField& f) {
            return std::tuple(!f.fill.has_value(), !f.required, f.name);
        };
        if (!std::ranges::is_sorted(spec.fields, {}, rank))
            std::abort();
        for (const auto& field : spec.fields)
            if (const auto* json = std::get_if<PanexField::Json>(&field.kind))
                if (!tolvan::JSON::parse(json->templateText, std::nothrow))
                    std::abort();
        try {
            const auto params = spec.params(spec.startingValues(selection));
            for (const auto& member : params)
                if (std::ranges::none_of(spec.fields,
                                         [&](const auto& f) { return f.name == member.first; }))
                    std::abort();
        } catch (const tolvan::PanexCommandProblem& problem) {
            if (std::ranges::none_of(spec.fields, [&](const auto& f) {
                    return problem.description.starts_with(f.label() + " ");
                }))
                std::abort();
        }
    }
    return 0;
}
