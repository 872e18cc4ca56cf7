// A local automation server for the tests, other than the demo one: it owns a
// bus name and serves one object whose methods take and give every type of
// the conversion table, so tests see exactly what crossed the bus.
//
//   automation_standin [--name N] [--path P] [--interface I] [--methods COUNT]
//                      [--log FILE] [--exit-at-once]
//
//   Take_<sig>(<sig> value) -> s   the received signature and value as text
//   Give_<sig>() -> <sig>          a fixed value (Give_dict and Give_struct
//                                  give types outside the table)
//   Pid() -> i, Echo(v) -> v, Fail() (an error reply), Sleep(i ms) -> i,
//   Method0 ... Method<COUNT-1>() -> i (their number)
//   properties Label (s, read and write), Version (s, read only),
//   Secret (i, write only)
//
// --log appends "started <pid>" when it starts; --exit-at-once ends before
// taking the name. It ends when the bus goes away.
#include "ServedInterface.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>

#include <unistd.h>

namespace {

QString render(const QVariant& value);

// For a QDBusArgument, which holds a value QtDBus did not turn into a known type, the signature is
// read from the argument itself; otherwise QtDBus is asked for the signature registered for the
// value's type, and "?" stands for a type with none.
QString signatureOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature();
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QStringLiteral("?");
}

// Items are rendered one by one and joined with commas and no spaces, so a list of 1 and "x"
// becomes [1,"x"].
QString renderList(const QVariantList& items)
{
    QStringList parts;
    for (const QVariant& item : items)
        parts << render(item);
    return "[" + parts.join(",") + "]";
}

// Builds the exact text Take_<sig> replies with, so a test can compare what crossed the bus with a
// single string; render and renderList call each other for nested values.
QString render(const QVariant& value)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        // Anything but an array is converted once through asVariant and rendered again.
        if (argument.currentType() != QDBusArgument::ArrayType)
            return render(argument.asVariant());
        QVariantList items;
        // Each element is read as a variant; an element that is itself an array comes back as a
        // QDBusArgument and goes through this branch again, which is how nested arrays such as aai
        // reach renderList at every level.
        argument.beginArray();
        while (!argument.atEnd())
            items << argument.asVariant();
        argument.endArray();
        return renderList(items);
    }
    if (type == QMetaType::fromType<QDBusVariant>()) {
        const QVariant content = value.value<QDBusVariant>().variant();
        // The variant shows its inner signature beside its value, so QDBusVariant(5) renders as
        // <i:5>.
        return "<" + signatureOf(content) + ":" + render(content) + ">";
    }
    if (type == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == QMetaType::fromType<QString>())
        return "\"" + value.toString() + "\"";
    if (type == QMetaType::fromType<bool>())
        return value.toBool() ? "true" : "false";
    if (type == QMetaType::fromType<uchar>())
        return QString::number(value.value<uchar>());
    if (type == QMetaType::fromType<double>())
        return QString::number(value.toDouble(), 'g', 17);
    if (type == QMetaType::fromType<QByteArray>()) {
        QVariantList bytes;
        // Bytes go through uchar so they read as unsigned: the two bytes 0x01 and 0xff render as
        // [1,255].
        for (char byte : value.toByteArray())
            bytes << int(uchar(byte));
        return renderList(bytes);
    }
    if (type == QMetaType::fromType<QStringList>()) {
        QVariantList items;
        for (const QString& item : value.toStringList())
            items << item;
        return renderList(items);
    }
    if (type == QMetaType::fromType<QVariantList>())
        return renderList(value.toList());
    // Every other type, the integers among them, falls back to QVariant::toString.
    return value.toString();
}

// The fixed values Give_<sig> returns, with their signatures.
std::vector<std::pair<QString, QVariant>> givenValues()
{
    // The dictionary is a QVariantMap, which QtDBus sends as a{sv}; the structure is marshalled by
    // hand as an int and a string, signature (is), since no registered type gives that shape.
    QVariantMap dictionary{{"a", 1}};
    QDBusArgument structure;
    structure.beginStructure();
    structure << 1 << QStringLiteral("x");
    structure.endStructure();
    // Each key becomes the method Give_<key>; the values sit at the edges of their types: q is
    // 65535, u is 4000000000, past the int range, and x is 2 to the 40th, 1099511627776, past 32
    // bits.
    return {
        {"i", -7},
        {"n", QVariant::fromValue(short(-3))},
        {"q", QVariant::fromValue(ushort(65535))},
        {"y", QVariant::fromValue(uchar(200))},
        {"u", QVariant::fromValue(uint(4000000000u))},
        {"x", QVariant::fromValue(qlonglong(1) << 40)},
        {"t", QVariant::fromValue(qulonglong(7))},
        {"d", 2.5},
        {"s", QStringLiteral("文字")},
        {"o", QVariant::fromValue(QDBusObjectPath("/org/tolvan/Test/Other"))},
        {"b", true},
        {"v", QVariant::fromValue(QDBusVariant(5))},
        {"ai", QVariant::fromValue(QList<int>{1, 2, 3})},
        {"au", QVariant::fromValue(QList<uint>{1, 4000000000u})},
        {"ad", QVariant::fromValue(QList<double>{0.5, -1})},
        {"as", QStringList{"a", "乙"}},
        {"ab", QVariant::fromValue(QList<bool>{true, false})},
        {"ay", QByteArray("\x01\xff", 2)},
        {"ao", QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/a"), QDBusObjectPath("/b")})},
        {"aai", QVariant::fromValue(QList<QList<int>>{{1, 2}, {3}, {}})},
        {"aas", QVariant::fromValue(QList<QStringList>{{"a", "b"}, {"c", "d"}})},
        {"av", QVariant::fromValue(QVariantList{1, QStringLiteral("x"), true, QVariant::fromValue(QList<int>{4})})},
        {"dict", QVariant::fromValue(dictionary)},
        {"struct", QVariant::fromValue(structure)},
    };
}

// The signatures Take_<sig> accepts.
const char* const kTakenSignatures[] = {"i", "n", "q", "y", "u", "x", "t", "d", "s", "o", "b", "v",
                                        "ai", "au", "ad", "as", "ab", "ay", "ao", "av", "aai", "aad",
                                        "aas", "aav", "a{sv}"};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption nameOption("name", "bus name", "name", "org.tolvan.Test.Standin");
    QCommandLineOption pathOption("path", "object path", "path", "/org/tolvan/Test");
    QCommandLineOption interfaceOption("interface", "interface", "interface", "org.tolvan.Test");
    QCommandLineOption methodsOption("methods", "extra methods", "count", "0");
    QCommandLineOption logOption("log", "start log", "file");
    QCommandLineOption exitOption("exit-at-once", "end before taking the name");
    parser.addOptions({nameOption, pathOption, interfaceOption, methodsOption, logOption, exitOption});
    parser.process(app);

    // The log line is written before the --exit-at-once check, so a test also sees starts that end
    // at once; Append keeps one line per start, and a file that cannot be opened is passed over.
    if (parser.isSet(logOption)) {
        QFile log(parser.value(logOption));
        if (log.open(QIODevice::Append))
            log.write(QByteArray("started ") + QByteArray::number(getpid()) + "\n");
    }
    // Ends with code 3 before any bus work, so the name is never taken.
    if (parser.isSet(exitOption))
        return 3;

    // These nested list types have no D-Bus signature until registered, so Give_aai and Give_aas
    // could not be sent without these calls.
    qDBusRegisterMetaType<QList<QList<int>>>();
    qDBusRegisterMetaType<QList<QStringList>>();
    const QString path = parser.value(pathOption);
    // The lambda answers true only for the exact path given by --path.
    ServedInterface served(parser.value(interfaceOption), [path](const QString& asked) { return asked == path; });
    // label and secret are captured by reference in the property lambdas; they live until main
    // returns, which is after the event loop ends.
    QString label = QStringLiteral("标签");
    int secret = 0;

    for (const auto& [signature, value] : givenValues()) {
        const QVariant given = value;
        // The keys "dict" and "struct" name the methods; the reply signature is the real one,
        // a{sv} or (is), while every other key is its own signature.
        const QString type = signature == "dict" ? "a{sv}" : signature == "struct" ? "(is)" : signature;
        served.addMethod({"Give_" + signature, {}, {{"value", type}},
                          [given](const QDBusMessage& call, const QString&) { return call.createReply(given); }});
    }
    for (const char* signature : kTakenSignatures) {
        // D-Bus method names allow only letters, digits and underscores, so the a{sv} taker is
        // named Take_dict.
        const QString name = QString("Take_") + (QString(signature) == "a{sv}" ? "dict" : signature);
        served.addMethod({name, {{"value", signature}}, {{"seen", "s"}}, [](const QDBusMessage& call, const QString&) {
                              // The reply joins the signature the call arrived with and its first
                              // argument as rendered text: Take_i with 5 gives "i 5", and Take_v
                              // with 5 gives "v <i:5>".
                              return call.createReply(call.signature() + " " + render(call.arguments().value(0)));
                          }});
    }
    served.addMethod({"Pid", {}, {{"pid", "i"}},
                      [](const QDBusMessage& call, const QString&) { return call.createReply(int(getpid())); }});
    served.addMethod({"Echo", {{"value", "v"}}, {{"value", "v"}},
                      [](const QDBusMessage& call, const QString&) { return call.createReply(call.arguments()[0]); }});
    served.addMethod({"Fail", {}, {}, [](const QDBusMessage& call, const QString&) {
                          return call.createErrorReply("org.tolvan.Test.Error.Refused", "refused on purpose");
                      }});
    served.addMethod({"Sleep", {{"milliseconds", "i"}}, {{"slept", "i"}}, [](const QDBusMessage& call, const QString&) {
                          const int milliseconds = call.arguments()[0].toInt();
                          // A delayed reply stops QtDBus from answering when the handler returns;
                          // the copied call is answered from the timer, and the event loop keeps
                          // serving other calls while one sleeps.
                          call.setDelayedReply(true);
                          QTimer::singleShot(milliseconds, [call, milliseconds] {
                              QDBusConnection::sessionBus().send(call.createReply(milliseconds));
                          });
                          return QDBusMessage();
                      }});
    // The count is read as an int, so a value that is not a number adds no methods.
    for (int i = 0; i < parser.value(methodsOption).toInt(); ++i)
        served.addMethod({"Method" + QString::number(i), {}, {{"number", "i"}},
                          [i](const QDBusMessage& call, const QString&) { return call.createReply(i); }});
    served.addProperty({"Label", "s", [&](const QString&) { return QVariant(label); },
                        [&](const QString&, const QVariant& value) {
                            label = value.toString();
                            return true;
                        }});
    // Version is given no setter and Secret no getter, which makes one read only and the other
    // write only.
    served.addProperty({"Version", "s", [](const QString&) { return QVariant(QStringLiteral("1.0")); }, {}});
    served.addProperty({"Secret", "i", {}, [&](const QString&, const QVariant& value) {
                            secret = value.toInt();
                            return true;
                        }});

    QDBusConnection connection = QDBusConnection::sessionBus();
    // The object is registered before the name is taken, so it already answers when clients see
    // the name; the program ends with code 1 if either step fails.
    if (!connection.registerVirtualObject(path, &served) || !connection.registerService(parser.value(nameOption)))
        return 1;
    // Checks the connection every 200 ms and quits once the bus is gone, which makes app.exec
    // return.
    QTimer busWatch;
    QObject::connect(&busWatch, &QTimer::timeout, [&] {
        if (!connection.isConnected())
            app.quit();
    });
    busWatch.start(200);
    return app.exec();
}
