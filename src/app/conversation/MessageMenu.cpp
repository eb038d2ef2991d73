/*
 * Builds the menu of a message as plain data and carries nothing out. `items` works down a fixed
 * order of groups, leaves out those the input does not allow, and puts a separator with each
 * optional group so that none is left dangling. Texts such as quotes and joined code are prepared
 * here and travel in `argument`, so the view can act on an item without the input.
 */
#include "app/conversation/MessageMenu.hpp"

#include "app/composer/ReplyStripRules.hpp"

namespace tolvan {

namespace {

using Action = MessageMenuItem::Action;

MessageMenuItem item(Action action, std::string label, std::string argument = {},
                     std::string symbol = {}) {
    MessageMenuItem made;
    made.action = action;
    made.label = std::move(label);
    made.argument = std::move(argument);
    made.symbol = std::move(symbol);
    return made;
}

MessageMenuItem separator() {
    return item(Action::separator, {});
}

// The separator goes before each part but the first, so one part comes back unchanged and no parts
// give an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : between) + parts[i];
    return out;
}

} // namespace

bool MessageMenu::hasSelection(const std::optional<std::string>& selection) {
    return selection && !ReplyStrip::trimmed(*selection).empty();
}

// "a", an empty line and "b" become "> a", ">" and "> b", then a blank line, so typing goes on
// outside the quote. Blank text still gives a single ">" line.
std::string MessageMenu::quoted(const std::string& text) {
    std::string body = ReplyStrip::trimmed(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = body.find('\n', start);
        std::string line = body.substr(start, end == std::string::npos ? end : end - start);
        out += line.empty() ? ">\n" : "> " + line + "\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out + "\n";
}

std::vector<MessageMenuItem> MessageMenu::items(const MessageMenuInput& in) {
    std::vector<MessageMenuItem> out;
    bool selected = hasSelection(in.selection);
    // Refers to the selection or the whole text without a copy, which holds as long as `in` does.
    // The selection is kept untrimmed here; `quoted` trims it for the reply.
    const std::string& chosen = selected ? *in.selection : in.text;
    // With a selection, "Copy" and the excerpt take the selected part, while the copy items
    // further down still take the whole message.
    if (selected) {
        out.push_back(item(Action::copy, "Copy", *in.selection));
        out.push_back(separator());
        if (in.canSaveExcerpt) {
            out.push_back(
                item(Action::saveExcerpt, "Save Selection as Excerpt", *in.selection, "bookmark"));
            out.push_back(separator());
        }
    } else if (in.canSaveExcerpt) {
        out.push_back(item(Action::saveExcerpt, "Save Excerpt", in.text, "bookmark"));
        out.push_back(separator());
    }
    out.push_back(item(Action::copy, in.yours ? "Copy Message" : "Copy as Markdown", in.text));
    // The argument is still the Markdown source; turning it into plain text is left to whoever
    // carries out the action.
    if (!in.yours && !in.printed)
        out.push_back(item(Action::copyPlain, "Copy as Plain Text", in.text));
    // Code items belong to the copy group and so bring no separator. Three blocks give "Copy All
    // Code (3 Blocks)", joined with an empty line between them.
    if (in.codeBlocks.size() == 1)
        out.push_back(item(Action::copy, "Copy Code", in.codeBlocks.front()));
    else if (in.codeBlocks.size() > 1)
        out.push_back(item(Action::copy,
                           "Copy All Code (" + std::to_string(in.codeBlocks.size()) + " Blocks)",
                           joined(in.codeBlocks, "\n\n")));
    // A single link gets direct items, with its label in the opening one. Several links go into
    // two submenus with the same labels in the same order.
    if (in.links.size() == 1) {
        out.push_back(separator());
        out.push_back(
            item(Action::openLink, "Open " + in.links.front().label, in.links.front().url));
        out.push_back(item(Action::copy, "Copy Link", in.links.front().url));
    } else if (in.links.size() > 1) {
        out.push_back(separator());
        MessageMenuItem open = item(Action::submenu, "Open Link");
        MessageMenuItem copy = item(Action::submenu, "Copy Link");
        for (const MessageMenuInput::Link& link : in.links) {
            open.children.push_back(item(Action::openLink, link.label, link.url));
            copy.children.push_back(item(Action::copy, link.label, link.url));
        }
        out.push_back(std::move(open));
        out.push_back(std::move(copy));
    }
    // Sending to other agents sits inside this condition, so without `canReply` the destinations
    // are not offered even if there are some.
    if (in.canReply) {
        out.push_back(separator());
        out.push_back(item(Action::reply, selected ? "Quote Selection in Reply" : "Quote in Reply",
                           quoted(chosen)));
        // Takes the whole message unquoted, even while a part of it is selected.
        if (in.yours)
            out.push_back(item(Action::reply, "Edit & Resend", in.text));
        // An empty submenu is avoided by leaving the item out. The text goes to the other agent as
        // chosen, without quote marks.
        if (!in.destinations.empty()) {
            MessageMenuItem send =
                item(Action::submenu, selected ? "Send Selection to Agent" : "Send to Agent");
            for (const MessageMenuInput::Destination& destination : in.destinations) {
                MessageMenuItem to = item(Action::send, destination.name, chosen);
                to.destination = destination.id;
                send.children.push_back(std::move(to));
            }
            out.push_back(std::move(send));
        }
    }
    if (in.canReview) {
        out.push_back(separator());
        out.push_back(
            item(Action::review, selected ? "Reply about selection" : "Reply about this", chosen));
    }
    // The label names the form the item switches to, not the one on show.
    if (!in.printed) {
        out.push_back(separator());
        out.push_back(item(Action::toggleRaw, in.showRaw ? "Show Rendered" : "Show Raw Markdown"));
    }
    if (in.sentLine) {
        out.push_back(separator());
        out.push_back(item(Action::label, *in.sentLine));
    }
    return out;
}

} // namespace tolvan
