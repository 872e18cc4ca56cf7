// tolvanctl com: the automation classes this user's programs can create, what
// runs, and a call as a page makes it.

#include "Commands.h"
#include "Json.h"
#include "VariantJson.h"

#include "com/Apartment.h"
#include "com/DispatchCall.h"
#include "com/ObjectCreation.h"
#include "com/Registration.h"
#include "com/RunningObjectTable.h"
#include "com/bus/SessionBus.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace tolvanctl {
namespace {

// Converts a BSTR to UTF-8 through a UTF-16 string, for messages built from an automation
// exception.
std::string text(com::BSTR value) { return QString::fromStdU16String(std::u16string(com::BstrView(value))).toStdString(); }

// Formats an HRESULT as eight lowercase hex digits without a prefix, e.g. 1 gives "00000001".
std::string hex(com::HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(hr));
    return text;
}

// Prints one JSON line per registration file found by scanRegistrations; a file without a usable
// class reports only its problem, and a local class also reports whether its bus name has an
// owner, which stays false when no session bus is reachable.
int listClasses()
{
    const std::optional<QDBusConnection> bus = com::bus::sessionBus();
    for (const com::RegistrationFile& file : com::scanRegistrations()) {
        JsonLine line;
        line.add("file", file.file);
        if (!file.automationClass) {
            line.add("problem", file.problem).print();
            continue;
        }
        const com::AutomationClass& found = *file.automationClass;
        line.add("progid", found.progId).add("clsid", com::guidToString(found.clsid));
        if (found.isInProcess()) {
            line.add("kind", "inproc").add("library", found.library);
        } else {
            line.add("kind", "local").add("busName", found.busName).add("objectPath", found.objectPath)
                .add("interface", found.interfaceName).add("exec", found.exec).add("factory", found.factory)
                .add("running", bus && com::bus::hasOwner(*bus, QString::fromStdString(found.busName)));
        }
        line.add("shadowed", file.shadowed).print();
    }
    return kDone;
}

// Walks the running object table and, for each moniker's display name, prints every registered
// local class whose running display name matches and whose bus name currently has an owner.
int listRunning()
{
    const std::optional<QDBusConnection> bus = com::bus::sessionBus();
    if (!bus)
        return failure(kNotFound, "no session bus (DBUS_SESSION_BUS_ADDRESS)");
    com::ComPtr<com::IRunningObjectTable> table;
    com::ComPtr<com::IEnumMoniker> monikers;
    if (com::FAILED(com::GetRunningObjectTable(0, table.put())) || com::FAILED(table->EnumRunning(monikers.put())))
        return failure(kNotFound, "the running object table cannot be read");
    const std::vector<com::AutomationClass> classes = com::registeredClasses();
    com::ComPtr<com::IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == com::S_OK) {
        char16_t* displayName = nullptr;
        // A moniker without a display name is skipped; the returned name is freed with
        // CoTaskMemFree once it has been copied.
        if (com::FAILED(moniker->GetDisplayName(nullptr, nullptr, &displayName)))
            continue;
        const std::string name = QString::fromStdU16String(displayName).toStdString();
        com::CoTaskMemFree(displayName);
        // Every running class of that CLSID.
        for (const com::AutomationClass& found : classes) {
            if (found.isInProcess() || com::runningDisplayName(found.clsid) != name)
                continue;
            const QString owner = com::bus::nameOwner(*bus, QString::fromStdString(found.busName));
            if (!owner.isEmpty())
                JsonLine().add("displayName", name).add("progid", found.progId).add("busName", found.busName)
                    .add("owner", owner.toStdString()).print();
        }
    }
    return kDone;
}

// Expects PROGID, METHOD and an optional JSON array; each array element becomes one VARIANT
// argument in order, and the result is printed as a single compact JSON line.
int callMethod(const std::vector<std::string>& words)
{
    if (words.size() < 2 || words.size() > 3)
        return failure(kBadUsage, "usage: tolvanctl com call PROGID METHOD [JSON-ARRAY-OF-ARGUMENTS]");
    std::vector<com::VARIANT> arguments;
    if (words.size() == 3) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(words[2]), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return failure(kBadUsage, "the arguments are not a JSON array: " + words[2]);
        for (const QJsonValue& value : document.array()) {
            std::optional<com::VARIANT> argument = variantFromJson(value);
            if (!argument)
                return failure(kBadUsage, "an argument is not a number, text, boolean, null or array");
            arguments.push_back(std::move(*argument));
        }
    }
    // The count is kept before the arguments are moved into the call, because the argument
    // position below needs it.
    const std::size_t count = arguments.size();
    const std::u16string progId = QString::fromStdString(words[0]).toStdU16String();
    com::CLSID clsid;
    com::ComPtr<com::IDispatch> object;
    // The object is created only if the ProgID resolves, and a failure in either step is reported
    // with the same HRESULT text.
    com::HRESULT hr = com::CLSIDFromProgID(progId.c_str(), &clsid);
    if (com::SUCCEEDED(hr))
        hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_SERVER, com::IID_IDispatch, object.putVoid());
    if (com::FAILED(hr))
        return failure(kNotFound, "cannot create " + words[0] + ": " + hex(hr));

    const com::DispatchCallResult call =
        com::callByName(object.get(), QString::fromStdString(words[1]).toStdU16String(), std::move(arguments));
    // A failed name lookup and a failed invocation are reported apart, so the message shows which
    // step went wrong.
    if (com::FAILED(call.lookup))
        return failure(kNotFound, "Find FunName Failed:" + hex(call.lookup));
    if (com::FAILED(call.invoke)) {
        std::string message = "Exec Function Failed:" + hex(call.invoke);
        if (call.invoke == com::DISP_E_TYPEMISMATCH)
            message += " (argument " + std::to_string(words.size() == 3 ? count - call.argErr : 0) + ")";
        if (call.exception.bstrSource)
            message += " " + text(call.exception.bstrSource) + ": " + text(call.exception.bstrDescription);
        return failure(kNotFound, message);
    }
    const QJsonObject line{{"progid", QString::fromStdString(words[0])},
                           {"method", QString::fromStdString(words[1])},
                           {"result", jsonFromVariant(call.value)}};
    // The line is flushed at once, so a process reading the pipe gets it before tolvanctl exits.
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return kDone;
}

} // namespace

// Creates the application object and initializes COM before dispatching the verb, and
// uninitializes COM after every verb, usage errors included; list and rot take no further words.
int automation(int argc, char** argv, const std::vector<std::string>& words)
{
    // The bus connection wants an application object.
    QCoreApplication application(argc, argv);
    com::CoInitialize(nullptr);
    const std::string verb = words.empty() ? std::string() : words[0];
    // rest drops the verb; with no words it stays empty and the verb is empty text, which falls
    // through to the usage message.
    const std::vector<std::string> rest(words.begin() + (words.empty() ? 0 : 1), words.end());
    int status = kBadUsage;
    if (verb == "list" && rest.empty())
        status = listClasses();
    else if (verb == "rot" && rest.empty())
        status = listRunning();
    else if (verb == "call")
        status = callMethod(rest);
    else
        status = failure(kBadUsage, "usage: tolvanctl com list | rot | call PROGID METHOD [JSON-ARRAY]");
    com::CoUninitialize();
    return status;
}

} // namespace tolvanctl
