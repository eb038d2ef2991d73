/*
 * Works out the tray menu as plain titles and callbacks, so that it can be checked without a
 * toolkit. titles puts the fleet's needs-you lines before a fixed run of commands, and build walks
 * the same titles and pairs each with what it does. The two agree by position alone: the fixed
 * titles and the callbacks in build must keep the same order and number.
 */
#include "app/shell/StatusMenuModel.hpp"

namespace tolvan {

std::string StatusMenuModel::label(int count) {
    return count < 1 ? "Tolvan" : "Tolvan, " + std::to_string(count) + " need you";
}

std::vector<std::string> StatusMenuModel::titles(const Fleet& fleet) {
    std::vector<std::string> titles;
    for (const MenuLine& line : fleet.needsYouMenu())
        titles.push_back(line.title);
    if (titles.empty())
        titles.push_back("Nothing needs you");
    for (const char* title : {"-", "Next Needs You", "Open Tolvan", "Settings…", "Set Up Tolvan…",
                              "Connect Companion App…", "-", "Quit Tolvan"})
        titles.push_back(title);
    return titles;
}

void StatusMenuModel::build(
    const Fleet& fleet, const Commands& commands,
    const std::function<void(const std::string&, bool, std::function<void()>)>& add) {
    const std::vector<MenuLine> lines = fleet.needsYouMenu();
    const std::vector<std::string> titles = StatusMenuModel::titles(fleet);
    // The titles hold the lines first (or "Nothing needs you"), then the fixed commands in the
    // order below.
    const std::vector<std::function<void()>> fixed = {
        nullptr,        commands.next,         commands.openApp, commands.settings,
        commands.setUp, commands.connectPhone, nullptr,          commands.quit};
    // The number of titles before the fixed part; the "Nothing needs you" item counts as one. With
    // two lines, first is 2, so title 2, the separator, takes fixed[0] and title 3, "Next Needs
    // You", takes fixed[1].
    const std::size_t first = lines.empty() ? 1 : lines.size();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i < first) {
            if (lines.empty()) {
                add(titles[i], false, nullptr);
                continue;
            }
            // Copied because the callback may run after this function has returned and its lines
            // are gone.
            const AgentRef ref = lines[i].ref;
            add(titles[i], true, [open = commands.open, ref] {
                if (open)
                    open(ref);
            });
            continue;
        }
        add(titles[i], titles[i] != "-", fixed[i - first]);
    }
}

} // namespace tolvan
