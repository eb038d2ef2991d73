#pragma once
// One image or file part of a tool result for its view: it loads when the view sets it up (the
// resolver for a part that names an attachment, then the decoder's source for an image), and
// again on "Retry". The rules are `ToolResultFace::PartLoad`'s.
//
// Threads: the main thread only.

#include "app/conversation/contents/ToolResultFace.hpp"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tolvan {

class ToolResultPartModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    /// "image" or "file"; any other kind does not load.
    Q_PROPERTY(QString kind MEMBER kind_ NOTIFY changed)
    Q_PROPERTY(QString label MEMBER label_ NOTIFY changed)
    Q_PROPERTY(bool hasLabel MEMBER hasLabel_ NOTIFY changed)
    Q_PROPERTY(QVariantMap attachment MEMBER attachment_ NOTIFY changed)
    Q_PROPERTY(QVariant data MEMBER data_ NOTIFY changed)
    Q_PROPERTY(bool agentIsLocal MEMBER agentIsLocal_ NOTIFY changed)
    /// The window's `ContentsFleet` and the pane's machine, as for an attachments row.
    Q_PROPERTY(QObject* fleet MEMBER fleet_ NOTIFY changed)
    Q_PROPERTY(QString machine MEMBER machine_ NOTIFY changed)
    /// The decoder's source while an image is to be shown; empty otherwise.
    Q_PROPERTY(QString image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY stateChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString loadingLabel READ loadingLabel NOTIFY stateChanged)
public:
    explicit ToolResultPartModel(QObject* parent = nullptr);
    ~ToolResultPartModel() override;

    QString image() const { return image_; }
    bool hasImage() const;
    bool hasFile() const { return load_ && load_->hasFile(); }
    QString error() const;
    QString loadingLabel() const;

    void classBegin() override {}
    void componentComplete() override;

    /// Loads again: the placeholder's "Retry".
    Q_INVOKABLE void retry();
    /// The view decoded the image, or could not.
    Q_INVOKABLE void decoded(bool image);
    /// The file button: the local file opens outside the conversation.
    Q_INVOKABLE void openFile();

signals:
    void changed();
    void stateChanged();
    void imageChanged();
    void opened(const QString& path);

private:
    void start();
    ToolResultPart part() const;

    QString kind_;
    QString label_;
    bool hasLabel_ = false;
    QVariantMap attachment_;
    /// The record's own bytes of the image, when it carries them.
    QVariant data_;
    bool agentIsLocal_ = false;
    QPointer<QObject> fleet_;
    QString machine_;
    std::optional<ToolResultFace::PartLoad> load_;
    QString image_;
};

} // namespace tolvan
