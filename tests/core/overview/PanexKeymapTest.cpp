/*
 * Checks how key combinations are read from text, how a keymap is built from configuration text on
 * top of a default table, and how a key press is resolved to a binding. The usual path is that
 * configuration text goes into a PanexKeymap, press() wraps one key text as the candidate list for
 * match(), and actionOf() flattens the binding found into a string that can be compared. Order
 * matters throughout, since match() settles clashes by the order of candidates and bindings. Each
 * test builds its own maps, so none depends on another having run.
 */
#include "core/overview/PanexKeymap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan {
namespace {

// A text that does not read fails the test but does not stop it, and a default KeyCombo stands in
// so the caller can go on. Use this for texts that must read; refusals are tested through
// KeyCombo::parse directly.
KeyCombo combo(std::string_view text) {
    auto read = KeyCombo::parse(text);
    EXPECT_TRUE(read) << text;
    return read.value_or(KeyCombo{});
}

// Accepts null because match() gives null when nothing is bound. An indexed target carries its
// number, so switch_tab with 3 becomes "switch_tab#3", and a command is told apart from an action
// by its "command:" start.
std::string actionOf(const PanexBinding* binding) {
    if (!binding)
        return "<none>";
    if (const auto* action = std::get_if<PanexBinding::Action>(&binding->target))
        return action->name;
    if (const auto* indexed = std::get_if<PanexBinding::Indexed>(&binding->target))
        return indexed->name + "#" + std::to_string(indexed->number);
    // std::get throws if the target holds some other alternative, so a new kind of target needs
    // its own branch above this line.
    return "command:" + std::get<PanexCommandKey>(binding->target).command;
}

// afterPrefix says whether the prefix was pressed beforehand. In the default map "z" finds zoom
// with true and nothing with false.
const PanexBinding* press(const PanexKeymap& map, std::string_view text, bool afterPrefix) {
    const std::vector<KeyCombo> candidates{combo(text)};
    return map.match(candidates, afterPrefix);
}

// Pairs each text with the description it must give, or with nullopt when it must be refused.
// Modifiers are described in the fixed order ctrl, alt, shift, cmd, so "shift+ctrl+F12" comes back
// as "ctrl+shift+f12".
TEST(KeyCombo, ReadsModifiersNamesAndFunctionKeys) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> description;
    };
    // Spellings of one modifier collapse: super, command and meta together give a single cmd. As +
    // separates the pieces, the plus key is written "plus"; its description "ctrl++" is refused as
    // input, so a description cannot always be read back. The long function key number is too big
    // for a 64-bit integer and must be refused, not wrapped round.
    const Case cases[] = {
        {"Ctrl + Shift + F5", "ctrl+shift+f5"},
        {"shift+ctrl+F12", "ctrl+shift+f12"},
        {"control+option+super+command+meta+x", "ctrl+alt+cmd+x"},
        {"ctrl+alt+shift+cmd+x", "ctrl+alt+shift+cmd+x"},
        {"ctrl+minus", "ctrl+-"},
        {"ctrl+-", "ctrl+-"},
        {"ctrl+plus", "ctrl++"},
        {"Return", "enter"},
        {"enter", "enter"},
        {"A", "a"},
        {"\tctrl\t+ b ", "ctrl+b"},
        {"ctrl++", std::nullopt},
        {"fx", std::nullopt},
        {"pageup", std::nullopt},
        {"ctrl+shift", std::nullopt},
        {"a+b", std::nullopt},
        {"", std::nullopt},
        {"f99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = KeyCombo::parse(c.text);
        // Stops at the first disagreement, which also guarantees that the expected description is
        // present when it is dereferenced below.
        ASSERT_EQ(read.has_value(), c.description.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->description(), *c.description) << c.text;
        }
    }
    EXPECT_EQ(combo("return"), combo("enter"));
    // Two spellings of one key must hash alike, or a hashed container would miss an entry stored
    // under the other spelling.
    EXPECT_EQ(KeyComboHash{}(combo("ctrl+minus")), KeyComboHash{}(combo("ctrl+-")));
    // A capital letter is folded to lower case and does not imply shift.
    EXPECT_FALSE(combo("A").shift);
}

TEST(PanexKeymap, DefaultMapHasPrefixCtrlBAndTableOrder) {
    // Both ways of building the map must meet the same expectations.
    for (const auto& map : {PanexKeymap(), PanexKeymap(std::string_view(""))}) {
        ASSERT_EQ(map.prefixes.size(), 1U);
        EXPECT_EQ(map.prefix.description(), "ctrl+b");
        ASSERT_EQ(map.bindings.size(), 45U);
        // Counts the bindings that work without the prefix. Without the count, the checks inside
        // the loop would pass unnoticed if no such binding existed.
        int direct = 0;
        for (const auto& binding : map.bindings)
            if (!binding.prefixed) {
                ++direct;
                EXPECT_EQ(actionOf(&binding), "remote_image_paste");
                EXPECT_EQ(binding.label(), "ctrl+v");
            }
        EXPECT_EQ(direct, 1);
        EXPECT_EQ(map.bindings.front().label(), "prefix+?");
        EXPECT_EQ(map.bindings.back().label(), "prefix+b");
        // The digit resolves to a binding with an indexed target, which is why the number 3 shows
        // up in the result.
        EXPECT_EQ(actionOf(press(map, "3", true)), "switch_tab#3");
        EXPECT_EQ(actionOf(press(map, "-", true)), "split_horizontal");
        EXPECT_EQ(actionOf(press(map, "z", false)), "<none>");
    }
    // The table has 52 entries while a default map has 45 bindings, so the two counts must be kept
    // up separately when a default is added.
    EXPECT_EQ(PanexKeymap::defaults().size(), 52U);
}

TEST(PanexKeymap, PrefixesFromConfiguration) {
    const PanexKeymap map(
        std::string_view("[keys]\nprefix = \"ctrl+a\"\n"
                         "extra_prefixes = [\"ctrl+space\", \"nonsense key\"]\n"));
    // The extra prefix that does not read is dropped by itself; ctrl+a and ctrl+space remain, with
    // the main prefix first.
    ASSERT_EQ(map.prefixes.size(), 2U);
    EXPECT_EQ(map.prefix.description(), "ctrl+a");
    EXPECT_EQ(map.prefixes[1].description(), "ctrl+space");
    const std::vector<KeyCombo> space{combo("ctrl+space")}, b{combo("ctrl+b")};
    EXPECT_TRUE(map.isPrefix(space));
    // A configured prefix replaces ctrl+b and does not join it.
    EXPECT_FALSE(map.isPrefix(b));

    // A prefix text carrying "prefix+" is two key pieces and does not read.
    const PanexKeymap fallback(std::string_view("[keys]\nprefix = \"prefix+a\"\n"));
    // When the configured prefix does not read, the map falls back to ctrl+b, so it still has a
    // prefix.
    EXPECT_EQ(fallback.prefixes, std::vector<KeyCombo>{combo("ctrl+b")});
}

TEST(PanexKeymap, RebindingReplacesDefaultsInTablePlace) {
    const PanexKeymap unbound(std::string_view("[keys]\nzoom = \"\"\n"));
    // One binding fewer than the 45 defaults, and the key it used now finds nothing.
    EXPECT_EQ(unbound.bindings.size(), 44U);
    EXPECT_EQ(actionOf(press(unbound, "z", true)), "<none>");

    // An array gives one action several bindings, and each text decides for itself whether the
    // prefix is needed.
    const PanexKeymap twice(std::string_view("[keys]\nzoom = [\"prefix+z\", \"ctrl+shift+z\"]\n"));
    EXPECT_EQ(actionOf(press(twice, "z", true)), "zoom");
    EXPECT_EQ(actionOf(press(twice, "ctrl+shift+z", false)), "zoom");

    // The rebound action takes its table row's place, ahead of a later identical default.
    const PanexKeymap next(std::string_view("[keys]\nnext_agent = \"prefix+shift+tab\"\n"));
    EXPECT_EQ(actionOf(press(next, "shift+tab", true)), "next_agent");

    // Names match exactly; a range on an action that takes no number binds nothing.
    const PanexKeymap exact(std::string_view("[keys]\nZoom = \"\"\nhelp = \"prefix+1..9\"\n"));
    EXPECT_EQ(actionOf(press(exact, "z", true)), "zoom");
    // The help setting is recognised, so its default key is gone although the replacement binds
    // nothing.
    EXPECT_EQ(actionOf(press(exact, "?", true)), "<none>");

    // An array over several lines does not read; the lines that follow are skipped.
    const PanexKeymap multi(std::string_view("[keys]\nzoom = [\n\"ctrl+z\",\n]\n"));
    // A value that does not read leaves the default in force, unlike the help range above.
    EXPECT_EQ(actionOf(press(multi, "z", true)), "zoom");
    EXPECT_EQ(actionOf(press(multi, "ctrl+z", false)), "<none>");
}

TEST(PanexKeymap, IndexedTableAddsNineBindingsAfterActions) {
    const PanexKeymap map(std::string_view(
        "[keys.indexed]\nagents = \"alt\"\ntabs = \"prefix\"\nworkspaces = \"\"\n"));
    // The agents and tabs entries add nine bindings each, 18 on top of the 45 defaults; workspaces
    // adds none.
    ASSERT_EQ(map.bindings.size(), 45U + 18U);
    for (int n = 1; n <= 9; ++n) {
        // The agents bindings sit at positions 45 to 53, so n = 1 reads position 45. The tabs
        // bindings follow at 54 to 62.
        const auto& binding = map.bindings[45 + n - 1];
        EXPECT_FALSE(binding.prefixed);
        EXPECT_EQ(binding.label(), "alt+" + std::to_string(n));
        EXPECT_EQ(actionOf(&binding), "focus_agent#" + std::to_string(n));
    }
    EXPECT_EQ(actionOf(&map.bindings.back()), "switch_tab#9");
    EXPECT_TRUE(map.bindings.back().prefixed);
}

TEST(PanexKeymap, CommandTables) {
    // Covers a comment after a value, a # inside quotes that belongs to the value, a header with
    // inner spaces, a table with no type and a table with no command.
    const std::string text = "[[keys.command]]\n"
                             "key = \"prefix+ctrl+g\" # a comment\n"
                             "command = \"git status # not a comment\"\n"
                             "description = \"Status\"\n"
                             "[[ keys.command ]]\n"
                             "key = \"ctrl+t\"\n"
                             "type = \"panex\"\n"
                             "command = \"tab.create\"\n"
                             "[[keys.command]]\n"
                             "key = \"ctrl+y\"\n"
                             "[[keys.command]]\n"
                             "key = \"ctrl+b\"\n"
                             "command = \"shadowed\"\n";
    const auto keys = PanexKeymap::readKeys(text);
    // Four tables give three commands, because the one for ctrl+y has no command and is dropped.
    // The first has no type and is read as "shell".
    ASSERT_EQ(keys.commands.size(), 3U);
    EXPECT_EQ(keys.commands[0],
              (PanexCommandKey{"prefix+ctrl+g", "shell", "git status # not a comment", "Status"}));
    EXPECT_EQ(keys.commands[1], (PanexCommandKey{"ctrl+t", "panex", "tab.create", std::nullopt}));

    // The braces matter: with parentheses around text this line would declare a function named map
    // instead of building a keymap.
    const PanexKeymap map(std::string_view{text});
    EXPECT_EQ(actionOf(press(map, "ctrl+g", true)), "command:git status # not a comment");
    EXPECT_EQ(actionOf(press(map, "ctrl+t", false)), "command:tab.create");
    // The action bound to the same combination comes first and wins.
    EXPECT_EQ(actionOf(press(map, "b", true)), "toggle_sidebar");
}

// Both zoom lines are ignored, one standing before any header and one under a table that is not
// read. Inside [ keys ], the two bad lines are skipped without unbinding help, so the count stays
// at 45.
TEST(PanexKeymap, LinesOutsideTheThreeTablesHaveNoEffect) {
    const PanexKeymap map(std::string_view("zoom = \"\"\n[keys.other]\nzoom = \"\"\n"
                                           "[ keys ]\nprefix = \"ctrl+a\"\nnot a line\n"
                                           "help = unreadable\n"));
    EXPECT_EQ(map.prefix.description(), "ctrl+a");
    EXPECT_EQ(map.bindings.size(), 45U);
}

// The candidates' order outranks the table's order. If the table led, both calls would give the
// same action; instead shift+p first gives rename_pane and p first gives previous_tab.
TEST(PanexKeymap, MatchPrefersEarlierCandidate) {
    const PanexKeymap map;
    const std::vector<KeyCombo> candidates{combo("shift+p"), combo("p")};
    EXPECT_EQ(actionOf(map.match(candidates, true)), "rename_pane");
    const std::vector<KeyCombo> reversed{combo("p"), combo("shift+p")};
    EXPECT_EQ(actionOf(map.match(reversed, true)), "previous_tab");
}

TEST(PanexKeymap, FollowingServerKeepsLocalCommandsOnly) {
    const PanexKeymap local(std::string_view("[keys]\nprefix = \"ctrl+a\"\nzoom = \"ctrl+z\"\n"
                                             "[[keys.command]]\nkey = \"ctrl+g\"\n"
                                             "command = \"make\"\n"));
    // Builds a new map from the server's text and carries over the local commands, but not the
    // local prefix or zoom key. The server sets no prefix, so ctrl+b applies and not the local
    // ctrl+a.
    const PanexKeymap followed = local.followingServer("[keys]\nnew_tab = \"prefix+t\"\n");
    EXPECT_EQ(followed.prefix.description(), "ctrl+b");
    EXPECT_EQ(actionOf(press(followed, "t", true)), "new_tab");
    EXPECT_EQ(actionOf(press(followed, "c", true)), "<none>");
    EXPECT_EQ(actionOf(press(followed, "ctrl+z", false)), "<none>");
    EXPECT_EQ(actionOf(press(followed, "z", true)), "zoom");
    EXPECT_EQ(actionOf(&followed.bindings.back()), "command:make");
    // Moving new_tab from c to t swaps one binding for another, so the total is the 45 defaults
    // plus the local command.
    EXPECT_EQ(followed.bindings.size(), 46U);
}

} // namespace
} // namespace tolvan
