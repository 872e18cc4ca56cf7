/*
 * Builds the test world shared by the automation tests, plus the helpers those tests use for
 * objects, calls and VARIANT text. The constructor points the data environment at two temporary
 * folders, creates the registration and D-Bus service folders and initialises the runtime on the
 * calling thread; SetUp then starts a private session bus in that environment. registerClass and
 * writeServiceFile write small INI-style files, and registerStandin combines registerClass with
 * standinCommand. standinStarts reads back the one log file all standins share. createObject, call
 * and describe turn ProgIDs, dispatch calls and VARIANTs into pointers, plain structs and text
 * that tests compare.
 */
#include "AutomationWorld.h"

#include "com/Apartment.h"
#include "com/DispatchCall.h"
#include "com/ObjectCreation.h"
#include "com/Registration.h"
#include "platform/CodePage.h"

#include <filesystem>
#include <sstream>

using namespace com;

namespace automationtest {

AutomationWorld::AutomationWorld()
{
    // The environment is set before anything else, so the bus started later in SetUp inherits it;
    // XDG_DATA_DIRS points at a second, empty temporary folder instead of the system folders.
    environment.set("XDG_DATA_HOME", data.path());
    environment.set("XDG_DATA_DIRS", systemData.path());
    // Both folders exist before registerClass or writeServiceFile puts a file into them.
    std::filesystem::create_directories(registrationFolder());
    std::filesystem::create_directories(data.file("dbus-1/services"));
    // Paired with CoUninitialize in the destructor, so each test object initialises its thread
    // once and undoes it once.
    CoInitialize(nullptr);
}

AutomationWorld::~AutomationWorld() { CoUninitialize(); }

void AutomationWorld::SetUp()
{
    // A fresh bus for each test; an empty address means the daemon did not start, and the fatal
    // assertion stops SetUp there, before a subclass creates objects.
    bus = std::make_unique<testsupport::PrivateSessionBus>();
    ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
}

void AutomationWorld::registerClass(const std::string& progId, const std::string& clsid, const Keys& keys)
{
    // For progId "Test.Standin", clsid "{X}" and keys {{"BusName","b"}} the text is
    // "[Automation]\nProgID=Test.Standin\nCLSID={X}\nBusName=b\n"; keys follow in vector order,
    // and a repeated key is written twice.
    std::string text = "[Automation]\nProgID=" + progId + "\nCLSID=" + clsid + "\n";
    for (const auto& [key, value] : keys)
        text += key + "=" + value + "\n";
    testsupport::writeFile(registrationFolder() + "/" + progId + ".ini", text);
}

void AutomationWorld::writeServiceFile(const std::string& busName, const std::string& exec)
{
    // Both the file name and the Name line come from busName, so "org.x.Y" gives
    // dbus-1/services/org.x.Y.service.
    testsupport::writeFile(data.file("dbus-1/services/" + busName + ".service"),
                           "[D-BUS Service]\nName=" + busName + "\nExec=" + exec + "\n");
}

std::string AutomationWorld::standinCommand(const std::string& busName, const std::string& extraArguments) const
{
    // For busName "a.b" and no extra arguments this gives "<testDir>/automation_standin --name a.b
    // --log <data>/starts.log"; extra arguments follow after a single space. Every standin logs to
    // the same file, which standinStarts reads.
    return testsupport::testDir() + "/automation_standin --name " + busName + " --log " + data.file("starts.log") +
           (extraArguments.empty() ? "" : " " + extraArguments);
}

void AutomationWorld::registerStandin(const std::string& progId, const std::string& clsid, const std::string& busName,
                                      const std::string& extraArguments)
{
    // Object path and interface are the same for every standin registered here; only ProgID,
    // CLSID, bus name and command line differ.
    registerClass(progId, clsid,
                  {{"BusName", busName}, {"ObjectPath", "/org/tolvan/Test"}, {"Interface", "org.tolvan.Test"},
                   {"Exec", standinCommand(busName, extraArguments)}});
}

std::vector<std::string> AutomationWorld::standinStarts() const
{
    std::vector<std::string> lines;
    // Each log line becomes one entry, in file order; a trailing newline adds no empty entry,
    // because getline stops at the end of the stream.
    std::istringstream stream(testsupport::readFile(data.file("starts.log")));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

ComPtr<IDispatch> createObject(const std::string& progId, HRESULT* hr)
{
    CLSID clsid;
    const std::u16string name = platform::utf8ToUtf16(progId);
    // The ProgID is looked up as UTF-16; when the lookup fails, CoCreateInstance is skipped, the
    // returned pointer stays null and `hr` receives the lookup's failure.
    HRESULT result = CLSIDFromProgID(name.c_str(), &clsid);
    ComPtr<IDispatch> object;
    if (SUCCEEDED(result))
        result = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, object.putVoid());
    // `hr` is optional; callers passing null learn only whether the returned pointer is null.
    if (hr)
        *hr = result;
    return object;
}

CallResult call(IDispatch* object, const std::u16string& name, std::vector<VARIANT> arguments, WORD flags)
{
    // callByName resolves the name and invokes it; the result is moved into CallResult, with the
    // exception's source and description converted from BSTR to UTF-8 so tests compare plain
    // strings.
    DispatchCallResult done = callByName(object, name, std::move(arguments), flags);
    CallResult result;
    result.hr = done.hr();
    result.value = std::move(done.value);
    result.argErr = done.argErr;
    result.exceptionSource = platform::utf16ToUtf8(BstrView(done.exception.bstrSource));
    result.exceptionDescription = platform::utf16ToUtf8(BstrView(done.exception.bstrDescription));
    return result;
}

namespace {

std::string typeName(VARTYPE type)
{
    switch (type) {
    case VT_EMPTY: return "EMPTY";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R8: return "R8";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "BOOL";
    case VT_DISPATCH: return "DISPATCH";
    case VT_VARIANT: return "VARIANT";
    // A type without a case shows its number after "VT", so a type value of 17 gives "VT17".
    default: return "VT" + std::to_string(type);
    }
}

std::string number(double value)
{
    std::ostringstream text;
    // Default stream formatting keeps six significant digits, so 2.5 gives "2.5", 4e9 gives
    // "4e+09" and 1099511627776 gives "1.09951e+12", as the result tests expect.
    text << value;
    return text.str();
}

std::string scalar(const VARIANT& value)
{
    switch (value.vt) {
    case VT_I4: return "I4:" + std::to_string(value.lVal);
    case VT_R8: return "R8:" + number(value.dblVal);
    case VT_BSTR: return "BSTR:" + platform::utf16ToUtf8(BstrView(value.bstrVal));
    // boolVal is printed as an integer, so VARIANT_TRUE shows as "BOOL:-1".
    case VT_BOOL: return "BOOL:" + std::to_string(value.boolVal);
    // Any other type, EMPTY included, is the bare type name with no colon.
    default: return typeName(value.vt);
    }
}

// An element's text inside an array: the value alone (the whole text for
// VT_VARIANT elements).
std::string elementText(const SAFEARRAY* array, std::size_t position)
{
    const VARIANT element = elementAsVariant(array, position);
    // VT_VARIANT elements carry their own type, so they keep the full text, such as "I4:1".
    if (array->vt == VT_VARIANT)
        return describe(element);
    const std::string text = scalar(element);
    // Drops the type prefix, so "I4:5" gives "5"; a text without a colon, such as "EMPTY", gives
    // npos + 1 = 0 and stays whole.
    return text.substr(text.find(':') + 1);
}

} // namespace

std::string describe(const VARIANT& value)
{
    if (!(value.vt & VT_ARRAY))
        return scalar(value);
    // A by-reference array is reached through one more pointer.
    const SAFEARRAY* array = (value.vt & VT_BYREF) ? *value.pparray : value.parray;
    std::string text = typeName(array->vt);
    // Only the first dimension's lower bound is shown: a lower bound of 1 gives "I4@1[...]".
    if (array->rgsabound[0].lLbound != 0)
        text += "@" + std::to_string(array->rgsabound[0].lLbound);
    const ULONG rows = array->rgsabound[0].cElements;
    text += "[";
    // One dimension lists elements by position; any other dimension count is read as two
    // dimensions, using only the first two bounds.
    if (array->cDims == 1) {
        for (ULONG i = 0; i < rows; ++i)
            text += (i ? "," : "") + elementText(array, i);
    } else {
        const ULONG columns = array->rgsabound[1].cElements;
        for (ULONG i = 0; i < rows; ++i) {
            text += i ? ",[" : "[";
            for (ULONG j = 0; j < columns; ++j)
                text += (j ? "," : "") + elementText(array, i + std::size_t(j) * rows);
            text += "]";
        }
    }
    return text + "]";
}

VARIANT i4Vector(std::vector<LONG> values)
{
    // A zero-based vector with element i put at index i, so i4Vector({1, 2}) describes as
    // "I4[1,2]".
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i)
        SafeArrayPutElement(array, &i, &values[std::size_t(i)]);
    return VARIANT::fromArray(array);
}

VARIANT r8Vector(std::vector<double> values)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, ULONG(values.size()));
    for (LONG i = 0; i < LONG(values.size()); ++i)
        SafeArrayPutElement(array, &i, &values[std::size_t(i)]);
    return VARIANT::fromArray(array);
}

VARIANT i4Matrix(const std::vector<std::vector<LONG>>& rows)
{
    // The column count comes from the first row, and no rows give a 0 x 0 array; rows[i][j] is put
    // at indices {i, j}.
    const SAFEARRAYBOUND bounds[2] = {{ULONG(rows.size()), 0}, {ULONG(rows.empty() ? 0 : rows[0].size()), 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
    for (LONG i = 0; i < LONG(rows.size()); ++i)
        for (LONG j = 0; j < LONG(rows[std::size_t(i)].size()); ++j) {
            const LONG indices[2] = {i, j};
            SafeArrayPutElement(array, indices, &rows[std::size_t(i)][std::size_t(j)]);
        }
    return VARIANT::fromArray(array);
}

} // namespace automationtest
