// Load on velmora-service: 1,000 small requests (health) answered one after
// another (5 ms apart) while a slow upload is in flight (a 45 MB task table sent over about
// three seconds, then converted), against the same 1,000 requests with
// nothing else going on, measured in the same run. The upload's reading and
// converting must not stall the event loop that answers everyone else.
//
//   bench_service [PATH/TO/velmora-service]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Latency percentiles, in milliseconds, for one batch of requests.
struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

// Takes the samples by value, so sorting leaves the caller's vector alone. It picks by index after
// sorting: with 1,000 samples, p50 is ms[500], p99 is ms[990] and max is the last. It needs at
// least one sample; every caller passes 1,000.
Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

// QNetworkAccessManager only makes progress while this thread processes events. So this pumps the
// event loop until the reply finishes, sleeping at most 5 ms per turn, rather than blocking.
void waitFor(QNetworkReply *reply)
{
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// 1,000 health requests, each sent 5 ms after the one before was answered,
// so they span the upload's sending and its conversion.
std::vector<double> healthLatencies(QNetworkAccessManager &network, const QString &origin)
{
    std::vector<double> out;
    QElapsedTimer clock;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer pause;
        pause.start();
        // The 5 ms pause keeps the event loop turning instead of sleeping, so queued work such as
        // the previous reply's deleteLater still runs.
        while (pause.elapsed() < 5)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The clock restarts after the pause, so each sample covers only the request and its
        // answer.
        clock.start();
        QNetworkReply *reply
            = network.get(QNetworkRequest(QUrl(origin + QStringLiteral("/api/health"))));
        waitFor(reply);
        // Nanoseconds over 1e6 keep fractions of a millisecond; for example, 1,234,567 ns is
        // recorded as 1.234567 ms.
        out.push_back(double(clock.nsecsElapsed()) / 1e6);
        // A non-200 answer is reported on stderr, but its time still counts among the samples.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            std::fprintf(stderr, "health answered %d\n",
                         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        reply->deleteLater();
    }
    return out;
}

// Each row is about 1,050 bytes, so the loop stops after roughly 45,000 rows. The size is checked
// before each append, so the table ends slightly past 45 MiB. Every row after the first names the
// row before it as its predecessor, so the tasks form one long chain.
QByteArray bigTable()
{
    QByteArray csv
        = "Row,Outline level,Name,Duration (days),Start,Finish,% complete,Predecessors\r\n";
    const QByteArray padding(1000, 'x');
    for (int row = 1; csv.size() < 45 * 1024 * 1024; ++row)
        csv += QByteArray::number(row) + ",1,Task " + padding + ",1,2026-01-05,2026-01-05,0,"
               + (row > 1 ? QByteArray::number(row - 1) : QByteArray()) + "\r\n";
    return csv;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without an argument, the service binary is looked for relative to the benchmark's own
    // folder.
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath()
                                           + QStringLiteral("/../src/service/velmora-service");
    // The temporary folder gives the service an empty data folder and is removed when main
    // returns.
    QTemporaryDir data;
    QProcess service;
    // The request log is not what is measured.
    service.setStandardErrorFile(QProcess::nullDevice());
    // Port 0 lets the system choose a free port; the address actually used is read back from the
    // service's output.
    service.start(program, {QStringLiteral("serve"), QStringLiteral("--data"), data.path(),
                            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--no-human-check")});
    QString origin;
    // Reads standard output until a "listening on" line yields the address, waiting at most 10 s
    // for each new output.
    while (origin.isEmpty() && service.waitForReadyRead(10000)) {
        const auto match = QRegularExpression(QStringLiteral("listening on (\\S+)"))
                               .match(QString::fromUtf8(service.readAllStandardOutput()));
        if (match.hasMatch())
            origin = match.captured(1);
    }
    if (origin.isEmpty()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    QNetworkAccessManager network;

    // The first batch is discarded, so connection setup and first-use costs do not count against
    // either measured batch.
    healthLatencies(network, origin); // warm up
    const Figures alone = figuresOf(healthLatencies(network, origin));

    // The init call's JSON answer carries the upload token; if the field is absent, the token is
    // empty.
    QNetworkReply *reply
        = network.post(QNetworkRequest(QUrl(origin + QStringLiteral("/api/public/schedule/init"))),
                       QByteArray("{}"));
    waitFor(reply);
    const QByteArray token = QJsonDocument::fromJson(reply->readAll())
                                 .object()
                                 .value(QStringLiteral("uploadToken"))
                                 .toString()
                                 .toLatin1();
    reply->deleteLater();

    // The slow upload runs on a thread of its own, so its sending and its
    // reading of the answer never delay the measured requests on this one.
    const QByteArray body = bigTable();
    // Both are atomics because the main thread reads them while the uploader writes them; uploadMs
    // stays -1 until the upload's answer has arrived.
    std::atomic<qint64> sent{0};
    std::atomic<qint64> uploadMs{-1};
    // Written only by the uploader and read only after join, so it needs no atomic.
    QByteArray statusLine;
    const QUrl url(origin);
    // The thread has no event loop, so it uses blocking waits on its own socket. It writes the
    // HTTP request by hand so that Content-Length is declared up front while the body trickles in
    // afterwards.
    std::thread uploader([&] {
        QTcpSocket upload;
        upload.connectToHost(url.host(), quint16(url.port()));
        upload.waitForConnected(5000);
        QElapsedTimer clock;
        clock.start();
        upload.write("POST /api/public/schedule/desktop/upload?filename=big.csv HTTP/1.1\r\n"
                     "Host: x\r\nAuthorization: Bearer "
                     + token + "\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n");
        // 1.5 MB every 100 ms.
        while (sent < body.size()) {
            // 45 MiB in 1.5 MiB pieces is 30 pieces; with 100 ms between them, sending takes about
            // three seconds.
            const qint64 piece = std::min<qint64>(1536 * 1024, body.size() - sent);
            upload.write(body.constData() + sent, piece);
            // A piece counts as sent only once the socket has handed all of it on.
            while (upload.bytesToWrite() > 0)
                upload.waitForBytesWritten(1000);
            sent += piece;
            QThread::msleep(100);
        }
        QByteArray answer;
        // Reads until the status line's CRLF arrives, giving up 120 s after sending began.
        while (!answer.contains("\r\n") && clock.elapsed() < 120000) {
            upload.waitForReadyRead(100);
            answer += upload.read(4096);
        }
        statusLine = answer.left(answer.indexOf("\r\n"));
        // This time runs from the first byte written to the status line, so it includes both
        // sending and converting.
        uploadMs = clock.elapsed();
    });

    const Figures during = figuresOf(healthLatencies(network, origin));
    // Snapshots which phase the upload was in when the last health request was answered; the join
    // follows, so these are read before the thread ends.
    const bool stillSending = sent < body.size();
    const bool stillConverting = uploadMs < 0;
    uploader.join();

    std::printf("health latency, 1000 requests, nothing else:           p50 %.2f ms  p99 %.2f ms  "
                "max %.2f ms\n",
                alone.p50, alone.p99, alone.max);
    std::printf("health latency, 1000 requests, 45 MB upload in flight: p50 %.2f ms  p99 %.2f ms  "
                "max %.2f ms\n",
                during.p50, during.p99, during.max);
    // Values above 1 mean the upload slowed the health answers by that factor.
    std::printf("ratio during / alone: p50 %.2f  p99 %.2f\n", during.p50 / alone.p50,
                during.p99 / alone.p99);
    std::printf("when the 1000th request was answered the upload was %s; it was answered \"%s\" "
                "after %lld ms\n",
                stillSending      ? "still being sent"
                : stillConverting ? "sent and being converted"
                                  : "answered already",
                statusLine.constData(), static_cast<long long>(uploadMs.load()));
    // Stops the service and waits up to 5 s for it to exit.
    service.terminate();
    service.waitForFinished(5000);
    return 0;
}
