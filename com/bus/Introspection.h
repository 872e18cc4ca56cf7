#pragma once
// What an object on the bus says of itself (org.freedesktop.DBus.Introspectable):
// the methods and properties of one of its interfaces. Signals, annotations
// and child nodes are not used.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace com::bus {

struct BusArgument {
    QString name;  // may be empty
    QString signature;
};

struct BusMethod {
    QString name;
    QList<BusArgument> in;
    QList<BusArgument> out;
};

struct BusProperty {
    QString name;
    QString signature;
    bool readable = false;
    bool writable = false;
};

struct BusInterface {
    QString name;
    QList<BusMethod> methods;
    QList<BusProperty> properties;
};

// The interface named `interfaceName` of the introspection XML of one object;
// nothing when the XML does not read or has no such interface. Members with
// invalid names or signatures are left out.
std::optional<BusInterface> parseInterface(const QString& xml, const QString& interfaceName);

// The names of every interface the object lists, in order.
QStringList interfaceNames(const QString& xml);

} // namespace com::bus
