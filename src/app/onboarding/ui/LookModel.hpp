#pragma once
// The animations' rules for QML, as the singleton `Look` of Tolvan.Onboarding: the
// ripple's and the launch circle's frames, the launch moment's
// once-per-run claim, and the desktop's reduced-motion wish: asked of the desktop's settings portal
// on the session bus (and followed as it changes there), else read once from GNOME's interface
// settings through gsettings when it is installed, without holding up the window: until an answer
// comes, and when there is none, animations play.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tolvan {

class LookModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Look)
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QStringList banner READ banner CONSTANT)
public:
    explicit LookModel(QObject* parent = nullptr);
    bool reduceMotion() const { return reduceMotion_; }
    QStringList banner() const;

    Q_INVOKABLE bool startsRipple(const QString& from, const QString& to) const;
    Q_INVOKABLE QVariantMap ripple(double seconds) const;
    /// The sent capsule's checkmark scale `seconds` into its bounce.
    Q_INVOKABLE double bounce(double seconds) const;
    Q_INVOKABLE QVariantMap launchFrame(double seconds) const;
    Q_INVOKABLE bool claimLaunch() const;

    /// Asks the desktop again (the program is looked up on PATH); the answer lands in
    /// `reduceMotion` when it comes. A program that does not answer within a few seconds is
    /// stopped and changes nothing.
    void readDesktop(const QString& program = QStringLiteral("gsettings"));
    /// Asks the settings portal on `bus` first, the freedesktop appearance key and then GNOME's
    /// own; when the portal gives neither, asks `program` as above. From then on the portal's
    /// changes of either key land in `reduceMotion` too.
    void readDesktop(const QDBusConnection& bus,
                     const QString& program = QStringLiteral("gsettings"));
    /// The wish a portal value of `key` in `nameSpace` tells: the freedesktop "reduced-motion"
    /// (1 reduce, 0 no preference) or GNOME's "enable-animations" (false reduces), however
    /// many variants wrap it; none for another key or a value of another kind.
    static std::optional<bool> reduceMotionFromPortal(const QString& nameSpace, const QString& key,
                                                      const QVariant& value);
    /// The one instance QML sees.
    static LookModel& shared();
    /// `shared()` for each engine; the engines do not own it.
    static LookModel* create(QQmlEngine*, QJSEngine*);

signals:
    void reduceMotionChanged();
    /// A reading of the desktop ended, with or without an answer.
    void desktopRead();

private slots:
    void portalSettingChanged(const QString& nameSpace, const QString& key,
                              const QDBusVariant& value);

private:
    void setReduceMotion(bool value);
    void askPortal(QDBusConnection bus, int question, QString program);
    bool reduceMotion_ = false;
    bool reading_ = false;
};

} // namespace tolvan
