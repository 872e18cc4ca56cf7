#pragma once
// A private world for automation tests: a data folder of the test's own
// (XDG_DATA_HOME, with no system folders behind it), so only the test's
// registrations and D-Bus service files count, and a private session bus
// started on that folder. The calling thread is initialised for the runtime.

#include "PrivateSessionBus.h"
#include "TestSupport.h"

#include "com/Dispatch.h"
#include "com/Guid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace automationtest {

// Registration keys beyond ProgID and CLSID, in order.
using Keys = std::vector<std::pair<std::string, std::string>>;

class AutomationWorld : public ::testing::Test {
protected:
    AutomationWorld();
    ~AutomationWorld() override;

    // The bus starts here, after the test wrote its service files.
    void SetUp() override;

    std::string registrationFolder() const { return data.file("tolvan/automation"); }
    // Writes <progId>.ini into the user's registration folder.
    void registerClass(const std::string& progId, const std::string& clsid, const Keys& keys);
    // A bus-activatable service: <name>.service in the bus's service folder.
    void writeServiceFile(const std::string& busName, const std::string& exec);
    // The local test server registered under `progId` (Exec with --log).
    void registerStandin(const std::string& progId, const std::string& clsid, const std::string& busName,
                         const std::string& extraArguments = {});
    std::string standinCommand(const std::string& busName, const std::string& extraArguments = {}) const;
    // "started <pid>" lines the standins wrote.
    std::vector<std::string> standinStarts() const;

    testsupport::TempFolder data{"tolvan-data"};
    testsupport::TempFolder systemData{"tolvan-sysdata"};
    testsupport::ScopedEnvironment environment;
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
};

// A new object of the ProgID, or null (the HRESULT in `hr`).
com::ComPtr<com::IDispatch> createObject(const std::string& progId, com::HRESULT* hr = nullptr);

struct CallResult {
    com::HRESULT hr = com::E_FAIL;
    com::VARIANT value;
    com::UINT argErr = ~0u;
    std::string exceptionSource;
    std::string exceptionDescription;
};

// Calls `name` (found by GetIDsOfNames) with the arguments in call order.
CallResult call(com::IDispatch* object, const std::u16string& name, std::vector<com::VARIANT> arguments = {},
                com::WORD flags = com::DISPATCH_METHOD);

// A VARIANT as text: "I4:5", "R8:2.5", "BSTR:text", "BOOL:-1", "EMPTY",
// "DISPATCH"; arrays "I4[1,2]", two-dimensional ones by their first index
// "I4[[1,2],[3,0]]" ((0,0), (0,1) first), lower bounds other than 0 as
// "I4@1[...]"; VT_VARIANT arrays list their elements' texts.
std::string describe(const com::VARIANT& value);

// Vectors and matrices (element (i, j) = rows[i][j]) for arguments.
com::VARIANT i4Vector(std::vector<com::LONG> values);
com::VARIANT r8Vector(std::vector<double> values);
com::VARIANT i4Matrix(const std::vector<std::vector<com::LONG>>& rows);

} // namespace automationtest
