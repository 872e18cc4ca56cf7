#pragma once
// ClientDownloadHandler: saves one download where the user chooses.
//
// Created for the client handler's GetDownloadHandler: asks the user with
// the modal file-save dialog "存为", which opens in the user's documents
// folder with an empty file-name box (the server's suggested name is not
// shown) and asks before replacing a file. The engine then hands the file's
// pieces to ReceivedData on its user-interface thread; each is copied into
// `pending` under `lock` and a write task is posted to the engine's file
// thread, which writes what is pending in arrival order. Complete posts the
// finish task.
//
// What reaches the chosen name is always a whole download: the bytes go to
// a temporary file beside it, which becomes the chosen file only when
// Complete arrived and every write and the flush to the disk succeeded (see
// DownloadTarget). A download the engine abandons, one the user cancels and
// one whose writing fails leave the file that was there before (or none)
// and no temporary file. The user is told where the file was saved, or
// which file was not saved and why (DownloadNotice); a download still
// running after a second shows a small progress window with Cancel
// (DownloadProgress). Cancel removes the temporary file at once, even while
// the network sends nothing; the engine stops at the next piece, which the
// handler refuses.
//
// Memory stays bounded when the network is faster than the disk: while more
// than kMaxPendingBytes wait for the file thread, ReceivedData waits for it.
//
// Threads: created, ReceivedData and Complete on the engine's
// user-interface thread; writing, flushing and the rename on its file
// thread; the last reference may go on either.

#include "client/browser/DownloadStatus.h"
#include "client/browser/DownloadTarget.h"
#include "engine/cef/CefDownload.h"
#include "engine/cef/CefString.h"
#include "platform/Windows.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

inline constexpr const char* kSaveDialogTitle = "存为";
inline constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;

class ClientDownloadHandler : public CefDownloadHandler {
public:
    ~ClientDownloadHandler() override;

    bool ReceivedData(void* data, int dataSize) override;
    void Complete() override;

    // The destination (UTF-8): the chosen path once the user chose.
    std::string FileName();

private:
    friend CefRefPtr<CefDownloadHandler> CreateDownloadHandler(const CefString&, platform::WindowHandle, bool,
                                                               std::int64_t);
    ClientDownloadHandler(const CefString& fileName, platform::WindowHandle ownerWindow, bool askForPath);

    // Asks for the destination and opens it; false when nothing is to be saved.
    bool Open(std::int64_t contentLength);
    // File thread.
    void WriteTask();
    void FinishTask();

    CefString fileName;
    std::shared_ptr<DownloadTarget> file;  // file thread only, after Open
    std::list<std::vector<char>> pending;
    std::size_t pendingBytes = 0;
    std::vector<std::vector<char>> spare;  // written buffers, for reuse; guarded by `lock`
    bool askForPath;
    std::mutex lock;
    std::condition_variable drained;  // pendingBytes went down (or writing stopped)
    platform::WindowHandle ownerWindow;
    bool fileOpen = false;

    std::shared_ptr<DownloadStatus> status;
    bool completeCalled = false;           // user-interface thread
    std::atomic<bool> writeFailed{false};  // no further piece is wanted
    bool finished = false;                 // the finish task ran (file thread)

    IMPLEMENT_REFCOUNTING(ClientDownloadHandler);
};

// Asks where to save `fileName` (with `askForPath`; without, `fileName` is
// the path) and returns the handler that saves it, or none when the user
// cancelled or the file cannot be made there (the user is told why).
// `contentLength` is -1 when the server did not say.
CefRefPtr<CefDownloadHandler> CreateDownloadHandler(const CefString& fileName, platform::WindowHandle ownerWindow,
                                                    bool askForPath, std::int64_t contentLength = -1);
