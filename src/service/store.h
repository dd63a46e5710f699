#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <optional>
#include <vector>

namespace vs::service {

// Where the service keeps its records: a SQLite file in the data folder
// (write-ahead log, so readers never wait on the one writer), or a PostgreSQL
// database named by a "postgresql://" URL that several service processes share.
struct DatabaseTarget
{
    QString sqliteFile; // set for SQLite
    QString url;        // set for PostgreSQL
};

// The table layout is versioned: each migration runs once, in order, in its
// own transaction, and records its version. Every multi-step write below is
// one transaction; every value is a bound parameter.
class Store
{
public:
    // Opens (and migrates) the database; an error sentence on failure.
    static std::optional<QString> open(Store &store, const DatabaseTarget &target);
    ~Store();

    int schemaVersion();
    static int latestSchemaVersion();

    struct Org
    {
        QString id;
        QString name;
    };
    struct User
    {
        QString id;
        QString email;
        QString orgId;
        QString role;
    };
    QString addOrg(const QString &name);
    std::vector<Org> orgs();
    // Fails with a sentence when the organisation is unknown or the e-mail taken.
    std::optional<QString> addUser(const QString &email,
                                   const QString &orgId,
                                   const QString &role,
                                   const QByteArray &passwordHash,
                                   QString *id);
    std::vector<User> users();

    // Short-lived bearer tokens; only their SHA-256 is stored.
    QString issueUploadToken(const QDateTime &now, int lifetimeSeconds);
    // True once per token, while it is fresh.
    bool takeUploadToken(const QString &token, const QDateTime &now);

    // Records that the human check `challengeId` was used; true only the
    // first time. Kept until `keepUntil`.
    bool takeHumanCheck(const QString &challengeId, const QDateTime &keepUntil);

    struct Analysis
    {
        QString id;
        QString source;
        QByteArray projectJson;
        QStringList readFields;
        QStringList warnings;
    };
    // Stores a conversion and hands out a snapshot token for it.
    QString addAnalysis(const Analysis &analysis,
                        const QByteArray &fileSha256,
                        const QString &installId,
                        const QDateTime &now,
                        QString *snapshotToken);
    // The fresh analysis of the same bytes, with a new snapshot token.
    std::optional<QString>
    existingAnalysis(const QByteArray &fileSha256, const QDateTime &now, QString *snapshotToken);
    std::optional<Analysis>
    analysis(const QString &id, const QString &snapshotToken, const QDateTime &now);
    // By its id alone, for the public health report: the id is unguessable,
    // and the report shows no more of the plan than its name and findings.
    std::optional<Analysis> analysisForReport(const QString &id);
    // The resource leveler: a single-use hand-off from a stored conversion,
    // taken once to start a run, whose report names the conversion it levels.
    QString issueHandoff(const QString &analysisId, const QDateTime &now, int lifetimeSeconds);
    std::optional<QString> startLevelerRun(const QString &handoffToken, const QDateTime &now);
    std::optional<QString> levelerRunAnalysis(const QString &runId);
    // Plan optimizer jobs: made running (202), finished with the status and
    // JSON body their poll answers.
    QString addOptimizeJob(const QString &analysisId, const QString &focus, const QDateTime &now);
    bool finishOptimizeJob(const QString &id, int status, const QByteArray &answer);
    std::optional<std::pair<int, QByteArray>> optimizeJob(const QString &id);
    // Counts one use of `tool` by `address` on `day` (days since 1970-01-01,
    // UTC); false, counting nothing, once `limit` uses were counted that day.
    bool takeDailyUse(const QString &tool, const QString &address, qint64 day, int limit);
    // Forgets conversions (and their tokens) older than `keepSeconds`.
    void purge(const QDateTime &now, int keepSeconds);

    // Counts rows of a table, for tests and `admin` listings.
    qint64 count(const QString &table);

private:
    friend class OAuthStore;   // the sign-in tables, kept in their own file
    friend class ProjectStore; // the workspace projects, kept in their own file
    friend class PublishStore; // uploads to import, templates and read-only links

    QSqlDatabase db();
    std::optional<QString> migrate();
    bool transaction(const std::function<bool(QSqlDatabase &)> &work);

    DatabaseTarget m_target;
    QString m_connection;
    bool m_postgres = false;
    QThread *m_owner = nullptr; // the thread of the first connection
};

} // namespace vs::service
