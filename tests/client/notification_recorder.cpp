// notification_recorder: the desktop's notification service for tests. It
// owns org.freedesktop.Notifications on the session bus
// ($DBUS_SESSION_BUS_ADDRESS), prints "ready" and then one JSON line per
// notification: {"app":..,"summary":..,"body":..,"urgency":N}.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

// Q_CLASSINFO binds the public slots to the org.freedesktop.Notifications interface, so each slot
// becomes a bus method. Notify writes one compact JSON line per call and flushes it, so a process
// reading stdout sees each notification at once. It returns ids 1, 2, 3, … as they arrive.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    // The unnamed arguments are, in order: the id to replace, the icon, the actions and the
    // timeout. All of them are ignored. An absent "urgency" hint is recorded as 0.
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        QJsonObject line{{"app", app}, {"summary", summary}, {"body", body},
                         {"urgency", hints.value("urgency").toInt()}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        // Every call gets a new id, even one that asks to replace an earlier notification.
        return ++m_last;
    }
    QStringList GetCapabilities() { return {"body"}; }
    // The reference parameters become the method's extra D-Bus out arguments, after the returned
    // name.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = "tolvan-tests";
        version = "1";
        specVersion = "1.2";
        return "notification_recorder";
    }

private:
    uint m_last = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Notifications service;
    // The object is registered before the name is taken, and "ready" is printed only once both
    // have succeeded.
    if (!bus.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "notification_recorder: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "notification_recorder.moc"
