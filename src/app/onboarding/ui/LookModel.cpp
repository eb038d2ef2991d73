#include "app/onboarding/ui/LookModel.hpp"

#include "app/onboarding/FeedbackMotion.hpp"
#include "app/onboarding/RuneRing.hpp"

#include <QProcess>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>

namespace tolvan {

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

QVariantMap LookModel::launchFrame(double seconds) const {
    auto frame = FeedbackMotion::launchFrameAt(seconds, reduceMotion_);
    QVariantList twinkles;
    for (const auto& twinkle : frame.twinkles)
        twinkles << QVariantMap{{"x", twinkle.x}, {"y", twinkle.y}, {"opacity", twinkle.opacity}};
    return {{"discScale", frame.discScale},   {"glowOpacity", frame.glowOpacity},
            {"ringTurn", frame.ringTurn},     {"ringDrawn", frame.ringDrawn},
            {"twinkles", twinkles},           {"centreScale", frame.centreScale},
            {"centreOffsetY", frame.centreOffsetY}, {"titleOpacity", frame.titleOpacity},
            {"titleOffsetY", frame.titleOffsetY}};
}

bool LookModel::claimLaunch() const {
    return FeedbackMotion::claimLaunchMoment();
}

void LookModel::setReduceMotion(bool value) {
    if (value == reduceMotion_)
        return;
    reduceMotion_ = value;
    emit reduceMotionChanged();
}

void LookModel::readDesktop(const QString& program) {
    if (reading_)
        return;
    auto* process = new QProcess(this);
    reading_ = process;
    process->setProgram(program);
    process->setArguments({"get", "org.gnome.desktop.interface", "enable-animations"});
    process->setStandardInputFile(QProcess::nullDevice());
    auto done = [this, process] {
        if (reading_ != process)
            return;
        reading_ = nullptr;
        if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
            if (auto reduce = FeedbackMotion::reduceMotionFromAnswer(
                    process->readAllStandardOutput().toStdString()))
                setReduceMotion(*reduce);
        }
        process->deleteLater();
        emit desktopRead();
    };
    connect(process, &QProcess::finished, this, done);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Not installed: the desktop says nothing and animations play.
        if (error != QProcess::FailedToStart || reading_ != process)
            return;
        reading_ = nullptr;
        process->deleteLater();
        emit desktopRead();
    });
    // A settings daemon that hangs must not leave the question open for ever.
    QTimer::singleShot(5000, process, [process] { process->kill(); });
    process->start();
}

LookModel& LookModel::shared() {
    static LookModel* instance = [] {
        auto* model = new LookModel;
        model->readDesktop();
        return model;
    }();
    return *instance;
}

void LookModel::registerTypes() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<LookModel>("Tolvan.Look", 1, 0, "Look", [](QQmlEngine*, QJSEngine*) -> QObject* {
        auto* model = &LookModel::shared();
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        return model;
    });
}

} // namespace tolvan
