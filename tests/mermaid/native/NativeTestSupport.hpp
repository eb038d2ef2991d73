#pragma once
// What the native renderer's tests share: the offscreen GUI application the fonts need, one
// diagram of every kind, and pixel statistics of a drawing.

#include "mermaid/native/DiagramTheme.hpp"

#include <QColor>
#include <QImage>
#include <QPaintDevice>

#include <string>
#include <vector>

namespace native_test {

/// A paint device of `width` x `height` at 96 dpi whose painting `Engine` records: the drawing's
/// exact geometry, read back by a test.
template <class Engine> class RecordingDeviceOf : public QPaintDevice {
public:
    RecordingDeviceOf(int width, int height) : width_(width), height_(height) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable Engine engine;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmWidthMM:
            return width_ * 254 / 960;
        case PdmHeightMM:
            return height_ * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    int width_, height_;
};

/// Starts the offscreen GUI application once for the whole run.
void ensureGuiApp();

struct KindSample {
    const char* name;
    const char* source;
};
/// A flowchart with shapes and a group, a state diagram, a sequence, class, ER and xy chart.
const std::vector<KindSample>& kindSamples();

/// A flowchart of `nodes` nodes in chains with a few cross edges.
std::string flowchartOfSize(int nodes);

struct PixelStats {
    int width = 0, height = 0;
    double inkShare = 0; ///< pixels far from the background (faint dot grids are not), a share
    QRect inkBox;        ///< the bounding box of those pixels
    double meanRed = 0, meanGreen = 0, meanBlue = 0; ///< over every pixel, 0..255
    double darkShare = 0; ///< pixels close to the foreground (text, heads)
};
PixelStats pixelStats(const QImage& image, const QColor& background, const QColor& foreground);

/// The folder pictures are written to: build/<tree>/diagram-pictures.
std::string picturesDir();

/// A path named `name` in a folder of this process's own under the temporary folder, removed
/// when the process ends: two runs of the tests on one machine never write each other's files.
std::string scratchFile(const std::string& name);

} // namespace native_test
