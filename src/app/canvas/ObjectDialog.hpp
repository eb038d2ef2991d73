#pragma once
// The dialog an object request asks for: rename, save layout, save tab as template, the output
// watch and close. What each says, what its field starts with, and what confirming does; a
// dialog whose request names an object of another kind than it acts on does nothing but close.

#include "app/fleet/commands/PanexObject.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tolvan {

class Fleet;

struct ObjectDialogFace {
    /// "rename", "saveLayout", "saveTemplate", "watchOutput", "close"; empty with no request.
    std::string kind;
    std::string title;
    /// The field's placeholder; empty for the close dialog, which has no field.
    std::string placeholder;
    std::string confirm;
    std::string message;
    bool destructive = false;
    /// What the field holds when the dialog opens: the object's name, empty for a watch.
    std::string text;

    static ObjectDialogFace of(const Fleet& fleet, const std::optional<ObjectRequest>& request);
    /// Runs the dialog's confirmation for the request with the field's text; `watch` starts an
    /// output watch (the palette's), nothing when unset.
    static void confirmed(Fleet& fleet, const ObjectRequest& request, const std::string& text,
                          const std::function<void(const AgentRef&, const std::string&)>& watch);
};

} // namespace tolvan
