/*
 * Creates objects of registered classes. CoCreateInstance checks thread state, aggregation,
 * registration and context, then builds an IDispatch through the class's library. For a local
 * class it instead makes sure the bus server runs, finds the object path and connects a proxy. The
 * caller receives the interface it asked for through QueryInterface.
 */
#include "com/ObjectCreation.h"

#include "com/Apartment.h"
#include "com/Dispatch.h"
#include "com/InProcServer.h"
#include "com/Registration.h"
#include "com/bus/BusObject.h"
#include "com/bus/ServerStart.h"
#include "com/bus/SessionBus.h"
#include "com/bus/BusNames.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

namespace com {
namespace {

// The path of a new object from the class's Factory method, or of the one
// object every creation shares.
HRESULT objectPathFor(const QDBusConnection& connection, const QString& owner, const AutomationClass& automationClass,
                      QString& path)
{
    // ObjectPath is both the shared object and the target of the Factory call.
    path = QString::fromStdString(automationClass.objectPath);
    if (automationClass.factory.empty())
        return S_OK;
    const QDBusMessage call = QDBusMessage::createMethodCall(owner, path, QString::fromStdString(automationClass.interfaceName),
                                                             QString::fromStdString(automationClass.factory));
    const QDBusMessage reply = connection.call(call, QDBus::Block, int(bus::kBusTimeout.count()));
    // Anything but a reply with exactly one argument counts as a factory failure.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return CO_E_SERVER_EXEC_FAILURE;
    path = reply.arguments().first().value<QDBusObjectPath>().path();
    return bus::isObjectPath(path.toStdString()) ? S_OK : CO_E_SERVER_EXEC_FAILURE;
}

HRESULT createLocalObject(const AutomationClass& automationClass, IDispatch** object)
{
    const std::optional<QDBusConnection> connection = bus::sessionBus();
    if (!connection)
        return CO_E_SERVER_EXEC_FAILURE;
    QString owner;
    // owner becomes the destination for the factory call and for the proxy.
    HRESULT hr = bus::ensureServerRunning(*connection, automationClass, owner);
    if (FAILED(hr))
        return hr;
    QString path;
    hr = objectPathFor(*connection, owner, automationClass, path);
    if (FAILED(hr))
        return hr;
    hr = bus::connectBusObject(*connection, owner, path, QString::fromStdString(automationClass.interfaceName), object);
    // A disconnection while connecting is reported as a server failure.
    return hr == RPC_E_DISCONNECTED ? CO_E_SERVER_EXEC_FAILURE : hr;
}

} // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Checks run in this order, so an uninitialized thread gives CO_E_NOTINITIALIZED even for an
    // unknown CLSID.
    if (!isThreadInitialized())
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    const std::optional<AutomationClass> automationClass = findClassByClsid(clsid);
    if (!automationClass)
        return REGDB_E_CLASSNOTREG;
    // The class's kind picks the one context bit that must be set: a local class asked for with
    // CLSCTX_INPROC_SERVER alone gives REGDB_E_CLASSNOTREG.
    const DWORD needed = automationClass->isInProcess() ? CLSCTX_INPROC_SERVER : CLSCTX_LOCAL_SERVER;
    if (!(context & needed))
        return REGDB_E_CLASSNOTREG;

    ComPtr<IDispatch> created;
    const HRESULT hr = automationClass->isInProcess() ? createInProcessObject(*automationClass, created.put())
                                                      : createLocalObject(*automationClass, created.put());
    if (FAILED(hr))
        return hr;
    // The IDispatch only serves to reach the object; the caller gets the iid it asked for, or
    // QueryInterface's failure.
    return created->QueryInterface(iid, object);
}

} // namespace com
