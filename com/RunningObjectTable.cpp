/*
 * Serves the running object table from the session bus. EnumRunning collects, for each registered
 * local class whose bus name appears in the bus's ListNames reply, the display name "!" plus its
 * CLSID. It hands those names to an enumerator that makes a fresh ItemMoniker on each Next.
 * IsRunning and GetObject go the other way: runningClassOf reads a moniker's display name, parses
 * the CLSID after the '!', and picks a registered local class whose bus name has an owner now.
 * GetObject then connects to that owner's object. The table and the bind context are only handed
 * out on a thread initialized for COM.
 */
#include "com/RunningObjectTable.h"

#include "com/Apartment.h"
#include "com/Dispatch.h"
#include "com/Registration.h"
#include "com/bus/BusObject.h"
#include "com/bus/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace com {
namespace {

// The first character of every display name made here; runningClassOf rejects any name that lacks
// it.
constexpr char16_t kItemPrefix = u'!';

// Holds no state; callers pass one to GetDisplayName, which ignores it.
class BindContext final : public ComObject<IBindCtx> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_IBindCtx, static_cast<IBindCtx*>(this)}});
    }
};

class ItemMoniker final : public ComObject<IMoniker> {
public:
    explicit ItemMoniker(std::u16string displayName) : m_displayName(std::move(displayName)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_IMoniker, static_cast<IMoniker*>(this)}});
    }

    // Copies the name together with its terminating null into CoTaskMemAlloc memory, so the caller
    // frees it with CoTaskMemFree as runningClassOf does; a 39-character name takes (39 + 1) * 2 =
    // 80 bytes.
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, char16_t** displayName) override
    {
        if (!displayName)
            return E_POINTER;
        const std::size_t bytes = (m_displayName.size() + 1) * sizeof(char16_t);
        auto* text = static_cast<char16_t*>(CoTaskMemAlloc(bytes));
        if (!text)
            return E_OUTOFMEMORY;
        std::memcpy(text, m_displayName.c_str(), bytes);
        *displayName = text;
        return S_OK;
    }

private:
    std::u16string m_displayName;
};

class MonikerEnumerator final : public ComObject<IEnumMoniker> {
public:
    MonikerEnumerator(std::vector<std::u16string> names, std::size_t position)
        : m_names(std::move(names)), m_position(position)
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_IEnumMoniker, static_cast<IEnumMoniker*>(this)}});
    }

    // `fetched` may be null only when count is 0 or 1. Each moniker handed out is a new object
    // with one reference, which the caller owns. Asking for 3 with 2 names left gives 2, sets
    // *fetched to 2 and returns S_FALSE.
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        if (!monikers || (count > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        while (given < count && m_position < m_names.size())
            monikers[given++] = new ItemMoniker(m_names[m_position++]);
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        // Skip stops at the end: with 2 names left, Skip(5) advances 2 and returns S_FALSE.
        const std::size_t left = m_names.size() - m_position;
        m_position += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }

    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumMoniker** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new MonikerEnumerator(m_names, m_position);
        return S_OK;
    }

private:
    std::vector<std::u16string> m_names;
    std::size_t m_position;
};

// Asks the bus daemon for ListNames with a blocking call bounded by bus::kBusTimeout. An error or
// empty reply gives an empty set, and EnumRunning then lists nothing.
std::set<QString> ownedNames(const QDBusConnection& connection)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage reply = connection.call(call, QDBus::Block, int(bus::kBusTimeout.count()));
    std::set<QString> names;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        for (const QString& name : reply.arguments().first().toStringList())
            names.insert(name);
    return names;
}

// The running local class a display name stands for, with its owner.
std::optional<AutomationClass> runningClassOf(IMoniker* moniker, const QDBusConnection& connection, QString& owner)
{
    // Only names of the form "!" followed by a CLSID count, which is the form EnumRunning
    // produces. Anything else, or a moniker that cannot give its name, counts as not running. The
    // string is freed as soon as it is copied.
    char16_t* displayName = nullptr;
    if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &displayName)) || !displayName)
        return std::nullopt;
    const std::u16string name(displayName);
    CoTaskMemFree(displayName);
    CLSID clsid;
    if (name.empty() || name.front() != kItemPrefix || FAILED(CLSIDFromString(name.c_str() + 1, &clsid)))
        return std::nullopt;
    // Several registrations may share a CLSID. The first local one in lookup order whose bus name
    // has an owner wins, and `owner` receives that owner's name, so GetObject talks to the process
    // holding the name at this moment.
    for (AutomationClass& candidate : registeredClasses()) {
        if (candidate.clsid != clsid || candidate.isInProcess())
            continue;
        owner = bus::nameOwner(connection, QString::fromStdString(candidate.busName));
        if (!owner.isEmpty())
            return std::move(candidate);
    }
    return std::nullopt;
}

class RunningObjectTable final : public ComObject<IRunningObjectTable> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        return answerQuery(iid, object, {{IID_IRunningObjectTable, static_cast<IRunningObjectTable*>(this)}});
    }

    HRESULT EnumRunning(IEnumMoniker** monikers) override
    {
        if (!monikers)
            return E_POINTER;
        // The snapshot is taken here and kept in lookup order. Classes that share a CLSID give one
        // name, because duplicates are dropped. Without a session bus the enumerator is empty but
        // the call still returns S_OK.
        std::vector<std::u16string> names;
        if (const std::optional<QDBusConnection> connection = bus::sessionBus()) {
            const std::set<QString> owned = ownedNames(*connection);
            for (const AutomationClass& candidate : registeredClasses()) {
                if (candidate.isInProcess() || !owned.count(QString::fromStdString(candidate.busName)))
                    continue;
                const std::string displayName = runningDisplayName(candidate.clsid);
                // Widens each char to a char16_t as it stands.
                const std::u16string name(displayName.begin(), displayName.end());
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            }
        }
        *monikers = new MonikerEnumerator(std::move(names), 0);
        return S_OK;
    }

    HRESULT IsRunning(IMoniker* moniker) override
    {
        const std::optional<QDBusConnection> connection = bus::sessionBus();
        QString owner;
        return connection && runningClassOf(moniker, *connection, owner) ? S_OK : S_FALSE;
    }

    // Failures other than E_NOINTERFACE are reported as MK_E_UNAVAILABLE, so a server that went
    // away between the lookup and the connection looks like it is not running. E_NOINTERFACE is
    // passed through unchanged.
    HRESULT GetObject(IMoniker* moniker, IUnknown** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        const std::optional<QDBusConnection> connection = bus::sessionBus();
        if (!connection)
            return MK_E_UNAVAILABLE;
        QString owner;
        const std::optional<AutomationClass> running = runningClassOf(moniker, *connection, owner);
        if (!running)
            return MK_E_UNAVAILABLE;
        IDispatch* dispatch = nullptr;
        const HRESULT hr = bus::connectBusObject(*connection, owner, QString::fromStdString(running->objectPath),
                                                 QString::fromStdString(running->interfaceName), &dispatch);
        if (FAILED(hr))
            return hr == E_NOINTERFACE ? hr : MK_E_UNAVAILABLE;
        *object = dispatch;
        return S_OK;
    }
};

} // namespace

// The reserved argument is ignored. Each call makes a new table object with one reference, which
// belongs to the caller.
HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** table)
{
    if (!table)
        return E_POINTER;
    *table = nullptr;
    if (!isThreadInitialized())
        return CO_E_NOTINITIALIZED;
    *table = new RunningObjectTable;
    return S_OK;
}

HRESULT CreateBindCtx(DWORD, IBindCtx** context)
{
    if (!context)
        return E_POINTER;
    *context = nullptr;
    if (!isThreadInitialized())
        return CO_E_NOTINITIALIZED;
    *context = new BindContext;
    return S_OK;
}

// A zero-byte request allocates one byte, so a size of 0 does not reach malloc(0), which may
// return null.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* memory) { std::free(memory); }

// The same form that EnumRunning lists and runningClassOf parses.
std::string runningDisplayName(const CLSID& clsid) { return "!" + guidToString(clsid); }

} // namespace com
