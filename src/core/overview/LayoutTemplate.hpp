#pragma once
// A tab saved to be opened again anywhere: its panes' arrangement with each pane's folder, name
// and program, in the multiplexer's layout-node format, under a name. Stored as one line of the
// configuration list "layout.templates": the name, ": " and the root as compact JSON.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentkit/JSON.hpp"

namespace tolvan {

struct LayoutTemplate {
    std::string name;
    /// The root layout node: "split" nodes with direction, ratio, first and second; "pane" nodes
    /// with cwd, label and command, never a pane id or environment variables.
    JSON root;

    /// A template from what "layout.export" returned for a tab, each pane given the command found
    /// running in it. Pane ids and environment variables are dropped: environment values can
    /// hold secrets, and the template is stored in the clear in the configuration file. Nothing
    /// when the export holds no root node with a "type".
    static std::optional<LayoutTemplate>
    fromExport(std::string name, const JSON& exported,
               const std::map<std::string, std::vector<std::string>>& commands);
    /// Reads an entry text; nothing when it has no name before a colon or no node after it.
    static std::optional<LayoutTemplate> fromEntry(std::string_view entry);

    std::string entry() const;
    int paneCount() const;
    /// The parameters of "layout.apply" that open the template as a new tab of the space.
    JSON::Object applyParams(std::string_view space) const;

    /// The program to replay from "pane.process_info": the last foreground process that is not a
    /// shell; nothing when there is none.
    static std::optional<std::vector<std::string>> command(const JSON& processInfo);
    /// The same; for an agent's pane only the program's file name, without arguments.
    static std::optional<std::vector<std::string>> command(const JSON& processInfo, bool isAgent);

    bool operator==(const LayoutTemplate&) const = default;
};

} // namespace tolvan
