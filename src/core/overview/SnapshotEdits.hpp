#pragma once
// Optimistic edits of a machine snapshot: what a pane, tab or space action is expected to do,
// shown before the multiplexer reports it. Each edit changes nothing when it finds nothing to act
// on, and is written to be applied again to later snapshots, which may already hold the result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/attention/AttentionRecords.hpp"

namespace tolvan::SnapshotEdits {

// Panes.
std::optional<std::size_t> layoutIndex(const MachineSnapshot& s, std::string_view pane);
void count(MachineSnapshot& s, const std::optional<std::string>& tab, std::string_view space,
           std::int64_t panes, std::int64_t tabs);
void focusPane(MachineSnapshot& s, std::string_view pane);
void zoomPane(MachineSnapshot& s, std::string_view pane, bool zoomed);
void setZoom(MachineSnapshot& s, std::string_view tab, bool zoomed);
/// The pane beside `pane` toward "left", "right", "up" or "down" (edges at most one cell apart).
std::optional<std::string> neighbor(const MachineSnapshot& s, std::string_view pane,
                                    std::string_view direction);
/// Swaps with the neighbour and returns it; nothing (and no change) when there is none.
std::optional<std::string> swapPane(MachineSnapshot& s, std::string_view pane,
                                    std::string_view direction);
void swapPanes(MachineSnapshot& s, std::string_view first, std::string_view second);
void setSplit(MachineSnapshot& s, std::string_view tab, std::string_view split, double ratio);
std::string nextPaneID(const MachineSnapshot& s, std::string_view space);
void addPane(MachineSnapshot& s, const std::string& pane, std::string_view splitting,
             const std::string& direction, bool focus);
void removePane(MachineSnapshot& s, std::string_view pane);
void renamePane(MachineSnapshot& s, std::string_view pane, const std::string& name);

// Tabs and spaces.
void showTab(MachineSnapshot& s, std::string_view tab);
void focusTab(MachineSnapshot& s, std::string_view tab);
void removeTab(MachineSnapshot& s, std::string_view tab);
void removeSpace(MachineSnapshot& s, std::string_view space);
void renameTab(MachineSnapshot& s, std::string_view tab, const std::string& label);
void renameSpace(MachineSnapshot& s, std::string_view space, const std::string& label);
void moveTab(MachineSnapshot& s, std::string_view tab, std::int64_t to);
void moveSpace(MachineSnapshot& s, std::string_view space, std::int64_t to);
void relabelTabs(MachineSnapshot& s, std::string_view space, const std::vector<std::string>& old);
std::int64_t nextTabNumber(const MachineSnapshot& s, std::string_view space);
void addTab(MachineSnapshot& s, const std::string& tab, const std::string& pane,
            std::int64_t number, const std::string& space, bool focus);
std::string nextSpaceID(const MachineSnapshot& s);
void addSpace(MachineSnapshot& s, const std::string& space, const std::string& label, bool focus);

/// The entry of a pane the multiplexer has not reported yet.
PanexAgent predictedPane(std::string pane, std::string space, std::string tab, std::string cwd);

} // namespace tolvan::SnapshotEdits
