/*
 * Reads facts from terminal text and handles agents' prompt text, in two groups of functions. In
 * the first, suggestion finds the lowest prompt line and walks the raw bytes after its mark, with
 * faintAfter carrying the faint state across colour sequences, and plainText strips the sequences
 * so that readers of plain text can use the same screen; the menu, footer and Codex functions hand
 * their screen on to other readers. The second group looks up an input plugin by agent name and
 * lets it do the work. Without a plugin, comparing and editing fall back to AgentPromptText, but
 * reading gives nothing.
 */
#include "core/attention/ScreenReading.hpp"

#include "core/plugins/AgentPromptText.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/plugins/codex/CodexScreenReading.hpp"
#include "core/records/RecordLocator.hpp"
#include "core/terminal/ScreenFooter.hpp"
#include "platform/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace tolvan::ScreenReading {
namespace {

constexpr std::string_view promptMark = "\xE2\x9D\xAF"; // ❯
constexpr char escape = '\x1B';

// The loop also runs with start at the very end, so with keepEmpty "a\n" gives "a" and "", and an
// empty text gives one empty line. The views point into text, which must outlive them.
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (keepEmpty || end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

bool isASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The line with every CSI sequence of digits and semicolons ending in an ASCII letter removed.
std::string withoutCSI(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        // ESC[1;32m is skipped by moving i to its final letter. A sequence with other bytes, such
        // as ESC[?25h, or one cut short is copied like ordinary text.
        if (line[i] == escape && i + 1 < line.size() && line[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';'))
                ++j;
            if (j < line.size() && isASCIILetter(line[j])) {
                i = j;
                continue;
            }
        }
        out.push_back(line[i]);
    }
    return out;
}

} // namespace

std::optional<std::string> claudeMode(std::string_view screen) {
    // One reader of the footer for the whole system, so the queue and live status agree.
    return ScreenFooter::claudeMode(screen);
}

std::string plainText(std::string_view ansiScreen) {
    std::string out;
    out.reserve(ansiScreen.size());
    // Trims what was written, not what was read, so spaces in front of a closing sequence go too:
    // "ESC[1mHi  ESC[0m" becomes "Hi". It stops at the previous newline, so earlier lines are not
    // touched.
    auto trimLine = [&out] {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
    };
    const std::size_t size = ansiScreen.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = ansiScreen[i];
        if (c == '\n') {
            trimLine();
            out.push_back('\n');
            continue;
        }
        if (c != escape) {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= size)
            break;
        // The byte after the escape picks the form. A newline there matches none of them, so only
        // the escape is dropped and the next pass ends the line as usual.
        const char kind = ansiScreen[i + 1];
        if (kind == '[') {
            // Parameters and intermediates up to the final byte (0x40 to 0x7E).
            std::size_t j = i + 2;
            while (j < size && !(ansiScreen[j] >= 0x40 && ansiScreen[j] <= 0x7E) &&
                   ansiScreen[j] != '\n')
                ++j;
            // i is left on the last byte consumed, because the loop adds one. For a sequence cut
            // short by a newline that is the byte before it, so the line break survives.
            i = j < size && ansiScreen[j] != '\n' ? j : j - 1;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
            // A string sequence ends with BEL or ESC \\ (or, cut short, at the end of the line).
            std::size_t j = i + 2;
            while (j < size && ansiScreen[j] != '\a' && ansiScreen[j] != '\n' &&
                   !(ansiScreen[j] == escape && j + 1 < size && ansiScreen[j + 1] == '\\'))
                ++j;
            // The same rule for strings: an unfinished one ends before the newline. Otherwise i
            // lands on the BEL, or on the backslash that follows the escape.
            if (j >= size || ansiScreen[j] == '\n')
                i = j - 1;
            else
                i = ansiScreen[j] == '\a' ? j : j + 1;
        } else if (kind != '\n') {
            // Intermediate bytes (a character set's "(", say), then one final byte.
            std::size_t j = i + 1;
            // ESC ( B drops three bytes and ESC 7 drops two. The bound on j + 1 keeps j on a byte
            // of the text.
            while (j + 1 < size && ansiScreen[j] >= 0x20 && ansiScreen[j] <= 0x2F)
                ++j;
            i = j;
        }
    }
    trimLine();
    return out;
}

// Walks back one newline at a time: for "a\nb\nc" and 2 lines it passes the newline at 3, stops at
// the one at 1 and returns "b\nc". A final newline counts as starting an empty last line, so
// "a\nb\n" with 1 gives an empty view. With fewer lines than asked for, the whole screen is
// returned. The result points into screen.
std::string_view lastLines(std::string_view screen, std::size_t lines) {
    if (lines == 0)
        return screen.substr(screen.size());
    std::size_t start = screen.size();
    std::size_t found = 0;
    while (start > 0) {
        const std::size_t newline = screen.rfind('\n', start - 1);
        if (newline == std::string_view::npos)
            return screen;
        if (++found == lines)
            return screen.substr(newline + 1);
        start = newline;
    }
    return screen;
}

bool faintAfter(std::string_view parameters, bool wasFaint) {
    std::vector<long> numbers;
    std::size_t start = 0;
    while (start <= parameters.size()) {
        std::size_t end = parameters.find(';', start);
        if (end == std::string_view::npos)
            end = parameters.size();
        std::string_view piece = parameters.substr(start, end - start);
        long value = 0;
        // At most nine digits are accepted, so the value fits a long of 32 bits. An empty piece
        // stays 0, which is why ESC[m, with no parameters, ends faint text.
        bool numeric = !piece.empty() && piece.size() < 10;
        for (char c : piece)
            numeric = numeric && c >= '0' && c <= '9';
        if (numeric)
            for (char c : piece)
                value = value * 10 + (c - '0');
        numbers.push_back(value);
        start = end + 1;
    }
    bool faint = wasFaint;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const long n = numbers[i];
        // These start an extended colour whose arguments must not be read as styles. In "38;5;2"
        // the 2 is a colour number, so two entries are skipped and faint is unchanged; in
        // "38;2;1;2;3;2" four are skipped and only the last 2 sets faint.
        if (n == 38 || n == 48 || n == 58) {
            i += (i + 1 < numbers.size() && numbers[i + 1] == 5) ? 2 : 4;
        } else if (n == 2) {
            faint = true;
        } else if (n == 0 || n == 22) {
            faint = false;
        }
    }
    return faint;
}

std::optional<std::string> suggestion(std::string_view ansiScreen) {
    const std::vector<std::string_view> lines = splitLines(ansiScreen, true);
    std::optional<std::string_view> promptLine;
    // Searched from the bottom, since older prompts can stand higher up. The sequences are removed
    // just for the test; the raw line is kept because the faint state is read from them.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string plain = withoutCSI(*it);
        if (trimSpacesAndTabs(plain).starts_with(promptMark)) {
            promptLine = *it;
            break;
        }
    }
    if (!promptLine)
        return std::nullopt;
    std::string_view line = *promptLine;
    std::size_t mark = line.find(promptMark);
    // Removing sequences can join bytes that the raw line holds apart, so the mark may be missing
    // here although the test above found it.
    if (mark == std::string_view::npos)
        return std::nullopt;
    std::size_t i = mark + promptMark.size();
    // Sequences before the mark are not counted: text is faint only when a sequence after the mark
    // makes it so.
    bool faint = false;
    std::string collected;
    while (i < line.size()) {
        if (line[i] == escape && i + 1 < line.size() && line[i + 1] == '[') {
            std::size_t j = i + 2;
            // Goes on to any ASCII letter, so sequences with other parameter bytes, such as
            // ESC[?25l, are passed over too. Only those ending in "m" can change the faint state.
            while (j < line.size() && !isASCIILetter(line[j]))
                ++j;
            if (j < line.size()) {
                if (line[j] == 'm')
                    faint = faintAfter(line.substr(i + 2, j - i - 2), faint);
                i = j + 1;
                continue;
            }
        }
        // One ordinary character (a whole UTF-8 sequence).
        std::int32_t next = static_cast<std::int32_t>(i);
        UChar32 c;
        // Moves next forward by at least one byte even on malformed UTF-8, so the loop ends. c is
        // then negative, and outside faint text such a byte counts as visible.
        U8_NEXT(line.data(), next, static_cast<std::int32_t>(line.size()), c);
        std::string_view character = line.substr(i, static_cast<std::size_t>(next) - i);
        // One visible character that is not faint means the user has typed, and there is no
        // suggestion. White space that is not faint, such as the gap after the mark, is passed
        // over, no-break spaces included.
        if (faint) {
            collected.append(character);
        } else if (!(c >= 0 && u_isUWhiteSpace(c))) {
            return std::nullopt;
        }
        i = static_cast<std::size_t>(next);
    }
    std::string result = text::trimmed(collected);
    // The quote is part of the test: a suggestion like "Try the tests" is still returned.
    if (result.empty() || result.starts_with("Try \""))
        return std::nullopt;
    return result;
}

const std::vector<std::string>& defaultQuestionMarkers() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> markers = AgentMenuReading::defaultQuestionMarkers();
    return markers;
}

bool isQuestionScreen(std::string_view screen, const std::vector<std::string>& markers) {
    return AgentMenuReading::isQuestionScreen(screen, markers);
}

std::vector<AgentMenuOption> menu(std::string_view screen) {
    return AgentMenuReading::menu(screen);
}

std::optional<std::string> menuQuestion(std::string_view screen) {
    return AgentMenuReading::menuQuestion(screen);
}

std::optional<std::pair<std::int64_t, std::int64_t>> questionPlace(std::string_view screen) {
    return AgentMenuReading::questionPlace(screen);
}

std::optional<AgentMenuOption> option(std::string_view choice, AttentionKind,
                                      const std::vector<AgentMenuOption>& options) {
    return AgentMenuReading::option(choice, options);
}

std::optional<std::vector<std::string>> openQuestionKeys(std::string_view screen) {
    return AgentMenuReading::openQuestionKeys(screen);
}

std::optional<AgentMenuOption> freeTextOption(const std::vector<AgentMenuOption>& options) {
    return AgentMenuReading::freeTextOption(options);
}

std::optional<StatusLine> codexModelStatus(std::string_view screen) {
    return CodexScreenReading::modelStatus(screen);
}

std::optional<Question> codexOperationMenu(std::string_view screen) {
    return CodexScreenReading::operationMenu(screen);
}

} // namespace tolvan::ScreenReading

namespace tolvan::AgentPrompt {
namespace {

// Asked for again on every call, with nothing kept between calls. The kind forms below see only
// these plugins; a caller with its own set has to use the name forms.
AgentInputPlugins builtInInputs() {
    return builtInAgentExtensions(RecordLocator::defaultHome()).inputPlugins;
}

} // namespace

std::optional<std::string> read(const std::string& screen, const std::string& agentName,
                                const AgentInputPlugins& plugins) {
    // Without a plugin there is no general way to find the input box on a screen, so the answer is
    // nothing, not an empty prompt.
    if (auto plugin = plugins.plugin(agentName))
        return plugin->readPrompt(screen);
    return std::nullopt;
}

std::optional<std::string> read(const std::string& screen, AgentKind kind) {
    return read(screen, std::string(rawValue(kind)), builtInInputs());
}

// Unlike read, this still answers for an agent without a plugin, by the general comparison.
bool shows(const std::string& prompt, const std::string& typed, const std::string& agentName,
           const AgentInputPlugins& plugins) {
    if (auto plugin = plugins.plugin(agentName))
        return plugin->shows(prompt, typed);
    return AgentPromptText::matches(prompt, typed, false);
}

bool shows(const std::string& prompt, const std::string& typed, AgentKind kind) {
    return shows(prompt, typed, std::string(rawValue(kind)), builtInInputs());
}

// from is the text now in the box and to is the wanted one; swapping them would give the keys for
// the opposite edit. A plugin replaces the general edit entirely.
std::string keystrokes(const std::string& from, const std::string& to, const std::string& agentName,
                       const AgentInputPlugins& plugins) {
    if (auto plugin = plugins.plugin(agentName))
        return plugin->keystrokes(from, to);
    return AgentPromptText::keystrokes(from, to, "\n");
}

std::string keystrokes(const std::string& from, const std::string& to, AgentKind kind) {
    return keystrokes(from, to, std::string(rawValue(kind)), builtInInputs());
}

} // namespace tolvan::AgentPrompt
