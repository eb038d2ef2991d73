#pragma once
// The scripted Codex agent: plays Codex in a pane from a scenario, with its "›" prompt box over
// a model footer, bulleted replies, its working line, plan approval and command approval menus,
// and its session record in either of Codex's two record formats.

#include "panexkit/PanexJSON.hpp"

#include <string>

namespace panexsim {

/// Plays the scenario until input ends; returns the exit status.
int runCodexAgent(const panex::PanexJSON& scenario, const std::string& recordsHome, double speed);

} // namespace panexsim
