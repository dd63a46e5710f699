// Invitations against a running service: users of the organisation are added
// to the project, everyone else is sent an e-mail through the administrator's
// SMTP server (a small SMTP double here that records what it is given), an
// hourly limit per organisation, and a clear refusal when no mail server is set up.

#include "workspacefixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace vs::service::test {
namespace {

// Speaks enough SMTP to take messages, and keeps them.
class SmtpDouble : public QObject
{
public:
    // Sends invitations to a running service and checks the replies against what a local SMTP
    // double received. SmtpDouble listens on localhost, runs a small line-based state machine for
    // each connection, and appends every finished message to messages. Inviting writes smtp.json,
    // pointing at the double's port, into the data folder before it calls Workspace::SetUp.
    // InvitingWithoutMail skips that step, so its service has no mail settings. Each fixture runs
    // once for SQLite and once for Postgres.
    struct Message
    {
        QString from;
        QStringList to;
        QString data;
    };

    // The handler is connected before listening, so no connection arrives unserved; the loop takes
    // every pending connection for each signal.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Binds localhost on a port the system picks; port() means something only after this
        // succeeds.
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    // Finished messages in arrival order; the vector is filled from readyRead, so it only grows
    // while the test process runs its event loop.
    std::vector<Message> messages;

private:
    // Each connection gets its own state in shared_ptrs captured by value, so the state lives as
    // long as that connection's handler. The 220 greeting goes first, because an SMTP client waits
    // for it before sending EHLO.
    void serve(QTcpSocket *socket)
    {
        auto current = std::make_shared<Message>();
        auto inData = std::make_shared<bool>(false);
        auto buffer = std::make_shared<QByteArray>();
        socket->write("220 double ESMTP\r\n");
        // Bytes can arrive split anywhere, so they pile up in buffer; the loop consumes each
        // complete line or message it holds and returns when it needs more.
        connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
            *buffer += socket->readAll();
            for (;;) {
                if (*inData) {
                    // In DATA mode a message ends at CRLF.CRLF; the body kept stops before that
                    // terminator, and the 5 bytes removed past end are the terminator itself.
                    const qsizetype end = buffer->indexOf("\r\n.\r\n");
                    if (end < 0)
                        return;
                    current->data = QString::fromUtf8(buffer->left(end));
                    buffer->remove(0, end + 5);
                    *inData = false;
                    messages.push_back(*current);
                    *current = {};
                    socket->write("250 queued\r\n");
                    continue;
                }
                const qsizetype end = buffer->indexOf("\r\n");
                if (end < 0)
                    return;
                const QByteArray line = buffer->left(end);
                buffer->remove(0, end + 2);
                // Commands are matched on their first four characters, upper-cased, so lower-case
                // verbs work too.
                const QByteArray verb = line.left(4).toUpper();
                if (verb == "EHLO")
                    socket->write("250-double\r\n250 8BITMIME\r\n");
                else if (verb == "MAIL") {
                    // Skips the 10 characters of "MAIL FROM:" and keeps the rest as sent, such as
                    // "<a@b>", which is why the tests expect angle brackets.
                    current->from = QString::fromUtf8(line.mid(10));
                    socket->write("250 ok\r\n");
                } else if (verb == "RCPT") {
                    // Skips the 8 characters of "RCPT TO:"; each recipient line appends one
                    // address.
                    current->to << QString::fromUtf8(line.mid(8));
                    socket->write("250 ok\r\n");
                } else if (verb == "DATA") {
                    *inData = true;
                    socket->write("354 go on\r\n");
                } else if (verb == "QUIT") {
                    socket->write("221 bye\r\n");
                    socket->disconnectFromHost();
                    // Stops parsing, so anything buffered after QUIT is ignored.
                    return;
                } else
                    socket->write("502 not here\r\n");
            }
        });
        // The socket deletes itself once it disconnects; the lambdas use it as their context
        // object, so they are disconnected with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
};

class Inviting : public Workspace
{
public:
    // starttls is false because the double speaks only plain SMTP. The file is closed, and so
    // flushed, before the workspace setup runs.
    void SetUp() override
    {
        ASSERT_TRUE(smtp.listen());
        QFile settings(service.dataFolder() + QStringLiteral("/smtp.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(
            QJsonDocument(
                QJsonObject{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("port"), int(smtp.port())},
                            {QStringLiteral("from"), QStringLiteral("velmora@acme.example")},
                            {QStringLiteral("starttls"), false}})
                .toJson());
        settings.close();
        Workspace::SetUp();
    }

    Answer invite(const QString &token,
                  const QString &project,
                  const QStringList &emails,
                  const QString &role = QStringLiteral("CONTRIBUTOR"))
    {
        // Posts the address list and the role to the project's share-invite endpoint, using the
        // caller's token.
        return send("POST",
                    QStringLiteral("/api/projects/") + project + QStringLiteral("/share-invite"),
                    token,
                    QJsonDocument(
                        QJsonObject{{QStringLiteral("emails"), QJsonArray::fromStringList(emails)},
                                    {QStringLiteral("role"), role}})
                        .toJson());
    }

    // Maps each result's email to its status; if an email appeared twice, only the last entry
    // would be kept.
    static QHash<QString, QString> statuses(const Answer &answer)
    {
        QHash<QString, QString> out;
        for (const QJsonValue &entry : answer.json[QStringLiteral("results")].toArray())
            out.insert(entry[QStringLiteral("email")].toString(),
                       entry[QStringLiteral("status")].toString());
        return out;
    }

    SmtpDouble smtp;
};

class InvitingWithoutMail : public Inviting
{
public:
    // Bypasses Inviting::SetUp, so no smtp.json is written and the double never listens; smtp
    // still exists, and its messages stay empty.
    void SetUp() override { Workspace::SetUp(); }
};

TEST_P(Inviting, MembersAreAddedAndOthersAreMailedALink)
{
    const QString manager = tokenEmail[tokens[QStringLiteral("manager")]];
    const QString outsider = tokenEmail[birchToken];
    // Mixes an upper-cased existing member, a padded and a lower-case spelling of one new address,
    // a malformed entry and a user of another organisation.
    const Answer answer = invite(tokens[QStringLiteral("owner")], harbour,
                                 {manager.toUpper(), QStringLiteral(" New.Person@example.com "),
                                  QStringLiteral("new.person@example.com"),
                                  QStringLiteral("not an address"), outsider});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The two spellings of the new address count once, so invited is 2 (the new address and the
    // outsider) and added is 1 (the manager).
    EXPECT_EQ(answer.json[QStringLiteral("invited")].toInt(), 2);
    EXPECT_EQ(answer.json[QStringLiteral("added")].toInt(), 1);
    EXPECT_EQ(answer.json[QStringLiteral("rateLimited")].toInt(), 0);
    EXPECT_FALSE(answer.json.object().contains(QStringLiteral("refusedReason")));
    const QHash<QString, QString> expected{
        {manager, QStringLiteral("added")},
        {QStringLiteral("new.person@example.com"), QStringLiteral("invited")},
        {QStringLiteral("not an address"), QStringLiteral("invalid")},
        {outsider, QStringLiteral("invited")}};
    // Result emails are expected in normalised form: the manager under the stored address rather
    // than the upper-cased input, and the new address once, trimmed and lower-cased.
    EXPECT_EQ(statuses(answer), expected);

    ASSERT_EQ(smtp.messages.size(), 2u);
    // Mail goes only to the two invited addresses, and messages[0] is expected to be the new
    // address, the first of them in the request.
    const SmtpDouble::Message &mail = smtp.messages[0];
    EXPECT_EQ(mail.from, QStringLiteral("<velmora@acme.example>"));
    EXPECT_EQ(mail.to, QStringList{QStringLiteral("<new.person@example.com>")});
    EXPECT_TRUE(mail.data.contains(QStringLiteral("Subject: ")
                                   + tokenEmail[tokens[QStringLiteral("owner")]]
                                   + QStringLiteral(" invited you to Harbour")));
    EXPECT_TRUE(mail.data.contains(QStringLiteral("comment on the plan \"Harbour\"")));
    // The link must carry a 43-character base64url token, which is 32 bytes without padding.
    static const QRegularExpression link(QStringLiteral("(/invitations/[A-Za-z0-9_-]{43})"));
    const auto match = link.match(mail.data);
    ASSERT_TRUE(match.hasMatch()) << mail.data.toStdString();
    const Answer page = get(match.captured(1), {});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("new.person@example.com"));
    // A well-formed but unknown token gives 404.
    EXPECT_EQ(get(QStringLiteral("/invitations/") + QString(43, u'x'), {}).status, 404);

    // A manager may invite too; naming someone who is already a member reports that status and
    // adds nobody.
    const Answer again = invite(tokens[QStringLiteral("manager")], harbour, {manager});
    EXPECT_EQ(statuses(again).value(manager), QStringLiteral("already a member"));
    EXPECT_EQ(again.json[QStringLiteral("added")].toInt(), 0);
}

TEST_P(Inviting, OnlyOwnersAndManagersOfTheOrganisationInvite)
{
    const QStringList someone{QStringLiteral("someone@example.com")};
    // Each of these roles is refused with 403 and the code PROJECT_INVITE_DENIED.
    for (const char *role : {"member", "contributor", "viewer"}) {
        const Answer answer = invite(tokens[QLatin1String(role)], harbour, someone);
        EXPECT_EQ(answer.status, 403) << role;
        EXPECT_EQ(answer.json[QStringLiteral("code")].toString(),
                  QLatin1String("PROJECT_INVITE_DENIED"));
    }
    // A user of the other organisation, or a project outside the caller's organisation, gets 404
    // rather than 403.
    EXPECT_EQ(invite(birchToken, harbour, someone).status, 404);
    EXPECT_EQ(invite(tokens[QStringLiteral("owner")], quay, someone).status, 404);
    // OWNER cannot be granted through an invitation, so the request fails with 400.
    EXPECT_EQ(
        invite(tokens[QStringLiteral("owner")], harbour, someone, QStringLiteral("OWNER")).status,
        400);
    EXPECT_EQ(invite({}, harbour, someone).status, 401);
    // None of the refused requests may send mail.
    EXPECT_TRUE(smtp.messages.empty());
}

TEST_P(Inviting, AnOrganisationSendsAtMostThirtyAnHour)
{
    QStringList many;
    // With 32 addresses and a limit of 30, the last two, guest30 and guest31, come back rate
    // limited.
    for (int i = 0; i < 32; ++i)
        many << QStringLiteral("guest%1@example.com").arg(i);
    const Answer answer = invite(tokens[QStringLiteral("owner")], harbour, many);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json[QStringLiteral("invited")].toInt(), 30);
    EXPECT_EQ(answer.json[QStringLiteral("rateLimited")].toInt(), 2);
    EXPECT_EQ(statuses(answer).value(QStringLiteral("guest31@example.com")),
              QStringLiteral("rate limited"));
    EXPECT_EQ(smtp.messages.size(), 30u);
    // Birch has its own hour.
    const Answer birch = invite(birchToken, quay, {QStringLiteral("guest0@example.com")});
    EXPECT_EQ(birch.json[QStringLiteral("invited")].toInt(), 1);
}

TEST_P(InvitingWithoutMail, NobodyIsInvitedAndTheAnswerSaysWhy)
{
    const QString viewer = tokenEmail[tokens[QStringLiteral("viewer")]];
    // A manager invites one outside address and one user already in the organisation.
    const Answer answer = invite(tokens[QStringLiteral("manager")], harbour,
                                 {QStringLiteral("someone@example.com"), viewer});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json[QStringLiteral("invited")].toInt(), 0);
    EXPECT_EQ(answer.json[QStringLiteral("refusedReason")].toString(),
              QStringLiteral("Mail is not set up on this server, so nobody was invited."));
    // Addresses that would need mail get the status "not sent" rather than "invited".
    EXPECT_EQ(statuses(answer).value(QStringLiteral("someone@example.com")),
              QStringLiteral("not sent"));
    // Adding someone who is already in the organisation needs no mail.
    EXPECT_EQ(answer.json[QStringLiteral("added")].toInt(), 1);
    EXPECT_TRUE(smtp.messages.empty());
}

// Each test of both fixtures runs once per database; kNames turns the parameter into the suffix
// shown in test names.
const auto kDatabases = ::testing::Values(Database::Sqlite, Database::Postgres);
const auto kNames
    = [](const auto &info) { return info.param == Database::Sqlite ? "Sqlite" : "Postgres"; };
INSTANTIATE_TEST_SUITE_P(Databases, Inviting, kDatabases, kNames);
INSTANTIATE_TEST_SUITE_P(Databases, InvitingWithoutMail, kDatabases, kNames);

} // namespace
} // namespace vs::service::test
