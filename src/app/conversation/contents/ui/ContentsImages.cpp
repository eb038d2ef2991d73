#include "app/conversation/contents/ui/ContentsImages.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QThreadPool>

#include <deque>
#include <map>

namespace tolvan::ContentsImages {

namespace {

constexpr const char* kProvider = "tolvan-contents";
// Sources the views named but the decoder has not read yet; the oldest go first, so a long
// conversation's images cannot pile up here (a view whose source went is asked again on retry).
constexpr std::size_t kHeld = 64;

struct Source {
    std::optional<QString> path;
    QByteArray data;
};

QMutex mutex;
std::map<QString, Source> held; // guarded by mutex
std::deque<QString> order;      // guarded by mutex

std::optional<Source> find(const QString& digest) {
    QMutexLocker lock(&mutex);
    const auto found = held.find(digest);
    if (found == held.end())
        return std::nullopt;
    return found->second;
}

/// The image of one device's bytes, or why not.
QImage decode(QIODevice& device, const QSize& requested, QString& error) {
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        error = QStringLiteral("not an image");
        return {};
    }
    if (static_cast<qint64>(size.width()) * size.height() > kPixelLimit) {
        error = QStringLiteral("too large");
        return {};
    }
    // Decoded no larger than it is ever shown: a wide panorama is as bounded as a tall one.
    const int height =
        requested.height() > 0 ? std::min(requested.height(), kDecodeHeight) : kDecodeHeight;
    const int width = 4 * kDecodeHeight;
    if (size.height() > height || size.width() > width)
        reader.setScaledSize(size.scaled(std::min(size.width(), width),
                                         std::min(size.height(), height), Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        error = reader.errorString();
    return image;
}

// The decoding itself, on the provider's pool; it hands its image to the response by a signal,
// so a response the engine dropped meanwhile is simply no longer connected.
class Decoding : public QObject, public QRunnable {
    Q_OBJECT
public:
    Decoding(QString digest, QSize requested) : digest_(std::move(digest)), requested_(requested) {}
    void run() override {
        QImage image;
        QString error;
        if (const auto source = find(digest_)) {
            if (source->path) {
                QFile file(*source->path);
                if (file.open(QIODevice::ReadOnly))
                    image = decode(file, requested_, error);
            }
            if (image.isNull() && !source->data.isEmpty()) {
                QBuffer buffer;
                buffer.setData(source->data);
                buffer.open(QIODevice::ReadOnly);
                image = decode(buffer, requested_, error);
            }
        }
        if (image.isNull() && error.isEmpty())
            error = QStringLiteral("unavailable");
        emit done(image, error);
    }
signals:
    void done(const QImage& image, const QString& error);

private:
    QString digest_;
    QSize requested_;
};

class Response : public QQuickImageResponse {
public:
    explicit Response(Decoding& decoding) {
        connect(&decoding, &Decoding::done, this,
                [this](const QImage& image, const QString& error) {
                    image_ = image;
                    error_ = error;
                    emit finished();
                });
    }
    QQuickTextureFactory* textureFactory() const override {
        return image_.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override { return image_.isNull() ? error_ : QString(); }

private:
    QImage image_;
    QString error_;
};

class Provider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested) override {
        auto* decoding = new Decoding(id, requested);
        auto* response = new Response(*decoding);
        pool_.start(decoding);
        return response;
    }

private:
    // Its own pool: a slow decode never holds up the threads the rest of the app shares.
    QThreadPool pool_;
};

} // namespace

QString hold(const std::optional<QString>& path, const QByteArray& data) {
    if (!path && data.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (path) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
    }
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(data);
    const QString digest = QString::fromLatin1(hash.result().toHex());
    QMutexLocker lock(&mutex);
    if (auto found = held.find(digest); found != held.end()) {
        // The same bytes named again: where they were read just now is where they are; the
        // file that gave them first may be gone.
        found->second = Source{path, data};
    } else {
        held.emplace(digest, Source{path, data});
        order.push_back(digest);
        while (order.size() > kHeld) {
            held.erase(order.front());
            order.pop_front();
        }
    }
    return QStringLiteral("image://") + kProvider + '/' + digest;
}

void ensureProvider(QQmlEngine* engine) {
    if (engine && !engine->imageProvider(kProvider))
        engine->addImageProvider(kProvider, new Provider);
}

} // namespace tolvan::ContentsImages

#include "ContentsImages.moc"
