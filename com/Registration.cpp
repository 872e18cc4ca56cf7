/*
 * Finds and reads class registrations: .ini files whose Automation section names a ProgID, a
 * CLSID, and either a library or a bus name, object path and interface. scanRegistrations reads
 * every folder in order and marks later files with an already-seen ProgID as shadowed.
 * registeredClasses keeps the valid, unshadowed classes, and each lookup by ProgID or CLSID
 * rescans the folders.
 */
#include "com/Registration.h"

#include "com/Apartment.h"
#include "com/bus/BusNames.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <algorithm>
#include <filesystem>

namespace com {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "Automation";
constexpr std::size_t kMaxProgIdLength = 39;
// Paths and command lines may be longer than the profile functions' usual
// 260-byte buffers.
constexpr std::size_t kValueBuffer = 4096;
constexpr std::string_view kExtension = ".ini";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// A missing key reads as empty, and the checks below treat empty as absent.
std::string valueOf(const std::string& file, const char* key)
{
    return platform::readProfileString(file, kSection, key, {}, kValueBuffer);
}

// A file listed with its problem and no class.
RegistrationFile invalid(const std::string& file, std::string problem)
{
    RegistrationFile result;
    result.file = file;
    result.problem = std::move(problem);
    return result;
}

} // namespace

// A ProgID starts with a letter and then holds only letters, digits, '.', '_' or '-':
// "Sample.Server" passes, while "1Word" and "A B" do not.
bool isValidProgId(std::string_view progId)
{
    if (progId.empty() || progId.size() > kMaxProgIdLength)
        return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(progId.front()))
        return false;
    return std::all_of(progId.begin(), progId.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

std::vector<std::string> registrationFolders()
{
    std::vector<std::string> folders;
    // XDG data folders come first, in their order, then the program's own folder; earlier folders
    // win on duplicate ProgIDs.
    for (const std::string& data : platform::xdgDataFolders())
        folders.push_back(platform::joinPath(data, "tolvan/automation"));
    folders.push_back(platform::joinPath(platform::programFolder(), "automation"));
    return folders;
}

RegistrationFile readRegistration(const std::string& file)
{
    AutomationClass result;
    result.file = file;
    result.progId = valueOf(file, "ProgID");
    if (!isValidProgId(result.progId))
        return invalid(file, "ProgID is missing or not a valid ProgID");
    const std::string name = fs::path(file).filename().string();
    // The file name must be the ProgID plus ".ini", ignoring case: ProgID "Foo.Bar" fits
    // "foo.bar.ini".
    if (!equalIgnoringCase(name, result.progId + std::string(kExtension)))
        return invalid(file, "the file is not named after its ProgID");
    const auto clsid = guidFromString(valueOf(file, "CLSID"));
    if (!clsid)
        return invalid(file, "CLSID is missing or not a braced GUID");
    result.clsid = *clsid;

    const std::string library = valueOf(file, "Library");
    result.busName = valueOf(file, "BusName");
    result.objectPath = valueOf(file, "ObjectPath");
    result.interfaceName = valueOf(file, "Interface");
    result.exec = valueOf(file, "Exec");
    result.factory = valueOf(file, "Factory");
    // Any one bus key makes the class local, so a Library given with only Interface set is still
    // rejected.
    const bool local = !result.busName.empty() || !result.objectPath.empty() || !result.interfaceName.empty();
    // The checks run in this order, and the first failure names the problem.
    if (!library.empty() && local)
        return invalid(file, "both Library and a bus name are given");
    if (!library.empty()) {
        fs::path path(library);
        // A relative Library is resolved against the registration file's folder: Library=lib/a.so
        // in /x/y/Foo.Bar.ini gives /x/y/lib/a.so.
        if (path.is_relative())
            path = fs::path(file).parent_path() / path;
        result.library = path.lexically_normal().string();
    } else if (!bus::isWellKnownBusName(result.busName)) {
        return invalid(file, "neither Library nor a valid BusName is given");
    } else if (!bus::isObjectPath(result.objectPath)) {
        return invalid(file, "ObjectPath is missing or not an object path");
    } else if (!bus::isInterfaceName(result.interfaceName)) {
        return invalid(file, "Interface is missing or not an interface name");
    } else if (!result.factory.empty() && !bus::isMemberName(result.factory)) {
        return invalid(file, "Factory is not a method name");
    }
    RegistrationFile registration;
    registration.file = file;
    registration.automationClass = std::move(result);
    return registration;
}

std::vector<RegistrationFile> scanRegistrations()
{
    std::vector<RegistrationFile> files;
    std::vector<std::string> seen;  // ProgIDs, lower case
    for (const std::string& folder : registrationFolders()) {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code form makes a missing or unreadable folder yield no files instead of
        // throwing, and stops the walk at the first error.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // A file named just ".ini" is skipped.
            if (name.size() > kExtension.size() && name.ends_with(kExtension) && it->is_regular_file(error))
                names.push_back(it->path().string());
        }
        // Sorting fixes the order within a folder, so which duplicate wins does not depend on
        // directory order.
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            RegistrationFile registration = readRegistration(file);
            if (registration.automationClass) {
                std::string key = registration.automationClass->progId;
                std::transform(key.begin(), key.end(), key.begin(), lowerAscii);
                // A ProgID seen before, ignoring ASCII case, marks this file shadowed; invalid
                // files are listed but never shadow anything.
                registration.shadowed = std::find(seen.begin(), seen.end(), key) != seen.end();
                if (!registration.shadowed)
                    seen.push_back(key);
            }
            files.push_back(std::move(registration));
        }
    }
    return files;
}

std::vector<AutomationClass> registeredClasses()
{
    std::vector<AutomationClass> classes;
    for (RegistrationFile& file : scanRegistrations())
        if (file.automationClass && !file.shadowed)
            classes.push_back(std::move(*file.automationClass));
    return classes;
}

std::optional<AutomationClass> findClassByProgId(std::string_view progId)
{
    if (!isValidProgId(progId))
        return std::nullopt;
    for (AutomationClass& found : registeredClasses())
        if (equalIgnoringCase(found.progId, progId))
            return std::move(found);
    return std::nullopt;
}

std::optional<AutomationClass> findClassByClsid(const CLSID& clsid)
{
    // CLSIDs are not checked for duplicates, so the first class in scan order with this CLSID
    // wins.
    for (AutomationClass& found : registeredClasses())
        if (found.clsid == clsid)
            return std::move(found);
    return std::nullopt;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    if (!isThreadInitialized())
        return CO_E_NOTINITIALIZED;
    const auto found = findClassByProgId(platform::utf16ToUtf8(progId));
    // An invalid ProgID and an unregistered one both give CO_E_CLASSSTRING.
    if (!found)
        return CO_E_CLASSSTRING;
    *clsid = found->clsid;
    return S_OK;
}

} // namespace com
