#include "host/securestore.h"

#include <QObject>

#include <qt6keychain/keychain.h>

#include <cstdio>

#include "vs_config.h"

namespace vs::host {

void openSecureStore(QObject *context, std::function<void(const QString &)> onUnavailable)
{
    // Reading the entry that names the active organisation tells a working store
    // (the entry, or "not found") from one that cannot be reached. It prompts
    // nobody: the entry is this application's own.
    auto *job = new QKeychain::ReadPasswordJob(QStringLiteral(VS_APP_ID), context);
    job->setKey(QStringLiteral("active-org"));
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [onUnavailable = std::move(onUnavailable)](QKeychain::Job *finished) {
                         const QKeychain::Error error = finished->error();
                         if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
                             return;
                         onUnavailable(QStringLiteral("Could not open the Keychain: ")
                                       + finished->errorString());
                     });
    job->start();
}

void reportSecureStoreUnavailable(const QString &message)
{
    const QByteArray line = QStringLiteral("[velmora-schedule] secure store unavailable: %1\n")
                                .arg(message)
                                .toLocal8Bit();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

} // namespace vs::host
