#pragma once
// The small window that shows a download that takes a while: the file's
// name, the bytes so far (of how many, when the server said), a bar and a
// Cancel button. It appears only when the download still runs after about a
// second, and goes away by itself when the download ends. Its close button
// only hides it.
//
// Registered as a top-level window titled "正在下载 <name>": WM_COMMAND
// IDCANCEL from another process presses Cancel.
//
// Window thread only.

#include "client/browser/DownloadStatus.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;

inline constexpr const char* kDownloadProgressTitlePrefix = "正在下载 ";
// How long a download runs before the window shows.
inline constexpr int kDownloadProgressDelayMs = 1000;

class DownloadProgressWindow : public QWidget {
public:
    // Watches `status` until the download ends, then deletes itself.
    static void Watch(std::shared_ptr<DownloadStatus> status, QWidget* owner);

private:
    DownloadProgressWindow(std::shared_ptr<DownloadStatus> status, QWidget* owner);
    void Refresh();
    void Cancel();

    std::shared_ptr<DownloadStatus> m_status;
    QLabel* m_bytes;
    QProgressBar* m_bar;
    int m_elapsedMs = 0;
    bool m_shownOnce = false;
};

// "12.3 MB", "512 KB", "17 字节".
QString FormatByteCount(std::int64_t bytes);
