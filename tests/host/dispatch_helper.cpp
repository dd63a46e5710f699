// Runs host commands through a real dispatcher in a process of its own and
// prints each answer as one JSON line. The host tests start it as an
// unprivileged user, because permission refusals never happen to root.
//
//   host_dispatch_helper --config DIR --data DIR [--grant PATH]... [--file-size-limit BYTES]
//                        COMMAND JSON [COMMAND JSON]...

#include "host/host.h"
#include "host/store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace {

QJsonObject printable(const vs::host::Answer &answer)
{
    if (answer.isError())
        return {{QStringLiteral("error"), answer.errorText()}};
    if (answer.isBytes())
        return {{QStringLiteral("bytes"), QString::fromLatin1(answer.rawBytes().toBase64())}};
    return {{QStringLiteral("value"), answer.json()}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    vs::host::Locations locations;
    QStringList grants;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            return 2;
        const QString value = args.takeFirst();
        if (option == QLatin1String("--config")) {
            locations.configFolder = value;
        } else if (option == QLatin1String("--data")) {
            locations.dataFolder = value;
        } else if (option == QLatin1String("--grant")) {
            grants.append(value);
        } else if (option == QLatin1String("--file-size-limit")) {
            // Writes past the limit then fail with "File too large" mid-way.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = value.toULongLong();
            const struct rlimit rl
            {
                limit, limit
            };
            setrlimit(RLIMIT_FSIZE, &rl);
        } else {
            return 2;
        }
    }
    if (args.size() % 2 != 0)
        return 2;

    vs::host::Host host(locations);
    host.state().setStore(
        std::make_unique<vs::host::Store>(vs::host::Store::filePathFor(locations)));
    for (const QString &path : grants)
        host.state().grants.grant(path);

    for (qsizetype i = 0; i < args.size(); i += 2) {
        const QJsonObject arguments = QJsonDocument::fromJson(args.at(i + 1).toUtf8()).object();
        const QFuture<vs::host::Answer> future
            = host.dispatcher().dispatch(args.at(i), vs::host::Request::json(arguments));
        QDeadlineTimer deadline(20000);
        while (!future.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QJsonObject line
            = future.isFinished()
                  ? printable(future.result())
                  : QJsonObject{{QStringLiteral("error"), QStringLiteral("(no answer)")}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    }
    std::fflush(stdout);
    return 0;
}
