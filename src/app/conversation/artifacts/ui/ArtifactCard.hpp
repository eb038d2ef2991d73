#pragma once
// What an artifact card under an attachment's chip shows, for its view: the preview (a page in
// the secure web view, an image, or the file's name), the footer's digest and, for an image too
// large to decode, the note that says so. The attachment is the map `attachmentMap` makes.
//
// Threads: the main thread. Reading an image's size reads its header only; the image itself is
// decoded by the view's asynchronous loader, off the main thread.

#include "agentkit/RecordEvent.hpp"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tolvan::artifacts {

/// An attachment as the views carry it, from the rows model to the row's and the cards' models:
/// kind ("image", "text", "file"), label, and each of text, path, artifactID, machine and type
/// that it has (a field it lacks is left out, so an empty text stays a text).
QVariantMap attachmentMap(const MessageAttachment& attachment);
/// The attachment back from such a map; a missing or null field reads as absent, an unknown kind
/// as a file.
MessageAttachment attachmentFrom(const QVariantMap& map);

class ArtifactCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    /// "page", "image", "document" or "oversized".
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString digest READ digest NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY changed)
public:
    using QObject::QObject;
    /// Keeps Tolvan.Conversation.Artifacts' registration, which registers ArtifactCard and
    /// SecureArtifactPage as an engine imports the module, in the program's link.
    static void registerTypes();

    QVariantMap attachment() const { return attachment_; }
    void setAttachment(const QVariantMap& attachment);
    QString path() const { return path_; }
    void setPath(const QString& path);
    QString preview() const { return preview_; }
    QString label() const;
    QString digest() const;
    QString note() const { return note_; }
    QUrl imageUrl() const;

signals:
    void changed();

private:
    void update();
    QVariantMap attachment_;
    QString path_;
    QString preview_ = "document";
    QString note_;
};

} // namespace tolvan::artifacts
