#pragma once
// The file a download is saved into, written so that the chosen name only
// ever holds a whole download.
//
// The bytes go to a temporary file beside the chosen one (same folder, so the
// final step is a rename within one file system). Commit flushes it to the
// disk, closes it and renames it onto the chosen name, replacing a file that
// is there in one step. Discard, or destroying an uncommitted target, removes
// the temporary file. Until Commit succeeds the chosen name is untouched:
// a download that breaks off, or a write that fails (disk full, folder
// removed), leaves the file that was there before (or none) and no
// temporary file.
//
// Failures are values: the first one is kept as the reason, in the user's
// words (Chinese). Not thread-safe; one thread at a time (the engine's file
// thread, after creation on the user-interface thread).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class DownloadTarget {
public:
    // Creates the temporary file for `path` (UTF-8). Nothing, with the
    // reason in `error`, when the folder cannot take a new file.
    static std::unique_ptr<DownloadTarget> Create(const std::string& path, std::string* error);
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& temporaryPath() const { return m_temporaryPath; }
    // False once anything failed; later writes are dropped.
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    bool Write(const void* data, std::size_t size);
    // Flush to the disk, close and rename onto the chosen name.
    bool Commit();
    // Close and remove the temporary file; the chosen name stays as it was.
    void Discard();

private:
    DownloadTarget(std::string path, std::string temporaryPath, std::FILE* file);
    void Fail(const std::string& what, int error);

    std::string m_path;
    std::string m_temporaryPath;
    std::FILE* m_file;
    bool m_committed = false;
    std::uint64_t m_written = 0;
    std::uint64_t m_writebackStart = 0;  // where the disk's writing was last started
    std::string m_error;
};

// The user's words for a failed file operation `what` with errno `error`,
// e.g. "写入失败：磁盘已满".
std::string DescribeFileError(const std::string& what, int error);
