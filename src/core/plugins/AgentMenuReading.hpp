#pragma once
// Numbered menus on terminal screens. Agents ask questions, permissions and plan approvals as
// numbered options drawn in plain text, often in a box of line-drawing characters, with a cursor
// mark before the highlighted option and a counter such as "Question 2/3" on forms of several
// questions. These readers turn a pane's visible text into that menu, match a user's answer to
// an option, and tell question screens apart. Pure functions, safe on any thread.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "core/config/QuestionMarkers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

/// One option of a menu on screen.
struct AgentMenuOption {
    /// The number as printed (one or two digits); typing it chooses the option.
    std::int64_t number = 0;
    /// The text after the number, without the frame and trailing spaces.
    std::string label;
    /// A cursor mark stood in front of the number.
    bool selected = false;

    bool operator==(const AgentMenuOption&) const = default;
    /// {"label":..,"number":..,"selected":..}
    JSON encode() const;
    /// Throws JSONError unless all three members are present with their types.
    static AgentMenuOption decode(const JSON& json);
};

namespace AgentMenuReading {

/// One option line (ICU syntax): capture 1 the cursor mark (empty when absent), 2 the number,
/// 3 the label.
inline constexpr std::string_view optionPattern =
    "^\\s*+[│┃|]?\\s*+([❯›>▶→●]?)\\s*+(\\d{1,2})[.)]\\s+(.+?)\\s*[│┃|]?\\s*$";
/// A question counter: capture 1 the question's number, 2 the number of questions.
inline constexpr std::string_view questionCounterPattern = "^Question (\\d+)/(\\d+)\\b";

/// The phrases that mark a question screen, in order (one list, shared with the settings).
using ::tolvan::defaultQuestionMarkers;

/// The menu nearest the bottom of the screen with at least two options; empty when none.
std::vector<AgentMenuOption> menu(std::string_view screen);
/// The option a user's choice means (exact label, prefix, then by meaning), or nothing.
std::optional<AgentMenuOption> option(std::string_view choice,
                                      const std::vector<AgentMenuOption>& options);
/// The option that lets the user type an answer, or nothing.
std::optional<AgentMenuOption> freeTextOption(const std::vector<AgentMenuOption>& options);
/// The keys that open a collapsed question ("alt+up"), or nothing.
std::optional<std::vector<std::string>> openQuestionKeys(std::string_view screen);
/// (number, total) of the question counter nearest the bottom, or nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> questionPlace(std::string_view screen);
/// The question text written above the menu (up to six lines joined with spaces), or nothing.
std::optional<std::string> menuQuestion(std::string_view screen);
/// Whether any marker phrase is on screen, compared in lower case with white space collapsed.
bool isQuestionScreen(std::string_view screen, const std::vector<std::string>& markers);
/// The comparison form of a label or choice: lower case, "recommended" removed, letters,
/// numbers and single spaces only.
std::string normalize(std::string_view text);
/// The pending form cut down to the questions not yet answered, as the counter on screen
/// shows, counting those cut off as answered; anything else comes back unchanged.
std::optional<Pending> unanswered(const std::optional<Pending>& pending,
                                  const std::optional<std::string>& screen);

} // namespace AgentMenuReading
} // namespace tolvan
