#pragma once
// The animations' rules for QML, as the singleton `Look` of Tolvan.Look: the
// ripple's and the launch circle's frames, the launch moment's
// once-per-run claim, and the desktop's reduced-motion wish, read once from GNOME's interface
// settings (gsettings, when it is installed) without holding up the window: until the answer
// comes, and when there is none, animations play.
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QQmlEngine;
class QJSEngine;

namespace tolvan {

class LookModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QStringList banner READ banner CONSTANT)
public:
    explicit LookModel(QObject* parent = nullptr);
    bool reduceMotion() const { return reduceMotion_; }
    QStringList banner() const;

    Q_INVOKABLE bool startsRipple(const QString& from, const QString& to) const;
    Q_INVOKABLE QVariantMap ripple(double seconds) const;
    Q_INVOKABLE QVariantMap launchFrame(double seconds) const;
    Q_INVOKABLE bool claimLaunch() const;

    /// Asks the desktop again (the program is looked up on PATH); the answer lands in
    /// `reduceMotion` when it comes. A program that does not answer within a few seconds is
    /// stopped and changes nothing.
    void readDesktop(const QString& program = QStringLiteral("gsettings"));
    /// The one instance QML sees.
    static LookModel& shared();
    static void registerTypes();

signals:
    void reduceMotionChanged();
    /// A reading of the desktop ended, with or without an answer.
    void desktopRead();

private:
    void setReduceMotion(bool value);
    bool reduceMotion_ = false;
    bool reading_ = false;
};

} // namespace tolvan
