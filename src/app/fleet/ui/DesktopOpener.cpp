/*
 * Sends http(s) links to an xdg-open process and all others through Qt, and reports a failure
 * through the caller's callback. That call comes before open returns on Qt's road, but later, from
 * the process's signals, on the other.
 */
#include "app/fleet/ui/DesktopOpener.hpp"

#include "app/fleet/Fleet.hpp"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tolvan {

void DesktopOpener::open(const std::string& url, std::function<void()> failed) {
    const QUrl link(QString::fromStdString(url));
    const QString scheme = link.scheme().toLower();
    const bool web = link.isValid() && (scheme == "http" || scheme == "https");
    const QString opener = web ? QStandardPaths::findExecutable("xdg-open") : QString();
    // An empty opener stands for both cases that take Qt's road: a link that is not web, and a
    // desktop without xdg-open.
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(link))
            failed();
        return;
    }
    // No parent: a browser the opener starts in its own place outlives the app, and a process
    // object destroyed with the window would end it.
    auto* process = new QProcess();
    process->setProgram(opener);
    process->setArguments({link.toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel); // its reason, in the log
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                         process->deleteLater();
                     });
    // A process that fails to start never emits finished, so it is reported and deleted here. A
    // crash emits both signals and is left to the handler above, or failed would run twice.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         failed();
                         process->deleteLater();
                     });
    process->start();
}

void DesktopOpener::openOrSay(Fleet& fleet, const std::string& url) {
    // The opener may exit after the fleet is gone, so the raw pointer is used only once alive
    // still locks.
    open(url, [fleet = &fleet, alive = fleet.alive(), url] {
        if (alive.lock())
            fleet->flash("No browser to open " + url);
    });
}

} // namespace tolvan
