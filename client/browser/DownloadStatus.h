#pragma once
// What the user-interface side knows of one running download: shared by the
// download handler (which updates it from the engine's threads) and the
// progress window (which reads it on the window thread). Plain atomics; no
// lock.

#include <atomic>
#include <cstdint>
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
};
