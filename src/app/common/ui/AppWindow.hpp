#pragma once
// The window as every feature's views reach it: its theme, the sidebar's search, the library
// sheet's flag, the selected pane's line, and whether the views place their resize probes. QML
// names it `AppWindow`, one per engine, set by the shell on the engine before it loads the window
// (so the main window and its pop-outs share it); it reads and writes the shell's window model
// through `Source`. A view loaded in an engine the shell set nothing on (a test's scene) is in a
// window of nothing: no theme, no search, nothing open, no probes.
//
// The shell's window model is not derived from it: Qt 6.4's QML engine crashes building the
// property cache of a type whose base class is a registered singleton.
//
// Threads: the main thread only, like the views.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tolvan {

class AppWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The theme's colours and measures by name ("text", "accent", "textSize", "controls", ...).
    Q_PROPERTY(QVariantMap theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool libraryOpen READ libraryOpen WRITE setLibraryOpen NOTIFY changed)
    /// The selected pane's agent, machine and space ("api · studio · web"); empty for none.
    Q_PROPERTY(QString paneDetail READ paneDetail NOTIFY changed)
    /// Whether the views place the resize observation's probes; it may change while they show.
    Q_PROPERTY(bool resizeProbeEnabled READ resizeProbeEnabled NOTIFY resizeProbeEnabledChanged)
public:
    /// What the window answers; its owner emits `changed` and `themeChanged` as they change.
    class Source {
    public:
        virtual ~Source() = default;
        virtual QVariantMap theme() const = 0;
        virtual QString search() const = 0;
        virtual void setSearch(const QString& text) = 0;
        virtual bool libraryOpen() const = 0;
        virtual void setLibraryOpen(bool open) = 0;
        virtual QString paneDetail() const = 0;
    };

    /// Over `source`, which must outlive it; none makes the window of nothing.
    AppWindow(Source* source, QObject* parent);

    /// The window `engine`'s views are in: the one set for it, or else a window of nothing that
    /// the engine keeps.
    static AppWindow* create(QQmlEngine* engine, QJSEngine*);
    /// Makes `window` the one `engine`'s views reach; before the engine loads them.
    static void setFor(QQmlEngine& engine, AppWindow& window);

    QVariantMap theme() const;
    QString search() const;
    void setSearch(const QString& text);
    bool libraryOpen() const;
    void setLibraryOpen(bool open);
    QString paneDetail() const;
    bool resizeProbeEnabled() const { return resizeProbeEnabled_; }
    void setResizeProbeEnabled(bool enabled);

signals:
    void changed();
    void themeChanged();
    void resizeProbeEnabledChanged();

private:
    Source* source_;
    bool resizeProbeEnabled_ = false;
};

} // namespace tolvan
