// Which manifest file names stay inside the program folder.
#include "updater/UpdateFileName.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(UpdateFileNameTest, NamesThatLeaveTheFolderOrNameNoFileAreRefused)
{
    for (const char* name : {"TolvanClient", "plugins/a.dll", "plugins\\a.dll", "Image\\图标\\horn.gif",
                             "..a", "a..", ".hidden", "configure.ini"})
        EXPECT_TRUE(IsSafeFileName(name)) << name;
    for (const char* name : {"", "/etc/passwd", "\\etc\\passwd", "C:\\Windows\\x.dll", "c:x.dll", "..",
                             "../TolvanClient", "..\\TolvanClient", "plugins/../../x", "plugins\\..\\..\\x",
                             "a/./b", "a//b", "plugins/", "a\nb", "a\tb"})
        EXPECT_FALSE(IsSafeFileName(name)) << name;
    EXPECT_EQ(LocalFileName("Image\\图标\\horn.gif"), "Image/图标/horn.gif");
}

struct NameListCase {
    std::vector<std::string> names;
    std::optional<std::string> invalid;
};

TEST(UpdateFileNameTest, TheFirstInvalidNameIsFoundAndNeverLooksLikeSuccess)
{
    const std::vector<NameListCase> cases = {
        {{"a", "b/c", "b\\d"}, std::nullopt},
        {{}, std::nullopt},
        {{"update.dll", "updates/a", "a.old.dll"}, std::nullopt},
        {{"a", "../b"}, "../b"},
        // An empty name is invalid, and the names after it are not waved
        // through.
        {{"a", "", "../../outside.txt"}, ""},
        {{"", "a"}, ""},
        // The same file twice.
        {{"b/c", "b\\c"}, "b\\c"},
        // A file that another name needs as its folder, either way round.
        {{"plugins", "plugins/a.dll"}, "plugins"},
        {{"skins\\dark\\a.qss", "skins/dark"}, "skins/dark"},
        // One file's backup name taken by another file or folder.
        {{"a.dll", "a.dll.old"}, "a.dll.old"},
        {{"a.dll", "a.dll.old/b"}, "a.dll.old"},
        // The update folder's own records, the update folder itself and
        // everything in it.
        {{"replace.journal"}, "replace.journal"},
        {{"fetchwell.lock"}, "fetchwell.lock"},
        {{"update"}, "update"},
        {{"a", "update\\a"}, "update\\a"},
        {{"update/replace.journal"}, "update/replace.journal"},
    };
    for (const NameListCase& test : cases) {
        std::string list;
        for (const std::string& name : test.names)
            list += "\"" + name + "\" ";
        EXPECT_EQ(FindInvalidFileName(test.names), test.invalid) << list;
    }
}

} // namespace
