#pragma once
// Makes an attachment local for the content views, off the main thread: the conversation's
// resolver (an artifact from the verified cache, fetched from its machine when missing; else a
// path the record names, read only when the agent runs on this computer and only as a checked
// regular file), and for images the decoder's source. The answer comes back on the main thread
// to a receiver that still exists; one that went meanwhile hears nothing.
//
// Threads: `fetch` on the main thread; the work on the global pool, and a download from another
// machine on a thread of its own so that a slow link holds no pool thread.

#include "agentkit/RecordEvent.hpp"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tolvan {
class Fleet;
}

namespace tolvan::ContentsFetch {

/// Where the resolver looks.
struct Place {
    /// The pane's agent runs on this computer: the paths its record names can be read here.
    bool agentIsLocal = false;
    /// The fleet whose machines send artifacts; without one an artifact is found nowhere.
    const Fleet* fleet = nullptr;
    /// The pane's machine, the source of an artifact that names none; empty for none.
    std::string paneMachine;
};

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
void fetch(QObject* receiver, std::optional<MessageAttachment> attachment, const Place& place,
           bool image, QByteArray data, std::function<void(const Answer&)> done);

} // namespace tolvan::ContentsFetch
