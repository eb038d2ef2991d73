/*
 * Ties one fleet holder to a QML engine: a holder registered through `setFor` is what `create`
 * returns, and without one `create` makes an empty holder.
 */
#include "app/conversation/contents/ui/ContentsFleet.hpp"

#include "app/fleet/ui/EngineSingleton.hpp"

#include <QQmlEngine>

namespace tolvan {

// Keeps only the fleet's address, so the fleet has to outlive this object.
ContentsFleet::ContentsFleet(const Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(&fleet) {}

ContentsFleet::ContentsFleet(QObject* parent) : QObject(parent) {}

ContentsFleet* ContentsFleet::create(QQmlEngine* engine, QJSEngine*) {
    if (ContentsFleet* fleet = engine_singleton::find<ContentsFleet>(engine))
        return fleet;
    // Deleted with the engine as its child, and only so.
    auto* none = new ContentsFleet(engine);
    QQmlEngine::setObjectOwnership(none, QQmlEngine::CppOwnership);
    return none;
}

void ContentsFleet::setFor(QQmlEngine& engine, ContentsFleet& fleet) {
    engine_singleton::set(engine, fleet);
}

} // namespace tolvan

#include "moc_ContentsFleet.cpp"
