// The credentials in a real Secret Service (gnome-keyring on a private D-Bus
// session, see secretservice.h).

#include "support.h"

#include "../support/secretservice.h"

#include "host/storedtoken.h"
#include "host/tokens.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "vs_config.h"

namespace vs::host::test {
namespace {

// Writes an entry as some other writer might have left it.
void writeRaw(const QString &account, const QString &text)
{
    // Writes straight through the keychain under the VS_APP_ID service with the account as key,
    // without the stored-token encoding.
    QKeychain::WritePasswordJob job(QStringLiteral(VS_APP_ID));
    // Auto-delete is off because the job lives on the stack and must not be deleted when it
    // finishes.
    job.setAutoDelete(false);
    job.setKey(account);
    job.setTextData(text);
    QEventLoop loop;
    // Connected before start so a quick finish cannot be missed. The local loop then blocks until
    // the entry is written.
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
        // Without a working Secret Service the test fails and gives the reason, rather than being
        // skipped.
        if (!vs::test::SecretService::instance().problem().isEmpty())
            GTEST_FAIL() << vs::test::SecretService::instance().problem().toStdString();
    }

    static StoredToken sample(const QString &orgId)
    {
        // Only the access token and org id depend on orgId, so two samples differ and each can be
        // told apart after loading. The quoted org name checks escaping through the keychain.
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
    // The encoding is compact, with keys in a fixed order and empty fields written as empty
    // strings. Decoding the encoding gives back an equal token.
    EXPECT_EQ(encodeStoredToken(token),
              QByteArray(R"({"access_token":"at","expires_at":1700000000123,"org_id":"o1",)"
                         R"("org_name":"Acme \"A\"","user_id":"","email":"","client_id":"c1"})"));
    EXPECT_EQ(decodeStoredToken(encodeStoredToken(token)), token);
}

TEST(StoredTokenJson, ARecordMissingAKeyOrNotJsonIsNoCredential)
{
    // Each case lacks client_id, has a wrongly typed expiry, or is not a JSON object. Decoding
    // answers nothing for all of them.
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
    // load answers a result wrapping an optional. A value() of nullopt means the read worked but
    // found no entry.
    EXPECT_EQ(store.load(QStringLiteral("org_a")).value(), first);
    EXPECT_EQ(store.load(QStringLiteral("org_b")).value(), second);
    EXPECT_EQ(store.load(QStringLiteral("org_unknown")).value(), std::nullopt);

    // Clearing one organisation leaves the other organisation's entry in place.
    ASSERT_TRUE(store.clear(QStringLiteral("org_a")));
    EXPECT_EQ(store.load(QStringLiteral("org_a")).value(), std::nullopt);
    EXPECT_EQ(store.load(QStringLiteral("org_b")).value(), second);
    // Clearing what is not there succeeds.
    EXPECT_TRUE(store.clear(QStringLiteral("org_a")));
    // Clears the remaining entry so the keychain is left without these tokens for later tests.
    ASSERT_TRUE(store.clear(QStringLiteral("org_b")));
}

TEST_F(Tokens, TheActiveOrganisationIsRememberedAndForgotten)
{
    TokenStore store;
    // Cleared first so an active org left behind cannot affect the first check. Clearing when none
    // is set also succeeds, as the last line shows.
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
    // The read itself succeeds, but a record missing client_id decodes to none. load_token answers
    // null for it in the same way.
    const auto loaded = TokenStore().load(QStringLiteral("org_old"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), std::nullopt);
    expectValue(call("load_token", {{QStringLiteral("orgId"), QStringLiteral("org_old")}}),
                QJsonValue(QJsonValue::Null));
    // Removes the raw entry so it does not stay in the keychain.
    TokenStore().clear(QStringLiteral("org_old"));
}

TEST_F(Tokens, TheCommandsGoThroughTheStore)
{
    const StoredToken token = sample(QStringLiteral("org_c"));
    // Each command answers null on success. The token travels as JSON from toJson, and load_token
    // answers the same JSON back.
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
