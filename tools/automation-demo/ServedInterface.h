#pragma once
// One D-Bus interface served from a table of methods and properties, for
// small automation servers: it answers calls, property reads and writes, and
// introspection (which is where clients learn the methods and their
// signatures). It serves the path it is registered at and, with
// QDBusConnection::SubPath, the objects below it that `hasObject` accepts.
//
// A method's handler gets the call and the object path and returns the reply
// (call.createReply(...) or call.createErrorReply(...)); a handler that
// answers later calls call.setDelayedReply(true), returns an invalid
// QDBusMessage and sends the reply itself. Handlers run on the thread the
// object lives in.

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

struct ServedArgument {
    QString name;
    QString signature;
};

struct ServedMethod {
    QString name;
    std::vector<ServedArgument> in;
    std::vector<ServedArgument> out;
    std::function<QDBusMessage(const QDBusMessage& call, const QString& path)> handler;
};

struct ServedProperty {
    QString name;
    QString signature;
    std::function<QVariant(const QString& path)> read;               // none: write-only
    std::function<bool(const QString& path, const QVariant& value)> write;  // none: read-only
};

class ServedInterface : public QDBusVirtualObject {
public:
    ServedInterface(QString interfaceName, std::function<bool(const QString& path)> hasObject,
                    QObject* parent = nullptr);

    void addMethod(ServedMethod method);
    void addProperty(ServedProperty property);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage answerProperties(const QDBusMessage& message);

    QString m_interfaceName;
    std::function<bool(const QString&)> m_hasObject;
    std::vector<ServedMethod> m_methods;
    std::vector<ServedProperty> m_properties;
};
