#include "service/store.h"

#include "service/sql.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace vs::service {
namespace {

using sql::nonNull;
using sql::prepared;

// Each entry is one version of the layout, written in the SQL both SQLite and
// PostgreSQL accept. Never edit one that has shipped: add the next.
const std::vector<QStringList> kMigrations = {
    {
        QStringLiteral("CREATE TABLE orgs (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                       "created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE users (id TEXT PRIMARY KEY, "
                       "org_id TEXT NOT NULL REFERENCES orgs(id), email TEXT NOT NULL UNIQUE, "
                       "role TEXT NOT NULL, password_hash TEXT NOT NULL, "
                       "created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE upload_tokens (token_hash TEXT PRIMARY KEY, "
                       "expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE analyses (id TEXT PRIMARY KEY, file_sha256 TEXT NOT NULL, "
                       "source TEXT NOT NULL, project_json TEXT NOT NULL, "
                       "read_fields TEXT NOT NULL, warnings TEXT NOT NULL, "
                       "install_id TEXT NOT NULL, created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX analyses_by_file ON analyses (file_sha256, created_at)"),
        QStringLiteral("CREATE TABLE snapshot_tokens (token_hash TEXT PRIMARY KEY, "
                       "analysis_id TEXT NOT NULL REFERENCES analyses(id) ON DELETE CASCADE, "
                       "created_at BIGINT NOT NULL)"),
    },
    {
        // The checks whose token was used, kept until no token of theirs can be valid.
        QStringLiteral("CREATE TABLE used_human_checks (challenge_id TEXT PRIMARY KEY, "
                       "expires_at BIGINT NOT NULL)"),
    },
    {
        // Hand-offs from a health check to the resource leveler, and the
        // leveler's runs (their reports are worked out when asked for).
        QStringLiteral("CREATE TABLE leveler_handoffs (token_hash TEXT PRIMARY KEY, "
                       "analysis_id TEXT NOT NULL REFERENCES analyses(id) ON DELETE CASCADE, "
                       "expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE leveler_runs (id TEXT PRIMARY KEY, "
                       "analysis_id TEXT NOT NULL REFERENCES analyses(id) ON DELETE CASCADE, "
                       "created_at BIGINT NOT NULL)"),
    },
    {
        // Sign-in: registered clients, one-time codes, bearer tokens and browser
        // sessions (codes, tokens and sessions only as their SHA-256), and the
        // failed password attempts that slow down guessing.
        QStringLiteral("CREATE TABLE oauth_clients (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                       "redirect_uris TEXT NOT NULL, scope TEXT NOT NULL, "
                       "created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE oauth_codes (code_hash TEXT PRIMARY KEY, "
                       "client_id TEXT NOT NULL REFERENCES oauth_clients(id), "
                       "redirect_uri TEXT NOT NULL, user_id TEXT NOT NULL REFERENCES users(id), "
                       "code_challenge TEXT NOT NULL, scope TEXT NOT NULL, "
                       "resource TEXT NOT NULL, expires_at BIGINT NOT NULL, "
                       "used INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE oauth_tokens (token_hash TEXT PRIMARY KEY, "
                       "client_id TEXT NOT NULL REFERENCES oauth_clients(id), "
                       "user_id TEXT NOT NULL REFERENCES users(id), code_hash TEXT NOT NULL, "
                       "scope TEXT NOT NULL, expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX oauth_tokens_by_code ON oauth_tokens (code_hash)"),
        QStringLiteral("CREATE TABLE web_sessions (session_hash TEXT PRIMARY KEY, "
                       "user_id TEXT NOT NULL REFERENCES users(id), "
                       "expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE sign_in_failures (subject TEXT NOT NULL, "
                       "failed_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX sign_in_failures_by_subject "
                       "ON sign_in_failures (subject, failed_at)"),
    },
    {
        // Plan optimizer jobs: running until their answer (the HTTP status and
        // body the job's poll gives) is written.
        QStringLiteral("CREATE TABLE optimize_jobs (id TEXT PRIMARY KEY, "
                       "analysis_id TEXT NOT NULL REFERENCES analyses(id) ON DELETE CASCADE, "
                       "focus TEXT NOT NULL, status INTEGER NOT NULL, answer TEXT NOT NULL, "
                       "created_at BIGINT NOT NULL)"),
    },
    {
        // Workspace projects: the plan as Project XML, one row per task tying
        // its UID to the service's task id, epics, and baselines as frozen
        // copies of the XML.
        QStringLiteral("CREATE TABLE projects (id TEXT PRIMARY KEY, "
                       "org_id TEXT NOT NULL REFERENCES orgs(id), name TEXT NOT NULL, "
                       "status TEXT NOT NULL, xml TEXT NOT NULL, created_at BIGINT NOT NULL, "
                       "updated_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX projects_by_org ON projects (org_id)"),
        QStringLiteral("CREATE TABLE epics (id TEXT PRIMARY KEY, "
                       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                       "name TEXT NOT NULL, color TEXT, created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX epics_by_project ON epics (project_id)"),
        QStringLiteral("CREATE TABLE project_tasks ("
                       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                       "task_uid TEXT NOT NULL, task_id TEXT NOT NULL UNIQUE, "
                       "update_revision INTEGER NOT NULL, "
                       "epic_id TEXT REFERENCES epics(id) ON DELETE SET NULL, "
                       "position INTEGER NOT NULL, PRIMARY KEY (project_id, task_uid))"),
        QStringLiteral("CREATE TABLE baselines (id TEXT PRIMARY KEY, "
                       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                       "name TEXT NOT NULL, taken_at BIGINT NOT NULL, "
                       "taken_by TEXT NOT NULL REFERENCES users(id), xml TEXT NOT NULL, "
                       "links_recorded INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX baselines_by_project ON baselines (project_id, taken_at)"),
    },
    {
        // Uses of the free tools per address and UTC day, for their daily budgets.
        QStringLiteral("CREATE TABLE daily_uses (tool TEXT NOT NULL, address TEXT NOT NULL, "
                       "day BIGINT NOT NULL, uses INTEGER NOT NULL, "
                       "PRIMARY KEY (tool, address, day))"),
    },
    {
        // Publishing: uploaded plans waiting to be imported (single use, by
        // their organisation and user), organisation templates and how often
        // each template was used, and read-only links (the token only as its
        // SHA-256, the plan frozen as it was sent).
        QStringLiteral("CREATE TABLE migration_jobs (id TEXT PRIMARY KEY, "
                       "org_id TEXT NOT NULL REFERENCES orgs(id), "
                       "user_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL, "
                       "xml TEXT NOT NULL, task_uids TEXT NOT NULL, "
                       "expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE templates (id TEXT PRIMARY KEY, "
                       "org_id TEXT NOT NULL REFERENCES orgs(id), name TEXT NOT NULL, "
                       "description TEXT NOT NULL, category TEXT NOT NULL, xml TEXT NOT NULL, "
                       "created_by TEXT NOT NULL REFERENCES users(id), "
                       "created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX templates_by_org ON templates (org_id)"),
        QStringLiteral("CREATE TABLE template_uses (template_id TEXT NOT NULL, "
                       "org_id TEXT NOT NULL REFERENCES orgs(id), uses BIGINT NOT NULL, "
                       "PRIMARY KEY (template_id, org_id))"),
        QStringLiteral("CREATE TABLE schedule_shares (id TEXT PRIMARY KEY, "
                       "token_hash TEXT NOT NULL UNIQUE, org_id TEXT NOT NULL REFERENCES orgs(id), "
                       "created_by TEXT NOT NULL REFERENCES users(id), "
                       "project_id TEXT REFERENCES projects(id) ON DELETE CASCADE, "
                       "plan_name TEXT NOT NULL, xml TEXT NOT NULL, "
                       "include_quality INTEGER NOT NULL, created_at BIGINT NOT NULL, "
                       "expires_at BIGINT NOT NULL, revoked INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX schedule_shares_by_project ON schedule_shares (project_id)"),
        // People of the organisation added to a project with a role, and
        // invitations of people without an account here (the token as its hash).
        QStringLiteral("CREATE TABLE project_members ("
                       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                       "user_id TEXT NOT NULL REFERENCES users(id), role TEXT NOT NULL, "
                       "added_at BIGINT NOT NULL, PRIMARY KEY (project_id, user_id))"),
        QStringLiteral("CREATE TABLE invitations (id TEXT PRIMARY KEY, "
                       "token_hash TEXT NOT NULL UNIQUE, org_id TEXT NOT NULL REFERENCES orgs(id), "
                       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                       "email TEXT NOT NULL, role TEXT NOT NULL, "
                       "invited_by TEXT NOT NULL REFERENCES users(id), "
                       "created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX invitations_by_org ON invitations (org_id, created_at)"),
        // The comment thread of a project's page.
        QStringLiteral("CREATE TABLE project_comments (id TEXT PRIMARY KEY, "
                       "project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, "
                       "user_id TEXT NOT NULL REFERENCES users(id), body TEXT NOT NULL, "
                       "created_at BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX project_comments_by_project "
                       "ON project_comments (project_id, created_at)"),
        // Sign-ups that publish a checked plan without an account: single use.
        QStringLiteral("CREATE TABLE sign_up_tokens (token_hash TEXT PRIMARY KEY, "
                       "analysis_id TEXT NOT NULL REFERENCES analyses(id) ON DELETE CASCADE, "
                       "expires_at BIGINT NOT NULL)"),
    },
};

std::atomic<int> g_connections{0};

QString hashOf(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString newToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newId(const char *prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The analysis lists are stored as one line each; entries never hold a line break.
QString joined(const QStringList &list)
{
    QStringList clean;
    for (const QString &each : list)
        clean << QString(each).replace(u'\n', u' ');
    return nonNull(clean.join(u'\n'));
}

QStringList split(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace

std::optional<QString> Store::open(Store &store, const DatabaseTarget &target)
{
    store.m_target = target;
    store.m_connection = QStringLiteral("vs-store-%1").arg(++g_connections);
    store.m_postgres = !target.url.isEmpty();
    store.m_owner = QThread::currentThread();
    QSqlDatabase db;
    if (store.m_postgres) {
        const QUrl url(target.url);
        if (!url.isValid()
            || (url.scheme() != QLatin1String("postgresql")
                && url.scheme() != QLatin1String("postgres")))
            return QStringLiteral("The database URL must look like "
                                  "postgresql://USER:PASSWORD@HOST:PORT/DATABASE.");
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return QStringLiteral("The PostgreSQL driver for Qt (libqt6sql6-psql) is missing.");
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), store.m_connection);
        // A "host" query item names a socket folder, as libpq's own URLs allow.
        const QString socketFolder
            = QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        db.setHostName(socketFolder.isEmpty() ? url.host() : socketFolder);
        if (url.port() > 0)
            db.setPort(url.port());
        db.setUserName(url.userName(QUrl::FullyDecoded));
        db.setPassword(url.password(QUrl::FullyDecoded));
        db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            return QStringLiteral("The SQLite driver for Qt (libqt6sql6-sqlite) is missing.");
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), store.m_connection);
        db.setDatabaseName(target.sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.open())
        return QStringLiteral("The database could not be opened: ") + db.lastError().text();
    if (!store.m_postgres) {
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return QStringLiteral("The database could not switch to its write-ahead log: ")
                   + pragma.lastError().text();
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return store.migrate();
}

Store::~Store()
{
    if (m_connection.isEmpty())
        return;
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name == m_connection || name.startsWith(m_connection + u'@')) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
}

// Qt connections belong to the thread that made them: the worker threads get
// their own, cloned from the first.
QSqlDatabase Store::db()
{
    if (QThread::currentThread() == m_owner)
        return QSqlDatabase::database(m_connection);
    const QString name = m_connection + u'@'
                         + QString::number(reinterpret_cast<quintptr>(QThread::currentThread()));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase clone = QSqlDatabase::cloneDatabase(m_connection, name);
    clone.open();
    if (!m_postgres) {
        QSqlQuery pragma(clone);
        pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return clone;
}

bool Store::transaction(const std::function<bool(QSqlDatabase &)> &work)
{
    QSqlDatabase database = db();
    if (!database.transaction())
        return false;
    if (!work(database)) {
        database.rollback();
        return false;
    }
    return database.commit();
}

int Store::latestSchemaVersion()
{
    return int(kMigrations.size());
}

int Store::schemaVersion()
{
    QSqlDatabase database = db();
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_migrations")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

std::optional<QString> Store::migrate()
{
    QSqlDatabase database = db();
    QSqlQuery create(database);
    if (!create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations "
                                    "(version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)")))
        return QStringLiteral("The database could not be prepared: ") + create.lastError().text();
    QString failure;
    for (int version = 1; version <= latestSchemaVersion(); ++version) {
        const bool ok = transaction([&](QSqlDatabase &tx) {
            QSqlQuery step(tx);
            // Several processes may start at once on one PostgreSQL database;
            // one migrates while the others wait, then find it done.
            if (m_postgres && !step.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7041)")))
                return false;
            QSqlQuery done = prepared(
                tx, QStringLiteral("SELECT 1 FROM schema_migrations WHERE version = ?"), {version});
            if (!done.exec())
                return false;
            if (done.next())
                return true;
            for (const QString &sql : kMigrations[std::size_t(version - 1)])
                if (!step.exec(sql)) {
                    failure = step.lastError().text();
                    return false;
                }
            QSqlQuery record = prepared(
                tx,
                QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"),
                {version, QDateTime::currentMSecsSinceEpoch()});
            return record.exec();
        });
        if (!ok)
            return QStringLiteral("The database could not be brought to version %1: %2")
                .arg(version)
                .arg(failure.isEmpty() ? database.lastError().text() : failure);
    }
    return std::nullopt;
}

QString Store::addOrg(const QString &name)
{
    const QString id = newId("org_");
    QSqlDatabase database = db();
    QSqlQuery query = prepared(
        database, QStringLiteral("INSERT INTO orgs (id, name, created_at) VALUES (?, ?, ?)"),
        {id, name, QDateTime::currentMSecsSinceEpoch()});
    return query.exec() ? id : QString();
}

std::vector<Store::Org> Store::orgs()
{
    std::vector<Org> out;
    QSqlDatabase database = db();
    QSqlQuery query(database);
    query.exec(QStringLiteral("SELECT id, name FROM orgs ORDER BY created_at, id"));
    while (query.next())
        out.push_back({query.value(0).toString(), query.value(1).toString()});
    return out;
}

std::optional<QString> Store::addUser(const QString &email,
                                      const QString &orgId,
                                      const QString &role,
                                      const QByteArray &passwordHash,
                                      QString *id)
{
    std::optional<QString> refusal;
    const QString userId = newId("user_");
    const bool ok = transaction([&](QSqlDatabase &tx) {
        QSqlQuery org = prepared(tx, QStringLiteral("SELECT 1 FROM orgs WHERE id = ?"), {orgId});
        if (!org.exec() || !org.next()) {
            refusal = QStringLiteral("There is no organisation with the id ") + orgId
                      + QStringLiteral(".");
            return false;
        }
        QSqlQuery taken
            = prepared(tx, QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {email});
        if (!taken.exec() || taken.next()) {
            refusal = QStringLiteral("A user with the e-mail ") + email
                      + QStringLiteral(" already exists.");
            return false;
        }
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO users (id, org_id, email, role, password_hash, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {userId, orgId, email, role, QString::fromLatin1(passwordHash),
             QDateTime::currentMSecsSinceEpoch()});
        return insert.exec();
    });
    if (!ok)
        return refusal.value_or(QStringLiteral("The user could not be stored: ")
                                + db().lastError().text());
    if (id)
        *id = userId;
    return std::nullopt;
}

std::vector<Store::User> Store::users()
{
    std::vector<User> out;
    QSqlDatabase database = db();
    QSqlQuery query(database);
    query.exec(QStringLiteral("SELECT id, email, org_id, role FROM users ORDER BY created_at, id"));
    while (query.next())
        out.push_back({query.value(0).toString(), query.value(1).toString(),
                       query.value(2).toString(), query.value(3).toString()});
    return out;
}

QString Store::issueUploadToken(const QDateTime &now, int lifetimeSeconds)
{
    const QString token = newToken();
    QSqlDatabase database = db();
    QSqlQuery query = prepared(
        database,
        QStringLiteral("INSERT INTO upload_tokens (token_hash, expires_at) VALUES (?, ?)"),
        {hashOf(token), now.addSecs(lifetimeSeconds).toMSecsSinceEpoch()});
    return query.exec() ? token : QString();
}

bool Store::takeUploadToken(const QString &token, const QDateTime &now)
{
    QSqlDatabase database = db();
    // One statement: two uploads racing with one token cannot both take it.
    QSqlQuery query = prepared(
        database,
        QStringLiteral("DELETE FROM upload_tokens WHERE token_hash = ? AND expires_at > ?"),
        {hashOf(token), now.toMSecsSinceEpoch()});
    return query.exec() && query.numRowsAffected() == 1;
}

bool Store::takeHumanCheck(const QString &challengeId, const QDateTime &keepUntil)
{
    QSqlDatabase database = db();
    // The key makes a second insert of the same check fail, also between processes.
    QSqlQuery query = prepared(
        database,
        QStringLiteral("INSERT INTO used_human_checks (challenge_id, expires_at) VALUES (?, ?)"),
        {challengeId, keepUntil.toMSecsSinceEpoch()});
    return query.exec() && query.numRowsAffected() == 1;
}

QString Store::addAnalysis(const Analysis &analysis,
                           const QByteArray &fileSha256,
                           const QString &installId,
                           const QDateTime &now,
                           QString *snapshotToken)
{
    const QString id = newId("an_");
    const QString token = newToken();
    const qint64 at = now.toMSecsSinceEpoch();
    const bool ok = transaction([&](QSqlDatabase &tx) {
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral("INSERT INTO analyses (id, file_sha256, source, project_json, "
                           "read_fields, warnings, install_id, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, QString::fromLatin1(fileSha256.toHex()), analysis.source,
             QString::fromUtf8(analysis.projectJson), joined(analysis.readFields),
             joined(analysis.warnings), nonNull(installId), at});
        if (!insert.exec())
            return false;
        QSqlQuery grant = prepared(
            tx,
            QStringLiteral("INSERT INTO snapshot_tokens (token_hash, analysis_id, created_at) "
                           "VALUES (?, ?, ?)"),
            {hashOf(token), id, at});
        return grant.exec();
    });
    if (!ok)
        return {};
    *snapshotToken = token;
    return id;
}

std::optional<QString>
Store::existingAnalysis(const QByteArray &fileSha256, const QDateTime &now, QString *snapshotToken)
{
    std::optional<QString> found;
    const QString token = newToken();
    transaction([&](QSqlDatabase &tx) {
        QSqlQuery find = prepared(tx,
                                  QStringLiteral("SELECT id FROM analyses WHERE file_sha256 = ? "
                                                 "ORDER BY created_at DESC LIMIT 1"),
                                  {QString::fromLatin1(fileSha256.toHex())});
        if (!find.exec() || !find.next())
            return false;
        const QString id = find.value(0).toString();
        QSqlQuery grant = prepared(
            tx,
            QStringLiteral("INSERT INTO snapshot_tokens (token_hash, analysis_id, created_at) "
                           "VALUES (?, ?, ?)"),
            {hashOf(token), id, now.toMSecsSinceEpoch()});
        if (!grant.exec())
            return false;
        found = id;
        return true;
    });
    if (found)
        *snapshotToken = token;
    return found;
}

std::optional<Store::Analysis>
Store::analysis(const QString &id, const QString &snapshotToken, const QDateTime &)
{
    QSqlDatabase database = db();
    QSqlQuery query
        = prepared(database,
                   QStringLiteral("SELECT a.source, a.project_json, a.read_fields, a.warnings "
                                  "FROM analyses a JOIN snapshot_tokens t ON t.analysis_id = a.id "
                                  "WHERE a.id = ? AND t.token_hash = ?"),
                   {id, hashOf(snapshotToken)});
    if (!query.exec() || !query.next())
        return std::nullopt;
    Analysis out;
    out.id = id;
    out.source = query.value(0).toString();
    out.projectJson = query.value(1).toString().toUtf8();
    out.readFields = split(query.value(2).toString());
    out.warnings = split(query.value(3).toString());
    return out;
}

std::optional<Store::Analysis> Store::analysisForReport(const QString &id)
{
    QSqlDatabase database = db();
    QSqlQuery query = prepared(database,
                               QStringLiteral("SELECT source, project_json, read_fields, warnings "
                                              "FROM analyses WHERE id = ?"),
                               {id});
    if (!query.exec() || !query.next())
        return std::nullopt;
    Analysis out;
    out.id = id;
    out.source = query.value(0).toString();
    out.projectJson = query.value(1).toString().toUtf8();
    out.readFields = split(query.value(2).toString());
    out.warnings = split(query.value(3).toString());
    return out;
}

QString Store::issueHandoff(const QString &analysisId, const QDateTime &now, int lifetimeSeconds)
{
    const QString token = newToken();
    QSqlDatabase database = db();
    QSqlQuery query
        = prepared(database,
                   QStringLiteral("INSERT INTO leveler_handoffs (token_hash, "
                                  "analysis_id, expires_at) VALUES (?, ?, ?)"),
                   {hashOf(token), analysisId, now.addSecs(lifetimeSeconds).toMSecsSinceEpoch()});
    return query.exec() ? token : QString();
}

std::optional<QString> Store::startLevelerRun(const QString &handoffToken, const QDateTime &now)
{
    std::optional<QString> run;
    transaction([&](QSqlDatabase &tx) {
        QSqlQuery find = prepared(tx,
                                  QStringLiteral("SELECT analysis_id FROM leveler_handoffs "
                                                 "WHERE token_hash = ? AND expires_at > ?"),
                                  {hashOf(handoffToken), now.toMSecsSinceEpoch()});
        if (!find.exec() || !find.next())
            return false;
        const QString analysisId = find.value(0).toString();
        // Used once: the row goes in the same transaction that starts the run.
        QSqlQuery take
            = prepared(tx, QStringLiteral("DELETE FROM leveler_handoffs WHERE token_hash = ?"),
                       {hashOf(handoffToken)});
        if (!take.exec() || take.numRowsAffected() != 1)
            return false;
        const QString id = newId("lv_");
        QSqlQuery insert = prepared(
            tx,
            QStringLiteral(
                "INSERT INTO leveler_runs (id, analysis_id, created_at) VALUES (?, ?, ?)"),
            {id, analysisId, now.toMSecsSinceEpoch()});
        if (!insert.exec())
            return false;
        run = id;
        return true;
    });
    return run;
}

std::optional<QString> Store::levelerRunAnalysis(const QString &runId)
{
    QSqlDatabase database = db();
    QSqlQuery query = prepared(
        database, QStringLiteral("SELECT analysis_id FROM leveler_runs WHERE id = ?"), {runId});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

QString Store::addOptimizeJob(const QString &analysisId, const QString &focus, const QDateTime &now)
{
    const QString id = newId("job_");
    QSqlDatabase database = db();
    QSqlQuery query
        = prepared(database,
                   QStringLiteral("INSERT INTO optimize_jobs (id, analysis_id, focus, "
                                  "status, answer, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {id, analysisId, focus, 202, QStringLiteral("{}"), now.toMSecsSinceEpoch()});
    return query.exec() ? id : QString();
}

bool Store::finishOptimizeJob(const QString &id, int status, const QByteArray &answer)
{
    QSqlDatabase database = db();
    QSqlQuery query = prepared(
        database, QStringLiteral("UPDATE optimize_jobs SET status = ?, answer = ? WHERE id = ?"),
        {status, QString::fromUtf8(answer), id});
    return query.exec() && query.numRowsAffected() == 1;
}

std::optional<std::pair<int, QByteArray>> Store::optimizeJob(const QString &id)
{
    QSqlDatabase database = db();
    QSqlQuery query = prepared(
        database, QStringLiteral("SELECT status, answer FROM optimize_jobs WHERE id = ?"), {id});
    if (!query.exec() || !query.next())
        return std::nullopt;
    return std::make_pair(query.value(0).toInt(), query.value(1).toString().toUtf8());
}

void Store::purge(const QDateTime &now, int keepSeconds)
{
    const qint64 before = now.addSecs(-keepSeconds).toMSecsSinceEpoch();
    transaction([&](QSqlDatabase &tx) {
        QSqlQuery tokens
            = prepared(tx,
                       QStringLiteral("DELETE FROM snapshot_tokens WHERE analysis_id IN "
                                      "(SELECT id FROM analyses WHERE created_at < ?)"),
                       {before});
        QSqlQuery handoffs = prepared(
            tx,
            QStringLiteral("DELETE FROM leveler_handoffs WHERE expires_at < ? OR "
                           "analysis_id IN (SELECT id FROM analyses WHERE created_at < ?)"),
            {now.toMSecsSinceEpoch(), before});
        QSqlQuery runs = prepared(tx,
                                  QStringLiteral("DELETE FROM leveler_runs WHERE analysis_id IN "
                                                 "(SELECT id FROM analyses WHERE created_at < ?)"),
                                  {before});
        QSqlQuery jobs = prepared(tx,
                                  QStringLiteral("DELETE FROM optimize_jobs WHERE analysis_id IN "
                                                 "(SELECT id FROM analyses WHERE created_at < ?)"),
                                  {before});
        QSqlQuery analyses
            = prepared(tx, QStringLiteral("DELETE FROM analyses WHERE created_at < ?"), {before});
        QSqlQuery uploads
            = prepared(tx, QStringLiteral("DELETE FROM upload_tokens WHERE expires_at < ?"),
                       {now.toMSecsSinceEpoch()});
        QSqlQuery checks
            = prepared(tx, QStringLiteral("DELETE FROM used_human_checks WHERE expires_at < ?"),
                       {now.toMSecsSinceEpoch()});
        return tokens.exec() && handoffs.exec() && runs.exec() && jobs.exec() && analyses.exec()
               && uploads.exec() && checks.exec();
    });
}

qint64 Store::count(const QString &table)
{
    static const QStringList known = {QStringLiteral("orgs"),
                                      QStringLiteral("users"),
                                      QStringLiteral("upload_tokens"),
                                      QStringLiteral("analyses"),
                                      QStringLiteral("snapshot_tokens"),
                                      QStringLiteral("used_human_checks"),
                                      QStringLiteral("leveler_handoffs"),
                                      QStringLiteral("leveler_runs"),
                                      QStringLiteral("optimize_jobs"),
                                      QStringLiteral("oauth_clients"),
                                      QStringLiteral("oauth_codes"),
                                      QStringLiteral("oauth_tokens"),
                                      QStringLiteral("web_sessions"),
                                      QStringLiteral("daily_uses")};
    // A table name cannot be bound: only the known names are ever put into the text.
    if (!known.contains(table))
        return -1;
    QSqlDatabase database = db();
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace vs::service
