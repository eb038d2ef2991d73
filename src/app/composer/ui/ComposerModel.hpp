#pragma once
// The composer's view-models: one reply strip per attention entry of the selected pane, and the
// composer of the selected pane (its draft, offered commands, attachments and keys). The rules are
// in ComposerRules.hpp and ReplyStripRules.hpp.
//
// Threads: main thread only, like the fleet.

#include "app/composer/FileStaging.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/fleet/ui/WindowContext.hpp"
#include "platform/SharedText.hpp"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

/// One reply strip per attention entry of the selected pane.
class RepliesModel : public RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(double planHeight READ planHeight WRITE setPlanHeight NOTIFY planHeightChanged)
public:
    RepliesModel(WindowContext& owner, QObject* parent);
    ~RepliesModel() override;
    void refresh();
    /// Shows `ref`'s strips from now on instead of the selected pane's (a cell's own reply area).
    void pin(const AgentRef& ref);
    /// Shares the answers in flight with the window's other strips: the same item shown in two
    /// places is still answered once.
    void shareSending(std::shared_ptr<std::set<std::string>> sending);
    Q_INVOKABLE void pick(int row, int choice);
    Q_INVOKABLE void answerText(int row, const QString& text);
    Q_INVOKABLE void setDraft(int row, const QString& text);
    Q_INVOKABLE void submitTyped(int row);
    Q_INVOKABLE void setSessionScope(int row, bool session);
    /// Opens an evidence capsule's destination from the strip's pane, as the pane's other links
    /// open.
    Q_INVOKABLE void openEvidence(int row, const QString& destination);
    double planHeight() const;
    void setPlanHeight(double height);
    /// The plan's cap for the chosen height (planHeight), and the height a drag sets, given the
    /// room its conversation leaves with the plan's laid-out height in it (`planRoom`;
    /// undefined: none reported) and the plan's laid-out height `shown` (0: not laid out yet).
    /// A drag fixes its start height and its most at its first change: the plan it sets moves
    /// the handle and its room reaches the strip a turn later, so read again on every move they
    /// would follow the drag's own steps.
    Q_INVOKABLE double planCap(double chosen, const QVariant& planRoom) const;
    Q_INVOKABLE double planDragStart(double shown, const QVariant& planRoom) const;
    Q_INVOKABLE double planDragMost(const QVariant& planRoom) const;
    Q_INVOKABLE double planDragged(double start, double translation, double most) const;

signals:
    void planHeightChanged();
    /// An answer left for the agent (the conversation keeps to its newest row).
    void answering();

private:
    static double planMost(const QVariant& planRoom, double chosen);
    void send(int row, const std::optional<std::string>& choice,
              const std::optional<std::string>& text, std::optional<MenuSelectionScope> scope);
    WindowContext& owner_;
    std::vector<AttentionEntry> entries_;
    std::optional<AgentRef> pinned_;
    std::shared_ptr<std::set<std::string>> sending_ = std::make_shared<std::set<std::string>>();
    std::map<std::string, bool> sessionScope_;
    /// Whether the app held conversation entries for the shown pane at the last refresh: the
    /// last-message preview shows only without them, so their coming or going refreshes.
    bool heldEntries_ = false;
    /// The newest reply of the conversation held for the shown pane at the last refresh: the
    /// strip's links are read from it, so a new one refreshes.
    std::optional<SharedString> newestReply_;
    std::int64_t conversationObserver_ = 0;
};

/// The composer of the selected pane: its draft, offered commands, attachments and keys.
class ComposerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString sendHint READ sendHint NOTIFY changed)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(int highlight READ highlight NOTIFY changed)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    Q_PROPERTY(QString attachProblem READ attachProblem NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(int focusRequest READ focusRequest NOTIFY changed)
    Q_PROPERTY(QString messageError READ messageError NOTIFY changed)
    Q_PROPERTY(QVariantMap exactButton READ exactButton NOTIFY changed)
    Q_PROPERTY(QString pane READ pane NOTIFY changed)
public:
    ComposerModel(WindowContext& owner, QObject* parent);
    ~ComposerModel() override;
    void refresh();
    /// Edits `ref`'s draft from now on instead of the selected pane's (a cell's own composer).
    /// The draft stays the fleet's, so every composer of that pane shows the same text.
    void pin(const AgentRef& ref);
    /// The fleet asked the selected pane to take the keyboard: a pinned composer takes it when
    /// its pane is the selected one.
    void focusRequested();
    /// The fleet asked for the selected pane's message box: refreshes and takes the keyboard.
    void inputRequested();
    /// Puts the keyboard in the editor.
    void requestFocus();
    bool active() const { return ref_.has_value(); }
    /// The shown pane's identifier; empty when none is shown.
    QString pane() const;
    QString text() const;
    void setText(const QString& text);
    QString placeholder() const;
    /// What Return does with the written message when it does more than send it (a waiting
    /// permission is declined first); empty otherwise.
    QString sendHint() const;
    QVariantList suggestions() const;
    int highlight() const;
    QVariantList attachments() const;
    QString attachProblem() const { return attachProblem_; }
    bool expanded() const { return expanded_; }
    int focusRequest() const { return focusRequest_; }
    /// Why the pane's last message was not sent; empty when it was.
    QString messageError() const;
    /// The exact prompt editor's button: "kind" ("", "edit" or "save"), "enabled", "title" and
    /// "identifier".
    QVariantMap exactButton() const;
    /// Presses the exact prompt editor's button.
    Q_INVOKABLE void pressExact();

    /// The keys the editor hands over; each returns whether it was handled.
    Q_INVOKABLE bool tab();
    Q_INVOKABLE bool backTab();
    Q_INVOKABLE bool arrow(int step);
    Q_INVOKABLE bool escape();
    Q_INVOKABLE void controlC();
    /// Sends the draft as a message and clears it; nothing for an empty draft.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void toggleExpanded();
    /// Opens the file panel and attaches what the user chooses.
    Q_INVOKABLE void chooseFiles();
    /// This composer opens the saved library: a prompt inserted from it comes here.
    Q_INVOKABLE void openLibrary();
    /// Files chosen in the file panel: read and copied in the background, then staged with the
    /// names of those refused.
    Q_INVOKABLE void attachFiles(const QList<QUrl>& urls);
    /// What the clipboard offers: files, else nothing when it holds text, else its picture.
    /// Whether it is taken as attachments (otherwise the editor pastes text); they are staged
    /// once read in the background.
    Q_INVOKABLE bool pasteAttachments();
    /// What a drop offering these is taken as: "files", the picture kind to read from it, or
    /// nothing (the editor's own drop).
    Q_INVOKABLE QString dropKind(const QList<QUrl>& urls, const QStringList& formats) const;
    /// Files dropped: whether any is taken; staged once read in the background.
    Q_INVOKABLE bool dropFiles(const QList<QUrl>& urls);
    /// Picture bytes dropped without files (dragged out of a browser).
    Q_INVOKABLE void dropPicture(const QByteArray& bytes);
    Q_INVOKABLE void removeAttachment(const QString& id);
    /// Inserts a text as its own paragraph of the draft.
    Q_INVOKABLE void insertParagraph(const QString& text);
    /// Where the input row's controls stand in a row `width` wide (Composer::rowFit):
    /// "expandShown", "attachShown", "stacked", "attachBelow".
    Q_INVOKABLE QVariantMap rowFit(double width, double textSize, double sendWidth) const;
    /// The box's "padding" and the editor's "editorPadding" in full or compact (Composer::boxForm).
    Q_INVOKABLE QVariantMap boxForm(bool compact) const;
    /// The editor's least and most lines ("minimum", "maximum"), collapsed or `expanded`, for
    /// the room its conversation leaves (undefined: none reported), its height and its line's
    /// height (Composer::lineLimits).
    Q_INVOKABLE QVariantMap lineLimits(bool expanded, const QVariant& room, double height,
                                       double lineHeight) const;
    /// The room the expanded editor grows into (undefined: none reported), from the room its
    /// conversation leaves and what the open plans stand above the least they keep
    /// (Composer::editorRoom).
    Q_INVOKABLE QVariant editorRoom(const QVariant& room, double plansGiveWay) const;
    /// The lines the editor shows for `lineCount` lines of text between `minLines` and
    /// `maxLines` (Composer::shownLines).
    Q_INVOKABLE double shownLines(bool compact, double lineCount, double minLines,
                                  double maxLines) const;
    /// What the compact form takes off the box (Composer::compactSaving).
    Q_INVOKABLE double compactSaving(double lineCount, double lineHeight, double beside,
                                     double minLines, double maxLines) const;

signals:
    void changed();
    /// Asks the editor to put the text at its caret, replacing the selection.
    void insertRequested(const QString& text);
    /// A message left for the agent.
    void submitted();

private:
    /// What the attachment's thumbnail shows: its picture's file, else its kept bytes, else
    /// nothing (the document tile).
    QUrl thumbnailSource(const Attachment& attachment) const;
    std::vector<AgentCommand> offered() const;
    void stage(const AgentRef& ref, std::vector<Attachment> added,
               std::vector<std::string> refused);
    FileStaging& staging();
    void readInBackground(std::vector<std::string> paths, bool reportRefused);
    void pictureInBackground(const QByteArray& bytes);
    /// Pasted or dropped files: read when at least one can be; whether one can.
    bool takeFiles(const std::vector<std::string>& paths);
    WindowContext& owner_;
    std::optional<AgentRef> ref_;
    std::optional<AgentRef> pinned_;
    std::size_t highlight_ = 0;
    std::optional<std::string> dismissed_;
    QString attachProblem_;
    bool expanded_ = false;
    int focusRequest_ = 0;
    /// Registered in the fleet under the shown pane while this composer shows it.
    std::shared_ptr<ComposerInsertionController> insertion_;
    /// Made at the first attachment; its worker reads and copies files off the main thread.
    std::unique_ptr<FileStaging> staging_;
};

} // namespace tolvan
