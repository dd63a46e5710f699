// Project links reaching the host: which URLs are kept for the page, and how
// the page hears of them.

#include "host/channeladapter.h"
#include "host/linkreceiver.h"

#include "support.h"

#include <QFileOpenEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vs::host::test {
namespace {

using Links = HostTest;

// The prefix is matched without regard to case, but the bare prefix and other hosts or schemes are
// dropped. Length counts the whole URL including the prefix, so 512 characters are kept and 513
// are not. Each case takes the pending link, so nothing carries over to the next case.
TEST_F(Links, OnlyProjectLinksWithinTheLengthAreKept)
{
    const QString prefix = QStringLiteral("velmora-schedule://project/");
    const struct
    {
        const char *name;
        QString url;
        bool kept;
    } cases[] = {
        {"a project link", prefix + QStringLiteral("abc?org=x1"), true},
        {"written in upper case", QStringLiteral("VELMORA-SCHEDULE://PROJECT/ABC"), true},
        {"the bare prefix", prefix, false},
        {"the verification return", QStringLiteral("velmora-schedule://captcha?token=t"), false},
        {"another scheme", QStringLiteral("other://project/abc"), false},
        {"a file path", QStringLiteral("/home/ann/plan.xml"), false},
        {"512 bytes", prefix + QString(512 - prefix.size(), u'a'), true},
        {"513 bytes", prefix + QString(513 - prefix.size(), u'a'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy announced(&host().events(), &HostEvents::projectLink);
        host().handleSecondLaunch({QStringLiteral("/usr/bin/velmora-schedule"), c.url}, QString());
        EXPECT_EQ(announced.size(), c.kept ? 1 : 0);
        expectValue(call("take_pending_link"), c.kept ? QJsonValue(c.url) : QJsonValue());
    }
}

// A link from a second launch and one from a file-open event share one slot, so only the later one
// is handed out.
TEST_F(Links, TheLatestLinkReplacesOneNotYetTakenWhicheverWayItCame)
{
    host().handleSecondLaunch({QStringLiteral("/usr/bin/velmora-schedule"),
                               QStringLiteral("velmora-schedule://project/one")},
                              QString());
    QFileOpenEvent event{QUrl(QStringLiteral("velmora-schedule://project/two?org=o"))};
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    expectValue(call("take_pending_link"), QStringLiteral("velmora-schedule://project/two?org=o"));
    // Taken: nothing waits any more.
    expectValue(call("take_pending_link"), QJsonValue());
}

// A link that arrived before anyone subscribed still reaches the subscriber once, followed by each
// later one. After cancel, a third launch must not call back.
TEST_F(Links, ThePageTakesALinkThatCameBeforeItListenedAndEachOneAfter)
{
    const QString launch = QStringLiteral("/usr/bin/velmora-schedule");
    host().handleSecondLaunch({launch, QStringLiteral("velmora-schedule://project/early")},
                              QString());
    ChannelHostAdapter adapter(host().dispatcher(), host().events());
    QStringList heard;
    auto subscription = adapter.onProjectLink([&](const QString &url) { heard << url; });
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    host().handleSecondLaunch({launch, QStringLiteral("velmora-schedule://project/later")},
                              QString());
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("velmora-schedule://project/early"),
                                  QStringLiteral("velmora-schedule://project/later")}));
    subscription.cancel();
    host().handleSecondLaunch({launch, QStringLiteral("velmora-schedule://project/gone")},
                              QString());
    // The predicate never holds, so this only waits 200 ms for a late callback to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(heard.size(), 2) << "no callback after unsubscribing";
}

} // namespace
} // namespace vs::host::test
