/*
 * Sets up a running service process and a Store opened on that service's own database, so tests
 * can drive it over HTTP and inspect the rows directly. SetUp starts PostgreSQL first when that
 * parameter is chosen, then the service, then the store. It then creates organisations, users,
 * bearer tokens and projects through the service's admin command line, and every admin call gets
 * the same database arguments. send performs one blocking request with manual redirects and a
 * shared cookie jar, and returns it as an Answer. The fields record the created ids and tokens for
 * the tests to use.
 */
#pragma once

// A running service with two organisations (Acme with a user of every role,
// Birch with an owner), one imported project each, and requests sent as the
// application sends them; on SQLite and, where its programs are installed,
// PostgreSQL.

#include "service/oauthstore.h"
#include "service/store.h"

#include "mspdi/reader.h"

#include "../support/serviceprocess.h"
#include "postgrescluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace vs::service::test {

// Two tasks under the project's own summary, one custom field, one link.
// `before` is put in front of the tasks.
inline QByteArray plan(const QString &name,
                       const QString &secondTask = QStringLiteral("Deck"),
                       const QString &before = {})
{
    // %1 fills both the project name and the summary task, and %2 fills the second task. Both are
    // HTML-escaped for the XML. before goes in as %3 unescaped, so a caller can insert raw task
    // elements. The second task has UID 7 but ID 2 and links back to UID 1.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project">
  <Name>%1</Name>
  <StartDate>2027-03-01T08:00:00</StartDate>
  <ExtendedAttributes>
    <ExtendedAttribute><FieldID>188743731</FieldID><FieldName>Text1</FieldName><Alias>Risk owner</Alias></ExtendedAttribute>
  </ExtendedAttributes>
  <Tasks>
    <Task><UID>0</UID><ID>0</ID><Name>%1</Name><OutlineLevel>0</OutlineLevel><Summary>1</Summary></Task>%3
    <Task><UID>1</UID><ID>1</ID><Name>Piles</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-03-01T08:00:00</Start><Finish>2027-03-05T17:00:00</Finish><Duration>PT40H0M0S</Duration>
      <ExtendedAttribute><FieldID>188743731</FieldID><Value>Ann</Value></ExtendedAttribute></Task>
    <Task><UID>7</UID><ID>2</ID><Name>%2</Name><OutlineLevel>1</OutlineLevel>
      <Start>2027-03-08T08:00:00</Start><Finish>2027-03-12T17:00:00</Finish><Duration>PT40H0M0S</Duration>
      <PredecessorLink><PredecessorUID>1</PredecessorUID><Type>1</Type></PredecessorLink></Task>
  </Tasks>
</Project>
)")
        .arg(name.toHtmlEscaped(), secondTask.toHtmlEscaped(), before)
        .toUtf8();
}

// status stays 0 when no HTTP status arrives, and json is null when the body is not JSON. Header
// names are stored lower-cased, and header() lower-cases the name it is asked for, so lookups
// ignore case.
struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonDocument json;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

enum class Database { Sqlite, Postgres };

class Workspace : public ::testing::TestWithParam<Database>
{
public:
    void SetUp() override
    {
        QStringList serve{QStringLiteral("--no-human-check")};
        // For PostgreSQL, a missing install skips the test before anything starts.
        if (GetParam() == Database::Postgres) {
            if (postgresBin().isEmpty())
                GTEST_SKIP() << "PostgreSQL's programs are not installed";
            cluster = std::make_unique<PrivateCluster>();
            const auto failed = cluster->start();
            ASSERT_FALSE(failed) << failed->toStdString();
            // These arguments are added to the service start and to every admin call, so both
            // reach the same cluster. The list stays empty for SQLite, and then the store opens
            // the service's own database file.
            database = {QStringLiteral("--database"), cluster->url()};
        }
        ASSERT_TRUE(service.start(serve + database)) << service.log().toStdString();
        DatabaseTarget target;
        if (database.isEmpty())
            target.sqliteFile = service.databaseFile();
        else
            target.url = cluster->url();
        const auto opened = Store::open(store, target);
        ASSERT_FALSE(opened) << opened->toStdString();

        // The admin command prints the new organisation's id, and that id is kept.
        acme = admin({QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Acme")});
        birch = admin({QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Birch")});
        for (const char *role : {"owner", "manager", "member", "contributor", "viewer"})
            tokens[QLatin1String(role)] = userToken(acme, QLatin1String(role));
        birchToken = userToken(birch, QStringLiteral("owner"));

        harbour = importPlan(plan(QStringLiteral("Harbour")), acme);
        quay = importPlan(plan(QStringLiteral("Quay")), birch);
    }

    // A failed command records a test failure and returns an empty string.
    QString admin(const QStringList &arguments, const QByteArray &input = {})
    {
        const auto out = service.admin(arguments + database, input);
        EXPECT_TRUE(out) << arguments.join(u' ').toStdString();
        return out.value_or(QString());
    }

    // A user of `org` with `role`, signed in: a bearer token issued for them.
    QString userToken(const QString &org, const QString &role)
    {
        // The address is built from the role and the last 8 characters of the organisation id, so
        // it is distinct for each role and organisation.
        const QString email
            = role + QStringLiteral("@") + org.right(8) + QStringLiteral(".example");
        // The password is given on standard input. The command prints the new user id.
        const QString user = admin({QStringLiteral("user"), QStringLiteral("add"), email,
                                    QStringLiteral("--org"), org, QStringLiteral("--role"), role},
                                   "a long enough password\n");
        emails[user] = email;
        // A client is registered for every user on the fixture's store. The token it issues
        // expires one hour after now.
        OAuthStore oauth(store);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString client = oauth.addClient(QStringLiteral("Velmora Schedule"),
                                               {QStringLiteral("velmora-schedule://oauth")},
                                               QStringLiteral("schedule"), now);
        const QString token
            = oauth.issueToken(OAuthStore::newSecret(), client, user, QStringLiteral("schedule"),
                               now.addSecs(3600).toMSecsSinceEpoch());
        EXPECT_FALSE(token.isEmpty());
        tokenEmail[token] = email;
        return token;
    }

    QString importPlan(const QByteArray &xml, const QString &org, const QStringList &extra = {})
    {
        // Files are numbered 1.xml, 2.xml and so on in the temporary directory, so every import
        // has its own path.
        const QString file = files.filePath(QString::number(++fileCount) + QStringLiteral(".xml"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(xml);
        out.close();
        // The import prints the project id. extra passes further options to the command.
        return admin(QStringList{QStringLiteral("project"), QStringLiteral("import"), file,
                                 QStringLiteral("--org"), org}
                     + extra);
    }

    // One request; redirects are not followed, cookies are kept as a browser keeps them.
    Answer send(const QByteArray &method,
                const QString &path,
                const QString &token,
                const QByteArray &body = {},
                const QByteArray &contentType = "application/json")
    {
        // Manual redirects keep 3xx answers and their Location header visible to the tests.
        QNetworkRequest request{QUrl(service.origin() + path)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        // Content-Type is set only when there is a body, so a GET carries none.
        if (!body.isEmpty())
            request.setRawHeader("Content-Type", contentType);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        QDeadlineTimer deadline(30000);
        // Pumps the event loop in 20 ms slices for up to 30 s.
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.json = QJsonDocument::fromJson(answer.body);
        for (const auto &[name, value] : reply->rawHeaderPairs())
            answer.headers.insert(name.toLower(), value);
        // The reply is freed the next time the event loop runs.
        reply->deleteLater();
        return answer;
    }

    Answer get(const QString &path, const QString &token) { return send("GET", path, token); }

    Answer takeBaseline(const QString &token, const QString &project, const QString &name)
    {
        return send("POST", QStringLiteral("/api/baselines"), token,
                    QJsonDocument(QJsonObject{{QStringLiteral("projectId"), project},
                                              {QStringLiteral("name"), name}})
                        .toJson());
    }

    // Members are destroyed in reverse order, so the service and the store go before the cluster
    // they use is shut down.
    std::unique_ptr<PrivateCluster> cluster;
    QStringList database;
    vs::test::ServiceProcess service;
    Store store;
    QNetworkAccessManager network;
    QTemporaryDir files;
    int fileCount = 0;
    QString acme, birch, harbour, quay;
    QHash<QString, QString> tokens; // Acme's, by role
    QString birchToken;
    QHash<QString, QString> emails;     // by user id
    QHash<QString, QString> tokenEmail; // by token
};

} // namespace vs::service::test
