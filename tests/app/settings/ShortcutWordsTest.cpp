// The keyboard settings as the desktop writes keys: shown in the words of what is pressed, and
// typed words written back in the configuration's.

#include "app/settings/ShortcutWords.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace shortcutwordstest {

using tolvan::ShortcutWords::Reach;
namespace words = tolvan::ShortcutWords;

TEST(ShortcutWords, KeysShowAsTheDesktopWritesWhatIsPressed) {
    struct Row {
        const char* stored;
        Reach reach;
        std::optional<std::string> shown;
    };
    const Row rows[] = {
        // In the window Command is Control.
        {"cmd+k", Reach::window, "Ctrl+K"},
        {"cmd+shift+f", Reach::window, "Ctrl+Shift+F"},
        {"ctrl+k", Reach::window, "Ctrl+K"},
        {"cmd+ctrl+k", Reach::window, "Ctrl+K"},
        {"alt+return", Reach::window, "Alt+Return"},
        {"cmd+f5", Reach::window, "Ctrl+F5"},
        // The desktop's grab takes Command as Super and keeps Control apart.
        {"cmd+j", Reach::desktop, "Super+J"},
        {"ctrl+alt+space", Reach::desktop, "Ctrl+Alt+Space"},
        {"cmd+shift+j", Reach::desktop, "Shift+Super+J"},
        {"Ctrl + J", Reach::desktop, "Ctrl+J"},
        // No combination.
        {"", Reach::window, std::nullopt},
        {"cmd+", Reach::window, std::nullopt},
        {"cmd+k+j", Reach::desktop, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(words::shown(row.stored, row.reach), row.shown) << row.stored;
}

TEST(ShortcutWords, TypedKeysAreStoredInTheConfigurationsWords) {
    struct Row {
        const char* typed;
        const char* stored;
        Reach reach;
        const char* result;
    };
    const Row rows[] = {
        // A field that still shows the stored key keeps the file's bytes.
        {"Ctrl+K", "cmd+k", Reach::window, "cmd+k"},
        {"ctrl+k", "CMD+K", Reach::window, "CMD+K"},
        {"Super+J", "cmd+j", Reach::desktop, "cmd+j"},
        // A new combination in the configuration's words.
        {"Ctrl+P", "cmd+k", Reach::window, "cmd+p"},
        {"Ctrl+Shift+F", "cmd+f", Reach::window, "cmd+shift+f"},
        {"Super+N", "cmd+j", Reach::desktop, "cmd+n"},
        {"Ctrl+Alt+N", "cmd+j", Reach::desktop, "ctrl+alt+n"},
        // No combination: stored as typed, which the settings show as typed.
        {"Ctrl+", "cmd+k", Reach::window, "Ctrl+"},
        {"", "cmd+k", Reach::window, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(words::stored(row.typed, row.stored, row.reach), row.result) << row.typed;
}

TEST(ShortcutWords, OnlyTheKeyboardShortcutsHaveAReach) {
    EXPECT_EQ(words::reachOf("keyboard.next"), Reach::desktop);
    EXPECT_EQ(words::reachOf("keyboard.palette"), Reach::window);
    EXPECT_EQ(words::reachOf("keyboard.search"), Reach::window);
    EXPECT_EQ(words::reachOf("keyboard.global_next"), std::nullopt);
    EXPECT_EQ(words::reachOf("general.panex_session"), std::nullopt);
}

} // namespace shortcutwordstest
