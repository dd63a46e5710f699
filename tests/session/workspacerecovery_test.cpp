// The workspace recovery payload and the account part of its location.

#include "session/documentsession.h"
#include "session/workspacerecovery.h"

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

// Each case pairs an organisation and an e-mail with the hash accountHash must give, and the org
// is printed when a case fails.
TEST(AccountHash, KnownValues)
{
    struct Case
    {
        QString org;
        QString email;
        QString hash;
    };
    // The second case gives the same hash as the first even though its e-mail has outer spaces and
    // different letter case, so both are evened out before hashing. Empty strings still give a
    // hash, and the last case uses a non-ASCII e-mail.
    const Case cases[] = {
        {u"org1"_s, u"ann@example.com"_s, u"6dca6ce0b7ee7f4a"_s},
        {u"org1"_s, u"  Ann@Example.COM "_s, u"6dca6ce0b7ee7f4a"_s},
        {QString(), QString(), u"0f0c6cddf4b081b3"_s},
        {u"o"_s, u"é"_s, u"4541db0ffabd89c1"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(accountHash(c.org, c.email), c.hash) << c.org.toStdString();
    EXPECT_EQ(
        workspaceRecoveryKey(u"velmora-workspace://project/p1"_s, u"org1"_s, u"ann@example.com"_s),
        u"velmora-workspace://project/p1/6dca6ce0b7ee7f4a"_s);
}

WorkspaceRecovery sample()
{
    WorkspaceRecovery r;
    // The time carries milliseconds so that the round trip below shows they survive in the
    // payload.
    r.writtenAt = QDateTime::fromString(u"2026-12-15T10:00:00.123Z"_s, Qt::ISODateWithMs);
    r.projectId = u"p1"_s;
    r.orgId = u"org1"_s;
    r.email = u"Ann@example.com"_s;
    r.base = u"<Project/>"_s;
    r.plan = u"<Project><Name>x</Name></Project>"_s;
    return r;
}

TEST(WorkspaceRecovery, RoundTripAndOwnership)
{
    const auto back = parsePayload(toPayload(sample()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->plan, sample().plan);
    EXPECT_EQ(back->writtenAt, sample().writtenAt);
    // Ownership needs the project, the org and the e-mail to match. The e-mail matches despite a
    // leading space and different case, while another e-mail or another org does not.
    EXPECT_TRUE(belongsTo(*back, u"p1"_s, u"org1"_s, u" ann@EXAMPLE.com"_s));
    EXPECT_FALSE(belongsTo(*back, u"p1"_s, u"org1"_s, u"bob@example.com"_s));
    EXPECT_FALSE(belongsTo(*back, u"p1"_s, u"org2"_s, u"ann@example.com"_s));
}

TEST(WorkspaceRecovery, RefusesWhatIsNotAPayload)
{
    // Each payload is refused for one reason: it is not JSON, it has version 2, it has another
    // format, its plan is empty, or its e-mail is a number instead of a string.
    const QByteArray cases[] = {
        "not json",
        R"({"format":"velmora-schedule-workspace-recovery","version":2,"projectId":"p","orgId":"o","email":"e","base":"b","plan":"p"})",
        R"({"format":"other","version":1,"projectId":"p","orgId":"o","email":"e","base":"b","plan":"p"})",
        R"({"format":"velmora-schedule-workspace-recovery","version":1,"projectId":"p","orgId":"o","email":"e","base":"b","plan":""})",
        R"({"format":"velmora-schedule-workspace-recovery","version":1,"projectId":"p","orgId":"o","email":5,"base":"b","plan":"p"})",
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(parsePayload(bytes)) << bytes.toStdString();
}

TEST(WorkspaceRecovery, KeepsALinkOnlyWithACaptureTime)
{
    WorkspaceRecovery r = sample();
    // A link survives the round trip only when it holds capturedAt; a link with other fields alone
    // comes back with no link.
    r.link = QJsonObject{{u"capturedAt"_s, u"2026-12-15T09:00:00Z"_s}};
    EXPECT_TRUE(parsePayload(toPayload(r))->link);
    r.link = QJsonObject{{u"tasks"_s, 3}};
    EXPECT_FALSE(parsePayload(toPayload(r))->link);
}

} // namespace
} // namespace vs::session::test
