#pragma once
// The registry of automation classes: one file per class, "<ProgID>.ini",
// in the folder "automation" of
//
//   1. $XDG_DATA_HOME/tolvan (default ~/.local/share/tolvan),
//   2. each $XDG_DATA_DIRS/tolvan (default /usr/local/share, /usr/share),
//   3. the installation folder (the running program's folder);
//
// the first valid file for a ProgID wins. ProgIDs compare without regard to
// case, as the Windows registry compares its keys, and the file's name must
// be its ProgID (in any case) with ".ini". The files are read at every
// lookup, never cached.
//
//   [Automation]
//   ProgID=Tolvan.AutomationDemo
//   CLSID={5D2A7C31-0B6E-4F0A-9C84-3E1F2B7A9D10}
//   ; an in-process server: a shared library (relative to this file's folder)
//   Library=libsheet.so
//   ; or a local server on the session bus
//   BusName=org.tolvan.AutomationDemo
//   ObjectPath=/org/tolvan/AutomationDemo
//   Interface=org.tolvan.AutomationDemo
//   Exec=tolvan-automation-demo --quiet     (optional)
//   Factory=NewObject                       (optional)
//
// A ProgID is 1 to 39 characters: letters, digits, '.', '_' and '-', starting
// with a letter. CLSID is braced as COM writes it. A file has either Library
// or the three bus keys. Exec is a command line (split as the platform layer
// splits command lines, never run through a shell; a bare program name is
// looked up beside the running program, then in PATH) that starts the server
// when the bus cannot activate its name. Factory names a method of
// ObjectPath, without arguments, that returns the object path of a new
// object; without it every creation shares the object at ObjectPath.

#include "com/Guid.h"

#include <optional>
#include <string>
#include <vector>

namespace com {

struct AutomationClass {
    std::string progId;   // as the file writes it
    CLSID clsid;
    std::string file;     // the registration file
    std::string library;  // in-process server: absolute path
    std::string busName;  // local server
    std::string objectPath;
    std::string interfaceName;
    std::string exec;
    std::string factory;

    bool isInProcess() const { return !library.empty(); }
};

// One registration file as read: the class, or why the file does not count.
struct RegistrationFile {
    std::string file;
    std::optional<AutomationClass> automationClass;
    std::string problem;   // empty when valid
    bool shadowed = false;  // an earlier file registers the same ProgID
};

// The folders above, in order.
std::vector<std::string> registrationFolders();

// Every "*.ini" file of the folders, in lookup order (by name within a folder).
std::vector<RegistrationFile> scanRegistrations();

// Reads one file (no folder rules).
RegistrationFile readRegistration(const std::string& file);

// The class that wins for the ProgID.
std::optional<AutomationClass> findClassByProgId(std::string_view progId);
// The first class, in lookup order, with that CLSID.
std::optional<AutomationClass> findClassByClsid(const CLSID& clsid);
// The winning class of every ProgID, in lookup order.
std::vector<AutomationClass> registeredClasses();

bool isValidProgId(std::string_view progId);

// COM's lookup: CO_E_CLASSSTRING for a ProgID that no file registers (or an
// invalid one), CO_E_NOTINITIALIZED on a thread without CoInitialize.
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);

} // namespace com
