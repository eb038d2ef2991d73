/*
 * Turns one attention entry into the plain data a reply strip draws, and holds the small text,
 * link and height rules behind it. RepliesModel::refresh first picks the pane's entries with
 * stripEntries, then builds a ReplyStripFace for each, which calls the helpers for titles,
 * evidence, choice labels and the preview. The functions keep no state between calls and work only
 * from their arguments, so a strip can be rebuilt whole at any change. The plan heights stand
 * apart: the view asks for them through RepliesModel while it lays out or drags the panel.
 */
#include "app/composer/ReplyStripRules.hpp"

#include "app/sidebar/SidebarRules.hpp"
#include "core/config/TolvanConfig.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace tolvan {

namespace ReplyStripParts {

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative values, which bytes of non-ASCII characters can be where char is signed.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/// The first `count` characters (code points) of a UTF-8 text.
std::string prefixCharacters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // only in front of a character's first byte. With count 2, "aéb" is cut at byte 3 and
        // gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

} // namespace ReplyStripParts

std::pair<std::string, std::string> ReplyStrip::kindFace(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
        return {"questionmark.bubble.fill", "Question"};
    case AttentionKind::plan:
        return {"list.bullet.clipboard.fill", "Plan ready"};
    case AttentionKind::permission:
        return {"lock.shield.fill", "Permission"};
    case AttentionKind::blocked:
        return {"exclamationmark.triangle.fill", "Blocked"};
    case AttentionKind::asking:
        return {"bubble.left.and.exclamationmark.bubble.right.fill", "Asking"};
    case AttentionKind::finished:
        return {"checkmark.circle.fill", "Turn finished"};
    case AttentionKind::error:
        return {"xmark.octagon.fill", "Stopped"};
    }
    // Reached only by a value outside the cases above. Without a default label the compiler can
    // warn when a new kind has no face.
    return {"", ""};
}

namespace {

/// The address without its scheme: what a capsule reads when its label is not enough.
std::string_view withoutScheme(std::string_view url) {
    const std::size_t scheme = url.find("://");
    return scheme == std::string_view::npos ? url : url.substr(scheme + 3);
}

/// The address as one link: its fragment and a closing "/" dropped, its scheme and host in
/// lower case (neither tells two pages apart).
std::string linkKey(std::string_view url) {
    // When there is no "#", find gives npos and substr keeps the whole address. The fragment must
    // go first, since a closing "/" may stand just before it: a path "/A/#top" ends as "/A".
    url = url.substr(0, url.find('#'));
    while (url.ends_with('/'))
        url.remove_suffix(1);
    std::string key(url);
    const std::size_t scheme = key.find("://");
    // Only scheme and host are lowered, as the case of a path can tell two pages apart. Without a
    // scheme the end is 0 and nothing is lowered; without a path it is npos, which the loop bounds
    // by the key's size.
    const std::size_t hostEnd =
        scheme == std::string::npos ? 0 : key.find_first_of("/?", scheme + 3);
    for (std::size_t i = 0; i < std::min(hostEnd, key.size()); ++i)
        key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
    return key;
}

/// A scheme followed by no host: "https://", or "https://..." with the dots a sentence ended on.
bool placeholder(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    std::string_view host = url.substr(scheme + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    // What stands before "@" is a user name, not the host; left in, its letters would make an
    // empty host look real.
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
        host = host.substr(at + 1);
    // A bracketed IPv6 host has colons of its own, so only other hosts are cut at the port's
    // colon.
    if (!host.starts_with('['))
        host = host.substr(0, host.find(':'));
    // An empty host counts too, since none_of is true for an empty range.
    return std::none_of(host.begin(), host.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

/// What a capsule reads in place of a shared label: host and path, without a closing "/".
std::string fullLabel(std::string_view url) {
    std::string_view shown = withoutScheme(url);
    shown = shown.substr(0, shown.find('#'));
    while (shown.ends_with('/'))
        shown.remove_suffix(1);
    return std::string(shown);
}

} // namespace

std::vector<std::pair<std::string, std::string>>
ReplyStrip::evidenceCapsules(const std::vector<Evidence>& evidence) {
    std::vector<std::pair<std::string, std::string>> capsules;
    std::set<std::string> links;
    for (const Evidence& found : evidence) {
        // A placeholder is skipped before its key is stored; insert reports false for a key
        // already there, which drops the later duplicate.
        if (placeholder(found.url) || !links.insert(linkKey(found.url)).second)
            continue;
        capsules.emplace_back(found.label, found.url);
    }
    // Counted after duplicates are gone, so a link found twice does not make its own label look
    // shared.
    std::map<std::string, int> readers;
    for (const auto& [label, url] : capsules)
        ++readers[label];
    // The counts stay keyed by the labels as they were, so every sharer is renamed: with three
    // capsules of one label, the third still finds 3 after the first two have changed. A capsule
    // without an address keeps its label, having nothing to read instead.
    for (auto& [label, url] : capsules)
        if (readers[label] > 1 && !url.empty())
            label = fullLabel(url);
    return capsules;
}

std::vector<Evidence> ReplyStrip::newestReplyEvidence(const Card& card,
                                                      std::optional<std::string_view> newestReply) {
    std::vector<Evidence> linked;
    // Only an absent reply falls back to the card; one that is present but empty is used as it is.
    if (!newestReply && card.lastMessage)
        newestReply = *card.lastMessage;
    if (!newestReply)
        return linked;
    for (const Evidence& found : card.evidence)
        if (newestReply->find(found.url) != std::string_view::npos)
            linked.push_back(found);
    return linked;
}

std::string ReplyStrip::trimmed(const std::string& text) {
    std::size_t start = 0, end = text.size();
    while (start < end && ReplyStripParts::space(text[start]))
        ++start;
    while (end > start && ReplyStripParts::space(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

std::string ReplyStrip::planTitle(const std::string& plan) {
    std::size_t start = 0;
    // The bound includes plan.size() and still ends: the last pass sets start one past it. An
    // empty plan makes one pass, finds no line and gives "Plan".
    while (start <= plan.size()) {
        std::size_t end = plan.find('\n', start);
        if (end == std::string::npos)
            end = plan.size();
        if (end > start) {
            std::string line = plan.substr(start, end - start);
            std::size_t first = line.find_first_not_of("# ");
            // A first non-empty line of only "#" and spaces ends the search with an empty title;
            // later lines are not tried.
            if (first == std::string::npos)
                return "";
            return line.substr(first, line.find_last_not_of("# ") - first + 1);
        }
        start = end + 1;
    }
    return "Plan";
}

std::optional<std::string> ReplyStrip::typedSubmission(const std::string& draft, bool sending) {
    // Stops a second submission while the first answer is in flight; the draft is left untouched.
    if (sending)
        return std::nullopt;
    std::string text = trimmed(draft);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string ReplyStrip::choiceLabel(const std::string& choice) {
    // The last " (" is taken, so earlier parentheses stay in the label. Finding it also proves the
    // choice is not empty, which back() on the next line relies on.
    std::size_t open = choice.rfind(" (");
    if (open == std::string::npos || choice.back() != ')')
        return choice;
    // The 3 takes off " (" and ")". For "No (esc)", 8 characters with open at 2, this reads 3
    // characters from position 4: "esc".
    std::string key = choice.substr(open + 2, choice.size() - open - 3);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::set<std::string> keys{"esc",    "escape", "tab",       "enter",
                                            "return", "space",  "shift+tab", "backspace"};
    bool chord = false;
    // A modifier counts only with something after it, so "ctrl+" alone is no key hint. Text in
    // parentheses that is no key, as in "Yes (recommended)", stays part of the label.
    for (const char* modifier : {"ctrl+", "shift+", "alt+", "meta+", "cmd+"})
        chord = chord || (key.rfind(modifier, 0) == 0 && key.size() > std::strlen(modifier));
    if (!keys.contains(key) && !chord)
        return choice;
    std::string label = trimmed(choice.substr(0, open));
    // A choice that is nothing but a hint is shown whole, so its bubble is never blank.
    return label.empty() ? choice : label;
}

bool ReplyStrip::choiceGoesToSession(const ReplyStripFace& face, MenuSelectionScope scope,
                                     bool hasSessionAnswer) {
    return face.scopePicker && scope == MenuSelectionScope::session && hasSessionAnswer;
}

std::string ReplyStrip::waitingText(Date since, Date now) {
    // The cast drops the part minute and the divisions below round down as well: 90 minutes read
    // "1 h", 1439 read "23 h" and 1440 read "1 d".
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - since).count();
    if (minutes < 1)
        return "\u00b7 waiting now";
    if (minutes < 60)
        return "\u00b7 waiting " + std::to_string(minutes) + " min";
    if (minutes < 24 * 60)
        return "\u00b7 waiting " + std::to_string(minutes / 60) + " h";
    return "\u00b7 waiting " + std::to_string(minutes / (24 * 60)) + " d";
}

bool ReplyStrip::rawMarkdown(const TolvanConfig& config) {
    return config["conversation.markdown"] == JSON(std::string("raw"));
}

// Fills the face in the order request, plan or preview, evidence, answer controls, choices, quick
// replies. The face owns its texts, so it may outlive the entry it was made from.
ReplyStripFace ReplyStripFace::of(const AttentionEntry& entry, const TolvanConfig& config,
                                  bool usesShortcuts, bool hasCustomAnswer, bool hasSessionAnswer,
                                  bool conversationHasEntries,
                                  std::optional<std::string_view> newestReply) {
    const AttentionItem& item = entry.item;
    const Card& card = item.card;
    ReplyStripFace face;
    face.kind = item.kind;
    std::tie(face.symbol, face.title) = ReplyStrip::kindFace(item.kind);
    face.headerColour = statusColour(card.status);

    // Stays null without a pending request, for a permission or a plan, and for a form with no
    // questions left. It points into the entry and is used only within this call.
    const Question* first = nullptr;
    if (card.pending)
        if (const auto* question = std::get_if<PendingQuestion>(&card.pending->value))
            if (!question->questions.empty())
                first = &question->questions.front();
    // An absent id compares unequal, so a question without one is no operation menu.
    bool operationMenu = first && first->id == std::string("codex.operation.menu");
    bool independent = first && first->answerIndependently.value_or(false);

    // The request block.
    if (!card.pending) {
        face.questionText = item.screenQuestion;
    } else if (first) {
        if (first->header)
            face.questionHeader = ReplyStripParts::upper(*first->header);
        // The strip asks the first question of what is left of a form; the user is told which
        // of the form's questions it is, the first of several or one after those answered.
        const auto& form = std::get<PendingQuestion>(card.pending->value);
        // Answered questions are no longer in the list, so both parts make the total: 1 answered
        // and 2 left read "2 of 3". A form of one question gets no place.
        if (const std::size_t total = form.answered + form.questions.size(); total > 1) {
            const std::string place =
                std::to_string(form.answered + 1) + " of " + std::to_string(total);
            face.questionHeader =
                face.questionHeader ? *face.questionHeader + " \u00b7 " + place : place;
        }
        face.questionText = first->text;
    } else if (const auto* permission = std::get_if<PendingPermission>(&card.pending->value)) {
        face.permissionLine = "Wants to run " + permission->tool;
        face.permissionDetail = permission->detail;
    }

    // The plan panel or the last-message preview.
    if (card.pending) {
        if (const auto* plan = std::get_if<PendingPlan>(&card.pending->value)) {
            face.plan = plan->plan;
            face.planTitle = ReplyStrip::planTitle(plan->plan);
        }
    } else if (!item.screenQuestion && !conversationHasEntries && card.lastMessage) {
        // Cut by characters rather than bytes, so that the preview cannot end inside a multi-byte
        // character.
        face.preview = ReplyStripParts::prefixCharacters(*card.lastMessage, 1500);
    }

    if (config["conversation.show_evidence"] == JSON(true))
        face.evidence =
            ReplyStrip::evidenceCapsules(ReplyStrip::newestReplyEvidence(card, newestReply));

    // operationMenu implies that first is set, so it must be tested before first is read.
    face.scopePicker = hasSessionAnswer && operationMenu && first->selectionScopes &&
                       std::find(first->selectionScopes->begin(), first->selectionScopes->end(),
                                 MenuSelectionScope::session) != first->selectionScopes->end();
    face.typedAnswer = hasCustomAnswer && independent;
    if (first && first->id)
        face.questionID = *first->id;

    bool noChoices = item.kind == AttentionKind::finished || item.kind == AttentionKind::error;
    if (!noChoices) {
        // Operation menus and independently answered questions show every choice; others stop at
        // nine. Of 12 choices, a menu shows 12 bubbles but numbers only the first nine.
        std::size_t shown = operationMenu || independent
                                ? item.choices.size()
                                : std::min<std::size_t>(item.choices.size(), 9);
        for (std::size_t i = 0; i < shown; ++i) {
            ChoiceBubble bubble;
            // Only the title is shortened. Bubbles must keep the order and positions of
            // item.choices, because RepliesModel::pick uses a bubble's index to find the choice as
            // written.
            bubble.title = ReplyStrip::choiceLabel(item.choices[i]);
            if (usesShortcuts && i < 9)
                bubble.number = static_cast<int>(i) + 1;
            bubble.prominent = i == 0;
            if (first)
                for (const QuestionOption& option : first->options)
                    if (option.label == item.choices[i]) {
                        // The option was matched by the choice as written, not by the shortened
                        // title; the first match wins, and without one there is no detail.
                        bubble.detail = option.detail;
                        break;
                    }
            bubble.accessibilityID = "choice-" + std::to_string(i + 1);
            face.choices.push_back(std::move(bubble));
        }
        face.back = operationMenu && !face.choices.empty();
    }

    // Finished and stopped turns have no bubbles and offer follow-ups instead. A plan gets its
    // configured replies only when the agent offered no choices.
    if (noChoices)
        face.quickReplies = item.followUps(config.list("quick_replies.finished"));
    else if (item.kind == AttentionKind::plan && item.choices.empty())
        face.quickReplies = config.list("quick_replies.plan");
    return face;
}

double PlanHeights::maximum(std::optional<double> room, std::optional<double> shown,
                            double chosen) {
    if (!room)
        return 2000;
    // RepliesModel::planMost passes 0 as the shown height, so there the room alone decides: 400
    // gives 352, while 150 would give 102 and is raised to 120.
    return std::max(120.0, shown.value_or(chosen) + *room - 48);
}

double PlanHeights::cap(double chosen, double maximum) {
    // The floor is applied last and wins over a smaller maximum: chosen 280 with maximum 200 gives
    // 200, with maximum 90 gives 120.
    return std::max(120.0, std::min(chosen, maximum));
}

double PlanHeights::dragStart(std::optional<double> shown, double cap) {
    // A short plan may be drawn lower than its cap, and the drag starts from what is on screen:
    // shown 180 under a cap of 280 starts at 180. A panel not yet laid out starts at the cap.
    return std::min(shown.value_or(cap), cap);
}

double PlanHeights::dragged(double start, double translation, double maximum) {
    // The translation is subtracted, so a negative one makes the panel taller: start 180,
    // translation -50 and maximum 352 give 230.
    return std::max(120.0, std::min(start - translation, maximum));
}

std::vector<AttentionEntry> ReplyStrip::stripEntries(const std::vector<AttentionEntry>& entries,
                                                     const AgentRef& pane,
                                                     const std::optional<AttentionEntry>& current) {
    std::vector<AttentionEntry> own;
    for (const AttentionEntry& entry : entries) {
        // Entries without a pending request leave here, before the request is read below.
        if (entry.ref() != pane || !entry.item.card.pending)
            continue;
        const auto* question = std::get_if<PendingQuestion>(&entry.item.card.pending->value);
        if (question && !question->questions.empty() &&
            question->questions.front().answerIndependently == true)
            own.push_back(entry);
    }
    // The current entry is only a fallback: once one independent question is found, it gets no
    // strip unless it is among those.
    if (own.empty() && current)
        own.push_back(*current);
    return own;
}

} // namespace tolvan
