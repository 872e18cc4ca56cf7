/*
 * Saves a download into a hidden temporary file beside the chosen path, then flushes, syncs,
 * closes and renames it onto that path in Commit. Create opens a fresh name with O_EXCL and
 * retries on EEXIST. Write appends through a stdio stream and starts disk writeback every
 * kWritebackStep bytes. Commit or Discard finishes the target, and the destructor discards an
 * uncommitted one. Fail keeps only the first error, and afterwards ok() is false, so Write and
 * Commit refuse.
 */
#include "client/browser/DownloadTarget.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <utility>

namespace {

// Whole pieces arrive (up to 1 MB from the engine); a large stream buffer only
// adds a copy.
constexpr std::size_t kStreamBufferSize = 64 * 1024;
// Retries happen only while open reports EEXIST. With 48 random bits per name a clash is unlikely,
// so this bound only stops an endless loop.
constexpr int kTemporaryNameAttempts = 100;
// The disk starts writing every this many bytes while the download runs, so
// the flush at the end finds little left to write.
constexpr std::uint64_t kWritebackStep = 16 * 1024 * 1024;

// A bare file name has an empty parent, so "a.zip" gives ".", the current folder, and the message
// and the folder sync still get a path.
std::string folderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A hidden name beside the chosen one that no file has yet.
std::string temporaryNameFor(const std::string& path)
{
    // Seeded once per process from random_device; the same generator serves every call.
    static std::mt19937_64 generator{std::random_device{}()};
    const std::filesystem::path chosen(path);
    char suffix[24];
    // Uses the low 48 bits as twelve hex digits, so "report.pdf" becomes
    // ".report.pdf.0123456789ab.part" in the same folder. The leading dot hides the file.
    std::snprintf(suffix, sizeof suffix, ".%012llx.part", static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFULL));
    return (chosen.parent_path() / ("." + chosen.filename().string() + suffix)).string();
}

// Makes the folder entries of a rename durable; a failure here does not make
// the download fail (the file itself is on the disk).
void syncFolder(const std::string& folder)
{
    // With O_DIRECTORY the open fails on anything that is not a folder. A failed open skips the
    // sync without any report.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

std::string DescribeFileError(const std::string& what, int error)
{
    std::string reason;
    // Some codes share a text: ENOSPC with EDQUOT, EACCES with EPERM, and ENOENT with ENOTDIR. Any
    // other code falls back to the C library's strerror text.
    switch (error) {
    case ENOSPC:
    case EDQUOT: reason = "磁盘空间不足"; break;
    case EACCES:
    case EPERM: reason = "没有写入权限"; break;
    case EROFS: reason = "文件夹是只读的"; break;
    case ENOENT:
    case ENOTDIR: reason = "文件夹不存在"; break;
    case EFBIG: reason = "文件太大"; break;
    case EIO: reason = "磁盘读写错误"; break;
    case ENAMETOOLONG: reason = "文件名太长"; break;
    default: reason = std::strerror(error); break;
    }
    return what + "：" + reason;
}

std::unique_ptr<DownloadTarget> DownloadTarget::Create(const std::string& path, std::string* error)
{
    // Starts as EEXIST so the loop runs at all. The loop stops early on any other open error, and
    // the last error seen is the one the message reports.
    int lastError = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && lastError == EEXIST; ++attempt) {
        const std::string temporary = temporaryNameFor(path);
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            lastError = errno;
            continue;
        }
        // When fdopen fails, the descriptor is closed and the new file removed. Breaking out is
        // right because another name would not help.
        std::FILE* file = ::fdopen(descriptor, "wb");
        if (!file) {
            lastError = errno;
            ::close(descriptor);
            ::unlink(temporary.c_str());
            break;
        }
        // setvbuf must come before any I/O on the stream.
        std::setvbuf(file, nullptr, _IOFBF, kStreamBufferSize);
        return std::unique_ptr<DownloadTarget>(new DownloadTarget(path, temporary, file));
    }
    if (error)
        *error = DescribeFileError("无法在 " + folderOf(path) + " 中创建文件", lastError);
    return nullptr;
}

DownloadTarget::DownloadTarget(std::string path, std::string temporaryPath, std::FILE* file)
    : m_path(std::move(path)), m_temporaryPath(std::move(temporaryPath)), m_file(file)
{
}

DownloadTarget::~DownloadTarget()
{
    if (!m_committed)
        Discard();
}

void DownloadTarget::Fail(const std::string& what, int error)
{
    if (m_error.empty())
        m_error = DescribeFileError(what, error);
}

bool DownloadTarget::Write(const void* data, std::size_t size)
{
    // m_file is null after Commit or Discard, so later writes return false without recording an
    // error.
    if (!ok() || !m_file)
        return false;
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) {
        Fail("写入失败", errno);
        return false;
    }
    m_written += size;
    // The fflush moves buffered bytes to the kernel before writeback is started. For example, with
    // 1 MB pieces the sixteenth write starts writeback of bytes 0 to 16 MB, and the next start
    // comes at 32 MB.
    if (m_written - m_writebackStart >= kWritebackStep) {
        if (std::fflush(m_file) != 0) {
            Fail("写入失败", errno);
            return false;
        }
        // Only starts the writing; failures show at the flush in Commit.
        ::sync_file_range(::fileno(m_file), off64_t(m_writebackStart), off64_t(m_written - m_writebackStart),
                          SYNC_FILE_RANGE_WRITE);
        m_writebackStart = m_written;
    }
    return true;
}

bool DownloadTarget::Commit()
{
    if (!ok() || !m_file)
        return false;
    // fsync runs only after a successful fflush. fclose runs in every case, and its error is kept
    // only when nothing failed before it.
    if (std::fflush(m_file) != 0)
        Fail("写入失败", errno);
    else if (::fsync(::fileno(m_file)) != 0)
        Fail("写入磁盘失败", errno);
    std::FILE* file = std::exchange(m_file, nullptr);
    if (std::fclose(file) != 0)
        Fail("写入失败", errno);
    // POSIX rename replaces an existing file at m_path in a single step.
    if (ok() && std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        Fail("无法保存为 " + m_path, errno);
    if (!ok()) {
        ::unlink(m_temporaryPath.c_str());
        return false;
    }
    m_committed = true;
    // A failed folder sync comes after m_committed is set, so it cannot undo a saved download.
    syncFolder(folderOf(m_path));
    return true;
}

void DownloadTarget::Discard()
{
    // exchange nulls m_file first, so a second Discard, or the destructor after one, closes
    // nothing.
    if (std::FILE* file = std::exchange(m_file, nullptr))
        std::fclose(file);
    ::unlink(m_temporaryPath.c_str());
}
