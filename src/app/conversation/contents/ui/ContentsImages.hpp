#pragma once
// Images of attachments and tool results, decoded off the main thread and kept by the digest of
// their bytes: the views name an image "image://tolvan-contents/<digest>", the engine's image
// cache keeps what was decoded under that name, and this store keeps where the bytes are (a
// checked local file or the record's own bytes) until the decoder reads them. An image that
// cannot be read, or one of more than 50 megapixels, fails to load, and the view shows its
// placeholder instead: nothing that large is ever decoded.
//
// Threads: `hold` and `ensureProvider` on the main thread; `take` and the decoding on the
// engine's image threads; the store is guarded by its own lock.

#include <QByteArray>
#include <QString>

#include <optional>

class QQmlEngine;

namespace tolvan::ContentsImages {

/// The most pixels an image may have to be decoded.
inline constexpr qint64 kPixelLimit = 50'000'000;
/// The height images are decoded at most, in pixels (previews are at most 280 points high), and
/// four times that as their width.
inline constexpr int kDecodeHeight = 1120;

/// The source of an image read from a file (first) and the record's bytes (second); an empty
/// text when there is neither. Reads the file, so it runs on a worker.
QString hold(const std::optional<QString>& path, const QByteArray& data);

/// Installs the decoder in the engine once.
void ensureProvider(QQmlEngine* engine);

} // namespace tolvan::ContentsImages
