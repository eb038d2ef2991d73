#pragma once
// The repository review screen's state and rules, without Qt: the snapshot shown with its loaded
// diff pages and page errors, the selected file and lines, the feedback draft a comment opens,
// the status line, and which diff rows are laid out. Results of daemon requests land only while
// the screen still shows what they were asked for; anything else is dropped without a trace.
//
// Threads: main thread only.

#include "core/review/RepositoryReview.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class ReviewDraftStore;

/// A date as review texts show it: the abbreviated date with the short time.
std::string reviewDateText(Date date);

/// Lines selected in one file: the anchor the selection started on and the end it was last
/// extended to (either may be the smaller).
struct ReviewLineSelection {
    std::string fileID;
    std::int64_t firstLineID = 0;
    std::int64_t lastLineID = 0;
    bool operator==(const ReviewLineSelection&) const = default;
    bool contains(const std::string& file, std::int64_t lineID) const;
};

/// The rows of a list that are laid out: those in the viewport and `overscan` rows on each side.
struct RowWindow {
    std::int64_t first = 0; ///< first row laid out
    std::int64_t end = 0;   ///< one past the last
    bool operator==(const RowWindow&) const = default;
};
RowWindow rowWindow(std::int64_t count, double rowHeight, double top, double height,
                    std::int64_t overscan);

/// The first row of the next (or previous) hunk, a run of added and removed lines, from the row
/// `from`; nothing when there is none that way. From -1 forward finds the first hunk.
std::optional<std::size_t> nextHunk(const std::vector<RepositoryReviewLine>& lines,
                                    std::int64_t from, bool forward);

class ReviewScreen {
public:
    RepositoryReviewScope scope = RepositoryReviewScope::uncommitted;
    std::optional<RepositoryReviewSnapshot> snapshot;
    std::map<std::string, RepositoryReviewPage> pages;
    std::map<std::string, std::string> fileErrors;
    std::optional<std::string> selectedFile;
    std::optional<ReviewLineSelection> selectedRange;
    std::optional<ReviewFeedbackDraft> feedbackDraft;
    std::optional<std::string> status;
    bool loading = false;
    std::optional<std::string> selectedBase;
    std::optional<RepositoryPRSummary> prSummary;
    std::optional<std::string> snapshotAgent;
    std::optional<std::string> snapshotAgentTitle;
    /// Newer changes found while the user keeps reviewing the shown snapshot; never shown by
    /// themselves.
    std::optional<RepositoryReviewSnapshot> newerSnapshot;
    std::optional<std::string> keptStaleSnapshotID;

    /// The answer of a check for newer changes made while `noted` was shown.
    void newerChecked(const RepositoryReviewSnapshot& noted,
                      const RepositoryReviewSnapshot& fetched);
    void newerCheckFailed(const RepositoryReviewSnapshot& noted, const std::string& error);
    bool hasNewerChanges() const;
    /// The warning the composer shows while newer changes are held.
    std::optional<std::string> staleReason() const;
    std::string bannerTitle() const;
    std::string bannerText() const;
    void keepReviewing();
    /// Shows the newer snapshot; false when there is none.
    bool adoptNewer();

    /// Shows a snapshot: its first file selected, no lines selected, no pages or errors.
    void apply(const RepositoryReviewSnapshot& next);
    /// The base a load of that scope asks for: in branch scope the chosen base, else the pull
    /// request's; none in uncommitted scope.
    std::optional<std::string> requestedBase(RepositoryReviewScope of) const;
    bool loadStillWanted(RepositoryReviewScope of, const std::optional<std::string>& base) const;
    /// The bases offered for branch scope: the chosen one, the snapshot's comparison base, the
    /// pull request's, the snapshot's own, then every branch the machine offers; no repeats.
    std::vector<std::string> baseChoices() const;
    /// The base the picker shows: the chosen one, else the comparison base, else the first
    /// choice; empty when there is none.
    std::string pickerBase() const;
    /// A snapshot that failed to load: the status says so, and what is shown stays.
    void loadFailed(RepositoryReviewScope of, const std::optional<std::string>& base,
                    const std::string& error);
    /// A loaded snapshot; false when it was dropped because the screen no longer wants it.
    bool loaded(RepositoryReviewScope of, const std::optional<std::string>& base,
                const RepositoryReviewSnapshot& next);

    const RepositoryReviewFile* file(const std::string& id) const;
    const RepositoryReviewFile* shownFile() const;
    /// Selects a file (or none); the line selection goes when the file changes.
    void selectFile(const std::optional<std::string>& id);
    /// Moves the file selection by `step` files within the snapshot's order, clamped at the ends.
    void stepFile(int step);

    /// The offset the next page request of the file starts at.
    std::int64_t pageOffset(const std::string& fileID, bool more) const;
    /// A fetched page; false when it no longer belongs to the shown snapshot.
    bool pageLoaded(const std::string& requestedSnapshotID, bool more, RepositoryReviewPage page);
    /// A failed page request; false when it no longer belongs to the shown snapshot.
    bool pageFailed(const std::string& requestedSnapshotID, const RepositoryReviewFile& of,
                    const std::string& error);

    /// A press on a line: starts a selection in a new file, else moves its end to the line.
    void selectLine(const RepositoryReviewLine& line, const RepositoryReviewFile& of);
    bool isSelected(const RepositoryReviewLine& line, const std::string& fileID) const;
    static std::string selectionSummary(std::int64_t first, std::int64_t last);
    static std::optional<std::string> lineRangeText(const std::vector<std::int64_t>& numbers);

    /// Builds the comment on the selected lines of the shown file and files it into the session's
    /// draft, which becomes `feedbackDraft`; false (nothing changes) when no selected line is in
    /// the stored page. `paneAgent` is the agent kind the pane runs now, if any.
    bool commentOnSelection(const std::string& machine, const std::optional<std::string>& paneAgent,
                            ReviewDraftStore& store, const std::function<std::string()>& newID);
    /// The comment on `lines` of a file of the snapshot, with an empty text for the user.
    static ReviewComment comment(const std::vector<RepositoryReviewLine>& lines,
                                 const RepositoryReviewSnapshot& of,
                                 const RepositoryReviewFile& file, std::string id);
    /// The draft a new comment goes into: the session's saved one, re-targeted to another agent
    /// of the same session or started afresh after a send, or a new one.
    static ReviewFeedbackDraft draftForComment(std::optional<ReviewFeedbackDraft> saved,
                                               const std::string& machine,
                                               const ReviewTarget& target,
                                               const std::function<std::string()>& newID);
};

} // namespace tolvan
