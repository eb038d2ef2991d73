#pragma once
// Makes an attachment local for the content views, off the main thread: the conversation's
// resolver (a path the record names, read only when the agent runs on this computer and only
// as a checked regular file), and for images the decoder's source. The answer comes back on the
// main thread to a receiver that still exists; one that went meanwhile hears nothing.
//
// Threads: `fetch` on the main thread; the work on the global pool.

#include "agentkit/RecordEvent.hpp"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tolvan::ContentsFetch {

struct Answer {
    /// The resolver failed with this text.
    std::optional<QString> error;
    /// The local file; none when the resolver found nothing.
    std::optional<QString> path;
    /// The decoder's source for an image (its file, else `data`); empty without one.
    QString image;
};

/// Resolves `attachment` (when given) and, with `image`, holds the image's source; `done` runs on
/// the main thread while `receiver` lives.
void fetch(QObject* receiver, std::optional<MessageAttachment> attachment, bool agentIsLocal,
           bool image, QByteArray data, std::function<void(const Answer&)> done);

} // namespace tolvan::ContentsFetch
