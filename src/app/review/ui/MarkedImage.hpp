#pragma once
// A review picture with its marks drawn on it: shown live by the screenshot editor (selection
// outlined, crop shaded) and rendered for sending at scale 1 without either, cut to the crop and
// encoded as PNG off the main thread.
//
// Threads: drawing works on any thread (QImage and QPainter only); `renderPNG` hands its result
// to the main thread.

#include "app/review/ScreenshotReview.hpp"

#include <QImage>
#include <QObject>
#include <QPainter>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::MarkedImage {

/// The picture in square cells of its own average colours (1/40 of its width, at least 12
/// pixels), shown inside blur marks.
QImage pixelatedCopy(const QImage& image);
/// Draws the picture and its marks at `scale` view points per image point.
void drawAll(QPainter& painter, const QImage& image, const QImage* pixelated,
             const std::vector<Mark>& marks, const std::optional<std::string>& selected,
             double scale, bool showsCrop);
/// The marked picture at scale 1, cut to the last crop mark where it keeps more than 4 points
/// either way (else whole); a null image only when there is no picture.
QImage rendered(const QImage& image, const std::vector<Mark>& marks);
/// PNG bytes of `rendered`; empty when it cannot be made.
std::string png(const QImage& image, const std::vector<Mark>& marks);
/// Renders and encodes on a worker thread, then calls `done` on `context`'s thread (the main
/// thread) unless `context` is gone by then.
void renderPNG(QObject* context, QImage image, std::vector<Mark> marks,
               std::function<void(std::string png)> done);

} // namespace tolvan::MarkedImage
