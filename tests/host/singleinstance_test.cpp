/*
 * Tests the one-instance rule over a local socket path in a temporary folder. The first
 * SingleInstance to claim becomes Primary. A later claim on the same path hands its arguments and
 * working directory over, and the first instance emits secondLaunch with them. Each later claim
 * runs on its own thread while the test thread processes events, because the first instance can
 * only answer from its event loop. A socket file that is left bound but has no listener must be
 * replaced rather than block the claim.
 */
#include "support.h"

#include "host/singleinstance.h"

#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace vs::host::test {
namespace {

class Instances : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_name = m_dir.path() + QStringLiteral("/instance");
    }

    // A later launch runs in a process of its own; here, a thread of its own,
    // while this thread's event loop lets the running instance answer.
    SingleInstance::Claim laterLaunch(const QStringList &arguments, const QString &cwd)
    {
        // The flag is atomic because the launch thread writes it while waitUntil polls it on this
        // thread. claim is read only after join, so it needs no guard.
        std::atomic<bool> done = false;
        SingleInstance::Claim claim = SingleInstance::Claim::Primary;
        std::thread launch([&] {
            SingleInstance later(m_name);
            claim = later.claim(arguments, cwd);
            done = true;
        });
        // Polling instead of joining at once keeps this thread's events flowing. Joining first
        // would leave the first instance no event loop to answer from. The bound is long to allow
        // for a slow handover.
        const bool finished = waitUntil([&] { return done.load(); }, 30000);
        launch.join();
        EXPECT_TRUE(finished);
        return claim;
    }

    QTemporaryDir m_dir;
    QString m_name;
};

TEST_F(Instances, ALaterLaunchHandsOverAndTheFirstHearsIt)
{
    SingleInstance first(m_name);
    QSignalSpy launches(&first, &SingleInstance::secondLaunch);
    ASSERT_EQ(first.claim({QStringLiteral("velmora-schedule")}, QStringLiteral("/home/ana")),
              SingleInstance::Claim::Primary);

    // The arguments hold non-ASCII text, a space and an empty string, so the handover must keep
    // every item, its encoding and the empty one intact.
    const QStringList arguments{QStringLiteral("/usr/bin/velmora-schedule"),
                                QStringLiteral("Gr\u00FC\u00DFe Plan.xml"),
                                QStringLiteral("--flag"), QStringLiteral("")};
    EXPECT_EQ(laterLaunch(arguments, QStringLiteral("/home/ana/work")),
              SingleInstance::Claim::HandedOver);
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches.at(0).at(0).toStringList(), arguments);
    EXPECT_EQ(launches.at(0).at(1).toString(), QStringLiteral("/home/ana/work"));

    // An unknown working directory travels as none.
    EXPECT_EQ(laterLaunch({QStringLiteral("velmora-schedule")}, QString()),
              SingleInstance::Claim::HandedOver);
    ASSERT_EQ(launches.size(), 2);
    EXPECT_TRUE(launches.at(1).at(1).toString().isEmpty());
}

TEST_F(Instances, AStaleSocketFromACrashedInstanceIsTakenOver)
{
    // A socket file nobody listens on, as a crash leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(m_name);
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    // Binding creates the socket file. Closing without listen leaves that file behind with nobody
    // accepting on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(exists(m_name));

    SingleInstance first(m_name);
    EXPECT_EQ(first.claim({QStringLiteral("velmora-schedule")}, QString()),
              SingleInstance::Claim::Primary);
    EXPECT_EQ(laterLaunch({QStringLiteral("velmora-schedule")}, QString()),
              SingleInstance::Claim::HandedOver);
}

} // namespace
} // namespace vs::host::test
