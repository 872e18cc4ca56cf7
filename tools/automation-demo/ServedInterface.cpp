/*
 * Serves one D-Bus interface from tables of methods and properties that addMethod and addProperty
 * fill before calls arrive. handleMessage takes each method call for the registered path or a
 * sub-path and checks the path with the hasObject callback. It then sends Properties calls to
 * answerProperties, and any other call to the method of the same name once the call's signature
 * matches that method's in-arguments. introspect builds its XML from the same tables, so what
 * clients learn and what is accepted stay in step.
 */
#include "ServedInterface.h"

#include <QDBusConnection>

#include <algorithm>
#include <QDBusVariant>

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// Builds one arg element, with the signature and name HTML-escaped so quotes or angle brackets
// cannot break the XML; a nameless argument gets no name attribute. For example {"a", "i"} with
// "in" gives `<arg type="i" direction="in" name="a"/>`.
QString argumentXml(const ServedArgument& argument, const char* direction)
{
    QString xml = QStringLiteral("    <arg type=\"%1\" direction=\"%2\"").arg(escaped(argument.signature), direction);
    if (!argument.name.isEmpty())
        xml += QStringLiteral(" name=\"%1\"").arg(escaped(argument.name));
    return xml + QStringLiteral("/>\n");
}

} // namespace

ServedInterface::ServedInterface(QString interfaceName, std::function<bool(const QString&)> hasObject,
                                 QObject* parent)
    : QDBusVirtualObject(parent), m_interfaceName(std::move(interfaceName)), m_hasObject(std::move(hasObject))
{
}

void ServedInterface::addMethod(ServedMethod method) { m_methods.push_back(std::move(method)); }
void ServedInterface::addProperty(ServedProperty property) { m_properties.push_back(std::move(property)); }

QString ServedInterface::introspect(const QString& path) const
{
    // Paths that hasObject rejects get no interface, so objects not yet created or already dropped
    // do not show up to clients.
    if (!m_hasObject(path))
        return {};
    QString xml = QStringLiteral("<interface name=\"%1\">\n").arg(escaped(m_interfaceName));
    for (const ServedMethod& method : m_methods) {
        xml += QStringLiteral("  <method name=\"%1\">\n").arg(escaped(method.name));
        for (const ServedArgument& argument : method.in)
            xml += argumentXml(argument, "in");
        for (const ServedArgument& argument : method.out)
            xml += argumentXml(argument, "out");
        xml += QStringLiteral("  </method>\n");
    }
    for (const ServedProperty& property : m_properties) {
        // A property with neither callback set is listed as "write".
        const char* access = property.read && property.write ? "readwrite" : property.read ? "read" : "write";
        xml += QStringLiteral("  <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                   .arg(escaped(property.name), escaped(property.signature), access);
    }
    return xml + QStringLiteral("</interface>\n");
}

QDBusMessage ServedInterface::answerProperties(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // Get and Set carry the interface name first and the property name second; fewer than two
    // arguments, or another interface's name, gets UnknownInterface.
    if (arguments.size() < 2 || arguments[0].toString() != m_interfaceName)
        return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no such interface"));
    const QString name = arguments[1].toString();
    for (const ServedProperty& property : m_properties) {
        if (property.name != name)
            continue;
        // The value is wrapped in a QDBusVariant, so the reply carries a variant whatever the
        // property's own type.
        if (message.member() == QStringLiteral("Get") && property.read)
            return message.createReply(QVariant::fromValue(QDBusVariant(property.read(message.path()))));
        // Set needs a write callback and exactly three arguments, the third a variant; a write
        // callback returning false becomes InvalidArgs.
        if (message.member() == QStringLiteral("Set") && property.write && arguments.size() == 3) {
            if (!property.write(message.path(), arguments[2].value<QDBusVariant>().variant()))
                return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("value refused"));
            return message.createReply();
        }
        // Get without a read callback, Set without a write callback, or Set with the wrong
        // argument count all end here.
        return message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("access denied"));
    }
    return message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property"));
}

bool ServedInterface::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning false leaves the message to Qt's own handling: replies, signals and calls on paths
    // without an object are not taken.
    if (message.type() != QDBusMessage::MethodCallMessage || !m_hasObject(message.path()))
        return false;
    QDBusMessage reply;
    if (message.interface() == kPropertiesInterface) {
        reply = answerProperties(message);
    } else if (message.interface().isEmpty() || message.interface() == m_interfaceName) {
        const auto method = std::find_if(m_methods.begin(), m_methods.end(),
                                         [&](const ServedMethod& m) { return m.name == message.member(); });
        if (method == m_methods.end())
            return false;
        QString signature;
        for (const ServedArgument& argument : method->in)
            signature += argument.signature;
        // The expected signature is the in-signatures joined, e.g. "ii" for two int arguments; a
        // call signed "id" gets InvalidArgs naming "ii".
        if (message.signature() != signature)
            reply = message.createErrorReply(QDBusError::InvalidArgs,
                                             QStringLiteral("expected signature '%1'").arg(signature));
        else
            reply = method->handler(message, message.path());
    } else {
        return false;
    }
    // A handler that replies later returns an invalid message, so nothing is sent here, yet the
    // call still counts as handled.
    if (reply.type() != QDBusMessage::InvalidMessage)
        connection.send(reply);
    return true;
}
