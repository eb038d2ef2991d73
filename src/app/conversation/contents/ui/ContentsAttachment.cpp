/*
 * Converts an attachment to a map and back, with matching keys on both sides. Optional fields that
 * are absent get no key, so the reverse trip can tell absent from empty. A field added to one
 * direction has to be added to the other, or it is lost on the way.
 */
#include "app/conversation/contents/ui/ContentsAttachment.hpp"

#include <QString>

namespace tolvan::ContentsAttachment {

namespace {

// An empty string still counts as a value and is written.
void put(QVariantMap& map, const char* key, const std::optional<std::string>& value) {
    if (value)
        map.insert(key, QString::fromStdString(*value));
}

// The key's presence decides, not its content: a key holding "" comes back as an empty string, a
// missing key as none.
std::optional<std::string> take(const QVariantMap& map, const char* key) {
    const auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    return found->toString().toStdString();
}

} // namespace

QVariantMap toMap(const MessageAttachment& attachment) {
    QVariantMap map{{"kind", static_cast<int>(attachment.kind)},
                    {"label", QString::fromStdString(attachment.label)}};
    put(map, "text", attachment.text);
    put(map, "path", attachment.path);
    put(map, "artifactID", attachment.artifactID);
    put(map, "machine", attachment.machine);
    put(map, "type", attachment.type);
    return map;
}

MessageAttachment fromMap(const QVariantMap& map) {
    MessageAttachment attachment;
    const int kind = map.value("kind").toInt();
    // The number is compared with known kinds instead of being cast, so an unknown one such as 99
    // becomes a file rather than an invalid enumerator.
    attachment.kind = kind == static_cast<int>(MessageAttachment::Kind::image)  ? MessageAttachment::Kind::image
                      : kind == static_cast<int>(MessageAttachment::Kind::text) ? MessageAttachment::Kind::text
                                                                                : MessageAttachment::Kind::file;
    // The label is not optional, so a missing key gives an empty label.
    attachment.label = map.value("label").toString().toStdString();
    attachment.text = take(map, "text");
    attachment.path = take(map, "path");
    attachment.artifactID = take(map, "artifactID");
    attachment.machine = take(map, "machine");
    attachment.type = take(map, "type");
    return attachment;
}

} // namespace tolvan::ContentsAttachment
