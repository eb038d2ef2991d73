#pragma once
// Keeps the window's shortcuts working while the keyboard's focus is on read-only text (a
// message's text the reader clicked into to select from it). Qt's TextEdit answers every
// shortcut check as its own even when it is read-only, so Ctrl+K, Ctrl+F and the menus' keys did
// nothing after a click into a message. Read-only text keeps only the keys it acts on: copying
// and selecting all.
//
// Threads: the main thread only; one per application, installed on it while it lives.

#include <QObject>

namespace tolvan {

class ReadOnlyTextKeys : public QObject {
    Q_OBJECT
public:
    ReadOnlyTextKeys();
    ~ReadOnlyTextKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tolvan
