#include "engine/qt/Downloads.h"

#include "engine/cef/CefClient.h"
#include "engine/cef/CefDownload.h"
#include "engine/qt/Browser.h"
#include "engine/qt/BrowserWidgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace engine {

namespace {

CefString cefString(const QString& text) { return CefString(text.toStdU16String()); }

constexpr int kPollMs = 50;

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
        if (!m_file.isOpen() && !openFile())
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
            if (!m_handler->ReceivedData(m_buffer.data(), int(size))) {
                m_handler = nullptr;  // the handler cancelled: released without Complete
                if (m_request)
                    m_request->cancel();
                return;
            }
        }
    }

    bool openFile()
    {
        // Chromium may write under a temporary name first; an open file
        // stays readable when it is renamed.
        for (const QString& name : {m_path, m_path + ".crdownload"}) {
            m_file.setFileName(name);
            if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return true;
        }
        return false;
    }

    void stateChanged(QWebEngineDownloadRequest::DownloadState state)
    {
        switch (state) {
        case QWebEngineDownloadRequest::DownloadCompleted:
            pump(true);
            if (m_handler)
                std::exchange(m_handler, nullptr)->Complete();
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
        QFile::remove(m_path + ".crdownload");
    }

    QPointer<QWebEngineDownloadRequest> m_request;
    CefRefPtr<CefDownloadHandler> m_handler;
    QString m_path;
    QFile m_file;
    QByteArray m_buffer;
    bool m_pumpQueued = false;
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
