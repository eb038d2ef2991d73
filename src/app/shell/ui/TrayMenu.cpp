/*
 * Turns a Qt menu into a numbered snapshot of entries and answers com.canonical.dbusmenu calls
 * from it. On the main thread, refresh() walks the menu through collect(), which numbers actions
 * with idOf() and has Watch follow each menu it meets; a later change to one of those menus queues
 * another refresh(). The finished entries and their revision are swapped in together under lock_,
 * and handleMessage() copies both under the same lock before it replies. Clicks and openings go
 * the other way: they are posted to the thread watch_ lives in, where ids are turned back into
 * actions. LayoutUpdated is sent only once exportOn() has succeeded.
 */
#include "app/shell/ui/TrayMenu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEvent>
#include <QMenu>

#include <functional>

namespace tolvan {

namespace TrayMenuParts {

const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString menuPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

/// A node of the layout hosts ask for: an id, its properties and its children, each child
/// wrapped in a variant as the interface writes them.
struct Layout {
    int id = 0;
    QVariantMap properties;
    QList<Layout> children;
};

/// One entry's properties, as a group read answers them.
struct Properties {
    int id = 0;
    QVariantMap properties;
};
using PropertiesList = QList<Properties>;

// Writes (ia{sv}av), the layout type introspect() declares. A child is wrapped in a variant
// because a D-Bus signature cannot refer to itself; marshalling that variant calls this operator
// again, one level down.
QDBusArgument& operator<<(QDBusArgument& out, const Layout& layout) {
    out.beginStructure();
    out << layout.id << layout.properties;
    // The element type is given up front so that an entry without children still writes an empty
    // array of variants with the right signature.
    out.beginArray(qMetaTypeId<QDBusVariant>());
    for (const Layout& child : layout.children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

// Reads the fields in the order they are written. qDBusRegisterMetaType needs both directions,
// even for a type that is mostly sent.
const QDBusArgument& operator>>(const QDBusArgument& in, Layout& layout) {
    in.beginStructure();
    in >> layout.id >> layout.properties;
    in.beginArray();
    // The target may already hold children; without the clear, those read here would be added to
    // them.
    layout.children.clear();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        // The variant holds a child structure still in its bus form, so the cast comes back into
        // this operator for each level.
        layout.children.append(qdbus_cast<Layout>(child.variant()));
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const Properties& entry) {
    out.beginStructure();
    out << entry.id << entry.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Properties& entry) {
    in.beginStructure();
    in >> entry.id >> entry.properties;
    in.endStructure();
    return in;
}

} // namespace TrayMenuParts

} // namespace tolvan

// The macro has to stand at global scope, which is why the namespace closes above and opens again
// below.
Q_DECLARE_METATYPE(tolvan::TrayMenuParts::Layout)
Q_DECLARE_METATYPE(tolvan::TrayMenuParts::Properties)

namespace tolvan {

namespace TrayMenuParts {

// Has to run before the first reply carrying one of these types is marshalled, so the TrayMenu
// constructor calls it. The function's static runs the registration once, however many menus are
// made.
void registerMenuTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Layout>();
        qDBusRegisterMetaType<Properties>();
        qDBusRegisterMetaType<PropertiesList>();
        return true;
    }();
    (void)registered;
}

/// Qt marks an entry's access key with '&' ("&&" is an ampersand); the bus's menus mark it with
/// '_' ("__" is an underscore).
QString labelOf(const QString& text) {
    // "&Open a_b && c" becomes "_Open a__b & c": the single '&' turns into the mark, the
    // underscore is doubled so that it is not read as one, and the pair collapses to one plain
    // ampersand, with the extra ++i skipping its second half.
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else if (c == u'_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

// Builds the map a host reads for one action. Values equal to the interface's defaults are left
// out: an enabled, visible, plain entry carries its label alone, while a disabled separator
// carries "type" and "enabled" = false.
QVariantMap propertiesOf(const QAction& action) {
    QVariantMap properties;
    if (action.isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        properties.insert(QStringLiteral("label"), labelOf(action.text()));
        if (action.menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (action.isCheckable()) {
            // Only an exclusive group makes radio marks; a checkable action with no group, or in a
            // group that is not exclusive, gets a check mark.
            properties.insert(QStringLiteral("toggle-type"),
                              action.actionGroup() && action.actionGroup()->isExclusive()
                                  ? QStringLiteral("radio")
                                  : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action.isChecked() ? 1 : 0);
        }
    }
    if (!action.isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (!action.isVisible())
        properties.insert(QStringLiteral("visible"), false);
    return properties;
}

// An empty list of names asks for every property. A name the entry does not have is skipped
// without an error.
QVariantMap only(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty())
        return properties;
    QVariantMap chosen;
    for (const QString& name : names)
        if (auto found = properties.find(name); found != properties.end())
            chosen.insert(name, found.value());
    return chosen;
}

} // namespace TrayMenuParts

using namespace TrayMenuParts;

const QString TrayMenu::path = QStringLiteral("/MenuBar");

/// Notices every change to the menu's entries (and its submenus') and takes the menu again once
/// the main thread is free, however many entries changed at once.
class TrayMenu::Watch : public QObject {
public:
    explicit Watch(TrayMenu& owner) : owner_(owner) {}

    // collect() calls this for each menu on every refresh, so the set keeps a menu from gaining
    // another connection each time. The pointer is dropped when the menu dies, so a new menu
    // allocated at the same address is still followed.
    void follow(QMenu* menu) {
        if (followed_.contains(menu))
            return;
        followed_.insert(menu);
        menu->installEventFilter(this);
        QObject::connect(menu, &QObject::destroyed, this, [this, menu] { followed_.remove(menu); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ActionAdded:
        case QEvent::ActionRemoved:
        case QEvent::ActionChanged:
            // Filling a menu with ten actions delivers ten events, but only the first queues a
            // call; the rest find pending_ set and are covered by the same refresh().
            if (!pending_) {
                pending_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Cleared before the refresh, so that a change made while it runs queues
                        // another one.
                        pending_ = false;
                        owner_.refresh();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        // The event is only observed: the base class returns false, and the menu still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    TrayMenu& owner_;
    QSet<QMenu*> followed_;
    bool pending_ = false;
};

// Watch only stores the reference here, so it may be given *this before the remaining members
// exist. The first refresh() takes the snapshot at revision 1 and sends nothing, as there is no
// bus yet.
TrayMenu::TrayMenu(QMenu* menu) : menu_(menu), watch_(std::make_unique<Watch>(*this)) {
    registerMenuTypes();
    refresh();
}

TrayMenu::~TrayMenu() {
    // Comes first, so the bus stops calling in while the members that handleMessage() reads still
    // exist.
    if (bus_)
        bus_->unregisterObject(path);
    *alive_ = false;
}

// bus_ is set only after the path was registered; otherwise the destructor would unregister an
// object that belongs to someone else. The stored copy refers to the same connection.
bool TrayMenu::exportOn(QDBusConnection& bus) {
    if (!bus.registerVirtualObject(path, this))
        return false;
    bus_ = std::make_unique<QDBusConnection>(bus);
    return true;
}

unsigned TrayMenu::revision() const {
    std::lock_guard guard(lock_);
    return revision_;
}

// Gives an action the id it already has, or the next free one. Counting starts at 1 because 0 is
// the menu itself, and the id of a destroyed action is not handed out again, so a host's late
// click cannot reach a different entry.
int TrayMenu::idOf(QAction* action) {
    if (auto found = ids_.find(action); found != ids_.end())
        return found.value();
    int id = nextID_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    // Both maps are cleaned together, so neither a dead pointer nor its id stays behind. With
    // watch_ as the context, the connection ends when watch_ does.
    QObject::connect(action, &QObject::destroyed, watch_.get(), [this, action, id] {
        ids_.remove(action);
        actions_.remove(id);
    });
    return id;
}

// Appends the entry for this menu and those below it to building_. A first walk over A, a submenu
// S holding B, then C gives ids 1, 2, 3 and 4 to A, S, B and C, and appends them as 1, 3, 2, 4, 0.
// That order does not matter, since refresh() puts them in a hash; what the host sees follows each
// entry's children list.
void TrayMenu::collect(QMenu* menu, int id) {
    watch_->follow(menu);
    Entry entry;
    entry.id = id;
    entry.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    // The root has no action to describe it and keeps the submenu property set above; a submenu
    // takes the properties of the action that opens it.
    if (id != 0) {
        QAction* action = actions_.value(id);
        if (action)
            entry.properties = propertiesOf(*action);
    }
    for (QAction* action : menu->actions()) {
        int child = idOf(action);
        entry.children.push_back(child);
        // A submenu's own entry is appended by the nested call, so it must not be appended here as
        // well.
        if (QMenu* submenu = action->menu()) {
            collect(submenu, child);
        } else {
            building_.push_back({child, propertiesOf(*action), {}});
        }
    }
    building_.push_back(std::move(entry));
}

// Main thread only, as it reads Qt's menu and the unlocked maps. If the menu has been destroyed,
// the snapshot ends up empty, without even entry 0.
void TrayMenu::refresh() {
    building_.clear();
    if (menu_)
        collect(menu_, 0);
    QHash<int, Entry> entries;
    for (Entry& entry : building_)
        entries.insert(entry.id, std::move(entry));
    building_.clear();
    unsigned revision = 0;
    {
        // Held for the swap alone: the walk above and the send below stay outside, so a bus call
        // never waits for them. Entries and revision change together, so a reader cannot pair a
        // new layout with an old number.
        std::lock_guard guard(lock_);
        entries_ = std::move(entries);
        revision = ++revision_;
    }
    if (!bus_)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(path, menuInterface, QStringLiteral("LayoutUpdated"));
    // The second argument is the parent whose layout changed; 0 tells hosts to read the whole menu
    // again.
    signal << revision << 0;
    bus_->send(signal);
}

void TrayMenu::activate(int id) {
    // A weak pointer does not keep the flag alive, so lock() fails once the TrayMenu is gone and
    // the posted call returns before touching it.
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        watch_.get(),
        [this, alive, id] {
            if (!alive.lock())
                return;
            // Looked up when the call runs, not when it was posted: in between, the action may
            // have been destroyed or disabled, and the host may have clicked on an older layout.
            QAction* action = actions_.value(id);
            if (action && action->isEnabled() && !action->menu() && !action->isSeparator())
                action->trigger();
        },
        Qt::QueuedConnection);
}

// Emits the signal Qt would send before drawing the menu, without popping anything up. An id that
// no longer has an action, or whose action has no submenu, does nothing.
void TrayMenu::showing(int id) {
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        watch_.get(),
        [this, alive, id] {
            if (!alive.lock())
                return;
            // The app fills its menu as it opens; the entries it adds reach the host as a
            // layout update.
            QMenu* menu = id == 0 ? menu_.data() : nullptr;
            if (id != 0)
                if (QAction* action = actions_.value(id))
                    menu = action->menu();
            if (menu)
                emit menu->aboutToShow();
        },
        Qt::QueuedConnection);
}

// The types declared here must match what handleMessage() reads and writes. A change of an entry's
// properties is announced as LayoutUpdated too, since refresh() sends no other signal.
QString TrayMenu::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
<property name="Version" type="u" access="read"/>
<property name="TextDirection" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="IconThemePath" type="as" access="read"/>
<method name="GetLayout"><arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/><arg name="propertyNames" type="as" direction="in"/><arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/></method>
<method name="GetGroupProperties"><arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/><arg name="properties" type="a(ia{sv})" direction="out"/></method>
<method name="GetProperty"><arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
<method name="Event"><arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/><arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/></method>
<method name="EventGroup"><arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/></method>
<method name="AboutToShow"><arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/></method>
<method name="AboutToShowGroup"><arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/></method>
<signal name="ItemsPropertiesUpdated"><arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/></signal>
<signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
<signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
</interface>
)xml");
}

// Returns true once a reply or an error has been sent, and false to let Qt answer that the call is
// unknown. Each branch checks the number of arguments before reading them, so a known name with
// the wrong count also ends in false.
bool TrayMenu::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    auto refuse = [&](const QString& text) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, text));
        return true;
    };
    if (message.interface() == menuPropertiesInterface) {
        // These values are fixed and need no lock. Version is written as 3u because the interface
        // declares it unsigned; a plain 3 would go out as a signed integer.
        QVariantMap all{{QStringLiteral("Version"), 3u},
                        {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                        {QStringLiteral("Status"), QStringLiteral("normal")},
                        {QStringLiteral("IconThemePath"), QStringList{}}};
        if (member == QLatin1String("Get") && arguments.size() == 2) {
            QString name = arguments.at(1).toString();
            if (!all.contains(name)) {
                connection.send(message.createErrorReply(QDBusError::UnknownProperty,
                                                         QStringLiteral("No property ") + name));
                return true;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all[name]))));
            return true;
        }
        if (member == QLatin1String("GetAll")) {
            connection.send(message.createReply(all));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::PropertyReadOnly,
                                                 QStringLiteral("The menu's properties are "
                                                                "read-only")));
        return true;
    }
    // D-Bus lets a caller leave the interface out, so an empty one is taken as meant for the menu.
    if (message.interface() != menuInterface && !message.interface().isEmpty())
        return false;

    // The whole call is answered from one copy, so a refresh() on the main thread cannot change
    // entries between two lookups. Qt's containers share their data until written, which keeps the
    // copy cheap.
    QHash<int, Entry> entries;
    unsigned revision = 0;
    {
        std::lock_guard guard(lock_);
        entries = entries_;
        revision = revision_;
    }
    if (member == QLatin1String("GetLayout") && arguments.size() == 3) {
        int parent = arguments.at(0).toInt();
        int depth = arguments.at(1).toInt();
        QStringList names = arguments.at(2).toStringList();
        if (!entries.contains(parent))
            return refuse(QStringLiteral("No menu entry %1").arg(parent));
        // Depth -1 is the whole tree; 0 the entry alone.
        std::function<Layout(int, int)> layoutOf = [&](int id, int left) {
            // The ids passed in have been checked with contains(), so this lookup never inserts an
            // entry, which could move the ones that callers further up still refer to.
            const Entry& entry = entries[id];
            Layout layout{id, only(entry.properties, names), {}};
            // With depth 1 the parent runs with 1 and its children with 0, so they are written
            // without children of their own. A negative depth is passed down as -1 and never
            // reaches 0.
            if (left != 0)
                for (int child : entry.children)
                    if (entries.contains(child))
                        layout.children.append(layoutOf(child, left < 0 ? -1 : left - 1));
            return layout;
        };
        QDBusMessage reply = message.createReply();
        reply << revision << QVariant::fromValue(layoutOf(parent, depth));
        connection.send(reply);
        return true;
    }
    if (member == QLatin1String("GetGroupProperties") && arguments.size() == 2) {
        // Ids missing from the snapshot are left out of the answer; they do not fail the call for
        // the others.
        QList<int> ids = qdbus_cast<QList<int>>(arguments.at(0));
        QStringList names = arguments.at(1).toStringList();
        PropertiesList found;
        for (int id : ids)
            if (auto entry = entries.find(id); entry != entries.end())
                found.append({id, only(entry->properties, names)});
        connection.send(message.createReply(QVariant::fromValue(found)));
        return true;
    }
    if (member == QLatin1String("GetProperty") && arguments.size() == 2) {
        auto entry = entries.find(arguments.at(0).toInt());
        QString name = arguments.at(1).toString();
        if (entry == entries.end() || !entry->properties.contains(name))
            return refuse(QStringLiteral("No property %1 on entry %2")
                              .arg(name)
                              .arg(arguments.at(0).toInt()));
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(entry->properties[name]))));
        return true;
    }
    if (member == QLatin1String("Event") && arguments.size() == 4) {
        int id = arguments.at(0).toInt();
        if (!entries.contains(id))
            return refuse(QStringLiteral("No menu entry %1").arg(id));
        // Both calls only post their work, so the reply does not wait for the app's action to
        // finish. Other event names are acknowledged and have no effect.
        if (arguments.at(1).toString() == QLatin1String("clicked"))
            activate(id);
        else if (arguments.at(1).toString() == QLatin1String("opened"))
            showing(id);
        connection.send(message.createReply());
        return true;
    }
    if (member == QLatin1String("EventGroup") && arguments.size() == 1) {
        QList<int> unknown;
        // Const matters: QDBusArgument picks its reading overloads of beginArray() and
        // beginStructure() on a const object, and its writing ones otherwise.
        const QDBusArgument events = arguments.at(0).value<QDBusArgument>();
        events.beginArray();
        while (!events.atEnd()) {
            int id = 0;
            QString event;
            QDBusVariant data;
            uint timestamp = 0;
            events.beginStructure();
            // All four fields are read in the order of (isvu), although only the first two are
            // used, because the structure has to be consumed in sequence.
            events >> id >> event >> data >> timestamp;
            events.endStructure();
            if (!entries.contains(id))
                unknown.append(id);
            else if (event == QLatin1String("clicked"))
                activate(id);
        }
        events.endArray();
        connection.send(message.createReply(QVariant::fromValue(unknown)));
        return true;
    }
    if (member == QLatin1String("AboutToShow") && arguments.size() == 1) {
        int id = arguments.at(0).toInt();
        if (!entries.contains(id))
            return refuse(QStringLiteral("No menu entry %1").arg(id));
        showing(id);
        // Whatever the app adds as it fills the menu arrives as a layout update.
        connection.send(message.createReply(QVariant(false)));
        return true;
    }
    if (member == QLatin1String("AboutToShowGroup") && arguments.size() == 1) {
        QList<int> unknown;
        for (int id : qdbus_cast<QList<int>>(arguments.at(0))) {
            if (entries.contains(id))
                showing(id);
            else
                unknown.append(id);
        }
        QDBusMessage reply = message.createReply();
        // The first list, the ids needing an update, is empty because the menus are filled later,
        // on the main thread; the second names the ids that were not found.
        reply << QVariant::fromValue(QList<int>{}) << QVariant::fromValue(unknown);
        connection.send(reply);
        return true;
    }
    return false;
}

} // namespace tolvan
