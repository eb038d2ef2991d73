/*
 * Works out what the message composer shows and accepts: the slash command menu, which buttons
 * fit, how many lines the editor gets, which attachments are staged, and the texts in and about
 * the box. The composer's rules compute from their arguments alone, while the exact prompt button
 * reads the fleet and hands its actions to a controller made for that call. The editor's room
 * feeds the line limits, which in turn bound the lines shown and the height a compact box saves.
 * The placeholder and the send hint use the same two menu helpers, so they agree on whether a
 * Codex menu can take a message.
 */
#include "app/composer/ComposerRules.hpp"

#include "app/composer/PromptController.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/claude/SlashCommands.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan {

std::vector<AgentCommand> Composer::offered(const std::string& text,
                                            const std::optional<std::string>& dismissed,
                                            const std::vector<AgentCommand>& commands) {
    // The menu stays closed only while the text is exactly the dismissed one; another character
    // typed offers it again.
    if (dismissed && *dismissed == text)
        return {};
    std::optional<std::string> word = SlashCommands::typed(text);
    if (!word)
        return {};
    std::vector<AgentCommand> matches = SlashCommands::matching(commands, *word);
    // A sole match that is already typed in full leaves nothing to complete.
    if (matches.size() == 1 && matches.front().name == *word)
        return {};
    if (matches.size() > maxOffered)
        matches.resize(maxOffered);
    return matches;
}

// Pulls a highlight left over from a longer list back to the last row: 7 of 3 rows gives 2. An
// empty list gives 0.
std::size_t Composer::highlighted(std::size_t count, std::size_t highlight) {
    return count == 0 ? 0 : std::min(count - 1, highlight);
}

std::size_t Composer::movedHighlight(std::size_t count, std::size_t highlight, int step) {
    if (count == 0)
        return 0;
    long n = static_cast<long>(count);
    long at = static_cast<long>(highlighted(count, highlight));
    // The remainder of a negative number is negative in C++, hence the second addition and the
    // signed type: from row 0 of 5, a step of -1 gives 4.
    return static_cast<std::size_t>(((at + step) % n + n) % n);
}

std::string Composer::picked(const AgentCommand& command) {
    return command.name + " ";
}

double Composer::fieldMinimum(double textSize) {
    // About three words of the body font (an average glyph is a little over half its size).
    return 12 * textSize;
}

// Gives up things in turn as the row narrows. With text of 14, a send button 60 wide and the exact
// button shown, everything fits from 346; from 310 the expand button goes; under that a second row
// opens, and under 204 the attach button moves down to it.
Composer::RowFit Composer::rowFit(double width, double textSize, double sendWidth,
                                  bool exactShown) {
    constexpr double button = 26;
    constexpr double spacing = 10;
    const double field = fieldMinimum(textSize);
    const double attach = button + spacing;
    const double exact = exactShown ? button + spacing : 0;
    const double expand = button + spacing;
    const double send = spacing + sendWidth;
    if (width >= attach + field + exact + expand + send)
        return {};
    if (width >= attach + field + exact + send)
        return {false, true, false, false};
    RowFit fit{true, true, true, width < attach + field};
    // The row below: what stands there, then the send button.
    const double below = (fit.attachBelow ? attach : 0) + exact;
    // The expand button goes before the attach button. In the same example they need 168 and 132
    // on the lower row, so at 150 only the attach button stays.
    if (width < below + expand + sendWidth)
        fit.expandShown = false;
    if (fit.attachBelow && width < below + sendWidth)
        fit.attachShown = false;
    return fit;
}

Composer::LineLimits Composer::lineLimits(bool expanded, std::optional<double> room, double height,
                                          double lineHeight) {
    if (!expanded)
        return {1, 8};
    double maximum = 18;
    // The present height is part of what the editor may fill, so it is added to the free room:
    // (100 + 212 - 12) / 20 gives 15 lines. Without a known room or a positive line height the
    // limit stays 18.
    if (room && height > 0 && lineHeight > 0)
        maximum = std::clamp(std::floor((height + *room - 12) / lineHeight), 1.0, 18.0);
    // The minimum is held to the maximum, so a room for 2 lines gives 2 and 2, not 8 and 2.
    return {std::min(maximum, 8.0), maximum};
}

// A room that is not finite counts as unknown, which keeps it out of the division in lineLimits().
// A negative or non-finite share from the plans adds nothing.
std::optional<double> Composer::editorRoom(std::optional<double> room, double plansGiveWay) {
    if (!room || !std::isfinite(*room))
        return std::nullopt;
    return std::max(0.0, *room + (std::isfinite(plansGiveWay) ? std::max(0.0, plansGiveWay) : 0.0));
}

Composer::BoxForm Composer::boxForm(bool compact) {
    return compact ? BoxForm{2, 2} : BoxForm{};
}

// The compact form ignores the minimum: one line under limits of 8 and 18 shows as 1 when compact,
// else as 8.
double Composer::shownLines(bool compact, double lineCount, const LineLimits& limits) {
    return std::max(compact ? 1.0 : limits.minimum, std::min(limits.maximum, lineCount));
}

// The box is as tall as the taller of the editor and `beside`. Where `beside` is taller in both
// forms, fewer lines save nothing and only the padding differs.
double Composer::compactSaving(double lineCount, double lineHeight, double beside,
                               const LineLimits& limits) {
    auto height = [&](bool compact) {
        const BoxForm form = boxForm(compact);
        const double editor =
            shownLines(compact, lineCount, limits) * lineHeight + 2 * form.editorPadding;
        return 2 * form.padding + std::max(editor, beside);
    };
    return height(false) - height(true);
}

// The newest queued message comes before the last one sent; with neither there is nothing to
// recall.
std::optional<std::string> Composer::recall(const std::vector<std::string>& queued,
                                            const std::optional<std::string>& lastUserText) {
    if (!queued.empty())
        return queued.back();
    return lastUserText;
}

std::string Composer::countMessage() {
    return "Tolvan sends at most " + std::to_string(maxAttachments) + " files at once.";
}

std::optional<std::string> Composer::countProblem(std::size_t current, std::size_t chosen) {
    if (current + chosen > maxAttachments)
        return countMessage();
    return std::nullopt;
}

// Too many files or bytes refuse the whole addition, and `refused` then goes unmentioned. Refused
// names alone don't stop the rest: a result can carry both a problem and attachments.
Composer::Staging Composer::stage(const std::vector<Attachment>& current,
                                  const std::vector<Attachment>& added,
                                  const std::vector<std::string>& refused) {
    std::vector<Attachment> combined = current;
    combined.insert(combined.end(), added.begin(), added.end());
    if (combined.size() > maxAttachments)
        return {countMessage(), std::nullopt};
    // Files already staged count towards the limit, not just the added ones.
    std::uint64_t total = 0;
    for (const Attachment& attachment : combined)
        total += attachment.byteCount();
    if (total > maxStagedBytes)
        return {"Those files are too large to stage together. Tolvan stages up to 1 GB at once.",
                std::nullopt};
    Staging staging;
    if (!refused.empty()) {
        std::string names;
        for (const std::string& name : refused)
            names += (names.empty() ? "" : ", ") + name;
        staging.problem = "Couldn't attach " + names + ". Files can be up to 100 MB.";
    }
    // With nothing added the attachments stay unset, which differs from an empty list.
    if (!added.empty())
        staging.attachments = std::move(combined);
    return staging;
}

// An open editor wins over the other states. While starting, the edit button is given with its
// flag false, even if `ready` is set as well.
ExactPromptButton ExactPromptButton::of(bool editorOpen, bool ready, bool starting) {
    if (editorOpen)
        return {Kind::save, true, "Save draft", "checkmark", "tolvan.saveDraft"};
    if (ready || starting)
        return {Kind::edit, !starting, "Edit draft", "square.and.pencil", "tolvan.editDraft"};
    return {};
}

ExactPromptButton ExactPromptButton::of(const Fleet& fleet, const AgentRef& ref) {
    return of(fleet.prompts.exactPromptEditors.contains(ref),
              PromptController::mirror(fleet).exactReady.contains(ref),
              fleet.prompts.startingExactEditors.contains(ref));
}

void ExactPromptButton::begin(Fleet& fleet, const AgentRef& ref) {
    PromptController(fleet).beginExactPrompt(ref);
}

void ExactPromptButton::finish(Fleet& fleet, const AgentRef& ref) {
    PromptController(fleet).finishExactPrompt(ref);
}

namespace {

/// The menu Codex waits at in place of its prompt (an approval, or a plan's), when that is the
/// pane's current entry.
const Question* codexMenu(const std::optional<AttentionEntry>& current) {
    // The pointer returned leads into `current`, so it must not be used after that entry is gone
    // or changed.
    if (!current || current->item.kind != AttentionKind::asking || !current->item.card.pending)
        return nullptr;
    const auto* asked = std::get_if<PendingQuestion>(&current->item.card.pending->value);
    if (!asked || asked->questions.empty() ||
        asked->questions.front().id != std::string("codex.operation.menu"))
        return nullptr;
    return &asked->questions.front();
}

/// The option of a Codex menu that a typed message goes as: the menu's way to turn the request
/// down and say what to do instead ("No, and tell Codex what to do differently"). Codex's
/// answerer picks it and types the message at the prompt Codex then shows; a menu without one
/// takes no message.
std::optional<std::string> declineOption(const Question* menu) {
    // Takes null so that codexMenu()'s result can be passed straight in.
    if (!menu)
        return std::nullopt;
    std::vector<AgentMenuOption> options;
    // Options are numbered from 1 in menu order.
    for (const QuestionOption& option : menu->options)
        options.push_back({static_cast<std::int64_t>(options.size() + 1), option.label, false});
    std::optional<AgentMenuOption> free = AgentMenuReading::freeTextOption(options);
    // An option that takes free text but doesn't begin with "No" would not turn the request down,
    // so it doesn't count.
    if (!free || !free->label.starts_with("No"))
        return std::nullopt;
    return free->label;
}

} // namespace

std::string Composer::placeholder(const std::optional<PanexAgent>& agent,
                                  const std::optional<AttentionEntry>& current) {
    // A plan comes first because its text needs no name.
    if (current && current->item.kind == AttentionKind::plan)
        return "Tell the agent what to change…";
    std::string name = agent     ? agent->effectiveDisplayName()
                       : current ? current->item.card.agentDisplayName
                                 : std::string("agent");
    // A message sent while the agent asks for permission turns the request down first: the box
    // says so before anything is typed, as it does for a plan.
    if (current &&
        (current->item.kind == AttentionKind::permission || declineOption(codexMenu(current))))
        return "Tell " + name + " what to do instead…";
    return "Message " + name + "…";
}

std::string Composer::sendHint(const std::optional<AttentionEntry>& current, bool draftEmpty) {
    if (draftEmpty)
        return {};
    if (const Question* menu = codexMenu(current)) {
        // A menu without a declining option gets the other hint, since a message can't go through
        // it.
        if (std::optional<std::string> option = declineOption(menu))
            return "Return answers \u201c" + *option + "\u201d and sends this message instead";
        return "Codex\u2019s menu takes one of its choices: Return sends nothing until it is "
               "answered";
    }
    if (!current || current->item.kind != AttentionKind::permission)
        return {};
    std::string tool;
    // The tool is named only when the pending item is a permission; otherwise the sentence leaves
    // it out.
    if (const auto& pending = current->item.card.pending)
        if (const auto* permission = std::get_if<PendingPermission>(&pending->value))
            tool = permission->tool;
    return "Return answers No to the request" + (tool.empty() ? "" : " to run " + tool) +
           " and sends this message instead";
}

// The order is the preference pictureOffered() follows.
const std::vector<std::string>& Composer::pictureKinds() {
    static const std::vector<std::string> kinds{"image/png", "image/tiff", "image/jpeg",
                                                "image/heic"};
    return kinds;
}

std::optional<std::string> Composer::pictureOffered(const std::vector<std::string>& formats,
                                                    bool files) {
    // Matches the beginning only, so "text/plain;charset=utf-8" counts as text too.
    const bool text = std::any_of(formats.begin(), formats.end(), [](const std::string& format) {
        return format.rfind("text/plain", 0) == 0;
    });
    if (files || text)
        return std::nullopt;
    // Goes by our order, not the offer's: JPEG listed before PNG still gives "image/png".
    for (const std::string& kind : pictureKinds())
        if (std::find(formats.begin(), formats.end(), kind) != formats.end())
            return kind;
    return std::nullopt;
}

} // namespace tolvan
