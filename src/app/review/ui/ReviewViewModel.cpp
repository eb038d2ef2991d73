/*
 * Drives the review screen for one agent's pane: it requests snapshots, file pages and pull
 * request details, folds the answers into screen_ and tells the views. Opening or closing a review
 * raises generation_, and each answer compares the value it started with, so a late one for an
 * earlier pane is dropped. A loaded snapshot leads on to the shown file's lines and the pull
 * request, and a timer then keeps asking about both repository and pull request. Changes go into
 * screen_ first and are followed by update, which also renews the pointers the list models hold
 * into it.
 */
#include "app/review/ui/ReviewViewModel.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/review/PullRequestBox.hpp"
#include "app/review/ReviewComposer.hpp"
#include "app/review/ReviewController.hpp"
#include "platform/Random.hpp"

#include <QPointer>

namespace tolvan {

// ReviewViewModel ------------------------------------------------------------------------------

ReviewViewModel::ReviewViewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent)
    : QObject(parent), fleet_(fleet), store_(defaults), files_(this), lines_(this),
      comments_({"commentID", "heading", "context", "quote", "text"}, this) {
    // The timer starts when a review is opened, not here, and close stops it.
    poller_ = new QTimer(this);
    poller_->setInterval(30000);
    connect(poller_, &QTimer::timeout, this, &ReviewViewModel::poll);
}

ReviewViewModel::~ReviewViewModel() = default;

std::optional<PanexAgent> ReviewViewModel::paneAgent() const {
    // An open review's pane goes before the pane of feedback shown on its own. The result is empty
    // when neither is set or the fleet knows no agent there.
    if (ref_)
        return fleet_.agent(*ref_);
    return feedbackPane_ ? fleet_.agent(*feedbackPane_) : std::nullopt;
}

bool ReviewViewModel::openSelected() {
    const auto selected = fleet_.selectedAgent();
    if (!selected)
        return false;
    openFor(QtText::text(selected->machine), QtText::text(selected->pane));
    return true;
}

void ReviewViewModel::openFor(const QString& machine, const QString& pane) {
    // Raised before anything else changes, so answers still on their way for the previous pane no
    // longer match. ref_ has to be set before load, which dereferences it. Emptying screen_ also
    // takes a shown draft off the screen, which is why the composer's state is reset with it.
    ++generation_;
    feedbackPane_.reset();
    ref_ = AgentRef{machine.toStdString(), pane.toStdString()};
    screen_ = ReviewScreen{};
    cursorRow_ = -1;
    resetComposer();
    poller_->start();
    load(false);
}

// Starts from a snapshot already at hand, so the only immediate request is for the shown file, and
// only if pages lacks it. The pull request follows with the first poll.
void ReviewViewModel::openWith(const AgentRef& ref, const RepositoryReviewSnapshot& snapshot,
                               std::map<std::string, RepositoryReviewPage> pages) {
    ++generation_;
    feedbackPane_.reset();
    ref_ = ref;
    screen_ = ReviewScreen{};
    cursorRow_ = -1;
    resetComposer();
    screen_.apply(snapshot);
    screen_.pages = std::move(pages);
    poller_->start();
    rememberAgent();
    loadShownFile();
    update();
}

void ReviewViewModel::close() {
    // Answers still under way are cut off by the new generation, so none of them can fill the
    // emptied screen again.
    ++generation_;
    ref_.reset();
    feedbackPane_.reset();
    screen_ = ReviewScreen{};
    sending_ = false;
    poller_->stop();
    update();
}

void ReviewViewModel::refresh() {
    if (ref_)
        load(true);
}

void ReviewViewModel::setBranchScope(bool branch) {
    const auto scope = branch ? RepositoryReviewScope::branch : RepositoryReviewScope::uncommitted;
    if (scope == screen_.scope)
        return;
    screen_.scope = scope;
    // load calls update itself, so update is needed here only when no review is open and the
    // choice is merely kept.
    if (ref_)
        load(false);
    update();
}

// Notes who was in the pane when the snapshot was taken, since the pane's agent can change later.
// If none is found, the earlier values stay.
void ReviewViewModel::rememberAgent() {
    if (auto agent = paneAgent()) {
        screen_.snapshotAgent = agent->agent;
        screen_.snapshotAgentTitle = agent->title();
    }
}

// Needs ref_. Scope and base are kept in the callback, so the answer is judged by what was asked
// and not by what the user has picked since. refresh does not affect the snapshot request; it is
// passed on to the pull request's.
void ReviewViewModel::load(bool refresh) {
    const RepositoryReviewScope scope = screen_.scope;
    const std::optional<std::string> base = screen_.requestedBase(scope);
    screen_.loading = true;
    update();
    QPointer<ReviewViewModel> self(this);
    const std::uint64_t generation = generation_;
    ReviewController(fleet_).repositoryReview(
        *ref_, scope, base,
        [self, generation, scope, base, refresh](ReviewAnswer<RepositoryReviewSnapshot> answer) {
            if (!self || self->generation_ != generation)
                return;
            ReviewScreen& screen = self->screen_;
            if (!answer.value) {
                screen.loadFailed(scope, base, answer.error.value_or("unknown error"));
                self->update();
                return;
            }
            // If the screen does not take the answer, the steps below must not run: the cursor,
            // the file's lines and the pull request all follow from the snapshot it took.
            if (!screen.loaded(scope, base, *answer.value)) {
                self->update();
                return;
            }
            self->rememberAgent();
            self->cursorRow_ = -1;
            self->loadShownFile();
            self->loadPullRequest(answer.value->id, refresh);
            self->update();
        });
}

void ReviewViewModel::loadPullRequest(const std::string& snapshotID, bool refresh) {
    QPointer<ReviewViewModel> self(this);
    const std::uint64_t generation = generation_;
    ReviewController(fleet_).repositoryReviewPR(
        *ref_, snapshotID, refresh,
        [self, generation, snapshotID](ReviewAnswer<RepositoryPRSummary> answer) {
            if (!self || self->generation_ != generation)
                return;
            ReviewScreen& screen = self->screen_;
            // Another snapshot can have been loaded within the same generation, and this summary
            // must not be shown beside it.
            if (!screen.snapshot || screen.snapshot->id != snapshotID) {
                screen.loading = false;
                self->update();
                return;
            }
            // A failed answer empties the summary, so details from an earlier snapshot do not
            // linger.
            screen.prSummary = answer.value;
            screen.loading = false;
            // Branch changes are compared with the pull request's base once it is known.
            if (screen.scope == RepositoryReviewScope::branch && !screen.selectedBase &&
                screen.prSummary && screen.prSummary->base &&
                screen.prSummary->base != screen.snapshot->comparisonBase) {
                // Only an empty selectedBase is filled, so a base the user chose stands. Once
                // filled it also keeps this branch from being taken again, or each answer could
                // start another load.
                screen.selectedBase = screen.prSummary->base;
                self->load(false);
            }
            self->update();
        });
}

// Requests the shown file's lines unless they, or an error for them, are already there. The error
// test keeps a failing file from being asked for again at each selection; retry is the way round
// it.
void ReviewViewModel::loadShownFile() {
    const RepositoryReviewFile* file = screen_.shownFile();
    if (file && !file->isBinary && !screen_.pages.contains(file->id) &&
        !screen_.fileErrors.contains(file->id))
        loadFile(*file, false);
}

void ReviewViewModel::loadFile(const RepositoryReviewFile& file, bool more) {
    if (!screen_.snapshot || !ref_ || file.isBinary)
        return;
    // The snapshot's id and a copy of the file go into the callback, because the reference points
    // into a snapshot that may be replaced before the answer comes.
    const std::string snapshotID = screen_.snapshot->id;
    const std::int64_t offset = screen_.pageOffset(file.id, more);
    QPointer<ReviewViewModel> self(this);
    const std::uint64_t generation = generation_;
    ReviewController(fleet_).repositoryReviewFile(
        *ref_, snapshotID, file.id, static_cast<int>(offset),
        [self, generation, snapshotID, file, more](ReviewAnswer<RepositoryReviewPage> answer) {
            if (!self || self->generation_ != generation)
                return;
            if (answer.value)
                self->screen_.pageLoaded(snapshotID, more, std::move(*answer.value));
            else
                self->screen_.pageFailed(snapshotID, file, answer.error.value_or("unknown error"));
            self->update();
        });
}

void ReviewViewModel::selectFile(int row) {
    if (!screen_.snapshot || row < 0 || row >= static_cast<int>(screen_.snapshot->files.size()))
        return;
    screen_.selectFile(screen_.snapshot->files[static_cast<std::size_t>(row)].id);
    // The cursor is a row among the shown file's lines, so it means nothing in another file. -1
    // says the keyboard has not entered the lines yet.
    cursorRow_ = -1;
    loadShownFile();
    update();
}

void ReviewViewModel::stepFile(int step) {
    screen_.stepFile(step);
    cursorRow_ = -1;
    loadShownFile();
    update();
}

// Both the file and the row are looked up afresh, so a press on a row that is no longer there, or
// with no file shown, does nothing.
void ReviewViewModel::pressLine(int row) {
    const RepositoryReviewFile* file = screen_.shownFile();
    const RepositoryReviewLine* line = lines_.line(row);
    if (!file || !line)
        return;
    screen_.selectLine(*line, *file);
    cursorRow_ = row;
    update();
}

void ReviewViewModel::moveCursor(int step, bool extend) {
    if (lines_.count() == 0)
        return;
    // The first key press lands on row 0 whatever the step. After that the cursor stays within the
    // list: in 10 lines, a step of 1 from row 9 remains at 9.
    const int next = std::clamp(cursorRow_ < 0 ? 0 : cursorRow_ + step, 0, lines_.count() - 1);
    if (extend) {
        const RepositoryReviewFile* file = screen_.shownFile();
        // Extending starts at the row the keyboard was on when nothing is selected yet.
        if (file && (!screen_.selectedRange || screen_.selectedRange->fileID != file->id) &&
            lines_.line(std::max(cursorRow_, 0)))
            screen_.selectLine(*lines_.line(std::max(cursorRow_, 0)), *file);
        // pressLine selects the row, moves the cursor and updates, so nothing is left to do here.
        pressLine(next);
        return;
    }
    cursorRow_ = next;
    update();
}

// Selects a whole run of changed lines and returns its first row for the view, or -1 when the
// lines are not loaded or nextHunk finds none in that direction.
int ReviewViewModel::selectHunk(bool forward) {
    const RepositoryReviewFile* file = screen_.shownFile();
    // The end iterator also stands for having no file, so one test covers both cases.
    auto page = file ? screen_.pages.find(file->id) : screen_.pages.end();
    if (page == screen_.pages.end())
        return -1;
    const auto& all = page->second.lines;
    const auto start = nextHunk(all, cursorRow_, forward);
    if (!start)
        return -1;
    std::size_t end = *start;
    // Only a context line ends the run: with context, removed, added, added, context and a start
    // at row 1, end stops at 3. A run that goes on past the loaded lines ends at the last of them.
    while (end + 1 < all.size() && all[end + 1].kind != "context")
        ++end;
    // The old selection is dropped first so that it has no part in the new range, whose two ends
    // are given by the calls below.
    screen_.selectedRange.reset();
    screen_.selectLine(all[*start], *file);
    screen_.selectLine(all[end], *file);
    // The cursor is put on the run's first line rather than its last, and the next search starts
    // from there.
    cursorRow_ = static_cast<int>(*start);
    update();
    return cursorRow_;
}

void ReviewViewModel::clearSelection() {
    screen_.selectedRange.reset();
    update();
}

void ReviewViewModel::commentSelection() {
    if (!ref_)
        return;
    // The pane may have no known agent at the moment; the comment is then made without one.
    const auto agent = paneAgent();
    if (screen_.commentOnSelection(ref_->machine,
                                   agent ? std::optional(agent->agent) : std::nullopt, store_,
                                   [] { return randomUUID(); })) {
        // Runs only when a comment was made. The draft has changed, so an earlier check, reply or
        // acknowledgement no longer speaks for it.
        resetComposer();
        // A moved repository shows in the composer before the user presses Send.
        checkFreshness([](bool) {});
    }
    update();
}

// Asks two independent questions whose answers may come in either order. Both use the shown
// snapshot's own id, scope and base instead of the pickers' present values, so the comparison is
// like with like.
void ReviewViewModel::poll() {
    if (!ref_ || !screen_.snapshot)
        return;
    // A copy, since screen_.snapshot may be replaced before either answer arrives.
    const RepositoryReviewSnapshot noted = *screen_.snapshot;
    QPointer<ReviewViewModel> self(this);
    const std::uint64_t generation = generation_;
    ReviewController(fleet_).repositoryReviewPR(
        *ref_, noted.id, false,
        [self, generation, id = noted.id](ReviewAnswer<RepositoryPRSummary> a) {
            // A failed or outdated answer leaves the present summary alone; the next poll asks
            // again.
            if (!self || self->generation_ != generation || !a.value || !self->screen_.snapshot ||
                self->screen_.snapshot->id != id)
                return;
            self->screen_.prSummary = std::move(a.value);
            self->update();
        });
    ReviewController(fleet_).repositoryReview(
        *ref_, noted.scope, noted.comparisonBase,
        [self, generation, noted](ReviewAnswer<RepositoryReviewSnapshot> a) {
            if (!self || self->generation_ != generation)
                return;
            // Either outcome is passed on together with the snapshot the question was about, not
            // the one shown by now.
            if (a.value)
                self->screen_.newerChecked(noted, *a.value);
            else
                self->screen_.newerCheckFailed(noted, a.error.value_or("unknown error"));
            self->update();
        });
}

void ReviewViewModel::keepReviewing() {
    screen_.keepReviewing();
    update();
}

void ReviewViewModel::adoptNewer() {
    if (!screen_.adoptNewer())
        return;
    // The adopted snapshot can have other files and lines, so the cursor is dropped and the file
    // and pull request are asked for anew, the latter with refresh set.
    cursorRow_ = -1;
    loadShownFile();
    loadPullRequest(screen_.snapshot->id, true);
    update();
}

void ReviewViewModel::setAcknowledgedStale(bool value) {
    if (value == acknowledgedStale_)
        return;
    acknowledgedStale_ = value;
    // The signal is enough: neither the lists nor the comment rows depend on the acknowledgement.
    emit changed();
}

bool ReviewViewModel::hasNewer() const {
    return screen_.hasNewerChanges() && screen_.snapshot && screen_.newerSnapshot;
}

QString ReviewViewModel::bannerTitle() const {
    return QtText::text(screen_.bannerTitle());
}

QString ReviewViewModel::bannerText() const {
    return QtText::text(screen_.bannerText());
}

std::optional<std::string> ReviewViewModel::effectiveStaleReason() const {
    // The freshness check looked at the draft's own contexts, so its reason goes before the one
    // the screen holds.
    return freshnessReason_ ? freshnessReason_ : screen_.staleReason();
}

QString ReviewViewModel::staleReason() const {
    return QtText::text(effectiveStaleReason().value_or(""));
}

void ReviewViewModel::loadMore() {
    if (const RepositoryReviewFile* file = screen_.shownFile(); file && canLoadMore())
        loadFile(*file, true);
}

void ReviewViewModel::retry() {
    // Calls loadFile directly, because loadShownFile passes over a file that has an error.
    if (const RepositoryReviewFile* file = screen_.shownFile())
        loadFile(*file, false);
}

// A change among the machines can alter what paneAgent finds, and with it canSend and
// pinnedMessage, although screen_ is the same. The signal makes the views read them again.
void ReviewViewModel::fleetChanged(FleetProperty property) {
    if (property == FleetProperty::machines && screen_.feedbackDraft)
        emit changed();
    // The pane's menu and the palette ask for a review through the fleet.
    if (property == FleetProperty::reviewRequest)
        if (const auto& asked = ReviewController::reviewRequest(fleet_))
            openFor(QtText::text(asked->machine), QtText::text(asked->pane));
}

// What the views read --------------------------------------------------------------------------

QString ReviewViewModel::title() const {
    if (!ref_)
        return {};
    // While no agent is known for the pane, the pane itself stands in its place in the title.
    const auto agent = paneAgent();
    return QtText::text("Changes of " + (agent ? agent->title() : ref_->pane) + " on " +
                        ref_->machine);
}

QString ReviewViewModel::status() const {
    return QtText::text(screen_.status.value_or(""));
}

QString ReviewViewModel::emptyTitle() const {
    if (!screen_.snapshot)
        return "No changes loaded";
    if (screen_.snapshot->files.empty())
        return branchScope() ? "No branch changes" : "No uncommitted changes";
    return {};
}

QString ReviewViewModel::emptyText() const {
    if (!screen_.snapshot)
        return QtText::text(
            screen_.status.value_or("Loading repository changes from the owning machine."));
    if (screen_.snapshot->files.empty())
        return "This repository snapshot has no files to review.";
    return {};
}

// Turns the selected file's id into its row in the snapshot; -1 when nothing is selected or the id
// is not among the files.
int ReviewViewModel::fileRow() const {
    if (!screen_.snapshot || !screen_.selectedFile)
        return -1;
    const auto& files = screen_.snapshot->files;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].id == *screen_.selectedFile)
            return static_cast<int>(i);
    return -1;
}

QString ReviewViewModel::filePath() const {
    const RepositoryReviewFile* file = screen_.shownFile();
    if (!file)
        return {};
    if (file->oldPath && *file->oldPath != file->path)
        return QtText::text(*file->oldPath + " → " + file->path);
    return QtText::text(file->path);
}

QString ReviewViewModel::fileSubtitle() const {
    if (!screen_.snapshot)
        return {};
    const auto& s = *screen_.snapshot;
    // Shows the first 8 characters of the head; a shorter one is shown whole, and a snapshot
    // without a head gives the branch alone.
    return QtText::text(s.head ? s.branch + " - " + s.head->substr(0, 8) : s.branch);
}

// The order of the tests is the rule: lines already loaded go before an error, so a failed request
// for more of them does not take them off the screen. "loading" is what remains when there is
// neither a page nor an error.
QString ReviewViewModel::fileState() const {
    const RepositoryReviewFile* file = screen_.shownFile();
    if (!file)
        return "none";
    if (file->isBinary)
        return "binary";
    if (screen_.pages.contains(file->id))
        return "lines";
    if (screen_.fileErrors.contains(file->id))
        return "error";
    return "loading";
}

QString ReviewViewModel::fileError() const {
    const RepositoryReviewFile* file = screen_.shownFile();
    auto found = file ? screen_.fileErrors.find(file->id) : screen_.fileErrors.end();
    return found == screen_.fileErrors.end() ? QString() : QtText::text(found->second);
}

// A page without nextOffset has reached the file's end, so there is nothing more to ask for.
bool ReviewViewModel::canLoadMore() const {
    const RepositoryReviewFile* file = screen_.shownFile();
    auto page = file ? screen_.pages.find(file->id) : screen_.pages.end();
    return page != screen_.pages.end() && page->second.nextOffset.has_value();
}

QString ReviewViewModel::selectionText() const {
    const RepositoryReviewFile* file = screen_.shownFile();
    const auto& range = screen_.selectedRange;
    // The selection can belong to another file than the one shown, and then it is not summed up
    // here.
    if (!file || !range || range->fileID != file->id || !screen_.pages.contains(file->id))
        return {};
    return QtText::text(ReviewScreen::selectionSummary(range->firstLineID, range->lastLineID));
}

// An empty map means no summary has arrived. Missing optional values become empty text, so the
// views can test for that alone.
QVariantMap ReviewViewModel::pullRequest() const {
    if (!screen_.prSummary)
        return {};
    const PullRequestBox box = pullRequestBox(*screen_.prSummary);
    QVariantList checks;
    for (const PullRequestCheckRow& check : box.checks)
        checks.push_back(QVariantMap{{"name", QtText::text(check.name)},
                                     {"outcome", QtText::text(check.outcome)},
                                     {"succeeded", check.succeeded},
                                     {"url", QtText::text(check.url.value_or(""))}});
    return {{"headline", QtText::text(box.headline)},
            {"summaryLine", QtText::text(box.summaryLine)},
            {"numberText", QtText::text(box.numberText.value_or(""))},
            {"url", QtText::text(box.url.value_or(""))},
            {"observed", QtText::text(box.observed)},
            {"problem", QtText::text(box.problem.value_or(""))},
            {"checks", checks}};
}

// Outside branch scope the list is empty, as a base has no use there.
QStringList ReviewViewModel::baseChoices() const {
    QStringList choices;
    if (branchScope())
        for (const std::string& choice : screen_.baseChoices())
            choices.push_back(QtText::text(choice));
    return choices;
}

QString ReviewViewModel::base() const {
    return QtText::text(screen_.pickerBase());
}

void ReviewViewModel::setBase(const QString& base) {
    const std::string chosen = base.toStdString();
    // An empty or unchanged choice stops here, so a picker that reports its present value does not
    // cause another load.
    if (chosen.empty() || screen_.selectedBase == chosen)
        return;
    screen_.selectedBase = chosen;
    // The base is kept in either scope, but a new snapshot is requested only for branch changes
    // with a review open.
    if (ref_ && branchScope())
        load(false);
    update();
}

QString ReviewViewModel::recipient() const {
    const auto& draft = screen_.feedbackDraft;
    if (!draft)
        return {};
    return QtText::text(ReviewComposer::title(*draft, screen_.snapshotAgentTitle));
}

QString ReviewViewModel::recipientLine() const {
    const auto& draft = screen_.feedbackDraft;
    return draft ? QtText::text(ReviewComposer::recipientLine(*draft)) : QString();
}

QString ReviewViewModel::pinLine() const {
    const auto& draft = screen_.feedbackDraft;
    return draft ? QtText::text(ReviewComposer::pinLine(*draft)) : QString();
}

QString ReviewViewModel::draftState() const {
    const auto& draft = screen_.feedbackDraft;
    if (!draft)
        return {};
    // The draft's own state goes first; the last reply's error shows only while the draft has
    // none.
    if (draft->state)
        return QtText::text(*draft->state);
    return QtText::text(lastReply_ && lastReply_->error ? *lastReply_->error : "");
}

// Decided by how the text begins, so the words here must match those the states start with. An
// empty text gives true as well.
bool ReviewViewModel::draftStateBlocked() const {
    const QString text = draftState();
    return !text.startsWith("Queued") && !text.startsWith("Submitting");
}

bool ReviewViewModel::editable() const {
    return screen_.feedbackDraft && !screen_.feedbackDraft->state;
}

QString ReviewViewModel::pinnedMessage() const {
    const auto& draft = screen_.feedbackDraft;
    if (!draft)
        return {};
    const auto agent = paneAgent();
    return QtText::text(
        ReviewComposer::pinnedSessionMessage(*draft, agent ? &*agent : nullptr).value_or(""));
}

// A check under way counts as busy, just like a send. Beyond what the composer asks, a draft
// without a state needs either no stale reason or the user's acknowledgement; one with a state is
// not held back by staleness.
bool ReviewViewModel::canSend() const {
    const auto agent = paneAgent();
    if (!screen_.feedbackDraft ||
        !ReviewComposer::canSend(*screen_.feedbackDraft, sending_ || checkingFreshness_,
                                 agent ? &*agent : nullptr))
        return false;
    return screen_.feedbackDraft->state || !effectiveStaleReason() || acknowledgedStale_;
}

bool ReviewViewModel::canTryAsNew() const {
    return screen_.feedbackDraft && ReviewComposer::canTryAsNew(*screen_.feedbackDraft);
}

QString ReviewViewModel::actionTitle() const {
    return screen_.feedbackDraft ? QtText::text(ReviewComposer::actionTitle(
                                       *screen_.feedbackDraft, sending_ || checkingFreshness_))
                                 : QString();
}

// Refreshing the views -------------------------------------------------------------------------

void ReviewViewModel::showFiles() {
    // The snapshot's id is the key, so a new snapshot resets the list even when its vector sits at
    // the same address.
    if (screen_.snapshot)
        files_.show(&screen_.snapshot->files, screen_.snapshot->id, fileRow());
    else
        files_.show(nullptr, {}, -1);
}

void ReviewViewModel::showFile() {
    // The key joins snapshot and file, so lines that land at an address used before are not taken
    // for the old ones. The selection stays out of the key, which lets a change of it pass without
    // a reset.
    const RepositoryReviewFile* file = screen_.shownFile();
    auto page = file ? screen_.pages.find(file->id) : screen_.pages.end();
    if (page == screen_.pages.end())
        lines_.show(nullptr, {}, {}, std::nullopt);
    else
        lines_.show(&page->second.lines, page->second.snapshotID + "\n" + file->id, file->id,
                    screen_.selectedRange);
}

void ReviewViewModel::showDraft() {
    // The rows are built anew from the draft each time. setCommentText therefore emits changed
    // instead of calling update, which would replace the rows under the editor at each key press.
    std::vector<QVariantMap> rows;
    if (screen_.feedbackDraft)
        for (const ReviewComment& c : screen_.feedbackDraft->comments)
            rows.push_back({{"commentID", QtText::text(c.id)},
                            {"heading", QtText::text(ReviewComposer::commentHeading(c))},
                            {"context", QtText::text(c.context)},
                            {"quote", QtText::text(c.quote)},
                            {"text", QtText::text(c.text)}});
    comments_.setRows(std::move(rows));
}

// Has to follow each change that may replace the snapshot or its pages, because the models hold
// pointers into them and these calls renew or clear those. changed comes last, so a view that
// reacts to it finds the models already in step with screen_.
void ReviewViewModel::update() {
    showFiles();
    showFile();
    showDraft();
    emit changed();
}

} // namespace tolvan

#include "moc_ReviewViewModel.cpp"
