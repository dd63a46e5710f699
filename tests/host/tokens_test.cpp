// The credentials in a real Secret Service: gnome-keyring on a private D-Bus
// session that this fixture starts, unlocked with a known password, in a
// temporary home, so the user's own keyring is never touched.

#include "support.h"

#include "host/storedtoken.h"
#include "host/tokens.h"

#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qt6keychain/keychain.h>

#include "vs_config.h"

namespace vs::host::test {
namespace {

// One private session for the whole run: the D-Bus client libraries keep
// their first connection, so it must outlive every test that uses it.
class SecretService
{
public:
    static SecretService &instance()
    {
        static SecretService service;
        return service;
    }

    const QString &problem() const { return m_problem; }

    ~SecretService()
    {
        m_session.closeWriteChannel();
        if (!m_session.waitForFinished(5000))
            m_session.kill();
        m_session.waitForFinished(5000);
    }

private:
    SecretService()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            m_problem = QStringLiteral("dbus-run-session or gnome-keyring-daemon is missing");
            return;
        }
        const QString home = m_home.path();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        m_session.setProcessEnvironment(environment);
        // The session lives while its shell waits on standard input.
        m_session.start(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("mkdir -p \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" && "
                            "chmod 700 \"$XDG_RUNTIME_DIR\" && "
                            "printf test | gnome-keyring-daemon --unlock --components=secrets "
                            ">/dev/null && echo \"bus=$DBUS_SESSION_BUS_ADDRESS\" && cat")});
        QByteArray out;
        while (m_session.waitForReadyRead(15000)) {
            out += m_session.readAllStandardOutput();
            const qsizetype at = out.indexOf("bus=");
            const qsizetype end = out.indexOf('\n', at);
            if (at >= 0 && end > at) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", out.mid(at + 4, end - at - 4));
                return;
            }
        }
        m_problem = QStringLiteral("the private keyring did not start: ")
                    + QString::fromLocal8Bit(m_session.readAllStandardError());
    }

    QTemporaryDir m_home;
    QProcess m_session;
    QString m_problem;
};

// Writes an entry as some other writer might have left it.
void writeRaw(const QString &account, const QString &text)
{
    QKeychain::WritePasswordJob job(QStringLiteral(VS_APP_ID));
    job.setAutoDelete(false);
    job.setKey(account);
    job.setTextData(text);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    ASSERT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
}

class Tokens : public HostTest
{
protected:
    void SetUp() override
    {
        if (!SecretService::instance().problem().isEmpty())
            GTEST_FAIL() << SecretService::instance().problem().toStdString();
    }

    static StoredToken sample(const QString &orgId)
    {
        return StoredToken{QStringLiteral("at-") + orgId,
                           1'900'000'000'000,
                           orgId,
                           QStringLiteral("Acme \"Works\""),
                           QStringLiteral("user_1"),
                           QStringLiteral("ada@acme.example"),
                           QStringLiteral("client_1")};
    }
};

TEST(StoredTokenJson, IsCompactWithItsKeysInOrder)
{
    const StoredToken token{QStringLiteral("at"),         1'700'000'000'123, QStringLiteral("o1"),
                            QStringLiteral("Acme \"A\""), QString(),         QString(),
                            QStringLiteral("c1")};
    EXPECT_EQ(encodeStoredToken(token),
              QByteArray(R"({"access_token":"at","expires_at":1700000000123,"org_id":"o1",)"
                         R"("org_name":"Acme \"A\"","user_id":"","email":"","client_id":"c1"})"));
    EXPECT_EQ(decodeStoredToken(encodeStoredToken(token)), token);
}

TEST(StoredTokenJson, ARecordMissingAKeyOrNotJsonIsNoCredential)
{
    const struct
    {
        const char *what;
        QByteArray json;
    } cases[] = {
        {"no client_id",
         R"({"access_token":"a","expires_at":1,"org_id":"o","org_name":"n","user_id":"","email":""})"},
        {"expiry as text",
         R"({"access_token":"a","expires_at":"1","org_id":"o","org_name":"n","user_id":"","email":"","client_id":"c"})"},
        {"not JSON", "access_token=a"},
        {"a list", "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decodeStoredToken(c.json));
    }
    // Unknown keys are ignored.
    EXPECT_TRUE(decodeStoredToken(
        R"({"access_token":"a","expires_at":1,"org_id":"o","org_name":"n","user_id":"","email":"","client_id":"c","extra":true})"));
}

TEST_F(Tokens, EachOrganisationHasItsOwnEntry)
{
    TokenStore store;
    const StoredToken first = sample(QStringLiteral("org_a"));
    const StoredToken second = sample(QStringLiteral("org_b"));
    ASSERT_TRUE(store.save(first));
    ASSERT_TRUE(store.save(second));
    EXPECT_EQ(store.load(QStringLiteral("org_a")).value(), first);
    EXPECT_EQ(store.load(QStringLiteral("org_b")).value(), second);
    EXPECT_EQ(store.load(QStringLiteral("org_unknown")).value(), std::nullopt);

    ASSERT_TRUE(store.clear(QStringLiteral("org_a")));
    EXPECT_EQ(store.load(QStringLiteral("org_a")).value(), std::nullopt);
    EXPECT_EQ(store.load(QStringLiteral("org_b")).value(), second);
    // Clearing what is not there succeeds.
    EXPECT_TRUE(store.clear(QStringLiteral("org_a")));
    ASSERT_TRUE(store.clear(QStringLiteral("org_b")));
}

TEST_F(Tokens, TheActiveOrganisationIsRememberedAndForgotten)
{
    TokenStore store;
    ASSERT_TRUE(store.clearActiveOrg());
    EXPECT_EQ(store.getActiveOrg().value(), std::nullopt);
    ASSERT_TRUE(store.setActiveOrg(QStringLiteral("org_a")));
    EXPECT_EQ(store.getActiveOrg().value(), QStringLiteral("org_a"));
    ASSERT_TRUE(store.clearActiveOrg());
    EXPECT_EQ(store.getActiveOrg().value(), std::nullopt);
    EXPECT_TRUE(store.clearActiveOrg());
}

TEST_F(Tokens, AStoredRecordLackingAKeyReadsAsNone)
{
    writeRaw(QStringLiteral("org_old"),
             QStringLiteral(R"({"access_token":"a","expires_at":1900000000000,"org_id":"org_old",)"
                            R"("org_name":"n","user_id":"","email":""})"));
    const auto loaded = TokenStore().load(QStringLiteral("org_old"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), std::nullopt);
    expectValue(call("load_token", {{QStringLiteral("orgId"), QStringLiteral("org_old")}}),
                QJsonValue(QJsonValue::Null));
    TokenStore().clear(QStringLiteral("org_old"));
}

TEST_F(Tokens, TheCommandsGoThroughTheStore)
{
    const StoredToken token = sample(QStringLiteral("org_c"));
    expectValue(call("save_token", {{QStringLiteral("token"), toJson(token)}}),
                QJsonValue(QJsonValue::Null));
    expectValue(call("load_token", {{QStringLiteral("orgId"), QStringLiteral("org_c")}}),
                toJson(token));
    expectValue(call("set_active_org", {{QStringLiteral("orgId"), QStringLiteral("org_c")}}),
                QJsonValue(QJsonValue::Null));
    expectValue(call("get_active_org"), QStringLiteral("org_c"));
    expectValue(call("clear_active_org"), QJsonValue(QJsonValue::Null));
    expectValue(call("get_active_org"), QJsonValue(QJsonValue::Null));
    expectValue(call("clear_token", {{QStringLiteral("orgId"), QStringLiteral("org_c")}}),
                QJsonValue(QJsonValue::Null));
    expectValue(call("load_token", {{QStringLiteral("orgId"), QStringLiteral("org_c")}}),
                QJsonValue(QJsonValue::Null));
}

} // namespace
} // namespace vs::host::test
