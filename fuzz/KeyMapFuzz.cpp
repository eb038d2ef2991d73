#include "core/overview/PanexKeymap.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

// Any configuration text gives a usable map: at least one prefix, the first being `prefix`, and
// every binding's label reads back as the same binding (the key "+" has no readable label, as
// "ctrl++" shows: it must be written "plus"). Command bindings come from the text's commands.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tolvan::PanexKeymap map(text);
    if (map.prefixes.empty() || !(map.prefix == map.prefixes.front()))
        std::abort();
    const auto keys = tolvan::PanexKeymap::readKeys(text);
    for (const auto& binding : map.bindings) {
        if (binding.combo.key.empty())
            std::abort();
        if (binding.combo.key != "+") {
            const auto reread = tolvan::PanexKeymap::split(binding.label());
            if (!reread || reread->first != binding.prefixed || !(reread->second == binding.combo))
                std::abort();
        }
        if (const auto* command = std::get_if<tolvan::PanexCommandKey>(&binding.target)) {
            bool known = false;
            for (const auto& read : keys.commands)
                known = known || read == *command;
            if (!known)
                std::abort();
        }
        if (const auto* indexed = std::get_if<tolvan::PanexBinding::Indexed>(&binding.target))
            if (indexed->number < 1 || indexed->number > 9 ||
                !tolvan::PanexKeymap::isIndexedAction(indexed->name))
                std::abort();
    }
    if (!(tolvan::PanexKeymap(text) == map))
        std::abort();
    return 0;
}
