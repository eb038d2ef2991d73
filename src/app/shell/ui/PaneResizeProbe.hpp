#pragma once
// An invisible item a view places under a key to have its place on screen measured while panes
// resize. It draws nothing and takes no mouse, key or hover input, so everything passes through
// to the items beneath. While it is in a window it belongs to a process-wide registry, which the
// resize observation reads.
//
// Threads: the main thread only, like every item and the registry.

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <vector>

namespace tolvan {

class PaneResizeProbe : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(bool across READ across WRITE setAcross NOTIFY acrossChanged)
public:
    explicit PaneResizeProbe(QQuickItem* parent = nullptr);
    ~PaneResizeProbe() override;

    /// Registers the type for QML as `PaneResizeProbe` in "Tolvan.Diagnostics" 1.0; once per
    /// process, later calls do nothing.
    static void registerType();
    /// The probes now in a window, in no particular order.
    static std::vector<PaneResizeProbe*> registered();

    /// What the probe measures.
    QString key() const { return key_; }
    void setKey(const QString& key);
    /// A flag the placing view sets and the probe reports back unchanged.
    bool across() const { return across_; }
    void setAcross(bool across);

    /// The probe's bounds on screen in points, with the origin at the top-left of the primary
    /// screen; an empty rectangle when the probe is in no window.
    QRectF screenFrame() const;

signals:
    void keyChanged();
    void acrossChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void join();
    void leave();
    QString key_;
    bool across_ = false;
};

} // namespace tolvan
