#pragma once
// The working Claude Code agent the conversation's window tests put in a pane.

#include "core/panex/PanexAgent.hpp"

#include <string>

namespace conversationtest {

/// A working claude agent named `name` in pane `pane` of tab w1-t1 in space w1, in /src/<name>.
inline tolvan::PanexAgent agentIn(const std::string& pane, const std::string& name) {
    tolvan::PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = "claude";
    agent.status = panex::AgentStatus::Case::working;
    agent.name = name;
    agent.cwd = "/src/" + name;
    return agent;
}

} // namespace conversationtest
