#include "client/browser/DownloadHandler.h"

#include "client/browser/DownloadNotice.h"
#include "client/browser/DownloadProgress.h"
#include "client/framework/Wnd.h"
#include "engine/cef/CefTask.h"
#include "platform/Paths.h"
#include "platform/SaveFileDialog.h"

#include <cassert>
#include <cstring>
#include <filesystem>

namespace {

const char* const kInterruptedReason = "下载在完成前中断";
// Written buffers kept for reuse (the pending limit holds a few pieces).
constexpr std::size_t kSpareBuffers = 16;

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Runs on the window thread (the engine's user-interface thread).
void postToWindowThread(std::function<void()> function)
{
    if (!CefPostTask(TID_UI, NewCefRunnableFunction(function)))
        return;  // the application is gone: nobody to tell
}

void tellFailed(const std::string& name, const std::string& reason)
{
    postToWindowThread([name, reason] { TellDownloadFailed(name, reason); });
}

} // namespace

CefRefPtr<CefDownloadHandler> CreateDownloadHandler(const CefString& fileName, platform::WindowHandle ownerWindow,
                                                    bool askForPath, std::int64_t contentLength)
{
    CefRefPtr<ClientDownloadHandler> handler = new ClientDownloadHandler(fileName, ownerWindow, askForPath);
    if (!handler->Open(contentLength))
        return nullptr;  // released: nothing is saved
    return handler.get();
}

ClientDownloadHandler::ClientDownloadHandler(const CefString& fileName, platform::WindowHandle ownerWindow,
                                             bool askForPath)
    : fileName(fileName), askForPath(askForPath), ownerWindow(ownerWindow)
{
}

ClientDownloadHandler::~ClientDownloadHandler()
{
    pending.clear();
    if (!file || finished)
        return;
    // The engine ended the download without Complete (it broke off, or a
    // piece was refused): nothing reaches the chosen name.
    const bool cancelled = status && status->cancelRequested.load();
    const std::string reason = file->ok() ? kInterruptedReason : file->error();
    if (status)
        status->state = cancelled ? DownloadState::Cancelled : DownloadState::Failed;
    std::shared_ptr<DownloadTarget> target = std::move(file);
    if (!CefPostTask(TID_FILE, NewCefRunnableFunction([target] { target->Discard(); })))
        target->Discard();
    if (!cancelled)
        tellFailed(baseName(target->path()), reason);
}

std::string ClientDownloadHandler::FileName()
{
    std::lock_guard guard(lock);
    return fileName.ToString();
}

bool ClientDownloadHandler::Open(std::int64_t contentLength)
{
    std::string path;
    if (askForPath) {
        const std::string documents = platform::documentsFolder();
        if (documents.empty()) {
            TellDownloadFailed(fileName.ToString(), "找不到文档文件夹");
            return false;
        }
        QWidget* owner = framework::Wnd::FromHandle(ownerWindow);
        std::optional<std::string> chosen = platform::askSaveFilePath(owner, kSaveDialogTitle, documents);
        if (!chosen)
            return false;
        path = *chosen;
    } else {
        path = fileName.ToString();
    }
    {
        std::lock_guard guard(lock);
        fileName = CefString(path);
    }
    std::string error;
    file = DownloadTarget::Create(path, &error);
    if (!file) {
        TellDownloadFailed(baseName(path), error);
        return false;
    }
    fileOpen = true;
    status = std::make_shared<DownloadStatus>(baseName(path), contentLength);
    // What the file thread has not yet written is dropped with the file;
    // the finish task and the destructor find it gone.
    status->onCancel = [target = std::weak_ptr<DownloadTarget>(file)] {
        CefPostTask(TID_FILE, NewCefRunnableFunction([target] {
            if (std::shared_ptr<DownloadTarget> alive = target.lock())
                alive->Discard();
        }));
    };
    if (framework::Wnd* owner = framework::Wnd::FromHandle(ownerWindow))
        DownloadProgressWindow::Watch(status, owner->window());
    else
        DownloadProgressWindow::Watch(status, nullptr);
    return true;
}

bool ClientDownloadHandler::ReceivedData(void* data, int dataSize)
{
    assert(CefCurrentlyOn(TID_UI));
    if (status->cancelRequested.load() || writeFailed.load())
        return false;  // the engine cancels; the destructor cleans up
    if (dataSize <= 0)
        return true;
    {
        std::unique_lock guard(lock);
        // The network is ahead of the disk: wait for the file thread.
        drained.wait(guard, [&] { return pendingBytes < kMaxPendingBytes || writeFailed.load(); });
        // A buffer the file thread has written is used again: no fresh
        // memory to fault in for every piece.
        std::vector<char> piece;
        if (!spare.empty()) {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        piece.assign(static_cast<char*>(data), static_cast<char*>(data) + dataSize);
        pendingBytes += piece.size();
        pending.push_back(std::move(piece));
    }
    status->receivedBytes += dataSize;
    if (!CefPostTask(TID_FILE, NewCefRunnableMethod(this, &ClientDownloadHandler::WriteTask))) {
        writeFailed = true;  // no file thread: the engine is going away
        return false;
    }
    return true;
}

void ClientDownloadHandler::Complete()
{
    assert(CefCurrentlyOn(TID_UI));
    completeCalled = true;
    if (!CefPostTask(TID_FILE, NewCefRunnableMethod(this, &ClientDownloadHandler::FinishTask)))
        writeFailed = true;
}

void ClientDownloadHandler::WriteTask()
{
    assert(CefCurrentlyOn(TID_FILE));
    std::list<std::vector<char>> pieces;
    {
        std::lock_guard guard(lock);
        pieces.swap(pending);
    }
    for (auto& piece : pieces) {
        if (file && file->ok() && !file->Write(piece.data(), piece.size()))
            writeFailed = true;
        {
            std::lock_guard guard(lock);
            pendingBytes -= piece.size();
            if (spare.size() < kSpareBuffers)
                spare.push_back(std::move(piece));
        }
        drained.notify_all();
    }
}

void ClientDownloadHandler::FinishTask()
{
    assert(CefCurrentlyOn(TID_FILE));
    if (!file)
        return;
    WriteTask();
    finished = true;
    const std::string name = baseName(file->path());
    if (status->cancelRequested.load()) {
        file->Discard();
        status->state = DownloadState::Cancelled;
        return;
    }
    if (file->Commit()) {
        status->state = DownloadState::Saved;
        const std::string path = file->path();
        postToWindowThread([path] { TellDownloadSaved(path); });
        return;
    }
    status->state = DownloadState::Failed;
    tellFailed(name, file->error());
}
