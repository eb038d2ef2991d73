// The window's backdrop and surface values in the real main window under the offscreen platform:
// the user's picture shows through the background colour where one is set, not behind "matrix",
// not for a file that cannot be read, and at once when the path turns to a readable one; the
// theme object carries the surfaces the views draw with. Dark and light windows with a picture are
// written as pictures at the smallest window and at 2560x1440.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "core/attention/AttentionRecords.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRadialGradient>

#include <fstream>

using namespace tolvan;
using windowtest::WindowRig;

namespace backdropwindow {

PanexAgent agent(const std::string& pane, const std::string& space, const std::string& kind,
                 panex::AgentStatus::Case status) {
    PanexAgent a;
    a.paneID = pane;
    a.workspaceID = space;
    a.tabID = space + "-t1";
    a.agent = kind;
    a.status = status;
    a.name = kind + " " + pane;
    a.cwd = "/src/" + pane;
    return a;
}

MachineSnapshot studio() {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace docs;
    docs.workspaceID = "w1";
    docs.label = "\uF015  docs";
    docs.number = 1;
    docs.status = panex::AgentStatus::Case::working;
    PanexWorkspace site;
    site.workspaceID = "w2";
    site.label = "website";
    site.number = 2;
    site.status = panex::AgentStatus::Case::done;
    snapshot.workspaces = {docs, site};
    snapshot.agents = {agent("p1", "w1", "claude", panex::AgentStatus::Case::working),
                       agent("p2", "w1", "codex", panex::AgentStatus::Case::done),
                       agent("p3", "w2", "gemini", panex::AgentStatus::Case::idle)};
    return snapshot;
}

/// A dusk sky: deep blue above, warm orange at the horizon, with a soft sun; unlike any
/// palette's background.
std::string writePicture(const std::string& dir) {
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor("#2a4d8f"));
    sky.setColorAt(1, QColor("#e8894a"));
    painter.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(440, 300), 90);
    sun.setColorAt(0, QColor(255, 230, 160, 230));
    sun.setColorAt(1, QColor(255, 230, 160, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sun);
    painter.drawEllipse(QPointF(440, 300), 90, 90);
    painter.end();
    const std::string path = dir + "/backdrop.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

void configure(WindowRig& rig, const std::string& toml) {
    std::ofstream(rig.fleet().config().path) << toml;
    rig.fleet().reloadConfig();
    rig.settle();
}

QVariantMap theme(WindowRig& rig) {
    return rig.window()->property("theme").toMap();
}

bool pictureShows(WindowRig& rig) {
    QQuickItem* picture = rig.item("glass-picture");
    return picture && picture->isVisible();
}

TEST(BackdropWindow, PictureShowsThroughTheTintWhereItMay) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    const std::string picture = writePicture(rig.dir());
    QQuickItem* tint = rig.item("glass-tint");
    ASSERT_TRUE(tint);

    // Without a picture the backdrop is the background colour at the window's tint.
    EXPECT_FALSE(pictureShows(rig));
    EXPECT_NEAR(tint->opacity(), theme(rig).value("windowTint").toDouble(), 1e-9);

    struct Case {
        const char* name;
        std::string toml;
        bool shows;
        double tint;
    };
    const Case cases[] = {
        {"a file that is not there",
         "[appearance]\nbackground_image = \"" + rig.dir() + "/none.png\"\n", false, 0.51},
        // The same window turns to a readable file: the picture shows at once.
        {"a picture", "[appearance]\nbackground_image = \"" + picture + "\"\n", true, 0.51},
        {"an opaque window",
         "[appearance]\nwindow_opacity = 1\nbackground_image = \"" + picture + "\"\n", true, 0.85},
        {"matrix", "[appearance]\ntheme = \"matrix\"\nbackground_image = \"" + picture + "\"\n",
         false, 1},
        {"no picture again", "", false, 0.51},
    };
    for (const auto& c : cases) {
        configure(rig, c.toml);
        // The picture is read off the main thread; bounded far beyond a read of a small file.
        if (c.shows)
            EXPECT_TRUE(rig.settleUntil([&] { return pictureShows(rig); }, 30)) << c.name;
        else
            rig.settle(0.2);
        EXPECT_EQ(pictureShows(rig), c.shows) << c.name;
        EXPECT_NEAR(tint->opacity(), c.tint, 1e-9) << c.name;
    }

    // Where nothing else is drawn, the picture shows through the dark background.
    configure(rig, "[appearance]\nbackground_image = \"" + picture + "\"\n");
    ASSERT_TRUE(rig.settleUntil([&] { return pictureShows(rig); }, 30));
    rig.settle(0.1);
    QImage shot = rig.window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    // The bottom corner of the empty pane area: the horizon's orange under the dark tint, far
    // from the background's own red of 11.
    QColor seen = shot.pixelColor(shot.width() - 20, shot.height() - 20);
    EXPECT_GT(seen.red(), 40) << seen.name().toStdString();
    EXPECT_GT(seen.red(), seen.blue()) << seen.name().toStdString();
}

TEST(BackdropWindow, ThemeCarriesTheSurfaces) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    configure(rig, "[appearance]\ntheme = \"github-light\"\nmessage_edge = false\n"
                   "message_corner_radius = 5\nmono_font = \"DejaVu Sans Mono\"\n"
                   "background_image = \"~/a.png\"\n");
    QVariantMap t = theme(rig);
    EXPECT_EQ(t.value("ink").value<QColor>(), QColor(Qt::black));
    EXPECT_FALSE(t.value("messageEdge").toBool());
    EXPECT_EQ(t.value("messageEdgeWidth").toDouble(), 0);
    EXPECT_EQ(t.value("messageCornerRadius").toDouble(), 5);
    EXPECT_EQ(t.value("monoFont").toString(), "DejaVu Sans Mono");
    EXPECT_EQ(t.value("backgroundImage").toString(), QDir::homePath() + "/a.png");
    QColor text(t.value("text").toString());
    QColor row = t.value("rowFill").value<QColor>();
    EXPECT_EQ(row.rgb(), text.rgb());
    EXPECT_NEAR(row.alphaF(), 0.07, 0.005);
    EXPECT_NEAR(t.value("codeFill").value<QColor>().alphaF(), 0.04, 0.005);
}

TEST(BackdropWindow, DarkAndLightWithAPictureAtTheSmallestAndALargeSize) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio());
    ASSERT_TRUE(rig.open());
    const std::string picture = writePicture(rig.dir());
    struct Look {
        const char* name;
        const char* theme;
    };
    const Look looks[] = {{"dark", "one-dark"}, {"light", "github-light"}};
    for (const auto& look : looks) {
        configure(rig, std::string("[appearance]\ntheme = \"") + look.theme +
                           "\"\nbackground_image = \"" + picture + "\"\n");
        ASSERT_TRUE(rig.settleUntil([&] { return pictureShows(rig); }, 30)) << look.name;
        for (QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
            rig.window()->resize(size);
            rig.settle(0.2);
            rig.picture(std::string("window-backdrop-") + look.name + "-" +
                        std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                        ".png");
        }
    }
}

} // namespace backdropwindow

#endif
