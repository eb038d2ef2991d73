/*
 * Hands FeedbackMotion's animation rules to QML as plain maps and keeps one reduced-motion flag in
 * step with the desktop. A reading puts its questions to the settings portal one after another
 * and, when no reply is usable, runs a program on a detached thread; reading_ turns further
 * requests away while one is under way. Portal change signals and both kinds of answer end in the
 * same setter. The thread touches no member: its result is queued to the application's thread.
 */
#include "app/onboarding/ui/LookModel.hpp"

#include "app/onboarding/FeedbackMotion.hpp"
#include "app/onboarding/RuneRing.hpp"
#include "platform/Process.hpp"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QVariantList>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace tolvan {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";

/// The two keys the portal may answer, the standard one first.
struct PortalKey {
    const char* nameSpace;
    const char* key;
};
// The index is the question number in askPortal(), so this order is the order of asking; the
// second key is asked only when the first gives no usable value.
constexpr PortalKey portalKeys[] = {{"org.freedesktop.appearance", "reduced-motion"},
                                    {"org.gnome.desktop.interface", "enable-animations"}};

} // namespace

LookModel::LookModel(QObject* parent) : QObject(parent) {}

QStringList LookModel::banner() const {
    QStringList out;
    for (const auto& letter : RunePhrases::banner())
        out << QString::fromStdString(letter);
    return out;
}

bool LookModel::startsRipple(const QString& from, const QString& to) const {
    return FeedbackMotion::startsRipple(from.toStdString(), to.toStdString());
}

QVariantMap LookModel::ripple(double seconds) const {
    auto frame = FeedbackMotion::rippleAt(seconds);
    return {{"scale", frame.scale}, {"opacity", frame.opacity}};
}

double LookModel::bounce(double seconds) const {
    return FeedbackMotion::bounceAt(seconds);
}

// The current wish goes into the calculation, so the same seconds can give a different frame after
// it changes. QML finds the values by these key strings, which no compiler checks.
QVariantMap LookModel::launchFrame(double seconds) const {
    auto frame = FeedbackMotion::launchFrameAt(seconds, reduceMotion_);
    QVariantList twinkles;
    for (const auto& twinkle : frame.twinkles)
        twinkles << QVariantMap{{"x", twinkle.x}, {"y", twinkle.y}, {"opacity", twinkle.opacity}};
    return {{"discScale", frame.discScale},
            {"glowOpacity", frame.glowOpacity},
            {"ringTurn", frame.ringTurn},
            {"ringDrawn", frame.ringDrawn},
            {"twinkles", twinkles},
            {"centreScale", frame.centreScale},
            {"centreOffsetY", frame.centreOffsetY},
            {"titleOpacity", frame.titleOpacity},
            {"titleOffsetY", frame.titleOffsetY}};
}

// The same claim LaunchHandoff::begin takes when it was given none of its own, so the two compete
// for one showing per run.
bool LookModel::claimLaunch() const {
    return FeedbackMotion::claimLaunchMoment();
}

void LookModel::setReduceMotion(bool value) {
    if (value == reduceMotion_)
        return;
    reduceMotion_ = value;
    emit reduceMotionChanged();
}

std::optional<bool> LookModel::reduceMotionFromPortal(const QString& nameSpace, const QString& key,
                                                      const QVariant& value) {
    // Older portals answer Read with the value wrapped in a second variant.
    QVariant inner = value;
    // Peels at most four wrappers. A value still wrapped after that fails the type checks below
    // and gives none.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    if (nameSpace == QLatin1String("org.freedesktop.appearance") &&
        key == QLatin1String("reduced-motion")) {
        // The exact type is required because toUInt() also converts other kinds and yields 0 on
        // failure, which would pass for "no preference".
        if (inner.metaType() != QMetaType::fromType<uint>())
            return std::nullopt;
        const uint wish = inner.toUInt();
        // A number above 1 has no known meaning here and counts as no answer, so askPortal() goes
        // on to the next key.
        if (wish > 1)
            return std::nullopt;
        return wish == 1;
    }
    if (nameSpace == QLatin1String("org.gnome.desktop.interface") &&
        key == QLatin1String("enable-animations")) {
        if (inner.metaType() != QMetaType::fromType<bool>())
            return std::nullopt;
        // The sense is reversed: this key says whether animations run, the result whether to
        // reduce them, so false becomes true.
        return !inner.toBool();
    }
    return std::nullopt;
}

void LookModel::portalSettingChanged(const QString& nameSpace, const QString& key,
                                     const QDBusVariant& value) {
    // fromValue() adds the one wrapper that the loop in reduceMotionFromPortal() peels off. A
    // change of some other setting gives none and leaves the flag alone.
    if (auto reduce = reduceMotionFromPortal(nameSpace, key, QVariant::fromValue(value)))
        setReduceMotion(*reduce);
}

void LookModel::readDesktop(const QDBusConnection& bus, const QString& program) {
    if (reading_)
        return;
    if (!bus.isConnected()) {
        readDesktop(program);
        return;
    }
    // Subscribed before the first question, so a change made while the answer is on its way is not
    // missed. The slot is matched by its signature text at run time, so renaming it or changing
    // its parameters breaks this without a compile error. The copy of the connection is there
    // because connect() is not const; it refers to the same bus.
    QDBusConnection(bus).connect(portalService, portalPath, portalSettings, "SettingChanged", this,
                                 SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    reading_ = true;
    askPortal(bus, 0, program);
}

// Each unusable reply calls this again with the next number: 0, then 1, then 2, which equals the
// table's size and leads to the program.
void LookModel::askPortal(QDBusConnection bus, int question, QString program) {
    if (question >= int(std::size(portalKeys))) {
        // The portal is absent or offers neither key: gsettings is the road left.
        reading_ = false;
        // Has an effect only because the flag was cleared first: this overload returns at once
        // while a reading is marked.
        readDesktop(program);
        return;
    }
    const PortalKey& asked = portalKeys[question];
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    call << QString(asked.nameSpace) << QString(asked.key);
    // Asynchronous and bounded: a portal that hangs must not hold the window, and is given up
    // after 5 s like gsettings.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    // The model is both the watcher's parent and the connection's context, so deleting the model
    // drops the pending reply. Everything else is captured by value because the lambda outlives
    // this call.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, bus, question, program, asked](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                std::optional<bool> reduce;
                // An error reply, a timeout included, leaves the wish empty and counts like an
                // unusable value.
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    reduce = reduceMotionFromPortal(asked.nameSpace, asked.key,
                                                    reply.arguments().first());
                if (!reduce) {
                    askPortal(bus, question + 1, program);
                    return;
                }
                // Cleared before the signals, so a slot that reacts to them can start a new
                // reading.
                reading_ = false;
                setReduceMotion(*reduce);
                emit desktopRead();
            });
}

void LookModel::readDesktop(const QString& program) {
    if (reading_)
        return;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        // Not installed: the desktop says nothing and animations play.
        emit desktopRead();
        return;
    }
    reading_ = true;
    // Asked off the main thread through the system's own spawn: a settings daemon that hangs
    // must not hold the window, and is given up after 5 s.
    QPointer<LookModel> self(this);
    // The thread gets its own copy of the path and a guarded pointer it only passes on, because
    // the model may be gone before the program answers.
    std::thread([self, path = path.toStdString()] {
        std::optional<std::string> answer;
        try {
            Process process(path, {"get", "org.gnome.desktop.interface", "enable-animations"});
            process.setStandardOutput(Process::Output::pipe);
            process.setStandardError(Process::Output::null);
            process.start();
            std::string out;
            // One deadline for the whole output: each read gets what is left, so output that comes
            // after 2 s leaves 3 s for the rest.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            Process::ReadResult read = Process::ReadResult::data;
            while (read != Process::ReadResult::ended) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                read = process.readOutput(out, left);
            }
            // Stopped before wait(), which would otherwise be waiting for a program that may not
            // end.
            if (read != Process::ReadResult::ended)
                process.terminate();
            // Output counts only when it was read to its end and the program exited with 0; a
            // partial answer is dropped.
            if (process.wait() == 0 && read == Process::ReadResult::ended)
                answer = out;
        } catch (const std::exception&) {
        }
        // Reached after a std::exception too, with no answer, so the reading is still closed and
        // desktopRead still emitted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer] {
                if (!self)
                    return;
                self->reading_ = false;
                if (answer)
                    if (auto reduce = FeedbackMotion::reduceMotionFromAnswer(*answer))
                        self->setReduceMotion(*reduce);
                emit self->desktopRead();
            },
            Qt::QueuedConnection);
    }).detach();
}

LookModel& LookModel::shared() {
    static LookModel* instance = [] {
        // Runs once, on the first call, and starts the first reading; later callers get the same
        // instance, whose flag may still be waiting for its answer.
        auto* model = new LookModel;
        model->readDesktop(QDBusConnection::sessionBus());
        return model;
    }();
    return *instance;
}

LookModel* LookModel::create(QQmlEngine*, QJSEngine*) {
    auto* model = &shared();
    // Without this an engine could take the instance as its own and delete it on shutdown, leaving
    // shared() with a dangling pointer.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tolvan

#include "moc_LookModel.cpp"
