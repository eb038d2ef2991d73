#include "app/conversation/contents/ui/ContentsFetch.hpp"

#include "app/conversation/contents/LocalFiles.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace tolvan::ContentsFetch {

void fetch(QObject* receiver, std::optional<MessageAttachment> attachment, bool agentIsLocal,
           bool image, QByteArray data, std::function<void(const Answer&)> done) {
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([guard, attachment = std::move(attachment), agentIsLocal,
                                          image, data = std::move(data), done = std::move(done)] {
        Answer answer;
        if (attachment) {
            auto resolved = LocalFiles::resolve(*attachment, agentIsLocal);
            if (auto* refused = std::get_if<LocalFiles::Refused>(&resolved))
                answer.error = QString::fromStdString(refused->reason);
            else if (auto& path = std::get<std::optional<std::string>>(resolved))
                answer.path = QString::fromStdString(*path);
        }
        if (image && !answer.error)
            answer.image = ContentsImages::hold(answer.path, data);
        // Through the application object, which outlives every view: the receiver is looked at
        // only on the main thread, where it is deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, answer = std::move(answer), done] {
                if (guard)
                    done(answer);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tolvan::ContentsFetch
