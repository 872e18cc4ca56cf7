#include "engine/qt/Downloads.h"

#include "engine/cef/CefClient.h"
#include "engine/cef/CefDownload.h"
#include "engine/cef/CefTask.h"
#include "engine/core/QtStrings.h"
#include "engine/qt/Browser.h"
#include "engine/qt/BrowserWidgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <sys/stat.h>

namespace engine {

namespace {

constexpr int kPollMs = 50;
// Chromium writes a download under a temporary name and renames it when it
// is complete: Qt WebEngine's builds add ".download", Chromium's own
// ".crdownload". An open file stays readable when it is renamed. Before the
// bytes arrive, Chromium may hold that name with an empty file of its own
// and write elsewhere; the bytes are read only from a file that has some,
// and what was read is checked against the completed file.
const char* const kPartialSuffixes[] = {".download", ".crdownload"};

// Whether the open `file` and the file at `path` are one file.
bool sameFile(const QFile& file, const QString& path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(file.handle(), &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Hands one download's bytes to its handler as Chromium writes them.
class DownloadJob : public QObject {
public:
    DownloadJob(QWebEngineDownloadRequest* request, CefRefPtr<CefDownloadHandler> handler,
                QString path, QObject* parent)
        : QObject(parent), m_request(request), m_handler(handler), m_path(std::move(path))
    {
        connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this] { pump(); });
        connect(request, &QWebEngineDownloadRequest::stateChanged, this,
                [this](QWebEngineDownloadRequest::DownloadState state) { stateChanged(state); });
        // Chromium tells its progress only every half second or so; the
        // file is read more often, so the handler's disk keeps pace and
        // little is left when the download ends.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { pump(); });
        poll->start(kPollMs);
    }

    ~DownloadJob() override { removeFile(); }

    // Chromium resumes a download that broke off by asking for it again
    // (the same id): a server without ranges sends it from the start, which
    // the handler cannot take after the bytes it has. The download ends
    // there for the handler, released without Complete.
    void abandon()
    {
        m_handler = nullptr;
        finish();
    }

private:
    // Hands what Chromium has written so far to the handler, at most
    // kPumpBudget bytes per turn of the event loop unless `all`, so a fast
    // download never holds the user-interface thread for long (a handler
    // may wait for its disk in ReceivedData).
    void pump(bool all = false)
    {
        if (!m_handler)
            return;
        if (!m_file.isOpen() && !openFile(all))
            return;
        constexpr qint64 kPiece = 1024 * 1024;
        constexpr qint64 kPumpBudget = 8 * 1024 * 1024;
        qint64 handed = 0;
        while (m_handler) {
            if (!all && handed >= kPumpBudget) {
                if (!m_pumpQueued) {
                    m_pumpQueued = true;
                    QTimer::singleShot(0, this, [this] {
                        m_pumpQueued = false;
                        pump();
                    });
                }
                return;
            }
            // One buffer for every piece: no fresh memory to fault in.
            m_buffer.resize(kPiece);
            const qint64 size = m_file.read(m_buffer.data(), kPiece);
            if (size <= 0)
                return;
            handed += size;
            m_handed += size;
            if (!m_handler->ReceivedData(m_buffer.data(), int(size))) {
                m_handler = nullptr;  // the handler cancelled: released without Complete
                if (m_request)
                    m_request->cancel();
                return;
            }
        }
    }

    // The file Chromium writes the bytes into; `complete` when it is done.
    bool openFile(bool complete)
    {
        if (!complete) {
            for (const char* suffix : kPartialSuffixes) {
                m_file.setFileName(m_path + suffix);
                if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                    if (m_file.size() > 0)
                        return true;
                    m_file.close();  // a name held, not yet written
                }
            }
        }
        m_file.setFileName(m_path);
        return m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // After the last pump: the handler had every byte of the completed file.
    // When the bytes went to another file than the one read, and none were
    // handed yet, the completed file is handed now; otherwise the download
    // fails for the handler rather than end with the wrong bytes.
    bool handedWholeFile()
    {
        if (!m_handler)
            return false;
        if (m_file.isOpen() && !sameFile(m_file, m_path)) {
            if (m_handed > 0)
                return false;
            m_file.close();
            pump(true);
        }
        return m_handler && m_file.isOpen() && m_handed == m_file.size();
    }

    void stateChanged(QWebEngineDownloadRequest::DownloadState state)
    {
        switch (state) {
        case QWebEngineDownloadRequest::DownloadCompleted:
            pump(true);
            if (handedWholeFile())
                std::exchange(m_handler, nullptr)->Complete();
            m_handler = nullptr;  // else released without Complete: it failed
            finish();
            break;
        case QWebEngineDownloadRequest::DownloadCancelled:
        case QWebEngineDownloadRequest::DownloadInterrupted:
            m_handler = nullptr;
            finish();
            break;
        default:
            break;
        }
    }

    void finish()
    {
        if (m_request)
            m_request->disconnect(this);
        deleteLater();
    }

    void removeFile()
    {
        m_file.close();
        QFile::remove(m_path);
        for (const char* suffix : kPartialSuffixes)
            QFile::remove(m_path + suffix);
    }

    QPointer<QWebEngineDownloadRequest> m_request;
    CefRefPtr<CefDownloadHandler> m_handler;
    QString m_path;
    QFile m_file;
    QByteArray m_buffer;
    bool m_pumpQueued = false;
    qint64 m_handed = 0;  // bytes handed to the handler
};

} // namespace

DownloadManager::DownloadManager(QWebEngineProfile* profile, const QString& cachePath)
{
    m_folder = cachePath.isEmpty()
                   ? QDir::tempPath() + "/tolvan-engine-downloads-"
                         + QString::number(QCoreApplication::applicationPid())
                   : cachePath + "/EngineDownloads";
    QDir(m_folder).removeRecursively();  // what an earlier run left
    QDir().mkpath(m_folder);
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* request) { handleRequest(request); });
}

DownloadManager::~DownloadManager()
{
    qDeleteAll(children());  // the jobs, which remove their files
    QDir(m_folder).removeRecursively();
}

void DownloadManager::handleRequest(QWebEngineDownloadRequest* request)
{
    CEF_REQUIRE_UI_THREAD();
    QPointer<QWebEngineDownloadRequest> guarded = request;
    if (QPointer<QObject> job = m_jobs.take(request->id())) {
        static_cast<DownloadJob*>(job.data())->abandon();
        request->cancel();
        return;
    }
    auto* page = dynamic_cast<BrowserPage*>(request->page());
    CefRefPtr<BrowserImpl> browser = page ? page->browser() : nullptr;
    if (!browser || browser->isClosed() || request->isSavePageDownload()) {
        request->cancel();
        return;
    }
    browser->handleDownloadRequested(request->url());
    CefRefPtr<CefDownloadHandler> handler;
    CefRefPtr<CefRequestHandler> requestHandler = browser->client()->GetRequestHandler();
    const bool wanted = requestHandler
                        && requestHandler->GetDownloadHandler(
                            browser.get(), cefString(request->mimeType()),
                            cefString(request->suggestedFileName()), request->totalBytes(), handler);
    if (!guarded)
        return;
    if (!wanted || !handler) {
        request->cancel();
        return;
    }
    if (!guarded || request->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    const QString name = "download-" + QString::number(request->id());
    QFile::remove(m_folder + "/" + name);
    request->setDownloadDirectory(m_folder);
    request->setDownloadFileName(name);
    m_jobs.insert(request->id(), new DownloadJob(request, handler, m_folder + "/" + name, this));
    request->accept();
}

} // namespace engine
