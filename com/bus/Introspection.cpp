/*
 * Parses an object's introspection XML with a streaming reader. forEachInterface walks the
 * <interface> children of the top <node> and hands each one to a visitor, which either skips it or
 * reads it with readInterface. readInterface gathers <method> and <property> children through
 * readMethod and readProperty, and drops any member whose name or argument type fails the bus name
 * and signature checks. Each reading function must leave the reader at the end of the element it
 * was given, so that the caller's readNextStartElement loop goes on at the next sibling.
 */
#include "com/bus/Introspection.h"

#include "com/bus/BusNames.h"
#include "com/bus/Signature.h"

#include <QXmlStreamReader>

namespace com::bus {
namespace {

bool isMember(const QString& name) { return isMemberName(name.toStdString()); }
bool isType(const QString& signature) { return isSingleCompleteType(signature.toStdString()); }

// Reads a <method> element (the reader is at its start); false when it is
// malformed.
bool readMethod(QXmlStreamReader& reader, BusMethod& method)
{
    method.name = reader.attributes().value(QStringLiteral("name")).toString();
    // A method with an invalid name is still read to its end so the reader stays in step; `valid`
    // only decides whether the method is kept.
    bool valid = isMember(method.name);
    while (reader.readNextStartElement()) {
        if (reader.name() == QStringLiteral("arg")) {
            const auto attributes = reader.attributes();
            BusArgument argument{attributes.value(QStringLiteral("name")).toString(),
                                 attributes.value(QStringLiteral("type")).toString()};
            valid = valid && isType(argument.signature);
            // Any direction other than "out", including none, counts as an input argument.
            if (attributes.value(QStringLiteral("direction")) == QStringLiteral("out"))
                method.out.append(argument);
            else
                method.in.append(argument);
        }
        // Every child, whether an <arg> or anything else such as an annotation, is skipped to its
        // end so the loop moves on to the next sibling.
        reader.skipCurrentElement();
    }
    return valid;
}

bool readProperty(QXmlStreamReader& reader, BusProperty& property)
{
    const auto attributes = reader.attributes();
    property.name = attributes.value(QStringLiteral("name")).toString();
    property.signature = attributes.value(QStringLiteral("type")).toString();
    const auto access = attributes.value(QStringLiteral("access"));
    // An access value other than these three, or none, gives a property that is neither readable
    // nor writable; it is still kept when its name and type are valid.
    property.readable = access == QStringLiteral("read") || access == QStringLiteral("readwrite");
    property.writable = access == QStringLiteral("write") || access == QStringLiteral("readwrite");
    // The skip comes before the checks, so the reader moves past the element whether or not the
    // property is kept.
    reader.skipCurrentElement();
    return isMember(property.name) && isType(property.signature);
}

BusInterface readInterface(QXmlStreamReader& reader)
{
    BusInterface result;
    result.name = reader.attributes().value(QStringLiteral("name")).toString();
    while (reader.readNextStartElement()) {
        if (reader.name() == QStringLiteral("method")) {
            BusMethod method;
            if (readMethod(reader, method))
                result.methods.append(method);
        } else if (reader.name() == QStringLiteral("property")) {
            BusProperty property;
            if (readProperty(reader, property))
                result.properties.append(property);
        } else {
            // Signals, annotations and any other child are skipped whole.
            reader.skipCurrentElement();
        }
    }
    return result;
}

// Calls `visit` for every interface of the top node; stops when it returns
// false. False when the XML does not read.
template <class Visit>
bool forEachInterface(const QString& xml, Visit visit)
{
    QXmlStreamReader reader(xml);
    // A root element other than <node> means nothing is read.
    if (!reader.readNextStartElement() || reader.name() != QStringLiteral("node"))
        return false;
    while (reader.readNextStartElement()) {
        if (reader.name() != QStringLiteral("interface")) {
            reader.skipCurrentElement();
            continue;
        }
        // A visitor that returns false ends the walk early, and the walk counts as read.
        if (!visit(reader))
            return true;
    }
    // readNextStartElement also stops on a parse error, so hasError tells a well-formed end from
    // broken XML.
    return !reader.hasError();
}

} // namespace

std::optional<BusInterface> parseInterface(const QString& xml, const QString& interfaceName)
{
    std::optional<BusInterface> found;
    forEachInterface(xml, [&](QXmlStreamReader& reader) {
        // The visitor must consume the element it is given, either by skipping it or by reading it
        // through.
        if (reader.attributes().value(QStringLiteral("name")) != interfaceName) {
            reader.skipCurrentElement();
            return true;
        }
        // The first interface with the name wins; later ones with the same name are never read.
        found = readInterface(reader);
        return false;
    });
    return found;
}

QStringList interfaceNames(const QString& xml)
{
    QStringList names;
    forEachInterface(xml, [&](QXmlStreamReader& reader) {
        // Names are listed as they stand, without any check; a missing attribute gives an empty
        // name.
        names.append(reader.attributes().value(QStringLiteral("name")).toString());
        reader.skipCurrentElement();
        return true;
    });
    return names;
}

} // namespace com::bus
