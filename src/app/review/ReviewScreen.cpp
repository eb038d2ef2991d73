/*
 * Holds what the review screen shows and decides what each user step or late answer changes. One
 * snapshot is pinned at a time; its files, loaded pages and line selection belong to it and are
 * replaced together by `apply`. Answers carry the request they belong to, and those for a scope,
 * base or snapshot no longer shown are dropped. A newer snapshot is kept beside the pinned one
 * until the user adopts it or a load replaces both. Selected lines become a comment in a draft,
 * which is saved at once through the draft store.
 */
#include "app/review/ReviewScreen.hpp"

#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewDraftStore.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace tolvan {

namespace {

std::string scopeWord(RepositoryReviewScope scope) {
    return scope == RepositoryReviewScope::branch ? "No branch changes" : "No uncommitted changes";
}

std::string shortDate(Date date) {
    return reviewDateText(date);
}

} // namespace

std::string reviewDateText(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%b %e, %Y at %H:%M", &local);
    return text;
}

// The ends may be in either order, because a selection can grow upwards from its first line.
bool ReviewLineSelection::contains(const std::string& file, std::int64_t lineID) const {
    return file == fileID && lineID >= std::min(firstLineID, lastLineID) &&
           lineID <= std::max(firstLineID, lastLineID);
}

// Gives the rows to draw as a start and an end that is not included. With 100 rows of height 20,
// top 50, height 100 and overscan 2, rows 2 to 8 widen to 0 to 10. A negative top counts as 0, and
// a list or view without size gives an empty window.
RowWindow rowWindow(std::int64_t count, double rowHeight, double top, double height,
                    std::int64_t overscan) {
    if (count <= 0 || rowHeight <= 0 || height <= 0)
        return {};
    const auto first = static_cast<std::int64_t>(std::floor(std::max(0.0, top) / rowHeight));
    const auto last =
        static_cast<std::int64_t>(std::ceil((std::max(0.0, top) + height) / rowHeight));
    RowWindow window{std::clamp<std::int64_t>(first - overscan, 0, count),
                     std::clamp<std::int64_t>(last + overscan, 0, count)};
    return window;
}

// A hunk starts at a changed line that is first or follows a context line. With context, added,
// added, context, removed, the starts are 1 and 4: forward from 1 gives 4, backward from 4 gives
// 1. The search leaves out `from` itself, so repeated steps move on, and going backward from
// inside a hunk finds that hunk's own start.
std::optional<std::size_t> nextHunk(const std::vector<RepositoryReviewLine>& lines,
                                    std::int64_t from, bool forward) {
    auto changed = [&](std::int64_t i) {
        return lines[static_cast<std::size_t>(i)].kind != "context";
    };
    auto startsHunk = [&](std::int64_t i) { return changed(i) && (i == 0 || !changed(i - 1)); };
    const auto count = static_cast<std::int64_t>(lines.size());
    if (forward) {
        for (std::int64_t i = std::max<std::int64_t>(from + 1, 0); i < count; ++i)
            if (startsHunk(i))
                return static_cast<std::size_t>(i);
    } else {
        for (std::int64_t i = std::min(from, count) - 1; i >= 0; --i)
            if (startsHunk(i))
                return static_cast<std::size_t>(i);
    }
    return std::nullopt;
}

void ReviewScreen::apply(const RepositoryReviewSnapshot& next) {
    scope = next.scope;
    snapshot = next;
    selectedFile = next.files.empty() ? std::nullopt : std::optional(next.files.front().id);
    selectedRange.reset();
    // Pages and errors are keyed by file id alone, so any left from the previous snapshot could be
    // shown as content of this one.
    pages.clear();
    fileErrors.clear();
    if (next.files.empty())
        status = scopeWord(next.scope) + ".";
    else
        status.reset();
}

// The user's choice wins over the pull request's base. Without either, no base is named in the
// request.
std::optional<std::string> ReviewScreen::requestedBase(RepositoryReviewScope of) const {
    if (of != RepositoryReviewScope::branch)
        return std::nullopt;
    if (selectedBase)
        return selectedBase;
    if (prSummary)
        return prSummary->base;
    return std::nullopt;
}

std::vector<std::string> ReviewScreen::baseChoices() const {
    if (!snapshot)
        return {};
    // The order matters: duplicates keep their first place, and `pickerBase` falls back to the
    // front. With "dev" selected and "main" and "dev" available, the choices are "dev", "main".
    std::vector<std::optional<std::string>> candidates{selectedBase, snapshot->comparisonBase,
                                                       prSummary ? prSummary->base : std::nullopt,
                                                       snapshot->base};
    candidates.insert(candidates.end(), snapshot->availableBases.begin(),
                      snapshot->availableBases.end());
    std::vector<std::string> choices;
    for (const auto& candidate : candidates)
        if (candidate && std::find(choices.begin(), choices.end(), *candidate) == choices.end())
            choices.push_back(*candidate);
    return choices;
}

std::string ReviewScreen::pickerBase() const {
    if (selectedBase)
        return *selectedBase;
    if (snapshot && snapshot->comparisonBase)
        return *snapshot->comparisonBase;
    const auto choices = baseChoices();
    return choices.empty() ? std::string() : choices.front();
}

// Compares a request with what would be requested now, so changing the scope or base while a load
// runs makes its answer outdated.
bool ReviewScreen::loadStillWanted(RepositoryReviewScope of,
                                   const std::optional<std::string>& base) const {
    return scope == of && requestedBase(of) == base;
}

void ReviewScreen::loadFailed(RepositoryReviewScope of, const std::optional<std::string>& base,
                              const std::string& error) {
    loading = false;
    // The failure of an outdated load must not put its message over the current choice.
    if (!loadStillWanted(of, base))
        return;
    std::string text = "Could not refresh changes: " + error + ".";
    if (snapshot)
        text += " Showing cached snapshot from " + shortDate(snapshot->observedAt) + ".";
    status = text;
}

bool ReviewScreen::loaded(RepositoryReviewScope of, const std::optional<std::string>& base,
                          const RepositoryReviewSnapshot& next) {
    if (!loadStillWanted(of, base)) {
        loading = false;
        return false;
    }
    // Notes about newer changes belong to the snapshot being replaced; left in place, they could
    // raise the banner over a fresh load.
    newerSnapshot.reset();
    keptStaleSnapshotID.reset();
    apply(next);
    return true;
}

// `noted` is the snapshot shown when the check began. If the screen has moved on since, the result
// says nothing about what is shown now. An equal fingerprint means the changes are the same, even
// if the fetched snapshot has another id.
void ReviewScreen::newerChecked(const RepositoryReviewSnapshot& noted,
                                const RepositoryReviewSnapshot& fetched) {
    if (snapshot && snapshot->id == noted.id && snapshot->scope == noted.scope &&
        snapshot->comparisonBase == noted.comparisonBase &&
        fetched.fingerprint != noted.fingerprint)
        newerSnapshot = fetched;
}

void ReviewScreen::newerCheckFailed(const RepositoryReviewSnapshot& noted,
                                    const std::string& error) {
    if (snapshot && snapshot->id == noted.id && snapshot->scope == noted.scope &&
        snapshot->comparisonBase == noted.comparisonBase)
        status = "Could not check for new changes: " + error + ". Showing cached snapshot from " +
                 shortDate(noted.observedAt) + ".";
}

bool ReviewScreen::hasNewerChanges() const {
    return newerSnapshot && (!snapshot || newerSnapshot->fingerprint != snapshot->fingerprint);
}

// Still gives a reason after `keepReviewing`, because that choice changes the banner's title but
// not the fact that the snapshot is older.
std::optional<std::string> ReviewScreen::staleReason() const {
    if (!hasNewerChanges() || !snapshot)
        return std::nullopt;
    return "Newer repository changes were detected after snapshot " + snapshot->id.substr(0, 8) +
           ". Confirm that this feedback should stay attached to the older snapshot before "
           "sending.";
}

std::string ReviewScreen::bannerTitle() const {
    // The kept id is compared with the current snapshot's, so a choice made for an earlier
    // snapshot does not carry over.
    return snapshot && keptStaleSnapshotID == snapshot->id ? "Reviewing older changes"
                                                           : "New changes available";
}

std::string ReviewScreen::bannerText() const {
    if (!snapshot || !newerSnapshot)
        return {};
    return "This review is pinned to " + snapshot->id.substr(0, 8) + " from " +
           shortDate(snapshot->observedAt) + ". Refresh opens " + newerSnapshot->id.substr(0, 8) +
           "; existing comments keep their original anchors.";
}

void ReviewScreen::keepReviewing() {
    if (snapshot)
        keptStaleSnapshotID = snapshot->id;
}

bool ReviewScreen::adoptNewer() {
    if (!newerSnapshot)
        return false;
    // Moved out before the reset, which would otherwise destroy the snapshot about to be applied.
    RepositoryReviewSnapshot next = std::move(*newerSnapshot);
    newerSnapshot.reset();
    keptStaleSnapshotID.reset();
    apply(next);
    return true;
}

// The pointer leads into the pinned snapshot and is good only until that snapshot is replaced.
const RepositoryReviewFile* ReviewScreen::file(const std::string& id) const {
    if (!snapshot)
        return nullptr;
    for (const RepositoryReviewFile& f : snapshot->files)
        if (f.id == id)
            return &f;
    return nullptr;
}

const RepositoryReviewFile* ReviewScreen::shownFile() const {
    return selectedFile ? file(*selectedFile) : nullptr;
}

void ReviewScreen::selectFile(const std::optional<std::string>& id) {
    // Choosing the shown file again keeps its line selection; a real change drops it, as the
    // selected lines belong to the old file.
    if (id == selectedFile)
        return;
    selectedFile = id;
    selectedRange.reset();
}

void ReviewScreen::stepFile(int step) {
    if (!snapshot || snapshot->files.empty())
        return;
    const auto& files = snapshot->files;
    std::int64_t at = -1;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (selectedFile && files[i].id == *selectedFile)
            at = static_cast<std::int64_t>(i);
    // Without a current file, a forward step opens the first and a backward step the last.
    // Otherwise steps stop at the ends: among 5 files, a step of 4 from index 3 gives index 4.
    const std::int64_t next =
        at < 0
            ? (step >= 0 ? 0 : static_cast<std::int64_t>(files.size()) - 1)
            : std::clamp<std::int64_t>(at + step, 0, static_cast<std::int64_t>(files.size()) - 1);
    selectFile(files[static_cast<std::size_t>(next)].id);
}

std::int64_t ReviewScreen::pageOffset(const std::string& fileID, bool more) const {
    if (!more)
        return 0;
    auto found = pages.find(fileID);
    return found != pages.end() && found->second.nextOffset ? *found->second.nextOffset : 0;
}

bool ReviewScreen::pageLoaded(const std::string& requestedSnapshotID, bool more,
                              RepositoryReviewPage page) {
    // Both ids are checked: the pinned snapshot may have changed during the request, and the page
    // must be of the snapshot that was asked for.
    if (!snapshot || snapshot->id != requestedSnapshotID || page.snapshotID != requestedSnapshotID)
        return false;
    fileErrors.erase(page.fileID);
    auto stored = pages.find(page.fileID);
    // A further page is appended, and its offset replaces the old one so that the next request
    // continues after it. A first page replaces whatever was stored for the file.
    if (more && stored != pages.end()) {
        auto& lines = stored->second.lines;
        lines.insert(lines.end(), std::make_move_iterator(page.lines.begin()),
                     std::make_move_iterator(page.lines.end()));
        stored->second.nextOffset = page.nextOffset;
    } else {
        // The id is copied because the page that holds it is moved in the same call.
        const std::string id = page.fileID;
        pages.insert_or_assign(id, std::move(page));
    }
    return true;
}

bool ReviewScreen::pageFailed(const std::string& requestedSnapshotID,
                              const RepositoryReviewFile& of, const std::string& error) {
    if (!snapshot || snapshot->id != requestedSnapshotID)
        return false;
    // The error is kept per file, until a page of that file loads, and is also shown in the
    // status, which later messages replace.
    fileErrors.insert_or_assign(of.id, error);
    status = "Could not load " + of.path + ": " + error;
    return true;
}

// The first line chosen stays as the anchor and later choices in the same file move the other end.
// Choosing 10, 14, then 7 selects 10, then 10 to 14, then 7 to 10. A line in another file starts
// over.
void ReviewScreen::selectLine(const RepositoryReviewLine& line, const RepositoryReviewFile& of) {
    if (selectedRange && selectedRange->fileID == of.id)
        selectedRange = ReviewLineSelection{of.id, selectedRange->firstLineID, line.id};
    else
        selectedRange = ReviewLineSelection{of.id, line.id, line.id};
}

bool ReviewScreen::isSelected(const RepositoryReviewLine& line, const std::string& fileID) const {
    return selectedRange && selectedRange->contains(fileID, line.id);
}

std::string ReviewScreen::selectionSummary(std::int64_t first, std::int64_t last) {
    if (first == last)
        return "1 line selected";
    // The distance between the ends plus one, in either direction: 12 and 9 give 4.
    return std::to_string((last > first ? last - first : first - last) + 1) + " lines selected";
}

// Gives the lowest and highest number and ignores gaps: 4, 9 and 7 become "4-9", and a single 4
// becomes "4".
std::optional<std::string> ReviewScreen::lineRangeText(const std::vector<std::int64_t>& numbers) {
    if (numbers.empty())
        return std::nullopt;
    const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
    if (*low == *high)
        return std::to_string(*low);
    return std::to_string(*low) + "-" + std::to_string(*high);
}

ReviewComment ReviewScreen::comment(const std::vector<RepositoryReviewLine>& lines,
                                    const RepositoryReviewSnapshot& of,
                                    const RepositoryReviewFile& file, std::string id) {
    std::vector<std::int64_t> oldNumbers, newNumbers;
    std::string quote;
    for (const RepositoryReviewLine& line : lines) {
        // A line may have a number on one side only, so the two sides are collected apart, and a
        // side without numbers is left out of the context.
        if (line.oldLine)
            oldNumbers.push_back(*line.oldLine);
        if (line.newLine)
            newNumbers.push_back(*line.newLine);
        // Compares positions rather than testing whether the quote is empty, so blank lines at the
        // start of the selection keep their line breaks.
        if (&line != &lines.front())
            quote += "\n";
        quote += line.text;
    }
    std::vector<std::string> parts{"Repository change", "snapshot " + of.id, file.path,
                                   "layer " + file.layer};
    if (auto range = lineRangeText(oldNumbers))
        parts.push_back("old " + *range);
    if (auto range = lineRangeText(newNumbers))
        parts.push_back("new " + *range);
    if (of.head)
        parts.push_back("HEAD " + *of.head);
    if (of.comparisonBase)
        parts.push_back("base " + *of.comparisonBase);
    std::string context;
    for (const std::string& part : parts)
        context += (context.empty() ? "" : " - ") + part;
    // The fingerprint, scope and base go with the comment, as `submitReviewFeedback` later fetches
    // the same comparison and checks its fingerprint against this one.
    return ReviewComment{
        std::move(id), std::move(context), std::move(quote), "",
        ReviewRepositoryContext{of.id, of.fingerprint, of.scope, of.comparisonBase, of.head}};
}

ReviewFeedbackDraft ReviewScreen::draftForComment(std::optional<ReviewFeedbackDraft> saved,
                                                  const std::string& machine,
                                                  const ReviewTarget& target,
                                                  const std::function<std::string()>& newID) {
    ReviewFeedbackDraft draft;
    if (!saved) {
        draft.id = newID();
        draft.machine = machine;
        draft.target = target;
        return draft;
    }
    draft = std::move(*saved);
    // A draft written for another target is not readdressed in place: its comments move to a draft
    // with a new id. The state moves too, so the next step still sees that the comments were sent
    // or tried.
    if (!(draft.target == target)) {
        ReviewFeedbackDraft moved;
        moved.id = newID();
        moved.machine = machine;
        moved.target = target;
        moved.comments = std::move(draft.comments);
        moved.state = std::move(draft.state);
        draft = std::move(moved);
    }
    if (draft.state) {
        // Sent (or tried) once: new words go under a new identifier, and after an uncertain
        // delivery the old comments are left out so they cannot reach the agent twice.
        ReviewFeedbackDraft fresh;
        fresh.id = newID();
        fresh.machine = machine;
        fresh.target = draft.target;
        if (!ReviewComposer::deliveryUnknown(draft))
            fresh.comments = std::move(draft.comments);
        draft = std::move(fresh);
    }
    return draft;
}

bool ReviewScreen::commentOnSelection(const std::string& machine,
                                      const std::optional<std::string>& paneAgent,
                                      ReviewDraftStore& store,
                                      const std::function<std::string()>& newID) {
    // The file, the selection and its page must all agree before anything is quoted; each failed
    // check returns false and leaves the stored draft untouched.
    const RepositoryReviewFile* shown = shownFile();
    if (!snapshot || !shown || !selectedRange || selectedRange->fileID != shown->id)
        return false;
    auto page = pages.find(shown->id);
    if (page == pages.end() || page->second.fileID != selectedRange->fileID)
        return false;
    // Lines are taken in the page's order, whichever way the selection was made.
    std::vector<RepositoryReviewLine> lines;
    for (const RepositoryReviewLine& line : page->second.lines)
        if (selectedRange->contains(shown->id, line.id))
            lines.push_back(line);
    if (lines.empty())
        return false;
    // The agent noted with the snapshot comes first, since the pane may run another one by now.
    const std::string agent = snapshotAgent.value_or(paneAgent.value_or("agent"));
    const ReviewTarget target{snapshot->pane, snapshot->sessionID, agent};
    ReviewFeedbackDraft draft = draftForComment(
        store.load(machine, snapshot->pane, snapshot->sessionID), machine, target, newID);
    draft.comments.push_back(comment(lines, *snapshot, *shown, newID()));
    // Saved before the draft is moved to the screen. It becomes the session's current draft, so
    // the next comment is added to it.
    store.save(draft);
    feedbackDraft = std::move(draft);
    return true;
}

} // namespace tolvan
