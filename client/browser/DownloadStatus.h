#pragma once
// What the user-interface side knows of one running download: shared by the
// download handler (which updates it from the engine's threads) and the
// progress window (which reads it on the window thread). Plain atomics; no
// lock. `onCancel` is set before the status is shared and never changes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

enum class DownloadState { Running, Saved, Failed, Cancelled };

struct DownloadStatus {
    DownloadStatus(std::string name, std::int64_t total) : fileName(std::move(name)), totalBytes(total) {}

    const std::string fileName;    // the chosen file's name (UTF-8)
    const std::int64_t totalBytes;  // -1 when the server did not say
    std::atomic<std::int64_t> receivedBytes{0};
    std::atomic<DownloadState> state{DownloadState::Running};
    // The user pressed Cancel: the handler refuses the next piece.
    std::atomic<bool> cancelRequested{false};
    // Run once when the user cancels (window thread): drops what was saved
    // so far at once, even when no further piece comes.
    std::function<void()> onCancel;

    void RequestCancel()
    {
        if (!cancelRequested.exchange(true) && onCancel)
            onCancel();
    }
};
