// An object's address: the machine and identifier of a space, tab or pane the menus and their
// dialogs act on. The actions themselves are CanvasController's (canvas/ObjectActions.cpp) and the
// palette's.

#include "app/fleet/commands/PanexObject.hpp"

namespace tolvan {

const std::string& PanexObject::machine() const {
    return std::visit(
        [](const auto& object) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(object)>, PanexObjects::Pane>)
                return object.ref.machine;
            else
                return object.machine;
        },
        value);
}

const std::string& PanexObject::id() const {
    return std::visit(
        [](const auto& object) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(object)>, PanexObjects::Pane>)
                return object.ref.pane;
            else
                return object.id;
        },
        value);
}

} // namespace tolvan
