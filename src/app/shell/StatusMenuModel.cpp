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

} // namespace tolvan
