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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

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
        while (pause.elapsed() < 5)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        clock.start();
        QNetworkReply *reply
            = network.get(QNetworkRequest(QUrl(origin + QStringLiteral("/api/health"))));
        waitFor(reply);
        out.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            std::fprintf(stderr, "health answered %d\n",
                         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        reply->deleteLater();
    }
    return out;
}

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
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath()
                                           + QStringLiteral("/../src/service/velmora-service");
    QTemporaryDir data;
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(program, {QStringLiteral("serve"), QStringLiteral("--data"), data.path(),
                            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--no-human-check")});
    // The request log is not what is measured.
    QString origin;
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

    healthLatencies(network, origin); // warm up
    const Figures alone = figuresOf(healthLatencies(network, origin));

    // The slow upload: a token, then the body in 1.5 MB pieces every 100 ms.
    QNetworkRequest init(QUrl(origin + QStringLiteral("/api/public/schedule/init")));
    QNetworkReply *reply = network.post(init, QByteArray("{}"));
    waitFor(reply);
    const QByteArray token = QJsonDocument::fromJson(reply->readAll())
                                 .object()
                                 .value(QStringLiteral("uploadToken"))
                                 .toString()
                                 .toLatin1();
    reply->deleteLater();
    const QByteArray body = bigTable();
    QTcpSocket upload;
    const QUrl url(origin);
    upload.connectToHost(url.host(), quint16(url.port()));
    upload.waitForConnected(5000);
    upload.write("POST /api/public/schedule/desktop/upload?filename=big.csv HTTP/1.1\r\nHost: x\r\n"
                 "Authorization: Bearer "
                 + token + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    qsizetype sent = 0;
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qsizetype piece = std::min<qsizetype>(1536 * 1024, body.size() - sent);
        upload.write(body.constData() + sent, piece);
        sent += piece;
        if (sent >= body.size())
            pacer.stop();
    });
    QElapsedTimer uploadClock;
    uploadClock.start();
    pacer.start(100);
    QByteArray answer;
    QObject::connect(&upload, &QTcpSocket::readyRead, [&] { answer += upload.readAll(); });

    const Figures during = figuresOf(healthLatencies(network, origin));
    const bool stillSending = sent < body.size();
    while (!answer.contains("\r\n\r\n") && uploadClock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    const qint64 uploadMs = uploadClock.elapsed();

    std::printf(
        "health latency, 1000 requests, nothing else:      p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
        alone.p50, alone.p99, alone.max);
    std::printf("health latency, 1000 requests, 45 MB upload in flight: p50 %.2f ms  p99 %.2f ms  "
                "max %.2f ms\n",
                during.p50, during.p99, during.max);
    std::printf("ratio during / alone: p50 %.2f  p99 %.2f\n", during.p50 / alone.p50,
                during.p99 / alone.p99);
    std::printf("the upload was %s when the 1000th request was answered; it was answered \"%s\" "
                "after %lld ms\n",
                stillSending ? "still being sent" : "already sent",
                answer.left(answer.indexOf("\r\n")).constData(), static_cast<long long>(uploadMs));
    service.terminate();
    service.waitForFinished(5000);
    return 0;
}
