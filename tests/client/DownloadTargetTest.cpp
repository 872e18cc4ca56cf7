// The file a download is saved into: the chosen name holds a whole download
// or what it held before, never a part, and no temporary file stays.
#include "client/browser/DownloadTarget.h"

#include "DumpInspection.h"
#include "TestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using testsupport::filesIn;

// Writes past `limit` bytes fail (EFBIG) in this process while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        // SIGXFSZ is ignored first, because its default action ends the process; ignored, a write
        // past the limit fails with EFBIG instead.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit lowered = m_previous;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise
        // it back.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit and the handler are restored in the reverse of the order they were set.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
};

class DownloadTargetTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"tolvan-target"};
    const std::string path = folder.file("运单.xls");
};

TEST_F(DownloadTargetTest, CommitReplacesTheChosenFileWholeAndOnlyThen)
{
    testsupport::writeFile(path, std::string(100000, 'o'));
    std::string error;
    auto target = DownloadTarget::Create(path, &error);
    ASSERT_TRUE(target) << error;
    ASSERT_TRUE(target->Write("new", 3));
    ASSERT_TRUE(target->Write(" bytes", 6));
    // Until the commit the chosen name keeps the earlier file.
    EXPECT_EQ(testsupport::readFile(path), std::string(100000, 'o'));
    // Two entries: the earlier file and the temporary file being written.
    EXPECT_EQ(filesIn(folder.path()).size(), 2u);
    ASSERT_TRUE(target->Commit()) << target->error();
    EXPECT_EQ(testsupport::readFile(path), "new bytes");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"运单.xls"});
    // Destroying a committed target must not undo or remove what the commit put in place.
    target.reset();
    EXPECT_EQ(testsupport::readFile(path), "new bytes");
}

TEST_F(DownloadTargetTest, FailuresLeaveTheEarlierFileAndNoTemporaryFile)
{
    struct Case {
        const char* name;
        std::function<bool(DownloadTarget&)> run;  // returns what Commit (if any) returned
        const char* reason;                         // the error's start; empty: none
    };
    const std::vector<Case> cases = {
        {"abandoned (no commit)", [](DownloadTarget& t) { return t.Write("part", 4) && false; }, ""},
        {"discarded", [](DownloadTarget& t) { t.Write("part", 4); t.Discard(); return false; }, ""},
        {"write fails (file too big)",
         [](DownloadTarget& t) {
             // A 256 KiB piece against a 64 KiB limit makes the write fail. The limit ends with
             // this lambda, before the checks run.
             FileSizeLimit limit(64 * 1024);
             const std::string piece(256 * 1024, 'x');
             t.Write(piece.data(), piece.size());
             return t.Commit();
         },
         "写入失败：文件太大"},
        {"folder removed before the commit",
         [this](DownloadTarget& t) {
             t.Write("part", 4);
             // The chosen file and its temporary file both go with the folder, so Commit has
             // nowhere to put the file.
             fs::remove_all(folder.file("sub"));
             return t.Commit();
         },
         "无法保存为"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the case named "folder…" runs in a subfolder, since it deletes that folder.
        const bool inSub = std::string(c.name).starts_with("folder");
        const std::string folderPath = inSub ? folder.file("sub") : folder.path();
        fs::create_directories(folderPath);
        const std::string chosen = folderPath + "/label.pdf";
        testsupport::writeFile(chosen, "earlier");
        {
            std::string error;
            auto target = DownloadTarget::Create(chosen, &error);
            ASSERT_TRUE(target) << error;
            EXPECT_FALSE(c.run(*target));
            EXPECT_TRUE(target->error().starts_with(c.reason)) << target->error();
        }
        if (inSub) {
            // The folder must not be recreated by the failed commit.
            EXPECT_FALSE(fs::exists(folderPath));
        } else {
            EXPECT_EQ(testsupport::readFile(chosen), "earlier");
            // A listing of just label.pdf shows no temporary file stayed.
            EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"label.pdf"});
        }
    }
}

TEST_F(DownloadTargetTest, AFolderThatTakesNoFileIsToldAtOnce)
{
    std::string error;
    // Create fails at once when the parent folder is missing, and the error names that folder.
    EXPECT_FALSE(DownloadTarget::Create(folder.file("missing/file.xls"), &error));
    EXPECT_EQ(error, "无法在 " + folder.file("missing") + " 中创建文件：文件夹不存在");
}

} // namespace
