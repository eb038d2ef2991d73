#pragma once
// The repository review screen's view-model: one review of one agent's pane at a time. It asks the
// pane's machine for the snapshot and the pages through ReviewController, keeps the screen's state
// in a ReviewScreen (whose rules decide what lands), and offers the views the files, the shown
// file's diff lines, the selection, and the feedback composer over the session's draft.
//
// Threads: main thread only, like the fleet; answers of the machine arrive on it.

#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/review/ReviewDraftStore.hpp"
#include "app/review/ReviewScreen.hpp"
#include "core/commands/Command.hpp"
#include "core/panex/PanexAgent.hpp"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tolvan {

class Fleet;
class FleetDefaults;

/// The shown file's diff lines, one row per line. Rows are made when a view asks for them, so a
/// file of any length costs the rows on screen only.
class ReviewLinesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        LineIDRole = Qt::UserRole + 1,
        OldRole,
        NewRole,
        MarkerRole,
        KindRole,
        TextRole,
        SelectedRole,
        DescriptionRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(lines_ ? lines_->size() : 0); }
    /// Shows these lines (kept by the caller while shown) with the selection of `fileID`.
    /// `key` names the page shown (its snapshot and file): rows are made again when it changes.
    void show(const std::vector<RepositoryReviewLine>* lines, std::string key, std::string fileID,
              std::optional<ReviewLineSelection> selection);
    void select(std::optional<ReviewLineSelection> selection);
    const RepositoryReviewLine* line(int row) const;

signals:
    void countChanged();

private:
    const std::vector<RepositoryReviewLine>* lines_ = nullptr;
    std::size_t lastCount_ = 0;
    std::string key_;
    std::string fileID_;
    std::optional<ReviewLineSelection> selection_;
};

/// The snapshot's files, one row per file, made when a view asks for them.
class ReviewFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FileIDRole = Qt::UserRole + 1, PathRole, DetailRole, CountsRole, SelectedRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    /// Shows these files (kept by the caller while shown) with `selected` marked.
    void show(const std::vector<RepositoryReviewFile>* files, std::string key, int selected);

private:
    const std::vector<RepositoryReviewFile>* files_ = nullptr;
    std::string key_;
    int selected_ = -1;
};

class ReviewViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool branchScope READ branchScope WRITE setBranchScope NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QObject* files READ files CONSTANT)
    Q_PROPERTY(int fileRow READ fileRow NOTIFY changed)
    Q_PROPERTY(QString filePath READ filePath NOTIFY changed)
    Q_PROPERTY(QString fileSubtitle READ fileSubtitle NOTIFY changed)
    /// "none", "binary", "lines", "error" or "loading".
    Q_PROPERTY(QString fileState READ fileState NOTIFY changed)
    Q_PROPERTY(QString fileError READ fileError NOTIFY changed)
    Q_PROPERTY(QObject* lines READ lines CONSTANT)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY changed)
    Q_PROPERTY(int cursorRow READ cursorRow NOTIFY changed)
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY changed)
    /// The pull-request box: headline, summaryLine, numberText, url, observed, problem and
    /// checks (name, outcome, succeeded, url); empty while there is no summary.
    Q_PROPERTY(QVariantMap pullRequest READ pullRequest NOTIFY changed)
    /// The base picker, offered in branch scope while there are choices.
    Q_PROPERTY(QStringList baseChoices READ baseChoices NOTIFY changed)
    Q_PROPERTY(QString base READ base WRITE setBase NOTIFY changed)
    Q_PROPERTY(bool hasNewer READ hasNewer NOTIFY changed)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString staleReason READ staleReason NOTIFY changed)
    Q_PROPERTY(
        bool acknowledgedStale READ acknowledgedStale WRITE setAcknowledgedStale NOTIFY changed)
    // The feedback composer, open while a draft is shown.
    Q_PROPERTY(bool draftOpen READ draftOpen NOTIFY changed)
    Q_PROPERTY(QString recipient READ recipient NOTIFY changed)
    Q_PROPERTY(QString recipientLine READ recipientLine NOTIFY changed)
    Q_PROPERTY(QString pinLine READ pinLine NOTIFY changed)
    Q_PROPERTY(QObject* comments READ comments CONSTANT)
    Q_PROPERTY(QString draftState READ draftState NOTIFY changed)
    Q_PROPERTY(bool draftStateBlocked READ draftStateBlocked NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(QString pinnedMessage READ pinnedMessage NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool canTryAsNew READ canTryAsNew NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
public:
    ReviewViewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent);
    ~ReviewViewModel() override;

    bool isOpen() const { return ref_.has_value(); }
    QString title() const;
    QString status() const;
    bool loading() const { return screen_.loading; }
    bool branchScope() const { return screen_.scope == RepositoryReviewScope::branch; }
    void setBranchScope(bool branch);
    QString emptyTitle() const;
    QString emptyText() const;
    QObject* files() { return &files_; }
    int fileRow() const;
    QString filePath() const;
    QString fileSubtitle() const;
    QString fileState() const;
    QString fileError() const;
    QObject* lines() { return &lines_; }
    bool canLoadMore() const;
    int cursorRow() const { return cursorRow_; }
    QString selectionText() const;
    QVariantMap pullRequest() const;
    QStringList baseChoices() const;
    QString base() const;
    /// Chooses the base branch; in branch scope the changes load again against it.
    void setBase(const QString& base);
    bool hasNewer() const;
    QString bannerTitle() const;
    QString bannerText() const;
    QString staleReason() const;
    bool acknowledgedStale() const { return acknowledgedStale_; }
    void setAcknowledgedStale(bool value);
    bool draftOpen() const { return screen_.feedbackDraft.has_value(); }
    QString recipient() const;
    QString recipientLine() const;
    QString pinLine() const;
    QObject* comments() { return &comments_; }
    QString draftState() const;
    bool draftStateBlocked() const;
    bool editable() const;
    QString pinnedMessage() const;
    bool canSend() const;
    bool canTryAsNew() const;
    QString actionTitle() const;

    /// Opens the review of the selected agent's pane; false when no agent is selected.
    Q_INVOKABLE bool openSelected();
    Q_INVOKABLE void openFor(const QString& machine, const QString& pane);
    /// Opens the review of a pane on a snapshot already at hand, with pages of its files; the
    /// machine is asked only for what is missing.
    void openWith(const AgentRef& ref, const RepositoryReviewSnapshot& snapshot,
                  std::map<std::string, RepositoryReviewPage> pages);
    Q_INVOKABLE void close();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectFile(int row);
    Q_INVOKABLE void stepFile(int step);
    /// A press on a diff row, or its "Select" button.
    Q_INVOKABLE void pressLine(int row);
    /// Moves the keyboard's row; `extend` moves the selection's end along with it.
    Q_INVOKABLE void moveCursor(int step, bool extend);
    /// Selects the next (or previous) hunk whole; the row it starts on, or -1.
    Q_INVOKABLE int selectHunk(bool forward);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void commentSelection();
    Q_INVOKABLE void keepReviewing();
    Q_INVOKABLE void adoptNewer();
    /// One turn of the live updates: the pull request read again and newer changes looked for.
    /// The screen's timer runs it every 30 seconds while a review is open.
    Q_INVOKABLE void poll();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void setCommentText(int row, const QString& text);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancelDraft();
    Q_INVOKABLE void tryAsNew();
    /// Shows a feedback draft made elsewhere (a message's "Reply about this") in the composer,
    /// for the pane it is pinned to, without the review screen; keeps it as every draft is.
    void showFeedback(const ReviewFeedbackDraft& draft);

    /// Called by the fleet's observer: the composer follows the pane's session.
    void fleetChanged(FleetProperty property);
    /// The screen's state, for tests.
    const ReviewScreen& screen() const { return screen_; }

signals:
    void changed();

private:
    void load(bool refresh);
    void loadFile(const RepositoryReviewFile& file, bool more);
    void loadShownFile();
    void loadPullRequest(const std::string& snapshotID, bool refresh);
    void rememberAgent();
    void showFile();
    void showFiles();
    void showDraft();
    void update();
    std::optional<PanexAgent> paneAgent() const;
    /// Asks the machine whether the repository moved since the snapshots the draft's comments
    /// were written against; `done` hears whether the user must confirm before sending.
    void checkFreshness(std::function<void(bool mustConfirm)> done);
    void checkContext(std::size_t index, std::vector<ReviewRepositoryContext> contexts,
                      std::uint64_t run, std::function<void(bool)> done);
    /// The warning the composer shows: the freshness check's, else the newer changes held.
    std::optional<std::string> effectiveStaleReason() const;
    void send();
    void resetComposer();

    Fleet& fleet_;
    ReviewDraftStore store_;
    std::optional<AgentRef> ref_;
    // The pane of a draft shown without the review screen (showFeedback), while it shows.
    std::optional<AgentRef> feedbackPane_;
    ReviewScreen screen_;
    // Bumped by every open and close: answers of an earlier review are dropped.
    std::uint64_t generation_ = 0;
    int cursorRow_ = -1;
    bool sending_ = false;
    bool acknowledgedStale_ = false;
    bool checkingFreshness_ = false;
    std::optional<std::string> freshnessReason_;
    // Bumped by every new composer and every check: an earlier check's answer is dropped.
    std::uint64_t freshnessRun_ = 0;
    QTimer* poller_ = nullptr;
    std::optional<CommandReply> lastReply_;
    ReviewFilesModel files_;
    ReviewLinesModel lines_;
    RowsModel comments_;
};

} // namespace tolvan
