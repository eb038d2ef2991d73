// A message's menu without a window: its items in order for a message, a selection and the
// actions the pane offers, and the text each item hands on.

#include "app/conversation/MessageMenu.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace message_menu_test {

using Action = MessageMenuItem::Action;

// Turns a menu into one list of strings, so a single comparison checks wording, order and grouping
// together. Children are not entered: a submenu shows up as its parent's label alone.
std::vector<std::string> labels(const std::vector<MessageMenuItem>& items) {
    std::vector<std::string> out;
    for (const MessageMenuItem& item : items)
        out.push_back(item.action == Action::separator ? "-" : item.label);
    return out;
}

// Searches the top level only and returns the first exact match. The reference points into the
// caller's vector, so that vector must outlive it.
const MessageMenuItem& find(const std::vector<MessageMenuItem>& items, const std::string& label) {
    for (const MessageMenuItem& item : items)
        if (item.label == label)
            return item;
    ADD_FAILURE() << "no item " << label;
    // ADD_FAILURE marks the test failed but does not stop it, so the caller still needs an item to
    // read. Being static, this empty one outlives the call.
    static MessageMenuItem none;
    return none;
}

// The base that tests alter field by field. Selection, code blocks and links stay unset, so their
// items are absent until a test fills them in.
MessageMenuInput everything() {
    MessageMenuInput in;
    in.text = "Use **this**.";
    in.canReply = in.canSaveExcerpt = in.canReview = true;
    in.destinations = {{{"m", "p2"}, "tests · Space 2"}};
    in.sentLine = "Sent 19/12/2026 08:00";
    return in;
}

TEST(MessageMenuTest, ItemsInOrderForAnAgentsMessageAndForTheUsersOwn) {
    MessageMenuInput agent = everything();
    EXPECT_EQ(
        labels(MessageMenu::items(agent)),
        (std::vector<std::string>{"Save Excerpt", "-", "Copy as Markdown", "Copy as Plain Text",
                                  "-", "Quote in Reply", "Send to Agent", "-", "Reply about this",
                                  "-", "Show Raw Markdown", "-", "Sent 19/12/2026 08:00"}));
    MessageMenuInput yours = everything();
    yours.yours = true;
    yours.showRaw = true;
    // With no sent line its separator goes too, so the expected list ends on "Show Rendered" and
    // not on "-".
    yours.sentLine.reset();
    EXPECT_EQ(labels(MessageMenu::items(yours)),
              (std::vector<std::string>{"Save Excerpt", "-", "Copy Message", "-", "Quote in Reply",
                                        "Edit & Resend", "Send to Agent", "-", "Reply about this",
                                        "-", "Show Rendered"}));
    // What a program printed is its own plain text and has no raw form: it copies as it is.
    MessageMenuInput printed = everything();
    printed.printed = true;
    EXPECT_EQ(labels(MessageMenu::items(printed)),
              (std::vector<std::string>{"Save Excerpt", "-", "Copy as Markdown", "-",
                                        "Quote in Reply", "Send to Agent", "-", "Reply about this",
                                        "-", "Sent 19/12/2026 08:00"}));
    // The temporary vector lives until the end of this statement, so its item can be read here but
    // not kept by reference.
    EXPECT_EQ(find(MessageMenu::items(printed), "Copy as Markdown").argument, printed.text);
}

TEST(MessageMenuTest, ASelectionOfOnlyWhiteSpaceCountsAsNone) {
    MessageMenuInput in = everything();
    in.selection = "  \n\t ";
    EXPECT_EQ(labels(MessageMenu::items(in)), labels(MessageMenu::items(everything())));
    // The spaces at both ends let the checks below tell a selection passed on untouched from a
    // trimmed one.
    in.selection = " this ";
    std::vector<MessageMenuItem> items = MessageMenu::items(in);
    EXPECT_EQ(labels(items), (std::vector<std::string>{
                                 "Copy", "-", "Save Selection as Excerpt", "-", "Copy as Markdown",
                                 "Copy as Plain Text", "-", "Quote Selection in Reply",
                                 "Send Selection to Agent", "-", "Reply about selection", "-",
                                 "Show Raw Markdown", "-", "Sent 19/12/2026 08:00"}));
    // The selection goes on as it is; only the quote trims it.
    EXPECT_EQ(find(items, "Copy").argument, " this ");
    EXPECT_EQ(find(items, "Save Selection as Excerpt").argument, " this ");
    EXPECT_EQ(find(items, "Reply about selection").argument, " this ");
    // " this " is trimmed to "this" and prefixed with "> "; the blank line after it ends the quote
    // in Markdown, so text typed next stands outside it.
    EXPECT_EQ(find(items, "Quote Selection in Reply").argument, "> this\n\n");
    const MessageMenuItem& send = find(items, "Send Selection to Agent");
    // ASSERT leaves the test here if the count is wrong, before children[0] is indexed.
    ASSERT_EQ(send.children.size(), 1u);
    EXPECT_EQ(send.children[0].argument, " this ");
    EXPECT_EQ(send.children[0].destination, (AgentRef{"m", "p2"}));
}

TEST(MessageMenuTest, WithoutActionsOnlyCopyingAndTheRawToggleRemain) {
    MessageMenuInput in;
    in.text = "Plain";
    // A destination alone brings no "Send to Agent" item while the three can-flags are off.
    in.destinations = {{{"m", "p2"}, "other"}};
    EXPECT_EQ(labels(MessageMenu::items(in)),
              (std::vector<std::string>{"Copy as Markdown", "Copy as Plain Text", "-",
                                        "Show Raw Markdown"}));
}

TEST(MessageMenuTest, CodeBlocksAndLinks) {
    MessageMenuInput in;
    in.text = "x";
    // Several blocks put their count in the label and are joined by a blank line; the single block
    // set later gives plain "Copy Code".
    in.codeBlocks = {"a()", "b()", "c()"};
    in.links = {{"https://example.com/a", "example.com/a"}};
    std::vector<MessageMenuItem> items = MessageMenu::items(in);
    EXPECT_EQ(find(items, "Copy All Code (3 Blocks)").argument, "a()\n\nb()\n\nc()");
    EXPECT_EQ(find(items, "Open example.com/a").action, Action::openLink);
    EXPECT_EQ(find(items, "Copy Link").argument, "https://example.com/a");

    in.codeBlocks = {"only"};
    // A second link turns the direct "Open example.com/a" into an "Open Link" submenu, its
    // children in the order of the links.
    in.links.push_back({"https://example.org", "example.org"});
    // Assigning here invalidates references into the earlier menu, so items are looked up afresh
    // below.
    items = MessageMenu::items(in);
    EXPECT_EQ(find(items, "Copy Code").argument, "only");
    const MessageMenuItem& open = find(items, "Open Link");
    ASSERT_EQ(open.children.size(), 2u);
    EXPECT_EQ(open.children[1].argument, "https://example.org");
    EXPECT_EQ(find(items, "Copy Link").children.size(), 2u);
}

TEST(MessageMenuTest, QuotedPrefixesEveryLine) {
    // Blank lines at the ends are dropped, and the empty line in the middle becomes a bare ">"
    // with no trailing space.
    EXPECT_EQ(MessageMenu::quoted("\n one\n\ntwo \n"), "> one\n>\n> two\n\n");
}

} // namespace message_menu_test
