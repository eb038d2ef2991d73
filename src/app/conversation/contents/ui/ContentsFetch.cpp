#include "app/conversation/contents/ui/ContentsFetch.hpp"

#include "app/conversation/contents/ArtifactFetch.hpp"
#include "app/conversation/contents/LocalFiles.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <thread>
#include <variant>

namespace tolvan::ContentsFetch {

namespace contentsfetch {

using Resolved = std::variant<std::optional<std::string>, LocalFiles::Refused>;

/// Whether the file (else the bytes) is a picture a decoder reads within its allocation limit.
bool decodable(const std::optional<QString>& path, const QByteArray& data) {
    QBuffer bytes;
    QImageReader reader;
    if (path) {
        reader.setFileName(*path);
    } else {
        bytes.setData(data);
        bytes.open(QIODevice::ReadOnly);
        reader.setDevice(&bytes);
    }
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    return !size.isValid() || limit <= 0 || qint64(size.width()) * size.height() * 4 <= limit;
}

/// The work on a worker: the resolver's answer, then the image's source.
Answer answer(const std::optional<Resolved>& resolved, bool image, const QByteArray& data) {
    Answer answer;
    if (resolved) {
        if (auto* refused = std::get_if<LocalFiles::Refused>(&*resolved))
            answer.error = QString::fromStdString(refused->reason);
        else if (auto& path = std::get<std::optional<std::string>>(*resolved))
            answer.path = QString::fromStdString(*path);
    }
    if (image && !answer.error) {
        answer.image = ContentsImages::hold(answer.path, data);
        // Bytes no decoder reads, or a picture past what a decoder may allocate, are no image:
        // known here, on the worker, the part says so without handing the view a picture it
        // cannot show.
        if (!answer.image.isEmpty() && !decodable(answer.path, data))
            answer.image.clear();
    }
    return answer;
}

/// Hands the answer to `done` on the main thread while the receiver lives. Through the
/// application object, which outlives every view: the receiver is looked at only on the main
/// thread, where it is deleted.
void deliver(QPointer<QObject> guard, Answer answer, std::function<void(const Answer&)> done) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [guard, answer = std::move(answer), done = std::move(done)] {
            if (guard)
                done(answer);
        },
        Qt::QueuedConnection);
}

} // namespace contentsfetch

void fetch(QObject* receiver, std::optional<MessageAttachment> attachment, const Place& place,
           bool image, QByteArray data, std::function<void(const Answer&)> done) {
    using namespace contentsfetch;
    QPointer<QObject> guard(receiver);
    if (attachment && attachment->artifactID && !attachment->artifactID->empty()) {
        if (!place.fleet) {
            deliver(guard, answer(Resolved(std::optional<std::string>()), false, {}),
                    std::move(done));
            return;
        }
        auto source = ArtifactFetch::source(*place.fleet, *attachment, place.paneMachine);
        if (auto* refused = std::get_if<LocalFiles::Refused>(&source)) {
            deliver(guard, answer(Resolved(*refused), false, {}), std::move(done));
            return;
        }
        std::thread([guard, source = std::get<ArtifactFetch::Source>(std::move(source)), image,
                     data = std::move(data), done = std::move(done)] {
            auto fetched = ArtifactFetch::fetch(source);
            Resolved resolved = LocalFiles::Refused{};
            if (auto* path = std::get_if<std::string>(&fetched))
                resolved = std::optional(std::move(*path));
            else
                resolved = std::get<LocalFiles::Refused>(std::move(fetched));
            deliver(guard, answer(resolved, image, data), done);
        }).detach();
        return;
    }
    QThreadPool::globalInstance()->start([guard, attachment = std::move(attachment),
                                          agentIsLocal = place.agentIsLocal, image,
                                          data = std::move(data), done = std::move(done)] {
        std::optional<Resolved> resolved;
        if (attachment)
            resolved = LocalFiles::resolve(*attachment, agentIsLocal);
        deliver(guard, answer(resolved, image, data), done);
    });
}

} // namespace tolvan::ContentsFetch
