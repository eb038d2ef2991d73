#pragma once
// The PNG bytes tolvan-diagram writes for a drawn diagram. Qt's own writer spent most of a --png
// run here (it tries five filters on every row of a picture that can hold 100 million pixels and
// compresses on one thread); this one decodes to the same pixels in a fraction of the time.

#include <QImage>

#include <string>

namespace tolvan_diagram {

/// `image` as PNG, 8 bits a channel: RGB when every pixel is opaque, otherwise RGBA with the
/// colours unpremultiplied as Qt's converter does it, so a decoder reads the pixels Qt's own
/// writer would have written. Every row is filtered against the row above (a diagram is mostly
/// runs of one colour, which that turns into runs of zeros) and the rows are compressed in bands,
/// one thread each, as one stream; the image's resolution is kept. `bands` 0 takes one band per
/// CPU this process may run on, each of at least a quarter MiB; another count is used as given
/// (at most one band a row). Empty for a null image or when compression fails.
std::string encodePng(const QImage& image, int bands = 0);

} // namespace tolvan_diagram
