/*
 * Routes the application's own URL schemes, registered by scheme and domain with handler
 * factories, to Qt WebEngine. When a navigation starts, allowNavigation finds the matching
 * factory, has it create a handler and lets the handler accept the request; an accepted handler
 * then waits in SchemeServer until Qt starts the request job for that same URL. A ServeJob then
 * reads the handler's headers and its whole body into one buffer before replying, and
 * SchemeCallback turns the handler's later signals into queued calls on that job.
 * BridgeSchemeServer answers the bridge script's requests with JSON. Qt requires schemes to be
 * registered before the web engine starts, so registerUrlSchemes runs first and records the
 * schemes Chromium can load; installHandlers then attaches the servers to a profile.
 */
#include "engine/qt/Schemes.h"

#include "engine/cef/CefTask.h"
#include "engine/core/QtStrings.h"
#include "engine/qt/Browser.h"
#include "engine/qt/ScriptBridge.h"

#include <QBuffer>
#include <QPointer>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace engine {

namespace {

// Neither registerFactory nor allowNavigation may hand these schemes, or the bridge scheme, to a
// factory; names are compared after lowercasing.
bool isBuiltInScheme(const QString& scheme)
{
    static const QStringList builtIn = {
        "http", "https", "file", "ftp", "data", "about", "blob", "javascript", "ws", "wss",
        "chrome", "chrome-error", "chrome-extension", "devtools", "view-source", "filesystem",
        "qrc", "mailto"};
    return builtIn.contains(scheme) || scheme == SchemeRouter::bridgeScheme();
}

// A letter, then letters, digits, '+', '.' or '-': "my-app" passes, "1app" and "my_app" fail;
// "MyApp" passes because registerFactory lowercases it first.
bool isValidSchemeName(const QString& scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

// Carries only the URL and method to the factory and its handler; allowNavigation always passes
// "GET".
class RequestImpl : public CefRequest {
public:
    RequestImpl(QString url, QString method) : m_url(std::move(url)), m_method(std::move(method)) {}
    CefString GetURL() override { return cefString(m_url); }
    CefString GetMethod() override { return cefString(m_method); }

private:
    QString m_url;
    QString m_method;
    IMPLEMENT_REFCOUNTING(RequestImpl);
};

// The status starts at 200; ServeJob reads only the MIME type back from it.
class ResponseImpl : public CefResponse {
public:
    int GetStatus() override { return m_status; }
    void SetStatus(int status) override { m_status = status; }
    CefString GetMimeType() override { return m_mimeType; }
    void SetMimeType(const CefString& mimeType) override { m_mimeType = mimeType; }

private:
    int m_status = 200;
    CefString m_mimeType;
    IMPLEMENT_REFCOUNTING(ResponseImpl);
};

class ServeJob;

// Relays a handler's signals to the job that serves its response; before
// that job exists it remembers that the headers are ready.
class SchemeCallback : public CefSchemeHandlerCallback {
public:
    // Sets the flag even before a job is attached, because the handler may announce its headers
    // inside ProcessRequest, before the ServeJob exists.
    void HeadersAvailable() override;
    void BytesAvailable() override;
    void Cancel() override;

    bool headersReady() const { return m_headersReady; }
    void attach(ServeJob* job) { m_job = job; }

private:
    bool m_headersReady = false;
    QPointer<ServeJob> m_job;
    IMPLEMENT_REFCOUNTING(SchemeCallback);
};

// Serves one accepted request to Qt's job: headers first, then the whole body.
class ServeJob : public QObject {
public:
    // With Qt's job as parent, this object is deleted along with the job; attaching to the
    // callback lets later handler signals reach it.
    ServeJob(QWebEngineUrlRequestJob* job, CefRefPtr<CefSchemeHandler> handler,
             CefRefPtr<SchemeCallback> callback)
        : QObject(job), m_job(job), m_handler(handler), m_callback(callback)
    {
        m_callback->attach(this);
    }

    // If the job goes away before a reply or failure was sent, the handler is told to stop.
    ~ServeJob() override
    {
        if (!m_finished)
            m_handler->Cancel();
    }

    // The headers may already have been announced during ProcessRequest; otherwise
    // HeadersAvailable triggers readHeaders later.
    void start()
    {
        if (m_callback->headersReady())
            readHeaders();
    }

    // Runs at most once; the length and redirect URL the handler reports are not used, and an
    // empty MIME type falls back to text/html.
    void readHeaders()
    {
        if (m_headersRead || m_finished)
            return;
        m_headersRead = true;
        CefRefPtr<ResponseImpl> response = new ResponseImpl();
        std::int64_t length = -1;
        CefString redirectUrl;
        m_handler->GetResponseHeaders(response.get(), length, redirectUrl);
        m_mimeType = qstr(response->GetMimeType()).toUtf8();
        if (m_mimeType.isEmpty())
            m_mimeType = "text/html";
        readBody();
    }

    // Reads 64 KiB chunks and appends them to m_body until ReadResponse returns false. A true
    // result with no bytes means the data is not ready yet, so it returns and resumes from
    // BytesAvailable, keeping what it already has. The reply is sent only once, with the whole
    // body.
    void readBody()
    {
        if (!m_headersRead || m_finished)
            return;
        char chunk[64 * 1024];
        while (true) {
            int bytesRead = 0;
            const bool more =
                m_handler->ReadResponse(chunk, int(sizeof chunk), bytesRead, m_callback.get());
            // qMin keeps a handler that reports more bytes than the chunk holds from reading past
            // it.
            if (bytesRead > 0)
                m_body.append(chunk, qMin(bytesRead, int(sizeof chunk)));
            if (!more)
                break;
            if (bytesRead <= 0)
                return;  // the handler calls BytesAvailable later
        }
        m_finished = true;
        // The buffer is parented to Qt's job so it lives as long as Qt reads from it.
        auto* buffer = new QBuffer(m_job);
        buffer->setData(m_body);
        buffer->open(QIODevice::ReadOnly);
        m_job->reply(m_mimeType, buffer);
    }

    // After a reply or a failure has gone out, a later cancel does nothing.
    void fail()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_job->fail(QWebEngineUrlRequestJob::RequestAborted);
    }

private:
    QWebEngineUrlRequestJob* m_job;
    CefRefPtr<CefSchemeHandler> m_handler;
    CefRefPtr<SchemeCallback> m_callback;
    QByteArray m_mimeType;
    QByteArray m_body;
    bool m_headersRead = false;
    bool m_finished = false;
};

// Queued, so the handler's call returns before the job reads; the QPointer is checked again when
// the call runs, since the job may be gone by then.
void SchemeCallback::HeadersAvailable()
{
    m_headersReady = true;
    if (m_job)
        QMetaObject::invokeMethod(m_job, [job = m_job] { if (job) job->readHeaders(); },
                                  Qt::QueuedConnection);
}

void SchemeCallback::BytesAvailable()
{
    if (m_job)
        QMetaObject::invokeMethod(m_job, [job = m_job] { if (job) job->readBody(); },
                                  Qt::QueuedConnection);
}

void SchemeCallback::Cancel()
{
    if (m_job)
        QMetaObject::invokeMethod(m_job, [job = m_job] { if (job) job->fail(); },
                                  Qt::QueuedConnection);
}

// A handler that accepted a navigation and waits for Qt's job with exactly this URL.
struct AcceptedRequest {
    QUrl url;
    CefRefPtr<CefSchemeHandler> handler;
    CefRefPtr<SchemeCallback> callback;
};

} // namespace

// Qt's handler for the application's schemes: serves what a handler accepted
// at navigation time; anything else (resources of the scheme) is refused.
class SchemeServer : public QWebEngineUrlSchemeHandler {
public:
    void accept(AcceptedRequest request) { m_accepted.push_back(std::move(request)); }

    // Matches by exact URL equality and consumes the first match, so each accepted navigation
    // serves one job; a later request for the same URL, such as a resource, is denied.
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        CEF_REQUIRE_UI_THREAD();
        for (auto it = m_accepted.begin(); it != m_accepted.end(); ++it) {
            if (it->url == job->requestUrl()) {
                auto* serve = new ServeJob(job, it->handler, it->callback);
                m_accepted.erase(it);
                serve->start();
                return;
            }
        }
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }

private:
    std::vector<AcceptedRequest> m_accepted;
};

// Answers the bridge script's requests that come as XMLHttpRequests.
class BridgeSchemeServer : public QWebEngineUrlSchemeHandler {
public:
    // The decoded query string is the JSON request; passing no browser makes answerBridgeRequest
    // find it by the key inside the request, and the job's initiator serves as origin. An empty
    // answer becomes a denial.
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        CEF_REQUIRE_UI_THREAD();
        const QString answer =
            answerBridgeRequest(nullptr, job->requestUrl().query(QUrl::FullyDecoded), job->initiator());
        if (answer.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(answer.toUtf8());
        buffer->open(QIODevice::ReadOnly);
        job->reply("application/json", buffer);
    }
};

SchemeRouter::SchemeRouter()
    : m_server(std::make_unique<SchemeServer>()),
      m_bridgeServer(std::make_unique<BridgeSchemeServer>())
{
}

SchemeRouter::~SchemeRouter() = default;

// Returns false only for an invalid or built-in scheme. An existing (scheme, domain) pair is
// replaced, or removed when the factory is null; a null factory for an unknown pair adds nothing
// but still returns true. An empty domain stands for any host.
bool SchemeRouter::registerFactory(const QString& schemeName, const QString& domain,
                                   CefRefPtr<CefSchemeHandlerFactory> factory)
{
    const QString scheme = schemeName.toLower();
    if (!isValidSchemeName(scheme) || isBuiltInScheme(scheme))
        return false;
    const QString host = domain.toLower();
    for (auto it = m_factories.begin(); it != m_factories.end(); ++it) {
        if (it->scheme == scheme && it->domain == host) {
            if (factory)
                it->factory = factory;
            else
                m_factories.erase(it);
            return true;
        }
    }
    if (factory)
        m_factories.push_back({scheme, host, factory});
    return true;
}

// The bridge scheme is secure and CORS-enabled so that pages' XMLHttpRequests can reach it. Each
// factory scheme is registered once; m_knownToChromium records which ones Chromium will be able to
// load.
void SchemeRouter::registerUrlSchemes()
{
    QWebEngineUrlScheme bridge(bridgeScheme().toLatin1());
    bridge.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    bridge.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(bridge);
    for (const Entry& entry : m_factories) {
        if (m_knownToChromium.count(entry.scheme))
            continue;
        QWebEngineUrlScheme scheme(entry.scheme.toLatin1());
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        QWebEngineUrlScheme::registerScheme(scheme);
        m_knownToChromium.insert(entry.scheme);
    }
}

// Every factory scheme shares the one SchemeServer, which tells their requests apart by URL.
void SchemeRouter::installHandlers(QWebEngineProfile* profile)
{
    profile->installUrlSchemeHandler(bridgeScheme().toLatin1(), m_bridgeServer.get());
    for (const QString& scheme : m_knownToChromium)
        profile->installUrlSchemeHandler(scheme.toLatin1(), m_server.get());
}

const SchemeRouter::Entry* SchemeRouter::find(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const Entry* anyDomain = nullptr;
    for (const Entry& entry : m_factories) {
        if (entry.scheme != scheme)
            continue;
        if (entry.domain == host && !host.isEmpty())
            return &entry;
        if (entry.domain.isEmpty())
            anyDomain = &entry;
    }
    return anyDomain;
}

// Returns true when no factory claims the URL, and the navigation proceeds unchanged. Returns
// false when the factory gives no handler, the handler declines, or Chromium does not know the
// scheme. On success, the handler waits for Qt's job.
bool SchemeRouter::allowNavigation(BrowserImpl& browser, const QUrl& url)
{
    CEF_REQUIRE_UI_THREAD();
    const Entry* entry = find(url);
    if (!entry)
        return true;
    // Scheme and factory are copied so that nothing below reads through entry once the factory's
    // code has run.
    const QString scheme = entry->scheme;
    CefRefPtr<CefSchemeHandlerFactory> factory = entry->factory;
    CefRefPtr<CefRequest> request =
        new RequestImpl(QString::fromUtf8(url.toEncoded()), QStringLiteral("GET"));
    CefRefPtr<CefSchemeHandler> handler = factory->Create(&browser, cefString(scheme), request);
    if (!handler)
        return false;
    CefRefPtr<SchemeCallback> callback = new SchemeCallback();
    if (!handler->ProcessRequest(request, callback.get()))
        return false;
    if (!m_knownToChromium.count(scheme)) {
        // Registered after Chromium started: it cannot load the scheme.
        handler->Cancel();
        return false;
    }
    m_server->accept({url, handler, callback});
    return true;
}

} // namespace engine
