/*
 * Shows one download's progress in a tool window that polls the shared DownloadStatus on a timer
 * instead of being told of changes. The window is parented to `owner` and nothing else keeps a
 * pointer to it. It ends itself through deleteLater once the status leaves Running or a cancel is
 * requested, whether from its button or from WM_COMMAND IDCANCEL. Refresh counts time from its own
 * ticks and shows the window once, after kDownloadProgressDelayMs.
 */
#include "client/browser/DownloadProgress.h"

#include "platform/WidgetWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cassert>

namespace {

// Refresh adds this per tick rather than reading a clock, so late timer ticks make the window
// appear later than the nominal delay.
constexpr int kRefreshMs = 200;
constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;

} // namespace

QString FormatByteCount(std::int64_t bytes)
{
    // Megabytes keep one decimal and kilobytes are truncated to whole numbers: 1536 bytes gives "1
    // KB", and 1572864 gives "1.5 MB".
    if (bytes >= kMegabyte)
        return QString::number(double(bytes) / double(kMegabyte), 'f', 1) + " MB";
    if (bytes >= kKilobyte)
        return QString::number(bytes / kKilobyte) + " KB";
    return QString::number(bytes) + " 字节";
}

void DownloadProgressWindow::Watch(std::shared_ptr<DownloadStatus> status, QWidget* owner)
{
    // The new window is kept nowhere. It deletes itself through deleteLater in Refresh or Cancel,
    // and Qt also deletes it along with its parent `owner`.
    new DownloadProgressWindow(std::move(status), owner);
}

DownloadProgressWindow::DownloadProgressWindow(std::shared_ptr<DownloadStatus> status, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), m_status(std::move(status))
{
    assert(QThread::currentThread() == thread());
    // Closing only hides the window. Deletion happens only through deleteLater, so the timer keeps
    // watching a hidden download and still removes the window when the download ends.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(kDownloadProgressTitlePrefix + QString::fromStdString(m_status->fileName));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromStdString(m_status->fileName), this);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_bytes = new QLabel(this);
    m_bar = new QProgressBar(this);
    auto* cancel = new QPushButton("取消", this);
    layout->addWidget(name);
    layout->addWidget(m_bar);
    layout->addWidget(m_bytes);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    setMinimumWidth(360);
    connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });

    new platform::WidgetWindow(this, [this](platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
        if (message == platform::WM_COMMAND && wParam == platform::IDCANCEL) {
            Cancel();
            return platform::LRESULT(1);
        }
        if (message == platform::WM_CLOSE)
            hide();
        return platform::LRESULT(0);
    });

    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Refresh(); });
    timer->start(kRefreshMs);
}

void DownloadProgressWindow::Refresh()
{
    m_elapsedMs += kRefreshMs;
    // The window also goes right after a cancel, before the handler has moved the state away from
    // Running.
    if (m_status->state.load() != DownloadState::Running || m_status->cancelRequested.load()) {
        deleteLater();
        return;
    }
    const std::int64_t received = m_status->receivedBytes.load();
    const std::int64_t total = m_status->totalBytes;
    if (total > 0) {
        m_bar->setRange(0, 1000);
        // The bar is scaled to 0..1000 because byte counts do not fit an int's range. For example,
        // 300 of 1200 bytes gives 250. The min keeps the bar full when more bytes arrive than the
        // server announced.
        m_bar->setValue(int(std::min<std::int64_t>(1000, received * 1000 / total)));
        m_bytes->setText("已下载 " + FormatByteCount(received) + " / " + FormatByteCount(total));
    } else {
        m_bar->setRange(0, 0);  // busy: the size is not known
        m_bytes->setText("已下载 " + FormatByteCount(received));
    }
    // Shown once, after the delay; a window the user hid stays hidden.
    if (!m_shownOnce && m_elapsedMs >= kDownloadProgressDelayMs) {
        m_shownOnce = true;
        show();
    }
}

void DownloadProgressWindow::Cancel()
{
    // RequestCancel runs onCancel only on the first request. deleteLater defers the deletion to
    // the event loop, so the clicked handler or the native message handler that called this
    // returns before the window is gone.
    m_status->RequestCancel();
    deleteLater();
}
