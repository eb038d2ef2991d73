/*
 * Decides what the feedback composer shows and permits, and carries a draft through submission.
 * The draft's optional state text drives it: without one the draft is new feedback, with one it
 * was already submitted. beginSubmit sets and stores that state before the caller sends the
 * returned copy, and finishSubmit then turns the reply into a new state or removes the draft.
 * tryAsNew clears the state under a fresh identifier, which starts the path again.
 */
#include "app/review/ReviewComposer.hpp"

#include "app/review/ReviewDraftStore.hpp"
#include "core/panex/PanexAgent.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace tolvan::ReviewComposer {

namespace {

bool containsFolded(const std::string& text, const std::string& word) {
    auto fold = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return fold(text).find(fold(word)) != std::string::npos;
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

} // namespace

// Splits at single spaces and keeps each of them, so repeated spaces survive. The first letter is
// a whole grapheme, and the rest starts after its size in bytes, so a multi-byte letter is never
// cut.
std::string capitalisedAgent(const std::string& agent) {
    std::string out;
    std::size_t at = 0;
    while (at < agent.size()) {
        const std::size_t space = agent.find(' ', at);
        const std::string word =
            agent.substr(at, space == std::string::npos ? std::string::npos : space - at);
        const std::string first = text::graphemePrefix(word, 1);
        out +=
            text::uppercased(first) + text::lowercased(std::string_view(word).substr(first.size()));
        if (space == std::string::npos)
            break;
        out += ' ';
        at = space + 1;
    }
    return out;
}

std::string title(const ReviewFeedbackDraft& draft, const std::optional<std::string>& recipient) {
    if (recipient && !recipient->empty())
        return *recipient;
    return capitalisedAgent(draft.target.agent) + " feedback";
}

std::string recipientLine(const ReviewFeedbackDraft& draft) {
    return draft.machine + " - " + capitalisedAgent(draft.target.agent) + " - after current turn";
}

std::string pinLine(const ReviewFeedbackDraft& draft) {
    return "Pane " + draft.target.pane + " - session " + draft.target.sessionID;
}

std::string commentHeading(const ReviewComment& comment) {
    // A repository comment's context: "Repository change - snapshot <id> - <path> - layer <layer>"
    // and then "old <lines>", "new <lines>", "HEAD ..." and "base ..." as they apply. The path
    // is what lies between the snapshot's part and the layer's, whatever it holds itself.
    const std::string& context = comment.context;
    const std::string lead = "Repository change - snapshot ";
    if (!comment.repository || context.rfind(lead, 0) != 0)
        return context;
    const std::string afterSnapshot = lead + comment.repository->snapshotID + " - ";
    if (context.rfind(afterSnapshot, 0) != 0)
        return context;
    // The last " - layer " is taken, so a path that contains this text itself stays whole. A match
    // that begins before the end of the snapshot's part is refused, since the length computed
    // below would wrap around.
    const std::size_t layer = context.rfind(" - layer ");
    if (layer == std::string::npos || layer < afterSnapshot.size())
        return context;
    const std::string path = context.substr(afterSnapshot.size(), layer - afterSnapshot.size());
    // Searches from the layer's part onward, so " - new " inside a path is not mistaken for a line
    // range. The value runs to the next " - " or to the end; a missing label gives an empty text.
    auto range = [&](const std::string& label) -> std::string {
        const std::string mark = " - " + label + " ";
        const std::size_t at = context.find(mark, layer);
        if (at == std::string::npos)
            return {};
        const std::size_t from = at + mark.size();
        const std::size_t end = context.find(" - ", from);
        return context.substr(from, end == std::string::npos ? std::string::npos : end - from);
    };
    std::string lines = range("new");
    if (lines.empty())
        lines = range("old");
    if (lines.empty())
        return path;
    return path + (lines.find('-') == std::string::npos ? " line " : " lines ") + lines;
}

bool deliveryUnknown(const ReviewFeedbackDraft& draft) {
    return draft.state && containsFolded(*draft.state, "Delivery unknown");
}

// Unknown delivery is ruled out first, even if the text also says "failed", because the first
// submission may have arrived and a new identifier could deliver it twice. The submitting and
// queued texts hold none of the words below, so they give false too.
bool canTryAsNew(const ReviewFeedbackDraft& draft) {
    if (!draft.state || deliveryUnknown(draft))
        return false;
    return containsFolded(*draft.state, "failed") || containsFolded(*draft.state, "not sent") ||
           containsFolded(*draft.state, "changed");
}

// The check for emptiness is needed because none_of is true for an empty list; a draft without
// comments would otherwise pass.
bool allCommentsHaveText(const ReviewFeedbackDraft& draft) {
    return !draft.comments.empty() &&
           std::none_of(draft.comments.begin(), draft.comments.end(),
                        [](const ReviewComment& c) { return blank(c.text); });
}

std::optional<std::string> pinnedSessionMessage(const ReviewFeedbackDraft& draft,
                                                const PanexAgent* agent) {
    const std::string pinned = draft.target.sessionID.substr(0, 8);
    if (!agent)
        return "This feedback is pinned to session " + pinned + ", but the pane is not available.";
    if (matches(draft.target, *agent))
        return std::nullopt;
    return "This feedback is pinned to session " + pinned + "; the current pane is session " +
           (agent->sessionID ? agent->sessionID->substr(0, 8) : std::string("none")) +
           ". New feedback is disabled until that session is active.";
}

bool canSend(const ReviewFeedbackDraft& draft, bool sending, const PanexAgent* agent) {
    if (sending)
        return false;
    // A draft with a state skips the session and text checks, because the action then only asks
    // for its receipt, which does not depend on the pane's current session.
    if (draft.state)
        return true;
    if (pinnedSessionMessage(draft, agent))
        return false;
    return allCommentsHaveText(draft);
}

std::string actionTitle(const ReviewFeedbackDraft& draft, bool sending) {
    if (sending)
        return "Checking...";
    return draft.state ? "Check receipt" : "Send feedback";
}

ReviewFeedbackDraft beginSubmit(ReviewFeedbackDraft& draft, ReviewDraftStore& store) {
    if (draft.state)
        return draft;
    // Copied before the state is set: the caller's copy must go out without one, while the stored
    // draft already counts as submitted if the program stops before the reply.
    ReviewFeedbackDraft copy = draft;
    draft.state = submitting;
    store.save(draft);
    return copy;
}

bool finishSubmit(ReviewFeedbackDraft& draft, const CommandReply& reply, ReviewDraftStore& store) {
    switch (reply.status) {
    case CommandReply::Status::held:
        draft.state = queued;
        store.update(draft);
        return false;
    case CommandReply::Status::failed:
        // The error text becomes the state that canTryAsNew later searches, so its wording decides
        // whether a retry is offered; the fallback "Not sent" qualifies.
        draft.state = reply.error && !reply.error->empty() ? *reply.error : "Not sent";
        store.update(draft);
        return false;
    // Every status other than held and failed ends here as delivered, and the draft leaves the
    // store.
    default:
        store.remove(draft.id);
        return true;
    }
}

void tryAsNew(ReviewFeedbackDraft& draft, ReviewDraftStore& store,
              const std::function<std::string()>& newID) {
    draft.id = newID();
    draft.state.reset();
    store.save(draft);
}

std::vector<ReviewRepositoryContext> repositoryContexts(const ReviewFeedbackDraft& draft) {
    std::vector<ReviewRepositoryContext> contexts;
    std::set<std::string> seen;
    for (const ReviewComment& comment : draft.comments) {
        if (!comment.repository)
            continue;
        const ReviewRepositoryContext& c = *comment.repository;
        // The head is left out: the fingerprint already says what the changes were.
        const std::string key =
            c.snapshotID + '\x1f' + c.fingerprint + '\x1f' +
            (c.scope == RepositoryReviewScope::branch ? "branch" : "uncommitted") + '\x1f' +
            c.base.value_or("");
        if (seen.insert(key).second)
            contexts.push_back(c);
    }
    return contexts;
}

std::string freshnessUnverified(const std::string& snapshotID, const std::string& error) {
    return "Could not verify whether repository changes moved after snapshot " +
           snapshotID.substr(0, 8) + ": " + error +
           ". Confirm before sending against this saved context.";
}

std::string freshnessMoved(const std::string& snapshotID) {
    return "Newer repository changes were detected after snapshot " + snapshotID.substr(0, 8) +
           ". Confirm that this feedback should stay attached to the older snapshot before "
           "sending.";
}

} // namespace tolvan::ReviewComposer
