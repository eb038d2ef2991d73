#pragma once
// A pane, tab or space action: one multiplexer request and an optional prediction that edits a
// machine snapshot to show the expected result at once. The caller sends the request as a
// durable command and applies the prediction to every snapshot that arrives while it is
// outstanding, so each prediction is safe to apply again, also to a snapshot holding the result.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agentkit/JSON.hpp"
#include "core/attention/AttentionRecords.hpp"

namespace tolvan {

struct PanexAction {
    using Prediction = std::function<void(MachineSnapshot&)>;

    std::string method;
    JSON::Object params;
    Prediction predict;
    /// The action makes the multiplexer create a pane the caller should select.
    bool opens = false;
    /// The pane the prediction creates, when there is one.
    std::optional<std::string> made;

    PanexAction(std::string method, JSON::Object params, Prediction predict = {});
    /// The same action marked as opening `made`.
    PanexAction opening(std::optional<std::string> made) const;

    static PanexAction focusPane(const std::string& pane);
    static PanexAction focusTab(const std::string& tab);
    static PanexAction zoom(const std::string& pane, bool zoomed);
    /// A swap exchanges places, so applying it to a snapshot that already shows the exchange
    /// would undo it. The prediction therefore remembers where both panes sat in `snapshot` (the
    /// one the action is made from) and swaps only a layout that still shows them there; without
    /// a snapshot, or when the panes are not in one layout of it, nothing is predicted.
    static PanexAction swapPane(const std::string& pane, const std::string& direction,
                                const MachineSnapshot* snapshot = nullptr);
    static PanexAction swapPanes(const std::string& first, const std::string& second,
                                 const MachineSnapshot* snapshot = nullptr);
    static PanexAction resize(const std::string& pane, const std::string& direction);
    static PanexAction setSplit(const TabLayout& layout, const LayoutSplit& split, double ratio);
    static PanexAction splitPane(const std::string& pane, const std::string& direction,
                                 const MachineSnapshot* snapshot);
    static PanexAction closePane(const std::string& pane);
    static PanexAction closeTab(const std::string& tab);
    static PanexAction closeSpace(const std::string& space);
    static PanexAction renamePane(const std::string& pane, const std::string& label);
    static PanexAction renameTab(const std::string& tab, const std::string& label);
    static PanexAction renameSpace(const std::string& space, const std::string& label);
    /// Sends the multiplexer's insertion index (before the moved item is taken out); predicts
    /// the final position `to`.
    static PanexAction moveTab(const std::string& tab, std::int64_t from, std::int64_t to);
    static PanexAction moveSpace(const std::string& space, std::int64_t from, std::int64_t to);
    static PanexAction createTab(const std::string& space, const MachineSnapshot* snapshot);
    static PanexAction createSpace(const MachineSnapshot* snapshot);
};

} // namespace tolvan
