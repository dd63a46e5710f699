// The store from an empty database to the latest layout, on SQLite and on a
// private PostgreSQL cluster, and its multi-step writes.

#include "service/store.h"

#include "postgrescluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vs::service::test {
namespace {

// Both databases go through the same checks.
void checkFromEmpty(const DatabaseTarget &target)
{
    {
        // This inner scope destroys the first Store before the same database is opened again
        // below.
        Store store;
        // open returns an empty value on success and an error message on failure.
        const auto failed = Store::open(store, target);
        ASSERT_FALSE(failed) << failed->toStdString();
        EXPECT_EQ(store.schemaVersion(), Store::latestSchemaVersion());
        const QString org = store.addOrg(QStringLiteral("Acme"));
        ASSERT_FALSE(org.isEmpty());
        QString user;
        // addUser returns an empty value on success and writes the new id to the out parameter.
        // The refusals below therefore expect a true value.
        EXPECT_FALSE(store.addUser(QStringLiteral("ann@acme.example"), org, QStringLiteral("owner"),
                                   "$argon2id$hash", &user));
        // A refused step leaves nothing behind.
        EXPECT_TRUE(store.addUser(QStringLiteral("ann@acme.example"), org, QStringLiteral("viewer"),
                                  "$argon2id$hash", nullptr));
        // A user in an organisation that does not exist is refused as well, so only the first user
        // is counted.
        EXPECT_TRUE(store.addUser(QStringLiteral("bob@acme.example"), QStringLiteral("org_none"),
                                  QStringLiteral("viewer"), "$argon2id$hash", nullptr));
        EXPECT_EQ(store.count(QStringLiteral("users")), 1);

        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Each token lives 60 seconds. Taking one a second time fails, and a token taken at now +
        // 61 s is past that life and refused.
        const QString token = store.issueUploadToken(now, 60);
        EXPECT_TRUE(store.takeUploadToken(token, now));
        EXPECT_FALSE(store.takeUploadToken(token, now)) << "a token is taken once";
        const QString stale = store.issueUploadToken(now, 60);
        EXPECT_FALSE(store.takeUploadToken(stale, now.addSecs(61)));

        Store::Analysis analysis;
        analysis.source = QStringLiteral("csv");
        analysis.projectJson = R"({"tasks":[]})";
        analysis.warnings = {QStringLiteral("One"), QStringLiteral("Two")};
        QString snapshot;
        // addAnalysis returns the id and writes a snapshot token to the out parameter. The
        // analysis can be read back only with a matching snapshot token.
        const QString id = store.addAnalysis(analysis, "sha", QString(), now, &snapshot);
        ASSERT_FALSE(id.isEmpty());
        const auto read = store.analysis(id, snapshot, now);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->warnings, analysis.warnings);
        EXPECT_TRUE(read->readFields.isEmpty());
        EXPECT_FALSE(store.analysis(id, QStringLiteral("wrong"), now));
        QString again;
        // existingAnalysis finds the same analysis by its hash and issues another snapshot token,
        // which also reads it.
        EXPECT_EQ(store.existingAnalysis("sha", now, &again), id);
        EXPECT_TRUE(store.analysis(id, again, now));
        // The purge runs at now + 172800 s with a limit of 86400 s. The analysis is past that age,
        // so it goes, and its snapshot tokens go with it.
        store.purge(now.addSecs(2 * 24 * 3600), 24 * 3600);
        EXPECT_EQ(store.count(QStringLiteral("analyses")), 0);
        EXPECT_EQ(store.count(QStringLiteral("snapshot_tokens")), 0);
    }
    // Opening again finds it migrated and keeps what it holds.
    Store store;
    // On the second open no migration is due, and the one organisation is still there.
    ASSERT_FALSE(Store::open(store, target));
    EXPECT_EQ(store.schemaVersion(), Store::latestSchemaVersion());
    EXPECT_EQ(store.orgs().size(), 1u);
}

TEST(Store, MigratesAnEmptySqliteDatabaseInWriteAheadLogMode)
{
    QTemporaryDir dir;
    DatabaseTarget target;
    target.sqliteFile = dir.filePath(QStringLiteral("velmora.sqlite3"));
    checkFromEmpty(target);
    // A separate connection named "check" reads the journal mode that the store left on the file.
    QSqlDatabase check
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    check.setDatabaseName(target.sqliteFile);
    ASSERT_TRUE(check.open());
    {
        QSqlQuery mode(check);
        ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
        EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
    }
    check.close();
    // The handle is dropped before removeDatabase, since Qt warns when a connection is removed
    // while a QSqlDatabase still refers to it.
    check = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST(Store, MigratesAnEmptyPostgresDatabase)
{
    PrivateCluster cluster;
    // The cluster object exists before this check, but it is started only when the PostgreSQL
    // programs are found.
    if (postgresBin().isEmpty())
        GTEST_SKIP() << "PostgreSQL's programs are not installed";
    const auto failed = cluster.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    DatabaseTarget target;
    target.url = cluster.url();
    checkFromEmpty(target);
}

TEST(Store, RefusesADatabaseUrlOfAnotherKind)
{
    Store store;
    DatabaseTarget target;
    // A URL with another scheme is refused, and the message names the scheme that is accepted.
    target.url = QStringLiteral("mysql://root@localhost/velmora");
    const auto failed = Store::open(store, target);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->contains(QStringLiteral("postgresql://")));
}

} // namespace
} // namespace vs::service::test
