#pragma once
// The menu of one message of a conversation: what it copies, opens, quotes, hands to another
// agent, saves or starts, in its order, for a message, its selection and the actions the pane
// offers. The view draws the items and carries out the action each names.

#include "app/fleet/FleetTypes.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct MessageMenuItem {
    enum class Action {
        /// A line between groups.
        separator,
        /// Puts `argument` on the clipboard.
        copy,
        /// Puts the plain text of the message's Markdown on the clipboard.
        copyPlain,
        /// Opens the address in `argument`.
        openLink,
        /// Saves `argument` (the chosen text) as an excerpt of the message.
        saveExcerpt,
        /// Puts `argument` into the pane's composer.
        reply,
        /// Puts `argument` into the composer of `destination`.
        send,
        /// Starts review feedback quoting `argument`.
        review,
        toggleRaw,
        /// A line of text that does nothing.
        label,
        /// Holds `children`.
        submenu,
    };
    Action action = Action::label;
    std::string label;
    std::string argument;
    std::optional<AgentRef> destination;
    /// A symbol shown beside the label, or empty.
    std::string symbol;
    std::vector<MessageMenuItem> children;

    bool operator==(const MessageMenuItem&) const = default;
};

/// What the menu is made of.
struct MessageMenuInput {
    struct Destination {
        AgentRef id;
        std::string name;
    };
    struct Link {
        std::string url;
        std::string label;
    };
    /// The message's Markdown.
    std::string text;
    bool yours = false;
    bool showRaw = false;
    /// The text is what a program printed, shown as it printed it: it has no rendered form
    /// apart from itself, so there is no plain-text copy to make of it (read as Markdown, a
    /// compiler's "# 3 errors" would lose its "#") and no raw form to switch to.
    bool printed = false;
    /// "Sent " and the date as the user's locale writes it, when the sent time is known.
    std::optional<std::string> sentLine;
    std::optional<std::string> selection;
    bool canReply = false;
    bool canSaveExcerpt = false;
    bool canReview = false;
    std::vector<Destination> destinations;
    /// The contents of the message's fenced code blocks and its web links, as MessageSource
    /// finds them in its source.
    std::vector<std::string> codeBlocks;
    std::vector<Link> links;
};

namespace MessageMenu {
/// The selection counts when it holds more than white space and line breaks.
bool hasSelection(const std::optional<std::string>& selection);
/// The items, top to bottom.
std::vector<MessageMenuItem> items(const MessageMenuInput& input);
/// The text trimmed, every line prefixed "> " (an empty line ">"), and a blank line after it.
std::string quoted(const std::string& text);
} // namespace MessageMenu

} // namespace tolvan
