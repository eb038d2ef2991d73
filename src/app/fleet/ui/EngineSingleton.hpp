#pragma once
// The objects the window's QML singletons hand their engine. The shell sets each on the engine
// before the engine loads the window; the singleton's create(), which the engine calls on the
// singleton's first use, takes it back. One engine shows one window's views (the main window and
// its pop-outs), and tests make many engines one after another, each over its own window's
// models: so the object is the engine's, never the process's.
//
// Threads: the main thread only, like the engines.

#include <QObject>

class QQmlEngine;

namespace tolvan::engine_singleton {

/// Makes `object` what `engine` hands out as its singleton of `type`. The object stays the
/// caller's (the engine never deletes it) and must outlive the engine's views.
void set(QQmlEngine& engine, const QMetaObject& type, QObject& object);
/// What set gave `engine` for `type`; null when nothing was, or it is gone.
QObject* find(QQmlEngine* engine, const QMetaObject& type);

template <class T> void set(QQmlEngine& engine, T& object) {
    set(engine, T::staticMetaObject, object);
}

template <class T> T* find(QQmlEngine* engine) {
    return qobject_cast<T*>(find(engine, T::staticMetaObject));
}

} // namespace tolvan::engine_singleton
