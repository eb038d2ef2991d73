// Whether what the app offers is connected to anything: every setting the Settings screen shows is
// read by its whole dotted name by some code outside the screen, every signal a QML view declares
// has a listener, and every property a view-model gives QML is read by a view or a test. A piece
// that nothing reads or hears is a control that does nothing for the user. Where that is meant,
// the exception says why beside it.

#include "core/config/SettingsSchema.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wiringtest {

namespace fs = std::filesystem;

/// One source file, its path below the tree and its text.
struct Source {
    std::string path;
    std::string text;
};

bool hasExtension(const fs::path& file, std::initializer_list<std::string_view> extensions) {
    const std::string extension = file.extension().string();
    for (std::string_view wanted : extensions)
        if (extension == wanted)
            return true;
    return false;
}

/// The files below `folder` of the tree with one of the extensions, read once.
std::vector<Source> sources(const std::string& folder,
                            std::initializer_list<std::string_view> extensions) {
    const fs::path root(TOLVAN_SOURCE_DIR);
    std::vector<Source> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
        if (!entry.is_regular_file() || !hasExtension(entry.path(), extensions))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out.push_back({fs::relative(entry.path(), root).generic_string(), text.str()});
    }
    return out;
}

bool wordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

/// Whether `word` stands in `text` with no identifier character on either side, and, when
/// `before` is given, right after it.
bool hasWord(std::string_view text, std::string_view word, std::string_view before = {}) {
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (end < text.size() && wordChar(text[end]))
            continue;
        if (before.empty()) {
            if (at > 0 && wordChar(text[at - 1]))
                continue;
            return true;
        }
        if (at >= before.size() && text.substr(at - before.size(), before.size()) == before)
            return true;
    }
    return false;
}

/// Whether `word` is followed, after blanks, by `after` somewhere in `text`.
bool hasWordThen(std::string_view text, std::string_view word, char after) {
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        if (at > 0 && wordChar(text[at - 1]))
            continue;
        std::size_t next = at + word.size();
        if (next < text.size() && wordChar(text[next]))
            continue;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
            ++next;
        if (next < text.size() && text[next] == after)
            return true;
    }
    return false;
}

// Settings ---------------------------------------------------------------------------------------

/// The schema and the Settings screen name every key; they show a setting, they do not act on it.
bool isSettingsScreen(const std::string& path) {
    static const std::set<std::string> screen{
        "src/core/config/SettingsSchema.cpp",        "src/app/settings/SettingsScreen.cpp",
        "src/app/settings/SettingsScreen.hpp",       "src/app/settings/SettingControlFace.cpp",
        "src/app/settings/SettingControlFace.hpp",   "src/app/settings/ShortcutWords.cpp",
        "src/app/settings/ShortcutWords.hpp",        "src/app/settings/ui/SettingsViewModel.cpp",
        "src/app/settings/ui/SettingsViewModel.hpp", "src/app/settings/ui/SettingsPage.qml",
        "src/app/settings/ui/SettingControl.qml"};
    return screen.contains(path);
}

/// Settings nothing in this program reads, each with why.
const std::map<std::string, std::string>& unreadSettings() {
    static const std::map<std::string, std::string> reasons{
        {"appearance.message_glass",
         "the bubbles' frosted material is a blur of what lies behind the window, which a Qt "
         "Quick window does not draw (the window's own glass is drawn as its tint, as "
         "GlassBackground.qml says); a bubble's base opacity and edge are drawn from their "
         "settings"},
        {"sidebar.group_by_machine",
         "stored and shown only: the sidebar always lists machines, then their spaces, and the "
         "setting was never meant to change that"},
        {"agents.adapters",
         "stored and shown only: the daemon reads every agent kind's records whatever the list "
         "says"},
        {"machines.reconnect_max_seconds",
         "stored and shown only: a link's retries back off on a fixed ladder (0.5 s doubling to "
         "30 s) that this setting does not change"},
        {"terminal.lines",
         "stored and shown only: the live terminal draws the pane's grid at the size its frames "
         "carry and scrolls the multiplexer's own scrollback"},
        {"terminal.refresh_ms",
         "stored and shown only: the live terminal redraws as the daemon's frame stream delivers "
         "frames, not on a timer"},
        {"advanced.app_socket",
         "stored and shown only: the control socket's path is TOLVAN_APP_SOCKET or the data "
         "folder's app.sock, fixed when the server starts"},
        {"advanced.log_level",
         "stored and shown only: neither the daemon nor the app has levels of logging to pick"},
    };
    return reasons;
}

TEST(Wiring, EverySettingOfferedIsReadByItsWholeName) {
    const std::vector<Source> code = sources("src", {".cpp", ".hpp", ".h", ".qml"});
    ASSERT_FALSE(code.empty());
    std::vector<std::string> unread;
    std::vector<std::string> staleExceptions;
    for (const tolvan::SettingSpec& setting : tolvan::SettingsSchema::all()) {
        const std::string quoted = "\"" + setting.key + "\"";
        bool read = false;
        for (const Source& file : code)
            if (!isSettingsScreen(file.path) && file.text.find(quoted) != std::string::npos) {
                read = true;
                break;
            }
        const bool excepted = unreadSettings().contains(setting.key);
        if (!read && !excepted)
            unread.push_back(setting.key);
        if (read && excepted)
            staleExceptions.push_back(setting.key);
    }
    EXPECT_TRUE(unread.empty()) << "settings the screen offers that no code reads by name: "
                                << ::testing::PrintToString(unread);
    EXPECT_TRUE(staleExceptions.empty()) << "settings excepted as unread that code now reads: "
                                         << ::testing::PrintToString(staleExceptions);
    for (const auto& [key, reason] : unreadSettings())
        EXPECT_NE(tolvan::SettingsSchema::spec(key), nullptr) << key << " is no setting";
}

// QML signals ------------------------------------------------------------------------------------

/// The names of the signals a QML file declares (`signal name(...)` or `signal name`).
std::vector<std::string> declaredSignals(std::string_view text) {
    std::vector<std::string> names;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, 7, "signal ") != 0)
            continue;
        at = line.find_first_not_of(' ', at + 7);
        std::size_t end = at;
        while (end < line.size() && wordChar(line[end]))
            ++end;
        if (end > at)
            names.push_back(line.substr(at, end - at));
    }
    return names;
}

/// Whether some code listens to `name`: a handler (`onName:` or a Connections' `function
/// onName(`), a `.name.connect(` in QML, or a C++ connection naming it.
bool heard(const std::vector<Source>& code, const std::string& name) {
    std::string handler = "on" + name;
    handler[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(handler[2])));
    for (const Source& file : code) {
        const std::string_view text = file.text;
        if (hasWordThen(text, handler, ':') || hasWordThen(text, handler, '(') ||
            text.find("." + name + ".connect(") != std::string_view::npos ||
            text.find("SIGNAL(" + name + "(") != std::string_view::npos)
            return true;
    }
    return false;
}

/// QML signals declared with no listener, each with why.
const std::map<std::string, std::string>& unheardSignals() {
    // None now: "Show Raw Markdown" (toggleRaw) was the last, and its bubble hears it.
    static const std::map<std::string, std::string> reasons{};
    return reasons;
}

TEST(Wiring, EverySignalAQmlViewDeclaresHasAListener) {
    const std::vector<Source> qml = sources("src/app", {".qml"});
    const std::vector<Source> code = sources("src", {".cpp", ".hpp", ".qml"});
    ASSERT_FALSE(qml.empty());
    std::vector<std::string> unheard;
    std::vector<std::string> staleExceptions;
    std::size_t declared = 0;
    for (const Source& file : qml)
        for (const std::string& name : declaredSignals(file.text)) {
            ++declared;
            const bool excepted = unheardSignals().contains(name);
            if (!heard(code, name) && !excepted)
                unheard.push_back(file.path + ": " + name);
            else if (heard(code, name) && excepted)
                staleExceptions.push_back(name);
        }
    // An exception whose signal has found its listener is taken out, so it cannot hide the
    // next signal of that name that loses one.
    EXPECT_TRUE(staleExceptions.empty())
        << "excepted but heard: " << ::testing::PrintToString(staleExceptions);
    EXPECT_GT(declared, 0U) << "no QML signal found: the scan reads nothing";
    EXPECT_TRUE(unheard.empty()) << "QML signals nothing listens to: "
                                 << ::testing::PrintToString(unheard);
}

// View-model properties --------------------------------------------------------------------------

/// A Q_PROPERTY of a header: its name and its READ accessor.
struct Property {
    std::string name;
    std::string reader;
};

std::vector<Property> declaredProperties(std::string_view text) {
    std::vector<Property> out;
    static constexpr std::string_view macro = "Q_PROPERTY(";
    for (std::size_t at = text.find(macro); at != std::string_view::npos;
         at = text.find(macro, at + 1)) {
        const std::size_t close = text.find(')', at);
        std::istringstream words{std::string(text.substr(at + macro.size(), close - at))};
        std::vector<std::string> pieces;
        for (std::string word; words >> word;)
            pieces.push_back(word);
        Property property;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            if (pieces[i] == "READ" || pieces[i] == "MEMBER") {
                property.name = i > 0 ? pieces[i - 1] : "";
                property.reader = pieces[i + 1];
                break;
            }
        }
        while (!property.name.empty() && !wordChar(property.name.front()))
            property.name.erase(property.name.begin()); // a pointer's star
        if (!property.name.empty())
            out.push_back(property);
    }
    return out;
}

/// View-model properties neither a view nor a test reads, each with why.
const std::map<std::string, std::string>& unreadProperties() {
    static const std::map<std::string, std::string> reasons{};
    return reasons;
}

TEST(Wiring, EveryViewModelPropertyIsReadByAViewOrATest) {
    const std::vector<Source> headers = sources("src/app", {".hpp"});
    const std::vector<Source> qml = sources("src/app", {".qml"});
    const std::vector<Source> tests = sources("tests", {".cpp", ".hpp", ".qml"});
    std::vector<std::string> unread;
    std::size_t declared = 0;
    for (const Source& header : headers)
        for (const Property& property : declaredProperties(header.text)) {
            ++declared;
            bool read = false;
            // A view reads `object.name` or binds `name: ...` on the C++ item it creates.
            for (const Source& file : qml)
                read = read || hasWord(file.text, property.name, ".") ||
                       hasWordThen(file.text, property.name, ':');
            // A test reads the accessor or asks for the property by name.
            for (const Source& file : tests)
                read = read || hasWordThen(file.text, property.reader, '(') ||
                       file.text.find("\"" + property.name + "\"") != std::string::npos;
            if (!read && !unreadProperties().contains(property.name))
                unread.push_back(header.path + ": " + property.name);
        }
    EXPECT_GT(declared, 0U) << "no Q_PROPERTY found: the scan reads nothing";
    EXPECT_TRUE(unread.empty()) << "view-model properties no view or test reads: "
                                << ::testing::PrintToString(unread);
}

} // namespace wiringtest
