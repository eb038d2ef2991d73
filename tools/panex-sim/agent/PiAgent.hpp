#pragma once
// The scripted pi agent: plays pi in a pane from a scenario, with pi's editor box between two
// rules, its selector menus, its "Working..." line, and its session file (a tree of records).

#include "panexkit/PanexJSON.hpp"

#include <string>

namespace panexsim {

/// Plays the scenario until input ends; returns the exit status.
int runPiAgent(const panex::PanexJSON& scenario, const std::string& recordsHome, double speed);

} // namespace panexsim
