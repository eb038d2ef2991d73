#pragma once
// The screenshot review editor's view-model: marks drawn on a captured picture with the chosen
// tool (a drag makes one mark; undo and redo step through the list), and the submission: the
// marked picture rendered to PNG on a worker thread, then sent with the decision as feedback to
// the recipient. A submission kept after a held reply is sent again unchanged, so the machine
// answers it from its journal instead of delivering twice.
//
// Threads: main thread only; the picture is drawn off it.

#include "app/review/ReviewDraftStore.hpp"
#include "app/review/ReviewRecipients.hpp"
#include "app/review/ScreenshotEditor.hpp"
#include "app/review/ScreenshotReview.hpp"

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace tolvan {

class Fleet;

class ScreenshotReviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString tool READ tool WRITE setTool NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(int markCount READ markCount NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString deliveryState READ deliveryState NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString recipient READ recipient NOTIFY changed)
    Q_PROPERTY(QSizeF imageSize READ imageSize NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(double zoom READ zoom NOTIFY changed)
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY changed)
    Q_PROPERTY(QString colour READ colour WRITE setColour NOTIFY changed)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY changed)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY changed)
    /// The text tool chose a place: the view asks for the text.
    Q_PROPERTY(bool placingText READ placingText NOTIFY changed)
    /// The choices of colour (name, value), stroke width (name, value) and text size (value).
    Q_PROPERTY(QVariantList colours READ colours CONSTANT)
    Q_PROPERTY(QVariantList widths READ widths CONSTANT)
    Q_PROPERTY(QVariantList textSizes READ textSizes CONSTANT)
    /// Every tool in order: raw value, title, symbol name and the character it is drawn with.
    Q_PROPERTY(QVariantList tools READ tools CONSTANT)
    /// The agents the review can go to (text), and which of them it goes to (-1: none offered
    /// is chosen, or the page's own agent that is no longer offered).
    Q_PROPERTY(QStringList recipients READ recipients NOTIFY changed)
    Q_PROPERTY(int recipientIndex READ recipientIndex NOTIFY changed)
    Q_PROPERTY(bool hasRecipient READ hasRecipient NOTIFY changed)
    Q_PROPERTY(int errorCount READ errorCount NOTIFY changed)
    Q_PROPERTY(bool includeErrors READ includeErrors WRITE setIncludeErrors NOTIFY changed)
    /// "Comment" needs words or at least one mark.
    Q_PROPERTY(bool canComment READ canComment NOTIFY changed)
public:
    ScreenshotReviewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent);

    /// Opens the editor on a captured page for an agent's pane.
    void openWith(QImage image, std::string address, std::vector<std::string> errors,
                  std::string machine, ReviewTarget target, std::string recipientTitle,
                  std::optional<ReviewPageContext> pageContext = std::nullopt);
    /// Runs once after a send the machine confirmed, with the recipient's title; the editor
    /// then closes. Set by an opener that reports the send itself (the browser); cleared by
    /// every open.
    std::function<void(const std::string& recipientTitle)> finished;
    Q_INVOKABLE void close();
    bool isOpen() const { return !image_.isNull(); }
    QString tool() const { return QString::fromUtf8(rawValue(editor_.tool()).data()); }
    void setTool(const QString& raw);
    QString comment() const { return QString::fromStdString(comment_); }
    void setComment(const QString& text);
    int markCount() const { return static_cast<int>(editor_.marks().size()); }
    bool sending() const { return sending_; }
    QString deliveryState() const { return QString::fromStdString(deliveryState_.value_or("")); }
    QString address() const { return QString::fromStdString(address_); }
    /// The title of the agent the review goes to, or "Choose an agent".
    QString recipient() const;
    QStringList recipients() const;
    int recipientIndex() const;
    bool hasRecipient() const { return effectiveRecipient().has_value(); }
    Q_INVOKABLE void chooseRecipient(int index);
    int errorCount() const { return static_cast<int>(errors_.size()); }
    bool includeErrors() const { return includeErrors_; }
    void setIncludeErrors(bool include);
    /// The recipient chosen, else the one preselected.
    std::optional<ReviewRecipient> effectiveRecipient() const;
    std::vector<ReviewRecipient> offeredRecipients() const;
    QSizeF imageSize() const { return QSizeF(image_.size()); }
    bool hasSelection() const { return editor_.selected().has_value(); }
    bool canUndo() const { return editor_.canUndo(); }
    bool canRedo() const { return editor_.canRedo(); }
    double zoom() const { return editor_.zoom(); }
    QString zoomText() const { return QString::fromStdString(editor_.zoomText()); }
    QString colour() const { return QString::fromStdString(editor_.colour()); }
    void setColour(const QString& colour);
    double strokeWidth() const { return editor_.width(); }
    void setStrokeWidth(double width);
    double fontSize() const { return editor_.fontSize(); }
    void setFontSize(double size);
    bool placingText() const { return editor_.textAt().has_value(); }
    static QVariantList colours();
    static QVariantList widths();
    static QVariantList textSizes();
    static QVariantList tools();
    /// The character a system symbol is drawn with, from the text font or the symbol font (the
    /// desktop has no symbol images); "" for a name it does not know.
    Q_INVOKABLE static QString glyph(const QString& symbol);
    /// Whether the toolbar folds into menus in `available` points, with or without the Delete
    /// button and given how wide the view measured the zoom label.
    Q_INVOKABLE static bool compactToolbar(double available, bool withDelete,
                                           double zoomLabelWidth);
    bool canComment() const;

    /// A drag on the picture, in image points: the mark being drawn follows it.
    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void drag(double x, double y);
    Q_INVOKABLE void release(double x, double y);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void stepZoom();
    Q_INVOKABLE void setZoom(double zoom);
    Q_INVOKABLE void addText(const QString& text);
    Q_INVOKABLE void cancelText();
    /// "approve", "reject" or "comment".
    Q_INVOKABLE void submit(const QString& decision);

    const QImage& image() const { return image_; }
    const QImage& pixelated() const { return pixelated_; }
    std::vector<Mark> shownMarks() const { return editor_.shownMarks(); }
    const ScreenshotEditor& editor() const { return editor_; }
    const std::optional<ReviewFeedbackDraft>& submission() const { return submission_; }

signals:
    void changed();

private:
    void send(const ReviewFeedbackDraft& draft);

    Fleet& fleet_;
    ReviewDraftStore store_;
    QImage image_;
    QImage pixelated_;
    std::string address_;
    std::vector<std::string> errors_;
    std::string machine_;
    ReviewTarget target_;
    std::string recipientTitle_;
    std::optional<ReviewRecipient> recipient_;
    bool includeErrors_ = true;
    std::optional<ReviewPageContext> pageContext_;
    ScreenshotEditor editor_;
    std::optional<MarkPoint> dragStart_;
    std::string comment_;
    bool sending_ = false;
    std::optional<std::string> deliveryState_;
    std::optional<ReviewFeedbackDraft> submission_;
};

/// Draws the editor's picture with its marks, scaled to the item's size.
class MarkedImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
public:
    explicit MarkedImageItem(QQuickItem* parent = nullptr);
    /// Keeps Tolvan.Review's registration, which registers MarkedImageItem as an engine imports
    /// the module, in the program's link.
    static void registerType();
    QObject* model() const { return model_; }
    void setModel(QObject* model);
    void paint(QPainter* painter) override;

signals:
    void modelChanged();

private:
    ScreenshotReviewModel* model_ = nullptr;
};

} // namespace tolvan
