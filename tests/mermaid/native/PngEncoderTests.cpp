// tolvan-diagram's PNG encoder: what a decoder reads back is the picture drawn, pixel for pixel,
// whatever the bands, the image format and its transparency; the file is no larger than Qt's own
// writer makes it.

#include "PngEncoder.hpp"

#include "mermaid/native/ImageRenderer.hpp"
#include "mermaid/native/NativeTestSupport.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <random>

namespace {

using tolvan_diagram::encodePng;

/// What a decoder (Qt's, libpng underneath) reads from PNG bytes, in one format for comparing.
QImage decoded(const std::string& png) {
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
}

/// The pixels Qt's own PNG writer stores for `image`, as read back.
QImage throughQtsWriter(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
}

/// IHDR's colour type: 2 for RGB, 6 for RGBA.
int colourType(const std::string& png) {
    return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1;
}

/// Boxes, antialiased curves and text on a fill, as a diagram is drawn: long runs of one colour
/// that repeat from row to row, so back-references reach across every band's seam.
QImage drawing(QSize size, QColor fill, QImage::Format format) {
    QImage image(size, format);
    image.fill(fill);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 6; ++i) {
        const QRectF box(8 + i * size.width() / 7.0, 6 + i * size.height() / 8.0,
                         size.width() / 5.0, size.height() / 9.0);
        painter.setPen(QPen(QColor(39, 39, 42), 1.5));
        painter.setBrush(QColor(244, 244, 245, 200));
        painter.drawRoundedRect(box, 6, 6);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("Step %1").arg(i));
    }
    QPainterPath curve(QPointF(0, 0));
    curve.cubicTo(size.width(), 0, 0, size.height(), size.width(), size.height());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(110, 110, 255, 160), 3));
    painter.drawPath(curve);
    return image;
}

/// Bytes no filter or back-reference shortens: the encoder's blocks are then stored ones.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGBA8888);
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width() * 4; ++x)
            row[x] = static_cast<uchar>(random());
    }
    return image;
}

TEST(PngEncoder, DecodesToThePicturesPixelsWhateverTheBands) {
    native_test::ensureGuiApp();
    struct Case {
        const char* name;
        QImage image;
        int colourType;
    } cases[] = {
        // The renderer's own format, opaque: RGB, the alpha left out.
        {"opaque drawing", drawing({301, 203}, Qt::white, QImage::Format_RGBA8888_Premultiplied),
         2},
        // A transparent theme: partly covered pixels, unpremultiplied as Qt's writer does.
        {"translucent drawing",
         drawing({301, 203}, Qt::transparent, QImage::Format_RGBA8888_Premultiplied), 6},
        {"translucent in Qt's usual format",
         drawing({97, 131}, Qt::transparent, QImage::Format_ARGB32_Premultiplied), 6},
        {"opaque in Qt's usual format", drawing({97, 131}, Qt::white, QImage::Format_RGB32), 2},
        {"noise", noise({257, 129}), 6},
        {"one pixel wide", drawing({1, 40}, Qt::white, QImage::Format_RGBA8888_Premultiplied), 2},
        {"one row", drawing({90, 1}, QColor(10, 20, 30, 40), QImage::Format_RGBA8888), 6},
    };
    for (const Case& c : cases) {
        const QImage expected = throughQtsWriter(c.image);
        ASSERT_FALSE(expected.isNull()) << c.name;
        // Automatic, one band, a few, more than rows (one a row).
        for (const int bands : {0, 1, 2, 3, 7, c.image.height() + 5}) {
            SCOPED_TRACE(std::string(c.name) + ", bands " + std::to_string(bands));
            const std::string png = encodePng(c.image, bands);
            EXPECT_EQ(colourType(png), c.colourType);
            const QImage read = decoded(png);
            ASSERT_FALSE(read.isNull());
            EXPECT_EQ(read.size(), c.image.size());
            EXPECT_TRUE(read == expected);
        }
    }
}

TEST(PngEncoder, KeepsTheResolutionAndRefusesNothingToWrite) {
    native_test::ensureGuiApp();
    QImage image = drawing({40, 30}, Qt::white, QImage::Format_RGBA8888_Premultiplied);
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(2953);
    const QImage read = QImage::fromData(QByteArray::fromStdString(encodePng(image)), "PNG");
    EXPECT_EQ(read.dotsPerMeterX(), 5906);
    EXPECT_EQ(read.dotsPerMeterY(), 2953);
    EXPECT_EQ(encodePng(QImage()), "");
}

TEST(PngEncoder, DiagramsAreNoLargerThanQtsWriterMadeThemInOneBandOrMany) {
    native_test::ensureGuiApp();
    using namespace mermaid::native;
    const MermaidImageRenderer renderer(DiagramTheme::defaultTheme(), mermaid::LayoutConfig{});
    std::vector<native_test::KindSample> samples = native_test::kindSamples();
    const std::string large = native_test::flowchartOfSize(40);
    samples.push_back({"flowchart of 40", large.c_str()});
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::optional<QImage> image = renderer.renderImage(std::string_view(sample.source));
        ASSERT_TRUE(image);
        QByteArray qts;
        QBuffer buffer(&qts);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image->save(&buffer, "PNG"));
        const std::size_t one = encodePng(*image, 1).size();
        EXPECT_LE(one, std::size_t(qts.size()));
        // Bands cost little more than one stream: a seam, about one block's header.
        EXPECT_LE(encodePng(*image, 8).size(), one + 7 * 96);
    }
}

} // namespace
