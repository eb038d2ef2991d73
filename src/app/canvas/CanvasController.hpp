#pragma once
/// What the canvas asks of the fleet: one split's ratio, arrangements saved by name and
/// tabs saved as templates.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`CanvasController(fleet).saveLayout(...)`); callbacks that outlive a call
/// hold the fleet's address and `Fleet::alive()`, never the controller.

#include "app/fleet/Fleet.hpp"

#include <string>

namespace tolvan {

class CanvasController {
public:
    explicit CanvasController(Fleet& fleet) : fleet_(fleet) {}

    // Tab layouts (CanvasController.cpp).

    /// Sets one split of the layout to `ratio` (kept within 0.1 to 0.9); nothing for an unknown
    /// split.
    void setSplit(const std::string& machine, const TabLayout& layout, const std::string& split,
                  double ratio);

    /// Stores the tab's arrangement shape under the cleaned name, replacing one of that name;
    /// nothing for an empty name, an unknown tab or a configuration that cannot be written.
    void saveLayout(const std::string& machine, const std::string& tab, const std::string& name);
    /// Exports the tab and stores it as a template of the cleaned name (spaces and tabs trimmed,
    /// colons removed); nothing for an empty name or a tab the snapshot does not show. Ends
    /// with a notice.
    void saveTemplate(const std::string& machine, const std::string& tab, const std::string& name);

private:
    Fleet& fleet_;
};

} // namespace tolvan
