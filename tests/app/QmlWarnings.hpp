#pragma once
// QML warnings are faults of the test that printed them. A message handler installed as the
// program starts collects every warning that comes from the app's QML (its resources under qrc:/,
// its files under the source tree) or a test's own: errors in bindings and scripts (TypeError,
// ReferenceError), binding and polish loops, required properties left unset, components that fail
// to load. A listener fails the running test with each one, at its QML file and line. Every
// message still goes where Qt sends it.
//
// Threads: Qt prints from any thread (a loader's, the render thread); the collection is guarded
// by its own lock.

#ifdef TOLVAN_WITH_APP

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmlwarnings {

struct QmlWarning {
    /// The QML file's address as Qt names it (qrc:/Tolvan/Main.qml), empty when Qt named none.
    std::string file;
    /// Its line, 0 when unknown.
    int line = 0;
    /// The message as Qt printed it.
    std::string text;

    bool operator==(const QmlWarning&) const = default;
};

/// The warning a message of Qt's is, when it comes from the app's QML or a test's and is not one
/// of Qt's own the app cannot avoid; nothing otherwise (debug lines, other libraries' warnings).
std::optional<QmlWarning> appWarning(QtMsgType type, const char* file, int line,
                                     const QString& text);
/// Takes the warnings collected since the running test began, so that they fail nothing: for a
/// test about the warnings themselves.
std::vector<QmlWarning> take();
/// Adds one failure to the running test for each warning, at its QML file and line; `when` says
/// when it was printed.
void fail(const std::vector<QmlWarning>& warnings, std::string_view when);

} // namespace qmlwarnings

#endif
