#include "core/panex/PanexJSONBridge.hpp"

namespace tolvan {

panex::PanexJSON toPanexJSON(const JSON& json) {
    std::string text;
    if (!json.write(text))
        return nullptr;
    try {
        return panex::PanexJSON::parse(text);
    } catch (const std::exception&) {
        return nullptr;
    }
}

JSON jsonFromPanex(const panex::PanexJSON& json) {
    std::string text = json.serialized(); // "null" when a number inside is not finite
    try {
        return JSON::parse(text);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace tolvan
