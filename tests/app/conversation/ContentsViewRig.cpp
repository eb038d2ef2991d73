/*
 * Wraps a test's QML snippet in a themed, scrollable window, shows it, and lets the test find
 * items, click them and save pictures. The constructor builds the scene as text, with the palette
 * written in as a script object, and keeps either the window or the component's errors, so a test
 * checks ok() before using the rest. The window pointer is borrowed from the root object, which
 * owns it. Nothing moves between calls unless events are processed, so clicks and pictures settle
 * the event loop themselves, and a test that changes an item directly has to settle afterwards.
 */
#ifdef TOLVAN_WITH_APP

#include "app/conversation/ContentsViewRig.hpp"

#include "app/WindowRig.hpp"
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QTest>

#include <fstream>

namespace windowtest::window_rig {
void ensureApplication();
}

namespace contentsview {

namespace {

// The parentheses make QML read the braces as an object rather than a block of statements. Values
// go between single quotes as they are.
QString themeScript(const std::string& id) {
    const tolvan::ThemePalette& p = tolvan::ThemeCatalog::resolve(id);
    // The message surfaces as the window's theme gives them: the text colour faintly for the
    // bubbles' fill, and their hairline's top in black or white.
    const auto faded = [](QColor colour, double alpha) {
        // HexArgb puts the alpha first, as in #AARRGGBB, which is the order QML reads; the plain
        // name would drop the alpha.
        colour.setAlphaF(static_cast<float>(alpha));
        return colour.name(QColor::HexArgb);
    };
    const QColor ink = p.isLight ? QColor(Qt::black) : QColor(Qt::white);
    // The first arg call fills %1 to %9 in one pass and leaves %10, which the second call then
    // fills as the lowest marker remaining.
    return QString("({ text: '%1', secondary: '%2', faint: '%3', success: '%4', blocked: '%5', "
                   "accent: '%6', background: '%7', isLight: %8, textSize: 13, "
                   "monoFont: 'DejaVu Sans Mono', rowFill: '%9', messageCornerRadius: 12, "
                   "messageEdge: true, messageEdgeWidth: 0.5, messageEdgeTop: '%10' })")
        .arg(QString::fromStdString(p.text), QString::fromStdString(p.secondary),
             QString::fromStdString(p.faint), QString::fromStdString(p.success),
             QString::fromStdString(p.blocked), QString::fromStdString(p.accent),
             QString::fromStdString(p.background), p.isLight ? "true" : "false",
             faded(QColor(QString::fromStdString(p.text)), 0.07))
        .arg(faded(ink, 0.14));
}

} // namespace

// The temporary stream closes at the end of its statement, so the bytes are on disk before the
// path is returned. The folder must exist already.
std::string writeFile(const std::string& folder, const std::string& name,
                      const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string writePicture(const std::string& folder, const std::string& name, int width, int height,
                         QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // The line's row is rounded down: a height of 5 puts it at row 2, and a height of 1 makes the
    // whole picture white.
    for (int x = 0; x < width; ++x)
        image.setPixelColor(x, height / 2, Qt::white);
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

ContentsWindow::ContentsWindow(int width, int height, const std::string& palette,
                               const std::string& imports, const std::string& body) {
    // The application has to exist before the engine, and the types have to be registered before
    // the component is compiled, since the snippet may import them.
    windowtest::window_rig::ensureApplication();
    tolvan::diffs::DiffLinesModel::registerTypes();
    tolvan::artifacts::ArtifactCard::registerTypes();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath("qrc:/");
    // The body keeps a margin of 16 on each side: in a window 400 wide it is 368 wide, and a body
    // 100 tall gives 132 to scroll. The snippet is filled in last, together with the theme, so a
    // percent marker inside it is not taken for one of the scene's.
    const QString scene = QString(R"(
import QtQuick
import QtQuick.Window
%1
Window {
    id: window
    width: %2; height: %3
    readonly property var theme: %4
    color: theme.background
    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 32
        Item {
            id: body
            x: 16; y: 16
            width: window.width - 32
            implicitHeight: childrenRect.height
            %5
        }
    }
}
)")
                              .arg(QString::fromStdString(imports))
                              .arg(width)
                              .arg(height)
                              .arg(themeScript(palette), QString::fromStdString(body));
    QQmlComponent component(engine_.get());
    component.setData(scene.toUtf8(), QUrl("qrc:/contents-test.qml"));
    root_.reset(component.create());
    // The window pointer stays null here, which makes ok() false, and the errors are kept for the
    // test's message.
    if (!root_) {
        errors_ = component.errorString();
        return;
    }
    window_ = qobject_cast<QQuickWindow*>(root_.get());
    if (window_) {
        window_->show();
        // Items get their layout and drawing only once the window is exposed. It is an EXPECT
        // because the ASSERT macros return, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
}

ContentsWindow::~ContentsWindow() {
    // The window and its items go before the engine they run in, whatever order the members are
    // declared in.
    root_.reset();
}

QQuickItem* ContentsWindow::item(const std::string& name) const {
    QQuickItem* found = nullptr;
    windowtest::window_rig::collect(window_ ? window_->contentItem() : nullptr, [&](QQuickItem* i) {
        // The first match is kept even if the walk calls again after it. Hidden items match too,
        // unlike in visibleText.
        if (!found && i->objectName().toStdString() == name)
            found = i;
        return found != nullptr;
    });
    return found;
}

bool ContentsWindow::visibleText(const std::string& text) const {
    bool found = false;
    windowtest::window_rig::collect(window_ ? window_->contentItem() : nullptr, [&](QQuickItem* i) {
        // An item under a hidden parent is not visible either. One that is scrolled out of sight
        // or fully transparent still counts as visible.
        if (found || !i->isVisible())
            return true;
        const QVariant shown = i->property("text");
        if (shown.isValid() && shown.toString().contains(QString::fromStdString(text)))
            found = true;
        return found;
    });
    return found;
}

void ContentsWindow::click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    // The click lands on the window at the item's centre, so the item must be within the window
    // and not covered there.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

void ContentsWindow::settle(double seconds) {
    QElapsedTimer timer;
    timer.start();
    // Runs for the whole time even when no events are waiting, so that timers and animations
    // advance.
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool ContentsWindow::settleUntil(const std::function<bool()>& condition, double timeout) {
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the time, so one that already holds returns at once, and a
    // change made by the last events is still seen.
    while (!condition()) {
        if (timer.elapsed() > timeout * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void ContentsWindow::picture(const std::string& name) {
    ASSERT_NE(window_, nullptr);
    // Lets pending changes reach the scene before it is grabbed.
    settle(0.1);
    const QImage image = window_->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString(TOLVAN_BINARY_DIR) + "/" + QString::fromStdString(name)));
}

} // namespace contentsview

#endif
