// tolvan-automation-demo: a small automation server on the session bus, for
// pages of the demo site, support staff and tests. Registered from the
// installation folder as "Tolvan.AutomationDemo" (automation/Tolvan.AutomationDemo.ini):
// every creation asks NewObject for an object of its own, and the object's
// methods return each kind of value the automation bridge carries.
//
// It owns org.tolvan.AutomationDemo on the session bus and ends when the bus
// goes away, or with SIGTERM/SIGINT. An object lives until the connection that
// asked for it leaves the bus.
#include "ServedInterface.h"

#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

const QString kBusName = QStringLiteral("org.tolvan.AutomationDemo");
const QString kRootPath = QStringLiteral("/org/tolvan/AutomationDemo");
const QString kInterface = QStringLiteral("org.tolvan.AutomationDemo");
// Object paths are this prefix plus a counter, e.g. /org/tolvan/AutomationDemo/Objects/1.
const QString kObjectsPath = kRootPath + QStringLiteral("/Objects/");
const QString kChildSuffix = QStringLiteral("/Child");
const QString kFailedError = QStringLiteral("org.tolvan.AutomationDemo.Error.Failed");
// Caps on Range's length and Sleep's delay, so a single call cannot ask for an unbounded reply or
// hold its caller indefinitely.
constexpr int kMaxElements = 100000;
constexpr int kMaxSleepMs = 60000;

// One per NewObject call; calls counts every method call made through add, Count included.
struct DemoObject {
    QString owner;  // the connection that asked for it
    QString title = QStringLiteral("演示对象");
    int calls = 0;
};

class DemoServer {
public:
    // hasObject accepts the root, a live object's path, or that path with /Child appended; any
    // other sub-path is rejected before any handler runs.
    explicit DemoServer(QDBusConnection connection)
        : m_connection(connection),
          m_interface(kInterface, [this](const QString& path) { return objectAt(path) != nullptr || path == kRootPath; }),
          m_watcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration)
    {
        // Registers the nested list with the D-Bus type system so Table's reply can be marshalled
        // as aai.
        qDBusRegisterMetaType<QList<QList<int>>>();
        // When a watched connection leaves the bus, every object it asked for is dropped.
        QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered,
                         [this](const QString& owner) { dropObjectsOf(owner); });
        addMethods();
    }

    bool start()
    {
        // SubPath lets the one virtual object at the root answer the root, each object and each
        // child; false if either registration fails, such as when the bus name is already owned.
        return m_connection.registerVirtualObject(kRootPath, &m_interface, QDBusConnection::SubPath)
               && m_connection.registerService(kBusName);
    }

private:
    // The object a path names (a child names its parent's object); the root
    // object only makes new ones.
    DemoObject* objectAt(const QString& path)
    {
        // E.g. /org/tolvan/AutomationDemo/Objects/3/Child resolves to Objects/3. Only one suffix
        // is stripped, so Child/Child finds nothing, and the root also yields nullptr.
        QString base = path;
        if (base.endsWith(kChildSuffix))
            base.chop(kChildSuffix.size());
        const auto found = m_objects.find(base);
        return found == m_objects.end() ? nullptr : &found->second;
    }

    void dropObjectsOf(const QString& owner)
    {
        // Drops all of the owner's objects, then stops watching it; a later NewObject from the
        // same connection adds the watch again.
        std::erase_if(m_objects, [&](const auto& entry) { return entry.second.owner == owner; });
        m_watcher.removeWatchedService(owner);
    }

    // A method of the demo objects: counts the call, then answers.
    void add(const QString& name, std::vector<ServedArgument> in, std::vector<ServedArgument> out,
             std::function<QDBusMessage(const QDBusMessage&, DemoObject&)> answer)
    {
        // Resolves the path before answering, so the root or a dropped object gets UnknownObject.
        // The counter rises before the answer, so the first Count on a new object returns 1.
        m_interface.addMethod({name, std::move(in), std::move(out), [this, answer](const QDBusMessage& call, const QString& path) {
                                   DemoObject* object = objectAt(path);
                                   if (!object)
                                       return call.createErrorReply(QDBusError::UnknownObject,
                                                                    QStringLiteral("ask NewObject for an object"));
                                   ++object->calls;
                                   return answer(call, *object);
                               }});
    }

    void addMethods()
    {
        // Added directly rather than through add, so it works on the root path; the counter never
        // goes back, so a dropped object's path is not handed out again. The owner recorded is the
        // caller's bus name.
        m_interface.addMethod({QStringLiteral("NewObject"), {}, {{QStringLiteral("object"), QStringLiteral("o")}},
                               [this](const QDBusMessage& call, const QString&) {
                                   const QString path = kObjectsPath + QString::number(++m_lastObject);
                                   m_objects[path].owner = call.service();
                                   m_watcher.addWatchedService(call.service());
                                   return call.createReply(QVariant::fromValue(QDBusObjectPath(path)));
                               }});
        add(QStringLiteral("Add"), {{"a", "i"}, {"b", "i"}}, {{"sum", "i"}}, [](const QDBusMessage& call, DemoObject&) {
            const QVariantList a = call.arguments();
            // handleMessage has already checked the signature "ii", so both arguments exist and
            // are ints.
            return call.createReply(a[0].toInt() + a[1].toInt());
        });
        add(QStringLiteral("Half"), {{"value", "d"}}, {{"half", "d"}}, [](const QDBusMessage& call, DemoObject&) {
            return call.createReply(call.arguments()[0].toDouble() / 2);
        });
        add(QStringLiteral("Greet"), {{"name", "s"}}, {{"greeting", "s"}}, [](const QDBusMessage& call, DemoObject&) {
            return call.createReply(QStringLiteral("你好，") + call.arguments()[0].toString());
        });
        add(QStringLiteral("IsEven"), {{"number", "i"}}, {{"even", "b"}}, [](const QDBusMessage& call, DemoObject&) {
            // -3 % 2 is -1 in C++, so negative odd numbers also give false.
            return call.createReply(call.arguments()[0].toInt() % 2 == 0);
        });
        add(QStringLiteral("Range"), {{"count", "i"}}, {{"numbers", "ai"}}, [](const QDBusMessage& call, DemoObject&) {
            QList<int> numbers;
            // A count of 3 gives [1, 2, 3]; zero or a negative count gives an empty list, and
            // counts above kMaxElements stop at kMaxElements.
            for (int i = 1; i <= std::min(call.arguments()[0].toInt(), kMaxElements); ++i)
                numbers.append(i);
            return call.createReply(QVariant::fromValue(numbers));
        });
        add(QStringLiteral("Table"), {{"rows", "i"}, {"columns", "i"}}, {{"table", "aai"}},
            [](const QDBusMessage& call, DemoObject&) {
                // Both sizes are clamped to 0..1000 and each cell is (row + 1) * 10 + column + 1,
                // so 2 rows by 3 columns gives [[11, 12, 13], [21, 22, 23]].
                const int rows = std::clamp(call.arguments()[0].toInt(), 0, 1000);
                const int columns = std::clamp(call.arguments()[1].toInt(), 0, 1000);
                QList<QList<int>> table;
                for (int r = 0; r < rows; ++r) {
                    QList<int> row;
                    for (int c = 0; c < columns; ++c)
                        row.append((r + 1) * 10 + c + 1);
                    table.append(row);
                }
                return call.createReply(QVariant::fromValue(table));
            });
        add(QStringLiteral("Mixed"), {}, {{"values", "av"}}, [](const QDBusMessage& call, DemoObject&) {
            // One value of each basic kind: int, double, string and boolean, each carried as a
            // variant.
            return call.createReply(QVariant::fromValue(QVariantList{1, 2.5, QStringLiteral("three"), true}));
        });
        add(QStringLiteral("Child"), {}, {{"child", "o"}}, [](const QDBusMessage& call, DemoObject&) {
            // The suffix is stripped before it is appended, so Child called on a child returns
            // that same child path.
            QString base = call.path();
            if (base.endsWith(kChildSuffix))
                base.chop(kChildSuffix.size());
            return call.createReply(QVariant::fromValue(QDBusObjectPath(base + kChildSuffix)));
        });
        add(QStringLiteral("Fail"), {{"message", "s"}}, {}, [](const QDBusMessage& call, DemoObject&) {
            // The caller sees an error named kFailedError carrying its own message text.
            return call.createErrorReply(kFailedError, call.arguments()[0].toString());
        });
        add(QStringLiteral("Sleep"), {{"milliseconds", "i"}}, {{"slept", "i"}}, [this](const QDBusMessage& call, DemoObject&) {
            // Clamped to 0..60000, so asking for 90000 sleeps 60000 and replies 60000. The timer
            // keeps copies of the call and the connection; the invalid message returned stops
            // ServedInterface from replying now.
            const int milliseconds = std::clamp(call.arguments()[0].toInt(), 0, kMaxSleepMs);
            call.setDelayedReply(true);
            QDBusConnection connection = m_connection;
            QTimer::singleShot(milliseconds, [connection, call, milliseconds]() mutable {
                connection.send(call.createReply(milliseconds));
            });
            return QDBusMessage();
        });
        add(QStringLiteral("Sum"), {{"values", "ad"}}, {{"sum", "d"}}, [](const QDBusMessage& call, DemoObject&) {
            double sum = 0;
            // The array arrives wrapped and qdbus_cast unpacks it; an empty array sums to 0.
            for (double value : qdbus_cast<QList<double>>(call.arguments()[0]))
                sum += value;
            return call.createReply(sum);
        });
        add(QStringLiteral("Echo"), {{"value", "v"}}, {{"value", "v"}}, [](const QDBusMessage& call, DemoObject&) {
            return call.createReply(call.arguments()[0]);
        });
        // Because add counts before answering, the value returned includes this Count call.
        add(QStringLiteral("Count"), {}, {{"calls", "i"}}, [](const QDBusMessage& call, DemoObject& object) {
            return call.createReply(object.calls);
        });
        // Per-object Title; reading it on the root path gives an empty string.
        m_interface.addProperty({QStringLiteral("Title"), QStringLiteral("s"),
                                 [this](const QString& path) {
                                     DemoObject* object = objectAt(path);
                                     return QVariant(object ? object->title : QString());
                                 },
                                 [this](const QString& path, const QVariant& value) {
                                     DemoObject* object = objectAt(path);
                                     // Only string values are taken; anything else, or a path
                                     // without an object, makes the write return false, which
                                     // answerProperties turns into InvalidArgs.
                                     if (!object || value.metaType() != QMetaType::fromType<QString>())
                                         return false;
                                     object->title = value.toString();
                                     return true;
                                 }});
        // No write callback, so Set gets PropertyReadOnly; reading the property does not go
        // through add and leaves the counter unchanged.
        m_interface.addProperty({QStringLiteral("Calls"), QStringLiteral("i"),
                                 [this](const QString& path) {
                                     DemoObject* object = objectAt(path);
                                     return QVariant(object ? object->calls : 0);
                                 },
                                 {}});
    }

    QDBusConnection m_connection;
    ServedInterface m_interface;
    QDBusServiceWatcher m_watcher;
    std::map<QString, DemoObject> m_objects;
    int m_lastObject = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection connection = QDBusConnection::sessionBus();
    // Without a session bus there is nothing to serve, so it exits with 1.
    if (!connection.isConnected()) {
        std::fprintf(stderr, "tolvan-automation-demo: no session bus\n");
        return 1;
    }
    DemoServer server(connection);
    if (!server.start()) {
        std::fprintf(stderr, "tolvan-automation-demo: %s is taken\n", qPrintable(kBusName));
        return 1;
    }
    // The bus going away ends the server.
    QTimer busWatch;
    // Checks every 500 ms and quits once the connection is no longer connected.
    QObject::connect(&busWatch, &QTimer::timeout, [&] {
        if (!connection.isConnected())
            app.quit();
    });
    busWatch.start(500);
    platform::quitOnTerminationSignals();
    return app.exec();
}
