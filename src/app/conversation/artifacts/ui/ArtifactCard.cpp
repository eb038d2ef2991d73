/*
 * Turns an attachment's map and a local path into the state a card's view binds to. Either setter
 * stores a changed value and calls update, which rebuilds the attachment, reads an image's header
 * where there is one, settles the preview and the note, and then emits changed. The label, digest
 * and image address are worked out from that state at each read. attachmentMap and attachmentFrom
 * are two directions of one format, so a field added to one is lost unless the other has it too.
 */
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"

#include "app/conversation/artifacts/ArtifactCards.hpp"
#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"

#include <QImageReader>
#include <QtQml/qqml.h>

// Written by the build for the module of ArtifactCard and SecureArtifactPage.
void qml_register_types_Tolvan_Conversation_Artifacts();

namespace tolvan::artifacts {

namespace {

QString cardText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

// An absent value adds no key, while an empty string is stored; take relies on that difference to
// give back the same optional.
void put(QVariantMap& map, const char* key, const std::optional<std::string>& value) {
    if (value)
        map.insert(key, QString::fromStdString(*value));
}

std::optional<std::string> take(const QVariantMap& map, const char* key) {
    const auto found = map.constFind(key);
    if (found == map.constEnd() || found->isNull())
        return std::nullopt;
    return found->toString().toStdString();
}

} // namespace

QVariantMap attachmentMap(const MessageAttachment& attachment) {
    const char* kind = attachment.kind == MessageAttachment::Kind::image  ? "image"
                       : attachment.kind == MessageAttachment::Kind::text ? "text"
                                                                          : "file";
    QVariantMap map{{"kind", kind}, {"label", QString::fromStdString(attachment.label)}};
    put(map, "text", attachment.text);
    put(map, "path", attachment.path);
    put(map, "artifactID", attachment.artifactID);
    put(map, "machine", attachment.machine);
    put(map, "type", attachment.type);
    return map;
}

MessageAttachment attachmentFrom(const QVariantMap& map) {
    MessageAttachment out;
    const QString kind = map.value("kind").toString();
    out.kind = kind == "image"  ? MessageAttachment::Kind::image
               : kind == "text" ? MessageAttachment::Kind::text
                                : MessageAttachment::Kind::file;
    out.label = map.value("label").toString().toStdString();
    out.text = take(map, "text");
    out.path = take(map, "path");
    out.artifactID = take(map, "artifactID");
    out.machine = take(map, "machine");
    out.type = take(map, "type");
    return out;
}

void ArtifactCard::registerTypes() {
    // An object of a static library that nothing else calls into: named, it stays in the link.
    void (*volatile kept)() = &qml_register_types_Tolvan_Conversation_Artifacts;
    (void)kept;
}

void ArtifactCard::setAttachment(const QVariantMap& attachment) {
    // An equal map stops here, which spares reading the image header again and waking the bindings
    // for nothing.
    if (attachment == attachment_)
        return;
    attachment_ = attachment;
    update();
}

// The path and the attachment arrive separately and in either order; each change runs update, so
// the preview is right once both are in.
void ArtifactCard::setPath(const QString& path) {
    if (path == path_)
        return;
    path_ = path;
    update();
}

void ArtifactCard::update() {
    const MessageAttachment attachment = attachmentFrom(attachment_);
    // The default probe is unreadable, so an image attachment whose path is not set yet shows as a
    // document unless its type makes it a page.
    ImageProbe probe;
    if (attachment.kind == MessageAttachment::Kind::image && !path_.isEmpty()) {
        // The header alone: its size, and whether the format is one that can be read at all.
        QImageReader reader(path_);
        const QSize size = reader.size();
        // A format that cannot tell its size gives an invalid QSize of -1 by -1; the probe is then
        // unreadable, and preview does not look at the numbers.
        probe.readable = reader.canRead() && size.isValid();
        probe.width = size.width();
        probe.height = size.height();
    }
    const Preview kind = artifacts::preview(attachment, probe);
    preview_ = kind == Preview::page        ? "page"
               : kind == Preview::image     ? "image"
               : kind == Preview::oversized ? "oversized"
                                            : "document";
    // Cleared in every other case, so the note of an earlier oversized image does not stay on the
    // card.
    note_ = kind == Preview::oversized ? QString::fromStdString(oversizedNote(probe)) : QString();
    // Every property shares this one signal, so it goes out only after both the preview and the
    // note are settled.
    emit changed();
}

QString ArtifactCard::label() const {
    return attachment_.value("label").toString();
}

QString ArtifactCard::digest() const {
    return cardText(digestLabel(attachmentFrom(attachment_)));
}

QUrl ArtifactCard::imageUrl() const {
    // The address is given only for the image preview, so an oversized file is never handed to the
    // view's loader to decode.
    return preview_ == "image" ? QUrl::fromLocalFile(path_) : QUrl();
}

} // namespace tolvan::artifacts

#include "moc_ArtifactCard.cpp"
