#pragma once
// The conversation view of one pane: the rows it builds (the laid-out window that grows a row at
// a time from the first screen), the streaming reveal of the newest reply, following the newest
// row and the jumps, the activity row's label and the prompt the top of the view belongs to.
// The rules live in the feature's headless part (ConversationWindow, ConversationFollowing,
// ConversationReveal, ConversationActivity); this binds them to the fleet's pane and its log.
//
// Threads: the main thread only.

#include "app/conversation/ConversationDemand.hpp"
#include "app/conversation/rows/ConversationExtent.hpp"
#include "app/conversation/rows/ConversationFollowing.hpp"
#include "app/conversation/rows/ConversationReveal.hpp"
#include "app/conversation/rows/ConversationRowHeights.hpp"
#include "app/conversation/rows/ConversationWindow.hpp"
#include "app/conversation/ui/ConversationRowsModel.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"
#include "app/conversation/ui/PieceCutter.hpp"
#include "app/conversation/ui/RunMeasurer.hpp"
#include "app/conversation/ui/StatusLineModel.hpp"
#include "app/conversation/ui/StreamedRuns.hpp"
#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/conversations/ConversationGrowthGate.hpp"
#include "app/fleet/conversations/ConversationRow.hpp"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
// Whole: a registered QML type's methods name their argument types in full.
#include <QQuickTextDocument>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

class QTextDocument;

namespace tolvan {

class Fleet;
struct ConversationLog;

class ConversationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY paneChanged)
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY paneChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    /// The pane's status line, for the reply area.
    Q_PROPERTY(QObject* statusLine READ statusLine CONSTANT)
    Q_PROPERTY(bool following READ following NOTIFY stateChanged)
    Q_PROPERTY(bool canJumpToLatest READ canJumpToLatest NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
    /// Why the pane's agent could not be brought back after its machine restarted; empty when
    /// it was (or has no agent). The view shows it above the pane's content.
    Q_PROPERTY(QString restoreError READ restoreError NOTIFY stateChanged)
    Q_PROPERTY(QString activity READ activity NOTIFY stateChanged)
    Q_PROPERTY(double activitySince READ activitySince NOTIFY stateChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY stateChanged)
    Q_PROPERTY(bool raw READ raw NOTIFY stateChanged)
    Q_PROPERTY(int laidOutRows READ laidOutRows NOTIFY stateChanged)
    Q_PROPERTY(int totalRows READ totalRows NOTIFY stateChanged)
    Q_PROPERTY(QColor userBubble READ userBubble NOTIFY stateChanged)
    /// The host's growth gate: growth waits while it is false. A host that neither sets it nor
    /// hands over a gate of its own has none, and the conversation grows whenever it has rows
    /// left to lay out.
    Q_PROPERTY(bool growthOpen READ growthOpen WRITE setGrowthOpen NOTIFY growthOpenChanged)
    /// Set by a host that shows many conversations at once: a conversation with no laid-out
    /// range yet lays out no rows until its first screen is stored, one frame after another
    /// rather than all in the same frame.
    Q_PROPERTY(bool rowsWait READ rowsWait WRITE setRowsWait NOTIFY rowsWaitChanged)
    /// Whether the view shows its pane now; a host that never says counts as on screen. The
    /// pane's feed hears it as visible or hidden demand for as long as this view shows the pane.
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    /// The scroll bar over the laid-out rows, from their remembered heights: its position and
    /// size as shares of the whole height.
    Q_PROPERTY(double scrollPosition READ scrollPosition NOTIFY scrollExtentChanged)
    Q_PROPERTY(double scrollSize READ scrollSize NOTIFY scrollExtentChanged)
    /// Moves whenever a piece of a long message's stack takes another height (its tops move).
    Q_PROPERTY(int stackRevision READ stackRevision NOTIFY stacksMoved)
public:
    ConversationViewModel(Fleet& fleet, QObject* parent);
    ~ConversationViewModel() override;

    QString machine() const { return machine_; }
    QString pane() const { return pane_; }
    void setMachine(const QString& machine);
    void setPane(const QString& pane);
    QObject* rows() { return &rows_; }
    ConversationRowsModel& rowsModel() { return rows_; }
    QObject* statusLine() { return &statusLine_; }
    bool following() const { return following_.following(); }
    bool canJumpToLatest() const { return following_.canJumpToLatest(); }
    bool loaded() const { return loaded_; }
    bool loadFailed() const { return loadFailed_; }
    QString restoreError() const { return restoreError_; }
    QString activity() const { return activity_; }
    /// Milliseconds since the epoch when the running turn started; -1 when unknown.
    double activitySince() const { return activitySince_; }
    QString promptText() const { return promptText_; }
    /// The list index of the prompt row the header jumps to; -1 without a header.
    int promptRow() const;
    bool raw() const { return raw_; }
    int laidOutRows() const { return rows_.count(); }
    int totalRows() const { return static_cast<int>(total_); }
    /// The user's bubble: the accent blended into the background.
    QColor userBubble() const { return userBubble_; }

    bool growthOpen() const { return !gate_ || gate_->isOpen(); }
    bool rowsWait() const { return rowsWait_; }
    void setRowsWait(bool wait);
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool onScreen);
    /// The rows' heights: the remembered ones this view reads and the rows the reader changed.
    const ConversationRowHeights& rowHeights() const { return heights_; }
    double scrollPosition() const { return scrollPosition_; }
    double scrollSize() const { return scrollSize_; }
    /// Where the visible part starts: the list index of its top row and the distance from that
    /// row's top, the visible height, the gap between rows and the inset around them.
    Q_INVOKABLE void setScrollPlace(int index, double offset, double height, double spacing,
                                    double inset);
    /// The row a place on the scroll bar (a share of the whole height) falls on, as [list
    /// index, distance into the row]; empty without rows.
    Q_INVOKABLE QVariantList placeAt(double position);
    void setGrowthOpen(bool open);
    /// Growth waits on `gate` (shared with its host, such as an overview card's) from now on;
    /// none removes the gate.
    void setGrowthGate(std::shared_ptr<ConversationGrowthGate> gate);

    /// Follows the newest row again and scrolls to it.
    Q_INVOKABLE void jumpToLatest();
    /// Jumps to the user's previous prompt (`step` < 0) from the top of the view.
    Q_INVOKABLE void jumpToPrompt(int step);
    /// Jumps to the start of the prompt the prompt header names.
    Q_INVOKABLE void jumpToPromptStart();
    /// The list indices of the rows at the top and the bottom of the visible part.
    Q_INVOKABLE void setVisibleRange(int first, int last);
    /// The list index of the row of `list` (a ListView) at (`x`, `y`), else of the first row
    /// within `reach` points of it, looked for 4 points at a time (downwards when `reach` is
    /// positive); -1 when there is none. (Asked by the script at each step, each question made
    /// an object of its heap, several at every word of a reply the view follows.)
    Q_INVOKABLE int rowNear(QObject* list, double x, double y, double reach) const;
    /// The scroll geometry; whether the view must scroll to its end. `endKnown`: the content
    /// height ends at the last row's own end (the list has built it), not at an estimate.
    Q_INVOKABLE bool geometryChanged(double width, double height, double contentHeight,
                                     double visibleTop, double visibleBottom, bool endKnown = true);
    /// A row delegate's laid-out height, kept among the remembered heights of the current text
    /// style (the archive saves the pane's own) under the row's fingerprint.
    Q_INVOKABLE void rowMeasured(int rowNumber, double height);
    /// The reader's scroll starts or stops; whether the view must now scroll to its end.
    Q_INVOKABLE bool setReaderScrolling(bool scrolling);
    /// The reader asked for the newest row (a new pane, the pane coming into view).
    Q_INVOKABLE void snapToBottom();
    /// The conversation's list is shown for the first time: counted ("conv.appear").
    Q_INVOKABLE void listAppeared() const;
    /// A row's view was made for a row (not one kept made): counted ("row.built").
    Q_INVOKABLE void rowBuilt() const;
    /// Folds or unfolds a tool group or task notice row, or one step of a tool group.
    Q_INVOKABLE void toggleFold(int rowNumber);
    Q_INVOKABLE void toggleStep(int rowNumber, int step);
    /// The row's keeper: the reader is about to open, fold, expand or select in the row numbered
    /// `rowNumber`. From now on its measured heights are not remembered, and what the reader
    /// changed in it is kept (setRowState) for when its delegate is made again.
    Q_INVOKABLE void keep(int rowNumber);
    Q_INVOKABLE bool isKept(int rowNumber) const;
    /// A changed row's view state under `key` (an expanded attachment, a diff's side, a
    /// selection), kept while the conversation is the same; an invalid value when none is kept.
    Q_INVOKABLE QVariant rowState(int rowNumber, const QString& key) const;
    /// Keeps a kept row's view state; an invalid or null value forgets it. Ignored for a row
    /// that is not kept.
    Q_INVOKABLE void setRowState(int rowNumber, const QString& key, const QVariant& value);
    /// Asks the pane's daemon for the conversation again.
    Q_INVOKABLE void retry();
    /// Interrupts the pane's agent.
    Q_INVOKABLE void stop();
    /// Brings a message's text item to its rich text, laying out again only what changed.
    Q_INVOKABLE void show(QQuickTextDocument* document, const QString& html) const;
    /// Brings the text item of the message row numbered `rowNumber` to the row's rendered
    /// text (kept rendered for the rows seen lately), laying out again only what changed.
    Q_INVOKABLE void showRow(QQuickTextDocument* document, int rowNumber) const;
    /// The row's text, for its menu and copying.
    Q_INVOKABLE QString rowText(int rowNumber) const;
    /// Whether the message row shows its raw Markdown: its own choice from its menu, else the
    /// setting's.
    Q_INVOKABLE bool rowRaw(int rowNumber) const;
    /// The message row's own choice of its raw Markdown or its rendered text, over the
    /// setting's, for as long as this view lasts.
    Q_INVOKABLE void setRowRaw(int rowNumber, bool raw);
    /// segments() of the message row numbered `rowNumber`, kept per row content.
    Q_INVOKABLE QVariantList rowSegments(int rowNumber) const;
    /// Piece `index` of rowSegments' list, alone: a stacked bubble reads only the pieces it
    /// lays out (a long table's list has thousands). Null past the last.
    Q_INVOKABLE QVariant rowPiece(int rowNumber, int index) const;
    /// Brings the text item of piece `index` of that row's segments (a text or code piece) to
    /// the piece's rendered text, kept rendered like whole rows.
    Q_INVOKABLE void showPiece(QQuickTextDocument* document, int rowNumber, int index) const;
    /// The height piece `index` of that row's segments takes at `width` until it is laid out:
    /// what it measured at that width before, else an estimate from its text.
    Q_INVOKABLE double pieceHeight(int rowNumber, int index, double width) const;
    /// The laid-out height of that piece at `width`, for pieceHeight.
    Q_INVOKABLE void pieceMeasured(int rowNumber, int index, double width, double height);
    /// Whether pieceHeight's height for that piece is the one it takes once laid out: it was
    /// laid out at that width before, or measured ahead of the view.
    Q_INVOKABLE bool pieceHeightExact(int rowNumber, int index, double width) const;
    /// Whether the message row is a long one whose pieces stand in a stack (openStack): the
    /// bubble makes items only for those it lays out.
    Q_INVOKABLE bool rowStacked(int rowNumber) const;
    /// A stack of the row's pieces at `room` (the width of a piece at depth 0) for one bubble,
    /// each at the height it measured at before, else its estimate: a handle for the calls
    /// below, -1 when the row has no pieces. A bubble closes its stack when it lets go of it.
    Q_INVOKABLE int openStack(int rowNumber, double room);
    Q_INVOKABLE void closeStack(int stack);
    /// ConversationWindow::PieceStack's laid, top, extent, step and measured for that stack.
    Q_INVOKABLE QVariantList stackLaid(int stack, double shownTop, double shownBottom,
                                       double reach);
    /// stackLaid's list, or null when it is the one it handed out last for that stack: a
    /// bubble's shown part moves at every word of a reply it follows, its laid-out pieces
    /// seldom, and a list made into the script's objects each time filled its heap.
    Q_INVOKABLE QVariant stackRelaid(int stack, double shownTop, double shownBottom, double reach);
    Q_INVOKABLE double stackTop(int stack, int index) const;
    Q_INVOKABLE double stackExtent(int stack) const;
    Q_INVOKABLE int stackStep(int stack, double shownTop, double shownBottom, double reach,
                              bool above);
    Q_INVOKABLE void stackMeasured(int stack, int index, double height);
    int stackRevision() const { return stackRevision_; }
    /// A message cut where it draws diagrams or code blocks: a list of {kind: "text", html},
    /// {kind: "code", html} and {kind: "mermaid", source, plainText, codeHtml}; empty when the
    /// message has neither (or is shown raw, unless `rendered`), so the bubble keeps its one
    /// text. (A row's pieces carry no "html": their items are filled by showPiece.)
    Q_INVOKABLE QVariantList segments(const QString& markdown, bool yours,
                                      bool rendered = false) const;
    /// Markdown that is no row of its own (a subagent's prompt or report) as rich text: rendered,
    /// or its source when `raw`, whatever the conversation's Markdown setting.
    Q_INVOKABLE QString messageHtml(const QString& markdown, bool raw) const;
    /// The user's own message that is no row yet (one still queued) as its row will show it:
    /// its line breaks kept, or its source while the conversation shows Markdown raw, unless
    /// `rendered` (a queued message is always drawn rendered).
    Q_INVOKABLE QString yoursHtml(const QString& markdown, bool rendered = false) const;
    /// The free space kept before the user's own bubble in a row `rowWidth` wide.
    Q_INVOKABLE double yoursGap(double rowWidth) const;
    /// How wide the user's message `plainText` stands unwrapped at the app's font of
    /// `pixelSize`: its widest line.
    Q_INVOKABLE double widestLine(const QString& plainText, int pixelSize) const;
    /// The size a message's diagram of natural size `width` x `height` takes in `offered` width.
    /// (0 x 0 when there is nothing to draw: an empty size's -1 made a piece stand at less than
    /// none.)
    Q_INVOKABLE QSizeF diagramSize(double width, double height, double offered) const;
    /// The natural size the diagram of `source` was last prepared at in this run, 0 x 0 when it
    /// was not: a diagram's piece made again (its row coming back into sight, another width, a
    /// theme, its stack opened again) stands at its height at once, rather than at none until
    /// its drawing is prepared again on a worker.
    Q_INVOKABLE QSizeF diagramNatural(const QString& source) const;
    /// A diagram's piece has its drawing prepared at this natural size.
    Q_INVOKABLE void diagramPrepared(const QString& source, double width, double height);
    /// How far in a piece inside `depth` quotes and list items stands in `room` points.
    Q_INVOKABLE double pieceIndent(int depth, double room) const;
    /// Whether the view keeps anything made for the message of that fingerprint: its cut, its
    /// raw runs, its pieces, their heights or rendered runs, or a job on its workers. A long
    /// message the pane's conversation no longer holds keeps none.
    bool keepsForm(std::uint64_t fingerprint) const;
    /// The machine is short of memory: forgets what can be made again (the remembered row
    /// heights of every style, the rendered messages).
    Q_INVOKABLE void relieveMemory();

    /// Opens a web link of a message in the system's browser; when there is none to start, a
    /// notice says so ("No browser to open <link>").
    Q_INVOKABLE void openLink(const QString& url);
    /// How web links reach the system's browser: true when one was started. Tests replace it.
    static std::function<bool(const QUrl&)>& systemBrowser();
    /// The activity row's running time at `now` (milliseconds since the epoch).
    Q_INVOKABLE QString elapsed(double now) const;

    /// Called by the window's models for every change of the fleet.
    void fleetChanged(FleetProperty property);
    /// A role of the row numbered `number`, for the rows model.
    QVariant rowData(std::int64_t number, int role) const;

signals:
    void paneChanged();
    void growthOpenChanged();
    void rowsWaitChanged();
    void onScreenChanged();
    void scrollExtentChanged();
    void stacksMoved();
    void stateChanged();
    /// The view scrolls to its end, animated or at once.
    void scrollToEnd(bool animated);
    /// The view scrolls the row at list index `index` to its top.
    void scrollToIndex(int index);
    /// The rows' scroll geometry at each report, under "pane:" and the pane, for the resize
    /// diagnostic: the visible part's bottom, the content's bottom with its insets, and the
    /// list's height.
    void scrollGeometry(const QString& key, double visibleBottom, double contentBottom,
                        double height);

private:
    struct Growth {
        AgentRef ref;
        bool loaded = false;
        std::int64_t epoch = -1;
        bool operator==(const Growth&) const = default;
    };

    /// What the view's state properties read, to tell whether they moved.
    using Facts = std::tuple<bool, bool, bool, bool, QString, QString, double, QString, int, bool,
                             int, int, QRgb>;
    Facts facts() const;
    /// Tells the view its state properties may have moved.
    void notifyState();
    void rebuildExtent(double spacing, double inset);

    void paneSet();
    void refresh();
    const ConversationLog* log() const;
    /// The row numbered `number`: a row of the log or the streaming reply after them.
    const ConversationRow* rowAt(std::int64_t number) const;
    bool isPrompt(std::int64_t number) const;
    /// The fingerprint of the row numbered `number`; 0 for the streaming reply.
    std::uint64_t fingerprintOf(std::int64_t number) const;
    std::vector<std::int64_t> weights() const;
    void startGrowth();
    /// Brings the fleet's entry request into view and marks its row, once the pane's
    /// conversation holds the entry; false while it waits.
    bool showRequestedEntry();
    void grow(std::uint64_t generation);
    /// Grows once a whole frame of the layout budget is the growth's own: the first screen is
    /// laid out in a frame with no row grown beside it.
    void growAfterFrame(std::uint64_t generation);
    void revealStep();
    void updatePrompt();
    void readStyle();
    /// Hands the rows' current style to the row heights.
    void useHeights();
    /// Lays out the first screen of a view told to wait, then grows from there.
    void firstScreen(std::uint64_t generation);
    QString rendered(std::string_view text, std::uint64_t fingerprint, bool yours) const;
    /// About the height a code block (its Markdown, fences and all) is drawn at.
    double codeHeightEstimate(const QString& block) const;

    Fleet& fleet_;
    QString machine_;
    QString pane_;
    std::optional<AgentRef> ref_;
    /// This view's demand for its pane's conversation.
    ConversationDemandHolder demand_{fleet_};
    bool onScreen_ = true;
    ConversationRowsModel rows_;
    StatusLineModel statusLine_;
    ConversationFollowing following_;
    std::optional<ConversationWindow::LaidOut> laidOut_;
    /// The row the last entry request brought into view and marks (-1: none), and that
    /// request's serial once done with.
    std::int64_t markedRow_ = -1;
    long entrySerial_ = 0;
    ConversationReveal reveal_;
    QTimer revealTimer_;
    /// The row last told its reveal as the conversation's last one (-1: none): a row that is no
    /// longer the last is told it again, drawn whole.
    std::int64_t revealedRow_ = -1;
    /// Wakes at the next midnight, when the time markers' labels change.
    QTimer clock_;
    void armClock();
    /// Looks at the machine's memory (MemoryPressure) as the view takes rows in.
    void lookAtMemory();
    std::optional<std::chrono::steady_clock::time_point> memoryLookedAt_;
    int memoryLevel_ = 0;
    std::optional<Growth> growth_;
    std::uint64_t growthGeneration_ = 0;
    std::shared_ptr<ConversationGrowthGate> gate_;
    /// A growth step is parked on the closed gate.
    bool parked_ = false;
    std::set<std::int64_t> open_;
    /// The steps the reader opened (true) or shut (false); any other starts as
    /// ToolStepFace::startsOpen says.
    std::map<std::pair<std::int64_t, int>, bool> openSteps_;
    ConversationRowHeights heights_;
    /// The view state of the rows the reader changed, by row number and key.
    std::map<std::int64_t, QVariantMap> rowStates_;
    bool rowsWait_ = false;
    std::optional<ConversationFollowing::PromptPlace> prompt_;
    /// The prompt header names `prompt_`.
    bool headerShown_ = false;
    QString promptText_;
    int visibleTop_ = -1;
    QString activity_;
    double activitySince_ = -1;
    /// The tail signature at the last refresh, and the pane it was taken for.
    std::optional<std::pair<AgentRef, std::string>> signature_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    QString restoreError_;
    /// The rows' width at the last geometry report; no heights are kept before one.
    double rowsWidth_ = 0;
    bool raw_ = false;
    bool diffs_ = true; // tool rows show what each edit changed
    // The rows whose menu chose their raw Markdown or their rendered text, by row number.
    std::map<std::int64_t, bool> rawRows_;
    bool ongoing_ = false;
    std::optional<Facts> shown_;
    ConversationExtent extent_;
    /// The extent no longer matches the rows, their width or the style.
    bool extentStale_ = true;
    double scrollPosition_ = 0;
    double scrollSize_ = 1;
    /// The extent's rows: the first row number and their count.
    std::pair<std::int64_t, int> extentRows_{-1, 0};
    std::optional<ConversationRow> live_;
    /// The live reply as read from the pane's screen, and the text its row shows: the same
    /// lines, its numbered and bulleted ones kept lines (made again only when the reply moves).
    std::string liveScreen_;
    SharedString liveLines_;
    std::int64_t base_ = 0;
    std::int64_t epoch_ = -1;
    std::int64_t total_ = 0;
    std::int64_t conversation_ = 0;
    std::optional<std::pair<AgentRef, std::int64_t>> conversationKey_;
    std::int64_t observer_ = 0;
    MessageStyle style_;
    QColor userBubble_;
    mutable QHash<QString, QString> html_;
    /// Rendered messages by fingerprint and side, the most recently shown last.
    struct Rendered {
        QString key;
        std::unique_ptr<QTextDocument> document;
    };
    mutable std::vector<Rendered> documents_;
    /// Lets the oldest of documents_ go until `kept` are left.
    void dropDocuments(std::size_t kept) const;
    /// The streaming reply's rendered text and the text it was rendered from.
    mutable std::unique_ptr<QTextDocument> liveDocument_;
    mutable SharedString liveText_;
    /// Bumped whenever the rendered text's style changes.
    int styleGeneration_ = 0;
    /// Whether a row's text draws a diagram or code blocks, by fingerprint.
    mutable QHash<std::uint64_t, QVariantList> segments_;
    QVariantList pieces(const QString& markdown, bool yours, bool withHtml) const;
    /// A row's piece as rowSegments lists it, `next` the piece after it (none for the last);
    /// `lazy` for a long message's run.
    QVariantMap pieceOf(const MessageMarkup::Segment& piece, const MessageMarkup::Segment* next,
                        bool yours, bool lazy) const;
    /// A row message's pieces: cut at its code blocks and diagrams, its long text in runs of
    /// paragraphs; kept by fingerprint (the live row's, fingerprint 0, only until it changes).
    /// The text is the row's own, handed to the worker without a copy.
    const std::vector<MessageMarkup::Segment>& cutOf(std::uint64_t fingerprint,
                                                     const SharedString& text) const;
    /// Shared with the measurer's jobs, which lay out a long message's runs from its cut rather
    /// than from a copy of its text cut again.
    using Cut = std::shared_ptr<const std::vector<MessageMarkup::Segment>>;
    mutable std::unordered_map<std::uint64_t, Cut> cuts_;
    /// A message longer than a few runs is cut on a worker; until its cut is here (and its runs
    /// at its end are measured ahead) its bubble stands in its place, empty, at about its height.
    mutable std::unique_ptr<PieceCutter> cutter_;
    PieceCutter& cutter() const;
    /// The messages whose cut the worker made (the long ones), by fingerprint.
    mutable std::set<std::uint64_t> cutAside_;
    /// Lets go of what is kept for the long messages the pane's conversation no longer holds
    /// (their cuts, raw runs, pieces' heights and rendered runs, their jobs on the workers): a
    /// long answer written again under its id left each older form's behind, several times its
    /// text, until hundreds of other messages had come. Then hands the freed memory back.
    void forgetGoneForms();
    /// The long messages kept for, by the pane they were shown for.
    mutable std::map<std::uint64_t, AgentRef> longForms_;
    /// Hands the freed memory back a moment after the last long form let go, once the workers
    /// have let go of theirs too.
    QTimer giveBack_;
    /// The lines of each message waiting for its cut, which its stand-in's height is made of.
    mutable std::unordered_map<std::uint64_t, std::size_t> standInLines_;
    /// Whether that message waits for its cut from the worker.
    bool cutPending(std::uint64_t fingerprint, std::string_view text) const;
    /// The worker's cut of that message is here: its rows show it once the runs at its end
    /// are measured and rendered ahead (cutMeasured), or at once when there is nothing to wait
    /// for.
    void cutDone(std::uint64_t fingerprint);
    /// The messages whose cut is here but whose bubbles still stand in: the runs they open on
    /// are being measured ahead, so that showing them costs the frame only the runs it shows,
    /// each laid out once from what the worker made; and past a deadline they show anyway.
    std::set<std::uint64_t> heldCuts_;
    /// The runs at the end of that message are measured (or its deadline passed): its rows
    /// show its cut.
    void cutMeasured(std::uint64_t fingerprint);
    void showCut(std::uint64_t fingerprint);
    /// Whether that message's row is among those measured ahead around the visible rows.
    bool shownNear(std::uint64_t fingerprint) const;
    /// The list's height, which the runs awaited at a message's end cover, and the visible
    /// rows the list told last (indices in the window's rows, -1 for none).
    double rowsHeight_ = 0;
    std::pair<int, int> visibleRows_{-1, -1};
    /// Keeps `cut` as that message's, making room first.
    const std::vector<MessageMarkup::Segment>&
    keepCut(std::uint64_t fingerprint, std::vector<MessageMarkup::Segment> cut) const;
    mutable std::vector<MessageMarkup::Segment> liveCut_;
    mutable SharedString liveCutText_;
    /// A message shown raw in runs of its source's lines (MessageMarkup::rawRuns), so that a
    /// long one is laid out and drawn only near what is shown, as its rendered form is; kept
    /// by fingerprint (the live row's only until it changes).
    const std::vector<MessageMarkup::Segment>& rawCutOf(std::uint64_t fingerprint,
                                                        const SharedString& text) const;
    mutable std::unordered_map<std::uint64_t, std::vector<MessageMarkup::Segment>> rawCuts_;
    mutable std::vector<MessageMarkup::Segment> liveRawCut_;
    mutable SharedString liveRawText_;
    /// The pieces' laid-out heights by fingerprint, piece and width, at the current style.
    mutable std::map<std::tuple<std::uint64_t, int, double>, double> pieceHeights_;
    /// The long messages near the visible part, their runs laid out ahead on a worker, at the
    /// room the bubbles last gave their runs (0 before any asked).
    mutable std::unique_ptr<RunMeasurer> runs_;
    RunMeasurer& runs() const;
    mutable double runRoom_ = 0;
    /// The bubbles' stacks by handle, the oldest first (a bubble that never closed its stack
    /// leaves it behind only until a few dozen more are opened).
    std::map<int, ConversationWindow::PieceStack> stacks_;
    /// The stacks that stand in for a message waiting for its cut.
    std::set<int> standIns_;
    /// The pieces stackRelaid last handed out for each stack.
    std::map<int, std::vector<int>> stacksHanded_;
    /// What a stack's laid-out pieces are remembered by (pieceHeights_): its message's key and
    /// each piece's width. A stack made again for the same message (its row made again as the
    /// list comes back to it) stands at the heights its pieces took, its code blocks and
    /// diagrams too: those started at none and grew as they were laid out, and the row grew
    /// under the rows after it each time it was made.
    struct StackKey {
        std::uint64_t key = 0;
        std::vector<double> widths;
    };
    std::map<int, StackKey> stackKeys_;
    int nextStack_ = 0;
    int stackRevision_ = 0;
    bool stackMovePending_ = false;
    /// The visible rows and the room the measuring ahead was last asked for.
    std::tuple<int, int, double> measuredAround_{-1, -1, 0};
    void measureAround(int first, int last);
    /// The agent's reply streaming in, cut once for each text it grows to (its segments and
    /// pieces are read several times an update): whether it is drawn in streamed pieces, their
    /// texts with where each starts, and the segments the bubble reads.
    /// `shape` moves whenever a piece but the growing end changes, or their count: the row's
    /// token (shownText) follows it, not the text, so that a word added to the end leaves the
    /// bubble's bindings alone and only the end's text item is brought to its new text
    /// (bringLiveEnd).
    /// Each form is read on from the one before it when it continues it: its cuts past where
    /// the last reading stopped (liveRuns_), and the pieces that did not move kept with their
    /// texts, so that an update costs its new words and the growing end, not the reply.
    struct LivePiece {
        QString text;
        std::size_t start = 0;
        std::size_t end = 0;
        /// It goes on flush from the piece before (a long paragraph cut inside).
        bool flush = false;
        /// It goes on with a long heading (its text starts with the heading's marks), and the
        /// next piece goes on flush from it: drawn as MessageMarkup::renderPiece draws those.
        bool headingBefore = false;
        bool flushAfter = false;
        /// It goes on with a long code block (its text starts with the block's opening line).
        bool codeBefore = false;
        /// How many quotes and list items it is drawn in (their marks taken off its text).
        std::size_t depth = 0;
        QString key;
    };
    struct LivePieces {
        SharedString text;
        bool inPieces = false;
        /// Whether the text names a diagram (read on as the text grows).
        bool diagram = false;
        std::vector<LivePiece> pieces;
        QVariantList segments;
        QString shape;
        /// Moves whenever a piece but the growing end changes.
        std::uint64_t settledGeneration = 0;
    };
    mutable std::optional<LivePieces> livePieces_;
    mutable std::optional<MessageMarkup::StreamedRuns> liveRuns_;
    const LivePieces& livePieces(const SharedString& text) const;
    /// The text item showing the streaming reply's growing end (the last piece shown by
    /// showPiece), its row and piece, and the text it was last brought to.
    struct LiveEnd {
        QPointer<QQuickTextDocument> document;
        std::int64_t row = -1;
        int index = -1;
        QString text;
    };
    mutable LiveEnd liveEnd_;
    /// Brings the growing end's text item to the live reply's end when the reply grew without
    /// its shape moving (the bubble is then told nothing).
    void bringLiveEnd();
};

} // namespace tolvan
