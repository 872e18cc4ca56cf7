// tolvanctl com: what support staff see of the registry and the running
// object table, and calls made as a page makes them.
#include "AutomationWorld.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace automationtest;

namespace {

class TolvanctlCom : public AutomationWorld {
protected:
    testsupport::ProgramResult tolvanctl(const QStringList& arguments)
    {
        // Every run is prefixed with the "com" subcommand and given a time limit of 30000;
        // tolvanctl is taken from the build's bin folder.
        return testsupport::runProgram(testsupport::binDir() + "/tolvanctl", QStringList{"com"} + arguments, 30000);
    }

    std::vector<QJsonObject> lines(const std::string& out)
    {
        // Each non-empty output line is parsed as one JSON object; a line that is not a JSON
        // object yields an empty QJsonObject rather than an error.
        std::vector<QJsonObject> objects;
        for (const QByteArray& line : QByteArray::fromStdString(out).split('\n'))
            if (!line.isEmpty())
                objects.push_back(QJsonDocument::fromJson(line).object());
        return objects;
    }
};

} // namespace

TEST_F(TolvanctlCom, ListsRegistrationsShowsWhatRunsAndCalls)
{
    registerStandin("Test.Standin", "{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B60}", "org.tolvan.Test.Standin");
    // A registration without a CLSID whose file name sorts before Test.Standin, so it is listed
    // first and carries a problem.
    testsupport::writeFile(registrationFolder() + "/Broken.ini", "[Automation]\nProgID=Broken\n");

    auto listed = lines(tolvanctl({"list"}).out);
    // The user's files come first, by name; the installation's demo class
    // (tolvanctl runs from the installation folder) comes last.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_TRUE(listed[0]["problem"].toString().startsWith("CLSID")) << listed[0]["file"].toString().toStdString();
    EXPECT_EQ(listed[1]["progid"], "Test.Standin");
    EXPECT_EQ(listed[1]["kind"], "local");
    EXPECT_EQ(listed[1]["running"], false);
    // Nothing is running before the first call.
    EXPECT_TRUE(lines(tolvanctl({"rot"}).out).empty());

    // The last argument is the JSON list of call arguments: one argument, a 2 x 2 matrix.
    const auto called = tolvanctl({"call", "Test.Standin", "Take_aai", "[[[1,2],[3,4]]]"});
    ASSERT_EQ(called.exitCode, 0) << called.err;
    EXPECT_EQ(lines(called.out).at(0)["result"], "aai [[1,2],[3,4]]");
    // The 3 x 2 result arrives as nested JSON lists, one inner list per row.
    EXPECT_EQ(lines(tolvanctl({"call", "Test.Standin", "Give_aai"}).out).at(0)["result"].toVariant(),
              QVariant(QVariantList{QVariantList{1, 2}, QVariantList{3, 0}, QVariantList{0, 0}}));

    // The server stays on the bus after tolvanctl ended.
    const auto running = lines(tolvanctl({"rot"}).out);
    ASSERT_EQ(running.size(), 1u);
    // The running entry is named "!" followed by the CLSID, and its owner is a unique bus name,
    // which begins with ":".
    EXPECT_EQ(running[0]["displayName"], "!{0F6B2D3E-7A41-4C55-9B2E-1D8C3F4A5B60}");
    EXPECT_EQ(running[0]["progid"], "Test.Standin");
    EXPECT_TRUE(running[0]["owner"].toString().startsWith(":"));

    const auto unknown = tolvanctl({"call", "Test.Standin", "Nothing"});
    // Lookup and call failures exit with 1, while a JSON object given as the argument list and an
    // unknown subcommand exit with 2.
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("Find FunName Failed:80020006"), std::string::npos) << unknown.err;
    const auto refused = tolvanctl({"call", "Test.Standin", "Fail"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Exec Function Failed:80020009 org.tolvan.Test.Error.Refused: refused on purpose"),
              std::string::npos) << refused.err;
    EXPECT_EQ(tolvanctl({"call", "Not.Registered", "X"}).exitCode, 1);
    EXPECT_EQ(tolvanctl({"call", "Test.Standin", "Take_i", "{\"a\":1}"}).exitCode, 2);
    EXPECT_EQ(tolvanctl({"frobnicate"}).exitCode, 2);
}
