/*
 * Exposes one interface of a D-Bus object as an IDispatch proxy. describe turns the introspected
 * interface into a function table with methods first and properties after. A function's position
 * in that table then selects the method or property that Invoke serves. Every IDispatch entry
 * point first passes ready(), which checks the owning thread and introspects on first use. Invoke
 * converts arguments through BusValues and sends the message with callOnBus, which spins briefly
 * before blocking. It maps D-Bus error replies to HRESULTs, and the value context turns object
 * paths in replies into new proxies on the same owner.
 */
#include "com/bus/BusObject.h"

#include "com/FunctionTable.h"
#include "com/bus/BusValues.h"
#include "com/bus/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <chrono>
#include <memory>
#include <thread>

namespace com::bus {
namespace {

// Properties are read and written through this interface's Get and Set, not through the proxied
// interface itself.
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// introspectObject calls Introspect on this interface, and its reply is the XML that
// parseInterface reads.
const QString kIntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

// Our own proxies answer QueryInterface for this, so a proxy handed back as
// an argument can travel as its object path.
inline constexpr IID IID_IBusObject{0x7C1E5A42, 0x3D9B, 0x4E61, {0x9A, 0x0F, 0x52, 0xB8, 0xC4, 0x17, 0xE2, 0x6D}};

// Lets a proxy recognise another proxy passed as an argument and read its owner and path, so
// pathOf can send it as an object path. The protected non-virtual destructor keeps it from being
// deleted through this interface.
class IBusObject : public IUnknown {
public:
    virtual const QString& owner() const = 0;
    virtual const QString& path() const = 0;

protected:
    ~IBusObject() = default;
};

// What the proxy knows of its interface: the bus's description and the
// function table made from it (methods first, then properties).
struct Description {
    // The parsed interface; its methods and properties sit in the same order as their entries in
    // the table.
    BusInterface bus;
    // Held by shared pointer, which GetTypeInfo passes on to createTableTypeInfo.
    std::shared_ptr<FunctionTable> table = std::make_shared<FunctionTable>();
    // One entry per method, in method order, holding the in-argument signatures that
    // convertArguments matches the arguments against.
    std::vector<QStringList> inSignatures;  // per method
};

std::u16string u16(const QString& text) { return text.toStdU16String(); }

// DISPIDs run from 1 across the methods and then the properties. With 2 methods and 3 properties,
// the methods get 1 and 2 and the properties 3 to 5. Invoke maps back by table position, not by
// DISPID.
std::shared_ptr<const Description> describe(BusInterface bus)
{
    auto description = std::make_shared<Description>();
    description->bus = std::move(bus);
    DISPID next = 1;
    for (const BusMethod& method : description->bus.methods) {
        FunctionInfo info;
        info.name = u16(method.name);
        info.id = next++;
        QStringList signatures;
        for (const BusArgument& argument : method.in) {
            info.parameterNames.push_back(u16(argument.name));
            info.parameterTypes.push_back(automationTypeOf(argument.signature, false));
            signatures.append(argument.signature);
        }
        description->inSignatures.push_back(signatures);
        // A single out-argument gives the result type directly and several give one variant array.
        // With none, resultType keeps FunctionInfo's default.
        if (method.out.size() == 1)
            info.resultType = automationTypeOf(method.out.first().signature, true);
        else if (method.out.size() > 1)
            info.resultType = VARTYPE(VT_ARRAY | VT_VARIANT);
        description->table->push_back(std::move(info));
    }
    for (const BusProperty& property : description->bus.properties) {
        FunctionInfo info;
        info.name = u16(property.name);
        info.id = next++;
        const VARTYPE type = automationTypeOf(property.signature, true);
        // A writable property takes one parameter named value. When the property is also readable,
        // that parameter is optional, so one function serves both the get with no argument and the
        // put with one.
        if (property.writable) {
            info.parameterNames.push_back(u"value");
            info.parameterTypes.push_back(automationTypeOf(property.signature, false));
            info.optionalParameters = property.readable ? 1 : 0;
        }
        // Only readable properties declare a result type.
        if (property.readable)
            info.resultType = type;
        description->table->push_back(std::move(info));
    }
    return description;
}

// Error names meaning the server or the connection is gone; send and introspectObject turn them
// into RPC_E_DISCONNECTED.
bool isDisconnectError(const QString& name)
{
    return name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
           || name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")
           || name == QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
}

// Error names meaning the call ran out of time. send then asks whether the owner still holds its
// name, to tell a slow server from one that ended.
bool isTimeoutError(const QString& name)
{
    return name == QStringLiteral("org.freedesktop.DBus.Error.NoReply")
           || name == QStringLiteral("org.freedesktop.DBus.Error.Timeout")
           || name == QStringLiteral("org.freedesktop.DBus.Error.TimedOut");
}

// A local server usually answers within a few hundred microseconds. The
// calling thread (the engine's, for a page) waits that long awake before it
// sleeps: an engine thread that sleeps in a page's call costs the page's
// synchronous call path more than the sleep itself.
constexpr std::chrono::microseconds kAwakeWait{300};

QDBusMessage callOnBus(const QDBusConnection& connection, const QDBusMessage& call)
{
    // Qt takes this timeout in milliseconds, so kBusTimeout's count is passed in those units.
    QDBusPendingCall pending = connection.asyncCall(call, int(kBusTimeout.count()));
    const auto awakeUntil = std::chrono::steady_clock::now() + kAwakeWait;
    // Yields until the reply arrives or kAwakeWait has passed, and only then blocks in
    // waitForFinished, which returns at once if the reply already came.
    while (!pending.isFinished() && std::chrono::steady_clock::now() < awakeUntil)
        std::this_thread::yield();
    pending.waitForFinished();
    return pending.reply();
}

// The proxy holds the address and, once known, the description; every IDispatch entry point goes
// through ready() first.
class BusDispatch final : public ComObject<IDispatch, IBusObject> {
public:
    BusDispatch(const QDBusConnection& connection, BusObjectAddress address,
                std::shared_ptr<const Description> description)
        : m_connection(connection), m_address(std::move(address)), m_description(std::move(description)),
          m_thread(std::this_thread::get_id()), m_values(makeValueContext())
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // Answers IBusObject as well as IDispatch, so that other proxies' pathOf can recognise
        // this one.
        return answerQuery(iid, object,
                           {{IID_IDispatch, static_cast<IDispatch*>(this)}, {IID_IBusObject, static_cast<IBusObject*>(this)}});
    }

    const QString& owner() const override { return m_address.owner; }
    const QString& path() const override { return m_address.path; }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        // Reports one type info even before introspection; GetTypeInfo can still fail if
        // introspection does.
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        // Introspects on first use, so GetTypeInfo can return ready()'s thread or bus errors.
        const HRESULT hr = ready();
        if (FAILED(hr))
            return hr;
        *info = createTableTypeInfo(m_description->table);
        return S_OK;
    }

    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override
    {
        const HRESULT hr = ready();
        if (FAILED(hr))
            return hr == RPC_E_WRONG_THREAD || hr == RPC_E_DISCONNECTED ? hr : DISP_E_UNKNOWNNAME;
        return idsOfNames(*m_description->table, names, count, ids);
    }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO* exception, UINT* argErr) override
    {
        HRESULT hr = ready();
        if (FAILED(hr))
            return hr;
        const FunctionInfo* function = findFunction(*m_description->table, member);
        if (!function)
            return DISP_E_MEMBERNOTFOUND;
        const DISPPARAMS none;
        // A null DISPPARAMS is treated as one with no arguments.
        const DISPPARAMS& given = parameters ? *parameters : none;
        // A put is recognised only by the single named argument DISPID_PROPERTYPUT; its value is
        // then the only positional argument.
        const bool put = (flags & DISPATCH_PROPERTYPUT) && given.cNamedArgs == 1 && given.rgdispidNamedArgs
                         && given.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (given.cNamedArgs != 0 && !put)
            return DISP_E_NONAMEDARGS;
        // Without a put, only method calls and property gets are accepted.
        if (!put && !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
            return DISP_E_MEMBERNOTFOUND;
        // rgvarg holds the arguments last first.
        std::vector<const VARIANT*> arguments;
        for (UINT i = given.cArgs; i > 0; --i)
            arguments.push_back(&given.rgvarg[i - 1]);

        VARIANT value;
        const qsizetype methods = m_description->bus.methods.size();
        // The table position picks the target: positions below the method count are methods, the
        // rest are properties in order. With 2 methods, position 3 is property 1. This relies on
        // findFunction returning a pointer into this same table.
        const qsizetype index = function - m_description->table->data();
        if (index < methods)
            hr = callMethod(m_description->bus.methods[index], m_description->inSignatures[std::size_t(index)],
                            arguments, value, exception, argErr);
        else
            hr = accessProperty(m_description->bus.properties[index - methods], arguments, value, exception, argErr);
        // The result is written only on success and only when the caller supplied a place for it.
        if (SUCCEEDED(hr) && result)
            *result = std::move(value);
        return hr;
    }

private:
    // The description, introspected at first use; the thread check.
    HRESULT ready()
    {
        // The thread is checked first, even when the description is already known.
        if (std::this_thread::get_id() != m_thread)
            return RPC_E_WRONG_THREAD;
        if (m_description)
            return S_OK;
        QString xml;
        const HRESULT hr = introspectObject(m_connection, m_address.owner, m_address.path, xml);
        if (FAILED(hr))
            return hr;
        std::optional<BusInterface> bus = parseInterface(xml, m_address.interfaceName);
        // For a proxy allowed any interface, when the named one is absent, the first listed
        // interface outside org.freedesktop.DBus. is taken. It is stored in the address, so later
        // sends and property Get and Set use that name.
        if (!bus && m_address.anyInterface) {
            for (const QString& name : interfaceNames(xml))
                if (!name.startsWith(QStringLiteral("org.freedesktop.DBus."))) {
                    m_address.interfaceName = name;
                    bus = parseInterface(xml, name);
                    break;
                }
        }
        if (!bus)
            return E_NOINTERFACE;
        m_description = describe(std::move(*bus));
        return S_OK;
    }

    BusValueContext makeValueContext()
    {
        BusValueContext context;
        // Turns another proxy passed as an argument into its path. An object that is not a proxy,
        // or that belongs to a different owner, gives an empty QString.
        context.pathOf = [this](IDispatch* object) {
            ComPtr<IBusObject> other;
            if (FAILED(object->QueryInterface(IID_IBusObject, other.putVoid())) || other->owner() != m_address.owner)
                return QString();
            return other->path();
        };
        context.objectAt = [this](const QString& path) {
            // Object paths in replies become new proxies on the same owner. Each keeps this
            // interface name but may fall back to any interface, and is introspected at its first
            // use.
            return createBusObject(m_connection, {m_address.owner, path, m_address.interfaceName, true}, std::nullopt);
        };
        return context;
    }

    // The arguments converted to the signatures, or DISP_E_TYPEMISMATCH with
    // the failing argument's rgvarg index.
    HRESULT convertArguments(const std::vector<const VARIANT*>& arguments, const QStringList& signatures,
                             QVariantList& converted, UINT* argErr)
    {
        // One budget covers every argument of the call, so the array limits apply to the call as a
        // whole.
        ArrayBudget budget;
        // Loops over the signatures and indexes the arguments with the same counter, so the caller
        // must pass at least as many arguments as signatures.
        for (qsizetype i = 0; i < signatures.size(); ++i) {
            QVariant value;
            if (FAILED(toBusValue(*arguments[std::size_t(i)], signatures[i], m_values, budget, value))) {
                if (argErr)
                    *argErr = UINT(arguments.size() - 1 - std::size_t(i));
                return DISP_E_TYPEMISMATCH;
            }
            converted.append(value);
        }
        return S_OK;
    }

    HRESULT send(const QString& interfaceName, const QString& member, const QVariantList& arguments,
                 QDBusMessage& reply, EXCEPINFO* exception)
    {
        // Addressed to the owner stored in the address, not to any well-known name.
        QDBusMessage call = QDBusMessage::createMethodCall(m_address.owner, m_address.path, interfaceName, member);
        call.setArguments(arguments);
        reply = callOnBus(m_connection, call);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return S_OK;
        const QString error = reply.errorName();
        // A lost connection or a disconnect error is checked before the timeout names.
        if (!m_connection.isConnected() || isDisconnectError(error))
            return RPC_E_DISCONNECTED;
        if (isTimeoutError(error))
            return hasOwner(m_connection, m_address.owner) ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
        // Any other error reply goes into EXCEPINFO, with its name as the source and its message
        // as the description.
        if (exception) {
            ClearExcepInfo(exception);
            exception->bstrSource = SysAllocString(u16(error));
            exception->bstrDescription = SysAllocString(u16(reply.errorMessage()));
            exception->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    }

    HRESULT callMethod(const BusMethod& method, const QStringList& signatures,
                       const std::vector<const VARIANT*>& arguments, VARIANT& result, EXCEPINFO* exception,
                       UINT* argErr)
    {
        // Methods take exactly their in-arguments; none is optional.
        if (arguments.size() != std::size_t(method.in.size()))
            return DISP_E_BADPARAMCOUNT;
        QVariantList converted;
        HRESULT hr = convertArguments(arguments, signatures, converted, argErr);
        if (FAILED(hr))
            return hr;
        QDBusMessage reply;
        hr = send(m_address.interfaceName, method.name, converted, reply, exception);
        if (FAILED(hr))
            return hr;
        const QVariantList values = reply.arguments();
        ArrayBudget budget;
        // The result is filled only when the reply's argument count matches the declared
        // out-arguments; otherwise value stays as it was constructed. Several out-arguments become
        // a zero-based variant vector, one element for each.
        if (method.out.size() == 1 && values.size() == 1) {
            result = fromBusValue(values.first(), method.out.first().signature, m_values, budget);
        } else if (method.out.size() > 1 && values.size() == method.out.size()) {
            SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(values.size()));
            // Stops at once if SafeArrayCreateVector returned null.
            for (LONG i = 0; array && i < LONG(values.size()); ++i) {
                const VARIANT element = fromBusValue(values[i], method.out[i].signature, m_values, budget);
                SafeArrayPutElement(array, &i, &element);
            }
            result = VARIANT::fromArray(array);
        }
        return S_OK;
    }

    HRESULT accessProperty(const BusProperty& property, const std::vector<const VARIANT*>& arguments,
                           VARIANT& result, EXCEPINFO* exception, UINT* argErr)
    {
        // No argument reads and one argument writes, each only if the property allows it; more
        // than one argument never fits.
        if (arguments.size() > 1 || (arguments.empty() && !property.readable)
            || (arguments.size() == 1 && !property.writable))
            return DISP_E_BADPARAMCOUNT;
        QDBusMessage reply;
        if (arguments.empty()) {
            const HRESULT hr = send(kPropertiesInterface, QStringLiteral("Get"),
                                    {m_address.interfaceName, property.name}, reply, exception);
            if (FAILED(hr))
                return hr;
            ArrayBudget budget;
            if (!reply.arguments().isEmpty())
                result = fromBusValue(reply.arguments().first(), QStringLiteral("v"), m_values, budget);
            return S_OK;
        }
        QVariantList converted;
        // The value is converted against the property's signature and then wrapped in a
        // QDBusVariant, as Set expects.
        const HRESULT hr = convertArguments(arguments, {property.signature}, converted, argErr);
        if (FAILED(hr))
            return hr;
        return send(kPropertiesInterface, QStringLiteral("Set"),
                    {m_address.interfaceName, property.name, QVariant::fromValue(QDBusVariant(converted.first()))},
                    reply, exception);
    }

    QDBusConnection m_connection;
    BusObjectAddress m_address;
    // Null until introspection when the proxy was made without a description.
    std::shared_ptr<const Description> m_description;
    // The thread that constructed the proxy; ready() rejects calls from any other.
    std::thread::id m_thread;
    BusValueContext m_values;  // how values of this server's objects convert
};

} // namespace

HRESULT introspectObject(const QDBusConnection& connection, const QString& owner, const QString& path, QString& xml)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(owner, path, kIntrospectableInterface, QStringLiteral("Introspect"));
    const QDBusMessage reply = callOnBus(connection, call);
    // Success needs a proper reply with at least one argument, whose first argument is the XML.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        xml = reply.arguments().first().toString();
        return S_OK;
    }
    // No connection, a disconnect error or an owner that no longer holds its name gives
    // RPC_E_DISCONNECTED. Any other failure, including a reply without arguments, gives
    // CO_E_SERVER_EXEC_FAILURE.
    if (!connection.isConnected() || isDisconnectError(reply.errorName()) || !hasOwner(connection, owner))
        return RPC_E_DISCONNECTED;
    return CO_E_SERVER_EXEC_FAILURE;
}

HRESULT connectBusObject(const QDBusConnection& connection, const QString& owner, const QString& path,
                         const QString& interfaceName, IDispatch** object)
{
    *object = nullptr;
    QString xml;
    const HRESULT hr = introspectObject(connection, owner, path, xml);
    if (FAILED(hr))
        return hr;
    // Parsing happens before the proxy is made, so a missing interface is reported now. The
    // address leaves anyInterface false, so the proxy never falls back to another interface.
    std::optional<BusInterface> description = parseInterface(xml, interfaceName);
    if (!description)
        return E_NOINTERFACE;
    *object = createBusObject(connection, {owner, path, interfaceName}, std::move(description));
    return S_OK;
}

IDispatch* createBusObject(const QDBusConnection& connection, BusObjectAddress address,
                           std::optional<BusInterface> description)
{
    // Without a description, m_description starts null and ready() introspects at the first
    // IDispatch call.
    return new BusDispatch(connection, std::move(address), description ? describe(std::move(*description)) : nullptr);
}

} // namespace com::bus
