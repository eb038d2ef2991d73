// Key screens of the real main window look as their reference pictures in this folder: the home
// screen with a question, a conversation, the overview, the Appearance settings and the review,
// in a dark and a light theme, in the smallest window (800x600) and on a large screen
// (2560x1440, kept and compared at half its size). The scene is the screen walk's
// (walk/WalkScene.hpp): its times are taken from the moment it is made, the caret does not
// blink, the pointer is off the window and every picture is taken once two frames in a row are
// the same.
//
// Pictures are compared at half the kept size, where a change of font hinting or antialiasing
// moves an edge's pixels by a few levels: a pixel differs when one of its channels is more than
// a quarter of the range off, and the pictures are alike while under one pixel in two hundred
// differs. A panel that is missing changes several percent of the picture, so it fails (the
// last test proves it). A failure writes the picture taken and a picture of the differences
// beside the run, under the build tree's test-results, and names them. TOLVAN_REFRESH_REFERENCES=1
// writes the pictures taken as the new references instead (HACKING.md).

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/walk/ControlWalk.hpp"
#include "app/walk/WalkScene.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>
#include <map>
#include <memory>

namespace referencepictures {

/// One reference: a screen of the scene in a theme at a window size.
struct Shot {
    std::string screen;
    std::string theme;
    QSize size;

    std::string name() const {
        return screen + "-" + (theme == dark ? "dark" : "light") + "-" +
               std::to_string(size.width()) + "x" + std::to_string(size.height());
    }
    static inline const std::string dark = "one-dark-darker";
    static inline const std::string light = "github-light";
};

std::vector<Shot> shots() {
    std::vector<Shot> out;
    for (const char* screen :
         {"home_question", "conversation", "overview", "settings_Appearance", "review"})
        for (const std::string& theme : {Shot::dark, Shot::light})
            for (QSize size : {QSize(800, 600), QSize(2560, 1440)})
                out.push_back({screen, theme, size});
    return out;
}

/// How alike two pictures must be.
struct Likeness {
    /// A pixel differs when a channel is more than this off.
    int channel = 64;
    /// The share of differing pixels the pictures may have.
    double share = 0.005;
};

/// The share of pixels that differ between the two pictures at half their size, and a picture
/// of where: the taken picture dimmed, the differing pixels red.
double differing(const QImage& reference, const QImage& taken, const Likeness& likeness,
                 QImage* differences = nullptr) {
    if (reference.size() != taken.size())
        return 1;
    const QSize half = reference.size() / 2;
    const QImage a = reference.convertToFormat(QImage::Format_RGB32)
                         .scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = taken.convertToFormat(QImage::Format_RGB32)
                         .scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage marked;
    if (differences) {
        marked = b.copy();
        QPainter dim(&marked);
        dim.fillRect(marked.rect(), QColor(255, 255, 255, 170));
    }
    long count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int off =
                std::max({std::abs(qRed(l[x]) - qRed(r[x])), std::abs(qGreen(l[x]) - qGreen(r[x])),
                          std::abs(qBlue(l[x]) - qBlue(r[x]))});
            if (off > likeness.channel) {
                ++count;
                if (differences)
                    marked.setPixel(x, y, qRgb(230, 0, 0));
            }
        }
    }
    if (differences)
        *differences = marked;
    return static_cast<double>(count) / (static_cast<double>(a.width()) * a.height());
}

/// The main window at a shot, still.
class Window {
public:
    explicit Window(const Shot& shot) { ok = walkscene::open(rig) && show(shot); }

    /// Brings the window to another shot: its size, its theme, its screen over whatever it
    /// showed; whether it came up.
    bool show(const Shot& shot) {
        rig.window()->resize(shot.size);
        if (shot.theme != theme) {
            rig.models().settings().save("appearance.theme", QString::fromStdString(shot.theme));
            theme = shot.theme;
        }
        rig.settle(0.2);
        return walkscene::screen(shot.screen).show(rig, props, 30) &&
               rig.window()->size() == shot.size;
    }

    /// The window's picture once two frames in a row are the same, at the size references are
    /// kept: half of a large screen.
    QImage picture() {
        QTest::mouseMove(rig.window(), QPoint(-20, -20));
        QImage last = rig.window()->grabWindow();
        for (int n = 0; n < 50; ++n) {
            rig.settle(0.1);
            QImage now = rig.window()->grabWindow();
            if (windowwalk::differingPixels(last, now, QImage()) == 0)
                break;
            last = now;
        }
        if (last.width() > 1600)
            last = last.scaled(last.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return last.convertToFormat(QImage::Format_RGB32);
    }

    windowtest::WindowRig rig;
    walkscene::Props props;
    bool ok = false;
    /// The theme it shows: the default one until another is chosen.
    std::string theme = Shot::dark;
};

QString referencePath(const Shot& shot) {
    return QString(TOLVAN_SOURCE_DIR) + "/tests/app/reference/" +
           QString::fromStdString(shot.name()) + ".png";
}

QString resultPath(const std::string& name) {
    QDir().mkpath(QString(TOLVAN_BINARY_DIR) + "/test-results/reference");
    return QString(TOLVAN_BINARY_DIR) + "/test-results/reference/" + QString::fromStdString(name);
}

/// The picture as it is kept: without its alpha channel, which the window does not use.
QImage kept(const QImage& picture) {
    return picture.convertToFormat(QImage::Format_RGB888);
}

// The shots of a theme share a window, brought from shot to shot as the screen walk brings its
// window from screen to screen: a window made for each took most of a shot's time. Each theme
// has its own window, so that no shot depends on the theme of the shot before it.
class ReferencePictures : public testing::TestWithParam<Shot> {
protected:
    static void TearDownTestSuite() { windows.clear(); }
    static inline std::map<std::string, std::unique_ptr<Window>> windows;
};

TEST_P(ReferencePictures, TheScreenLooksAsItsReference) {
    const Shot& shot = GetParam();
    std::unique_ptr<Window>& shared = windows[shot.theme];
    if (shared && !shared->show(shot))
        shared.reset();
    if (!shared) {
        shared = std::make_unique<Window>(shot);
        if (!shared->ok)
            shared.reset();
    }
    ASSERT_TRUE(shared) << shot.name() << " did not come up";
    const QImage taken = shared->picture();
    if (std::getenv("TOLVAN_REFRESH_REFERENCES")) {
        ASSERT_TRUE(kept(taken).save(referencePath(shot)));
        return;
    }
    const QImage reference(referencePath(shot));
    ASSERT_FALSE(reference.isNull()) << "no reference " << referencePath(shot).toStdString()
                                     << " (TOLVAN_REFRESH_REFERENCES=1 writes it)";
    QImage differences;
    const double share = differing(reference, taken, Likeness{}, &differences);
    if (share > Likeness{}.share) {
        const QString took = resultPath(shot.name() + "-taken.png");
        const QString marked = resultPath(shot.name() + "-differences.png");
        taken.save(took);
        differences.save(marked);
        ADD_FAILURE() << shot.name() << ": " << share * 100 << "% of the picture differs from "
                      << referencePath(shot).toStdString() << "; taken: " << took.toStdString()
                      << ", differences in red: " << marked.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ReferencePictures, testing::ValuesIn(shots()),
                         [](const testing::TestParamInfo<Shot>& info) {
                             std::string name;
                             for (char c : info.param.name())
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The comparison itself: a screen with its sidebar hidden or its reply area gone is not alike
// its reference, while the same screen drawn again with text hinted otherwise is.
TEST(ReferencePictureLikeness, AMissingPanelFailsAndAHintingChangePasses) {
    const Shot shot{"home_question", Shot::dark, QSize(800, 600)};
    const QImage reference(referencePath(shot));
    ASSERT_FALSE(reference.isNull()) << referencePath(shot).toStdString();
    const Likeness likeness;
    {
        Window window(shot);
        ASSERT_TRUE(window.ok);
        EXPECT_LE(differing(reference, window.picture(), likeness), likeness.share);
        window.rig.models().window().setSidebarVisible(false);
        EXPECT_GT(differing(reference, window.picture(), likeness), likeness.share)
            << "without the sidebar";
        window.rig.models().window().setSidebarVisible(true);
        EXPECT_LE(differing(reference, window.picture(), likeness), likeness.share);
        QQuickItem* strip = window.rig.item("reply-area");
        ASSERT_TRUE(strip);
        strip->setVisible(false);
        EXPECT_GT(differing(reference, window.picture(), likeness), likeness.share)
            << "without the reply area";
    }
    {
        const QFont before = QGuiApplication::font();
        QFont hinted = before;
        // (Hinted vertically, as a desktop's setting or a font's new version changes it: full
        // hinting moves this screen's text by 0.43-0.51% of its pixels, at the share itself.)
        hinted.setHintingPreference(before.hintingPreference() == QFont::PreferVerticalHinting
                                        ? QFont::PreferNoHinting
                                        : QFont::PreferVerticalHinting);
        QGuiApplication::setFont(hinted);
        Window window(shot);
        ASSERT_TRUE(window.ok);
        const QImage taken = window.picture();
        QGuiApplication::setFont(before);
        // The text is drawn otherwise, pixel for pixel, and the pictures are still alike.
        EXPECT_GT(differing(reference, taken, Likeness{0, 0}), 0.0);
        EXPECT_LE(differing(reference, taken, likeness), likeness.share);
    }
}

} // namespace referencepictures

#endif
