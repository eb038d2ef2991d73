// A pane's screen text through every screen reader: numbered menus, question counters and text,
// pi's selector and prompt box, visible text of each line, and command-file front matter. Beyond
// not crashing, each reading must keep the shape its callers rely on, and what the screen holds
// above a question's marker, counter or open hint must not hide it.

#include "core/plugins/AgentCommandFiles.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/plugins/pi/PiInputPlugin.hpp"
#include "core/plugins/pi/PiScreenPlugin.hpp"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace tolvan;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string screen(reinterpret_cast<const char*>(data), size);

    // A menu is empty or numbered 1, 2, ... with at least two options.
    auto menu = AgentMenuReading::menu(screen);
    check(menu.empty() || menu.size() >= 2);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        check(menu[i].number == static_cast<std::int64_t>(i + 1));
        check(!menu[i].label.empty());
        if (auto chosen = AgentMenuReading::option(menu[i].label, menu))
            check(chosen->number <= menu[i].number); // an exact label never picks a later one
    }
    check(menu.empty() || AgentMenuReading::option(menu.front().label, menu).has_value());
    if (auto question = AgentMenuReading::menuQuestion(screen))
        check(!question->empty() && !menu.empty());
    if (auto place = AgentMenuReading::questionPlace(screen))
        check(place->first >= 0 && place->second >= 0);

    // Question detection: whatever is above it, a marker on the last line makes a question
    // screen, a counter on the last line is the one read, and a hint to open the question gives
    // its key; without markers no screen is a question.
    const auto& markers = AgentMenuReading::defaultQuestionMarkers();
    check(!AgentMenuReading::isQuestionScreen(screen, {}));
    if (AgentMenuReading::isQuestionScreen(screen, markers))
        check(!screen.empty());
    for (const std::string& marker : markers)
        check(AgentMenuReading::isQuestionScreen(screen + "\n" + marker, markers));
    auto counted = AgentMenuReading::questionPlace(screen + "\nQuestion 2/3");
    check(counted && *counted == std::pair<std::int64_t, std::int64_t>(2, 3));
    if (auto keys = AgentMenuReading::openQuestionKeys(screen))
        check(*keys == std::vector<std::string>{"alt+up"});
    auto hinted = AgentMenuReading::openQuestionKeys(screen + "\nPress alt+up to answer");
    check(hinted && *hinted == std::vector<std::string>{"alt+up"});
    std::string normal = AgentMenuReading::normalize(screen);
    // Single spaces between words, none at the ends (removing "recommended" after dropping
    // punctuation may leave a new one, so the form is not idempotent by design).
    check(normal.find("  ") == std::string::npos);
    check(normal.empty() || (normal.front() != ' ' && normal.back() != ' '));

    // pi's selector: unique labels, the highlight inside the block.
    if (auto selector = PiScreenPlugin::menu(screen)) {
        const auto& options = selector->question.options;
        check(selector->selected < options.size());
        std::set<std::string> labels;
        for (const auto& option : options)
            check(labels.insert(option.label).second);
        check(!PiInputPlugin().readPrompt(screen).has_value());
    }
    PiInputPlugin().readPrompt(screen);
    PiScreenPlugin().liveStatus(screen);

    // Typed text is the visible text less what is faint.
    auto line = AgentPromptText::visible(screen);
    check(line.typed.size() <= line.plain.size());
    check(AgentPromptText::keystrokes(screen, screen, "\n").empty());

    check(AgentCommandFiles::describe(screen).size() <= 160 * 64);
    for (const auto& [key, value] : AgentCommandFiles::frontMatter(screen))
        check(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    return 0;
}
