/*
 * Copies the source and the focused pane's facts into the context for a plugin action; without a
 * pane, only the source is set.
 */
#include "app/fleet/PluginInvocation.hpp"

namespace tolvan {

panex::PluginInvocationContext pluginInvocationContext(std::string source,
                                                       const PanexAgent* focused) {
    panex::PluginInvocationContext context;
    context.invocationSource = std::move(source);
    if (focused != nullptr) {
        context.focusedPaneId = focused->paneID;
        context.focusedPaneAgent = focused->agent;
        // The foreground directory wins when there is one; otherwise the pane's own `cwd` is used.
        context.focusedPaneCwd = focused->foregroundCwd ? *focused->foregroundCwd : focused->cwd;
        context.focusedPaneStatus = focused->status;
        context.tabId = focused->tabID;
        context.workspaceId = focused->workspaceID;
    }
    return context;
}

} // namespace tolvan
