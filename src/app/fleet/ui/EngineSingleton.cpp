#include "app/fleet/ui/EngineSingleton.hpp"

#include <QByteArray>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

namespace tolvan::engine_singleton {

namespace {

// The engine keeps each object as a property of its own, named after the singleton's class:
// gone with the engine, and never mistaken for another engine's.
QByteArray key(const QMetaObject& type) {
    return QByteArray("tolvan.singleton.") + type.className();
}

} // namespace

void set(QQmlEngine& engine, const QMetaObject& type, QObject& object) {
    // Unless the object's owner is named, the engine takes a singleton it is handed for its own
    // and deletes it with itself.
    QQmlEngine::setObjectOwnership(&object, QQmlEngine::CppOwnership);
    engine.setProperty(key(type).constData(), QVariant::fromValue(QPointer<QObject>(&object)));
}

QObject* find(QQmlEngine* engine, const QMetaObject& type) {
    if (!engine)
        return nullptr;
    return engine->property(key(type).constData()).value<QPointer<QObject>>().data();
}

} // namespace tolvan::engine_singleton
