#pragma once
// The scene a server opens at start, from a JSON file:
//
//   {"workspaces": [{"label": "demo", "cwd": "/tmp", "env": {"K": "V"}, "focus": true,
//                    "tabs": [{"label": "agents", "root": <layout node>}]}]}
//
// A layout node is what "layout.apply" takes: {"type": "pane", "command": [...], "cwd": ...,
// "env": {...}, "label": ...} or {"type": "split", "direction": "right"|"down", "ratio": 0.5,
// "first": <node>, "second": <node>}. In every string, "{self}" stands for the panex-sim
// program, "{layout_dir}" for the folder of the layout file and "${NAME}" for an environment
// variable of the server (empty when unset).

#include "Model.hpp"

#include <string>

namespace panexsim {

/// Reads and expands a layout file; throws SimError("invalid_layout") naming the problem.
PanexJSON readLayoutFile(const std::string& path, const std::string& selfPath);

/// Opens the workspaces of an expanded layout in the model (lock taken inside).
void openLayout(Model& model, const PanexJSON& layout);

} // namespace panexsim
