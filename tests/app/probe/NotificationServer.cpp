// A stand-in for the desktop's notification service on a private session bus: it owns
// org.freedesktop.Notifications, offers actions, inline replies and body markup, prints each call
// it gets as one line on standard output ("notify ID SUMMARY|BODY|ACTIONS" or "close ID"), and
// emits the service's signals when told through the FIFO named by its argument ("invoke ID
// ACTION", "reply ID TEXT", one per line).

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

class Server : public QDBusVirtualObject {
public:
    uint next = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        QList<QVariant> args = message.arguments();
        if (member == "GetCapabilities") {
            connection.send(message.createReply(
                QVariant(QStringList{"actions", "body", "body-markup", "inline-reply"})));
        } else if (member == "Notify" && args.size() == 8) {
            uint id = ++next;
            std::printf("notify %u %s|%s|%s|%s|%s\n", id, args[3].toString().toUtf8().constData(),
                        args[4].toString().replace('\n', "\\n").toUtf8().constData(),
                        args[5].toStringList().join(',').toUtf8().constData(),
                        args[2].toString().toUtf8().constData(),
                        qdbus_cast<QVariantMap>(args[6].value<QDBusArgument>())
                            .value("desktop-entry")
                            .toString()
                            .toUtf8()
                            .constData());
            std::fflush(stdout);
            connection.send(message.createReply(QVariant::fromValue(id)));
        } else if (member == "CloseNotification" && args.size() == 1) {
            std::printf("close %u\n", args[0].toUInt());
            std::fflush(stdout);
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }
};

} // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Server server;
    if (!bus.registerVirtualObject(path, &server) || !bus.registerService(service))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    if (argc < 2)
        return 2;
    // Read and write, so the FIFO never reports its end while the test has not opened it yet.
    int commands = ::open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (commands < 0)
        return 2;
    QSocketNotifier input(commands, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        ssize_t n = ::read(commands, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            QString line = QString::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            QStringList words = line.split(' ');
            if (words.size() < 3)
                continue;
            QString rest = line.section(' ', 2);
            QDBusMessage signal = QDBusMessage::createSignal(
                path, service,
                words[0] == "invoke" ? QStringLiteral("ActionInvoked")
                                     : QStringLiteral("NotificationReplied"));
            signal << words[1].toUInt() << rest;
            bus.send(signal);
        }
    });
    return app.exec();
}
