#ifdef TOLVAN_WITH_APP

#include "app/walk/ControlWalk.hpp"

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"

#include <QMetaMethod>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlIncubationController>
#include <QQmlInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <set>

namespace windowwalk {

namespace {

/// QObject keeps isSignalConnected to its subclasses; a pointer to it taken here calls it on
/// any object.
struct SignalPeek : QObject {
    static bool heard(const QObject* object, const char* signal) {
        const QMetaObject* meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == signal &&
                (object->*(&SignalPeek::isSignalConnected))(method))
                return true;
        }
        return false;
    }
};

QQuickItem* rootOf(QQuickWindow* window) {
    QQuickItem* content = window->contentItem();
    return content->parentItem() ? content->parentItem() : content;
}

bool takesLeft(QObject* object) {
    const QVariant buttons = object->property("acceptedButtons");
    return buttons.isValid() && (buttons.toInt() & Qt::LeftButton);
}

/// The object menus' click area lets a left press through unless Control is held.
bool passesLeftPresses(QQuickItem* item) {
    return QString(item->metaObject()->className()).startsWith("MenuClickArea");
}

/// A text takes a press only over a link in it, and lets it through to what lies below
/// elsewhere.
bool takesPresses(QQuickItem* item) {
    if (passesLeftPresses(item) || item->inherits("QQuickText"))
        return false;
    if (item->acceptedMouseButtons() != Qt::NoButton)
        return true;
    const QObjectList children = item->children();
    for (QObject* child : children)
        if (child->inherits("QQuickPointerHandler") && !child->inherits("QQuickHoverHandler") &&
            child->property("enabled").toBool())
            return true;
    return false;
}

bool within(QQuickItem* item, QQuickItem* ancestor) {
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (up == ancestor)
            return true;
    return false;
}

/// The item drawn on top at `at` that takes a left press; the object menus' click areas and
/// texts, which let it through, are looked past.
QQuickItem* topTaker(QQuickItem* item, QPointF at) {
    if (!item->isVisible() || item->opacity() <= 0)
        return nullptr;
    const QPointF local = item->mapFromScene(at);
    if (item->clip() && !item->contains(local))
        return nullptr;
    const auto byZ = [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); };
    QList<QQuickItem*> children = item->childItems();
    // Sorted only when not drawn in their own order: sorting copies the item's shared list.
    if (!std::is_sorted(children.cbegin(), children.cend(), byZ))
        std::stable_sort(children.begin(), children.end(), byZ);
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem* found = topTaker(*it, at))
            return found;
    if (item->isEnabled() && takesPresses(item) && item->contains(local))
        return item;
    return nullptr;
}

/// Why a press at the item's centre would not reach it; empty when it would.
std::string whyNot(const windowtest::UserRoad& road, QQuickItem* item) {
    const std::string why = road.whyNotPressable(item);
    if (why.empty() || why.find(" is covered by ") == std::string::npos ||
        why.find("open ") != std::string::npos)
        return why;
    // Covered, as the user's road sees it: the object menus' click areas do not count.
    QQuickWindow* window = item->window();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QQuickItem* top = topTaker(rootOf(window), centre);
    if (!top || within(top, item) || within(item, top) || top->inherits("QQuickOverlay"))
        return {};
    return why;
}

/// The class of a QML object without the number each engine gives its types
/// ("QQuickMouseArea_QML_262" is "QQuickMouseArea").
std::string classOf(const QObject* object) {
    QString name = object->metaObject()->className();
    for (const char* mark : {"_QMLTYPE_", "_QML_"}) {
        const qsizetype at = name.indexOf(mark);
        if (at > 0)
            name.truncate(at);
    }
    return name.toStdString();
}

std::string nameOf(QQuickItem* item) {
    if (!item->objectName().isEmpty())
        return item->objectName().toStdString();
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        return "\"" + text.toString().toStdString() + "\"";
    const std::string spoken = windowtest::UserRoad::accessibleName(item);
    if (!spoken.empty())
        return "\"" + spoken + "\"";
    // An unnamed area is told by the nearest named item it sits in.
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            return classOf(item) + " in " + up->objectName().toStdString();
    return classOf(item);
}

} // namespace

std::string sourceOf(QObject* object) {
    QQmlEngine* engine = object ? qmlEngine(object) : nullptr;
    if (!engine)
        return object ? classOf(object) : "nothing";
    // QML names an object's place only in its messages: one goes to the engine's listeners
    // alone, not printed.
    std::string where;
    const QMetaObject::Connection heard =
        QObject::connect(engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
            for (const QQmlError& error : errors)
                where = error.url().toString().toStdString() + ":" + std::to_string(error.line());
        });
    const bool printed = engine->outputWarningsToStandardError();
    engine->setOutputWarningsToStandardError(false);
    qmlDebug(object) << "where";
    engine->setOutputWarningsToStandardError(printed);
    QObject::disconnect(heard);
    return where.empty() ? classOf(object) : where;
}

bool madeWhole(windowtest::WindowRig& rig, double patience) {
    QQmlEngine* engine = rig.engine();
    QQmlIncubationController* making = engine ? engine->incubationController() : nullptr;
    if (!making || making->incubatingObjectCount() == 0)
        return true;
    const bool made = rig.settleUntil(
        [&] {
            making->incubateFor(20);
            return making->incubatingObjectCount() == 0;
        },
        patience);
    // The list places the rows it was given on its next polish.
    rig.settle(0);
    return made;
}

std::vector<Control> controlsOn(windowtest::WindowRig& rig) {
    madeWhole(rig);
    QQuickWindow* window = rig.window();
    const windowtest::UserRoad road(rig);
    std::vector<Control> found;
    std::map<std::string, int> seen;
    auto add = [&](QQuickItem* item, QObject* origin) {
        if (!item->isEnabled() || !whyNot(road, item).empty())
            return;
        Control control;
        control.item = item;
        control.origin = origin;
        control.where = sourceOf(origin);
        const std::size_t slash = control.where.rfind('/');
        const std::size_t colon = control.where.rfind(':');
        control.file = control.where.substr(
            slash == std::string::npos ? 0 : slash + 1,
            colon == std::string::npos || colon < slash ? std::string::npos : colon - slash - 1);
        control.name = nameOf(item);
        const std::string base = control.where + " " + control.name;
        control.key = base + " #" + std::to_string(seen[base]++);
        found.push_back(control);
    };
    windowtest::window_rig::collect(rootOf(window), [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0)
            return true;
        if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox"))
            add(item, item);
        else if (item->inherits("QQuickMouseArea") && !passesLeftPresses(item) && takesLeft(item) &&
                 SignalPeek::heard(item, "clicked"))
            add(item, item);
        // A copy: naming a control reads its attached accessibility, which QML makes as a new
        // child of the item.
        const QObjectList children = item->children();
        for (QObject* child : children)
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() &&
                takesLeft(child) &&
                (SignalPeek::heard(child, "tapped") || SignalPeek::heard(child, "singleTapped")))
                add(item, child);
        return false;
    });
    return found;
}

bool stillOn(windowtest::WindowRig& rig, const Control& control) {
    QQuickItem* item = control.item;
    if (!item || !control.origin || item->window() != rig.window() || !item->isEnabled())
        return false;
    if (control.origin != item && !control.origin->property("enabled").toBool())
        return false;
    return whyNot(windowtest::UserRoad(rig), item).empty() && nameOf(item) == control.name;
}

QImage movingParts(const std::vector<QImage>& pictures) {
    if (pictures.empty())
        return {};
    const QImage first = pictures.front().convertToFormat(QImage::Format_RGB32);
    QImage changed(first.size(), QImage::Format_Grayscale8);
    changed.fill(0);
    const std::size_t rowBytes = static_cast<std::size_t>(first.width()) * sizeof(QRgb);
    for (std::size_t n = 1; n < pictures.size(); ++n) {
        const QImage other = pictures[n].convertToFormat(QImage::Format_RGB32);
        if (other.size() != first.size())
            continue;
        for (int y = 0; y < first.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(first.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(other.constScanLine(y));
            if (std::memcmp(a, b, rowBytes) == 0)
                continue;
            uchar* out = changed.scanLine(y);
            for (int x = 0; x < first.width(); ++x)
                if (a[x] != b[x])
                    out[x] = 255;
        }
    }
    // Grown, so a spinner's edge that moves a pixel further next time stays inside.
    constexpr int grow = 3;
    QImage mask(first.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < first.height(); ++y) {
        const uchar* row = changed.constScanLine(y);
        for (int x = 0; x < first.width(); ++x)
            if (row[x])
                for (int dy = std::max(0, y - grow); dy <= std::min(first.height() - 1, y + grow);
                     ++dy) {
                    uchar* out = mask.scanLine(dy);
                    for (int dx = std::max(0, x - grow);
                         dx <= std::min(first.width() - 1, x + grow); ++dx)
                        out[dx] = 255;
                }
    }
    return mask;
}

namespace {

/// The pixels set in both masks of the same size, grown as movingParts grows them: a spinner
/// whose edge fell a pixel apart in the two spans stays whole.
QImage inBoth(const QImage& earlier, const QImage& later) {
    QImage blank(earlier.size(), QImage::Format_RGB32);
    blank.fill(Qt::black);
    QImage marked = blank;
    for (int y = 0; y < earlier.height(); ++y) {
        const uchar* a = earlier.constScanLine(y);
        const uchar* b = later.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(marked.scanLine(y));
        for (int x = 0; x < earlier.width(); ++x)
            if (a[x] && b[x])
                out[x] = qRgb(255, 255, 255);
    }
    return movingParts({blank, marked});
}

} // namespace

QImage learnMovingParts(windowtest::WindowRig& rig, const QImage& first, bool* settled) {
    auto span = [&](const QImage& from) {
        std::vector<QImage> pictures{from};
        for (int n = 0; n < 2; ++n) {
            rig.settle(0.15);
            pictures.push_back(rig.window()->grabWindow());
        }
        return pictures;
    };
    const std::vector<QImage> earlier = span(first);
    // Longer than the window's fades and turns (a quarter of a second).
    rig.settle(0.4);
    const std::vector<QImage> later = span(rig.window()->grabWindow());
    const QImage earlierMask = movingParts(earlier);
    const QImage laterMask = movingParts(later);
    if (earlierMask.size() != laterMask.size())
        return laterMask;
    const QImage moving = inBoth(earlierMask, laterMask);
    if (settled)
        *settled = differingPixels(earlier.front(), later.back(), moving) > 0;
    return moving;
}

long differingPixels(const QImage& a, const QImage& b, const QImage& moving) {
    if (a.size() != b.size())
        return static_cast<long>(std::max(a.width() * a.height(), b.width() * b.height()));
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    const bool masked = !moving.isNull() && moving.size() == a.size();
    const std::size_t rowBytes = static_cast<std::size_t>(left.width()) * sizeof(QRgb);
    long count = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        // Most rows of two frames are alike: compared whole, pixel by pixel only where not.
        if (std::memcmp(l, r, rowBytes) == 0)
            continue;
        const uchar* skip = masked ? moving.constScanLine(y) : nullptr;
        for (int x = 0; x < left.width(); ++x)
            if (l[x] != r[x] && !(skip && skip[x]))
                ++count;
    }
    return count;
}

std::vector<std::string> differences(const Seen& before, const Seen& after, const QImage& moving) {
    std::vector<std::string> changed;
    // A handful of pixels is a caret or an edge's antialiasing, not something the user notices.
    constexpr long noticeable = 12;
    if (differingPixels(before.picture, after.picture, moving) > noticeable)
        changed.push_back("the picture");
    std::set<std::string> names;
    for (const auto& [name, value] : before.state)
        names.insert(name);
    for (const auto& [name, value] : after.state)
        names.insert(name);
    for (const std::string& name : names) {
        const auto was = before.state.find(name);
        const auto now = after.state.find(name);
        if (was == before.state.end() || now == after.state.end() || was->second != now->second)
            changed.push_back(name);
    }
    return changed;
}

std::vector<std::string> openPopups(QQuickWindow* window) {
    std::vector<std::string> open;
    for (QObject* object : window->findChildren<QObject*>())
        if (object->inherits("QQuickPopup") && object->property("opened").toBool() &&
            object->property("visible").toBool() && !object->inherits("QQuickToolTip"))
            open.push_back(object->objectName().isEmpty() ? object->metaObject()->className()
                                                          : object->objectName().toStdString());
    // A menu a loader made is no child of the window's objects: its items on screen name it.
    windowtest::window_rig::collect(rootOf(window), [&](QQuickItem* item) {
        if (!item->isVisible())
            return true;
        if (item->inherits("QQuickMenuItem"))
            if (auto* menu = item->property("menu").value<QObject*>())
                if (menu->parent() == nullptr || !menu->parent()->isWindowType()) {
                    const std::string name = "menu " + menu->objectName().toStdString();
                    if (std::find(open.begin(), open.end(), name) == open.end())
                        open.push_back(name);
                }
        return false;
    });
    std::sort(open.begin(), open.end());
    return open;
}

void closePopups(QQuickWindow* window) {
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<QObject*> open;
        for (QObject* object : window->findChildren<QObject*>())
            if (object->inherits("QQuickPopup") && object->property("visible").toBool() &&
                !object->inherits("QQuickToolTip"))
                open.push_back(object);
        windowtest::window_rig::collect(rootOf(window), [&](QQuickItem* item) {
            if (!item->isVisible())
                return true;
            if (item->inherits("QQuickMenuItem"))
                if (auto* menu = item->property("menu").value<QObject*>())
                    open.push_back(menu);
            return false;
        });
        if (open.empty())
            return;
        for (QObject* popup : open)
            QMetaObject::invokeMethod(popup, "close");
    }
}

} // namespace windowwalk

#endif
