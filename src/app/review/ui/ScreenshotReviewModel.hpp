#pragma once
// The screenshot review editor's view-model: marks drawn on a captured picture with the chosen
// tool (a drag makes one mark; undo and redo step through the list), and the submission: the
// marked picture rendered to PNG on a worker thread, then sent with the decision as feedback to
// the recipient. A submission kept after a held reply is sent again unchanged, so the machine
// answers it from its journal instead of delivering twice.
//
// Threads: main thread only; the picture is drawn off it.

#include "app/review/ReviewDraftStore.hpp"
#include "app/review/ScreenshotReview.hpp"

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>

#include <optional>
#include <vector>

namespace tolvan {

class Fleet;

class ScreenshotReviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString tool READ tool WRITE setTool NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(int markCount READ markCount NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(QString deliveryState READ deliveryState NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString recipient READ recipient NOTIFY changed)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY changed)
public:
    ScreenshotReviewModel(Fleet& fleet, FleetDefaults& defaults, QObject* parent);

    /// Opens the editor on a captured page for an agent's pane.
    void openWith(QImage image, std::string address, std::vector<std::string> errors,
                  std::string machine, ReviewTarget target, std::string recipientTitle);
    Q_INVOKABLE void close();
    bool isOpen() const { return !image_.isNull(); }
    QString tool() const { return QString::fromUtf8(rawValue(tool_).data()); }
    void setTool(const QString& raw);
    QString comment() const { return QString::fromStdString(comment_); }
    void setComment(const QString& text);
    int markCount() const { return static_cast<int>(marks_.size()); }
    bool sending() const { return sending_; }
    QString deliveryState() const { return QString::fromStdString(deliveryState_.value_or("")); }
    QString address() const { return QString::fromStdString(address_); }
    QString recipient() const { return QString::fromStdString(recipientTitle_); }
    QSize imageSize() const { return image_.size(); }

    /// A drag on the picture, in image points: the mark being drawn follows it.
    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void drag(double x, double y);
    Q_INVOKABLE void release(double x, double y);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    /// "approve", "reject" or "comment".
    Q_INVOKABLE void submit(const QString& decision);

    const QImage& image() const { return image_; }
    const QImage& pixelated() const { return pixelated_; }
    std::vector<Mark> shownMarks() const;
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
    std::vector<Mark> marks_;
    std::vector<std::vector<Mark>> history_, undone_;
    std::optional<Mark> drawing_;
    MarkTool tool_ = MarkTool::arrow;
    int nextNumber_ = 1;
    std::string comment_;
    bool sending_ = false;
    std::optional<std::string> deliveryState_;
    std::optional<ReviewFeedbackDraft> submission_;
};

/// Draws the editor's picture with its marks, scaled to the item's size.
class MarkedImageItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
public:
    explicit MarkedImageItem(QQuickItem* parent = nullptr);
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
