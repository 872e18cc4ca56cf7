// chromium_download_probe URL FOLDER: lets Chromium (Qt WebEngine, no
// handler of ours) save the download at URL into FOLDER by itself, and
// prints "<seconds> <bytes> <peak RSS growth in KB>": seconds from accepting
// the download to its end, growth over this process's RSS before the load.
// The other side of client_download_bench; not a test.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>

namespace {

long residentKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: chromium_download_probe URL FOLDER\n");
        return 2;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QApplication application(argc, argv);
    QWebEngineProfile profile;  // off the record: nothing of the user's
    QWebEnginePage page(&profile);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer clock;
    long baseline = 0;
    long peak = 0;
    int status = 1;

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKb()); });
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, [&](QWebEngineDownloadRequest* request) {
        request->setDownloadDirectory(folder);
        request->setDownloadFileName("chromium.bin");
        QObject::connect(request, &QWebEngineDownloadRequest::stateChanged, [&, request](auto state) {
            if (state == QWebEngineDownloadRequest::DownloadCompleted) {
                const double seconds = double(clock.nsecsElapsed()) / 1e9;
                peak = std::max(peak, residentKb());
                std::printf("%.3f %lld %ld\n", seconds, request->receivedBytes(), std::max(0L, peak - baseline));
                status = 0;
                application.quit();
            } else if (state != QWebEngineDownloadRequest::DownloadInProgress) {
                std::fprintf(stderr, "chromium_download_probe: %s\n", qPrintable(request->interruptReasonString()));
                application.quit();
            }
        });
        clock.start();
        request->accept();
    });
    baseline = residentKb();
    peak = baseline;
    sampler.start(20);
    page.load(QUrl(QString::fromLocal8Bit(argv[1])));
    QTimer::singleShot(10 * 60 * 1000, &application, &QApplication::quit);
    application.exec();
    return status;
}
