// The page's HostAdapter, real and fake, held to the same behaviour: what a
// session test learns from the fake is true of the host.

#include "support.h"

#include "host/channeladapter.h"
#include "host/files.h"
#include "host/hoststate.h"
#include "host/paths.h"
#include "host/testing/fakehostadapter.h"

#include <QMainWindow>
#include <QRegularExpression>

#include <stdexcept>

namespace vs::host::test {
namespace {

// Runs a task to its end on this thread's event loop, within a bound; an
// operation that never finishes fails the test instead of hanging it.
template<typename T>
T finish(QCoro::Task<T> &&task)
{
    // The optional stays empty until the continuation runs, so has_value() is the only sign of
    // completion, and T need not be default-constructible.
    std::optional<T> result;
    // then() attaches a continuation that moves the produced value into result. The returned task
    // is kept in done for the length of this call.
    auto done = std::move(task).then([&](T value) { result = std::move(value); });
    // On timeout the throw ends the calling test with a failure instead of leaving it stuck.
    if (!waitUntil([&] { return result.has_value(); }))
        throw std::runtime_error("the operation did not finish");
    return std::move(*result);
}

// This overload is for tasks that produce nothing. A plain flag marks completion in place of a
// value.
void finish(QCoro::Task<> &&task)
{
    bool finished = false;
    auto done = std::move(task).then([&] { finished = true; });
    if (!waitUntil([&] { return finished; }))
        throw std::runtime_error("the operation did not finish");
}

// What a contract test needs from either side.
class Side
{
public:
    // Tests hold a Side through unique_ptr<Side>, so this virtual destructor lets RealSide and
    // FakeSide each tear down their own window, host or fake.
    virtual ~Side() = default;
    // This is the single HostAdapter every contract test calls, whichever side is under test.
    virtual HostAdapter &adapter() = 0;
    // A file on disk that the operating system then hands to the application.
    virtual FileHandle openFromSystem(const QString &name, const QByteArray &bytes) = 0;
    // A file on disk that was never opened through the application.
    virtual FileHandle stranger(const QString &name) = 0;
    // Returns the raw bytes stored at the path, so a test can check what a write actually left
    // behind.
    virtual QByteArray onDisk(const QString &path) = 0;
    // Acts out a user closing the window. windowOpen then reports whether that close really took
    // effect.
    virtual void userClicksClose() = 0;
    virtual bool windowOpen() = 0;
};

// Runs against a real main window attached to the harness host, with a ChannelHostAdapter built
// over that host's dispatcher and events.
class RealSide : public Side, public HostHarness
{
public:
    RealSide()
    {
        m_window.setObjectName(QStringLiteral("main"));
        host().attachMainWindow(&m_window);
        m_window.show();
        // The adapter is made only after the window is named, attached and shown.
        m_adapter = std::make_unique<ChannelHostAdapter>(host().dispatcher(), host().events());
    }
    // Releases the adapter before the window and before the harness whose host it was built over.
    ~RealSide() override { m_adapter.reset(); }

    HostAdapter &adapter() override { return *m_adapter; }
    // makeDoc puts the bytes on disk, and deliver hands the path to the host state the way a
    // system open would. The handle's size is the byte count passed in.
    FileHandle openFromSystem(const QString &name, const QByteArray &bytes) override
    {
        const QString path = makeDoc(name, bytes);
        deliver(state(), {path});
        return FileHandle{path, name, static_cast<quint64>(bytes.size())};
    }
    // The file exists on disk but is never delivered, so the host has no record of it. Its size is
    // left empty.
    FileHandle stranger(const QString &name) override
    {
        const QString path = makeDoc(name);
        return FileHandle{path, name, std::nullopt};
    }
    QByteArray onDisk(const QString &path) override { return readBytes(path); }
    void userClicksClose() override { m_window.close(); }
    bool windowOpen() override { return m_window.isVisible(); }

private:
    QMainWindow m_window;
    std::unique_ptr<ChannelHostAdapter> m_adapter;
};

// Mirrors RealSide in memory. putFile stores bytes under /fake/docs/ and deliverOpen announces the
// path.
class FakeSide : public Side
{
public:
    HostAdapter &adapter() override { return m_fake; }
    FileHandle openFromSystem(const QString &name, const QByteArray &bytes) override
    {
        const QString path = QStringLiteral("/fake/docs/") + name;
        m_fake.putFile(path, bytes);
        m_fake.deliverOpen(path);
        return FileHandle{path, name, static_cast<quint64>(bytes.size())};
    }
    FileHandle stranger(const QString &name) override
    {
        const QString path = QStringLiteral("/fake/docs/") + name;
        // A stranger still has content in the fake, so a refusal cannot be explained by the file
        // being absent.
        m_fake.putFile(path, "<Project/>");
        return FileHandle{path, name, std::nullopt};
    }
    QByteArray onDisk(const QString &path) override
    {
        // "(missing)" makes an absent file compare unequal to any expected content, including
        // empty bytes.
        return m_fake.fileBytes(path).value_or("(missing)");
    }
    void userClicksClose() override { m_fake.requestClose(); }
    // The fake has no window, so open means no close has gone through.
    bool windowOpen() override { return !m_fake.windowClosed(); }

private:
    FakeHostAdapter m_fake;
};

// INSTANTIATE_TEST_SUITE_P below runs every TEST_P once with "real" and once with "fake".
class Adapter : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        // Any parameter other than "real" selects the fake.
        if (QLatin1String(GetParam()) == QLatin1String("real"))
            m_side = std::make_unique<RealSide>();
        else
            m_side = std::make_unique<FakeSide>();
    }
    // The side, and with it any real window and host, is dropped here rather than left for the
    // fixture's destruction.
    void TearDown() override { m_side.reset(); }

    HostAdapter &adapter() { return m_side->adapter(); }

    std::unique_ptr<Side> m_side;
};

// The file is opened before anyone subscribes. It must still reach the listener, so the adapter
// keeps opens that arrive with no listener and replays them on subscription.
TEST_P(Adapter, FilesOpenedByTheSystemReachALateListener)
{
    const FileHandle plan
        = m_side->openFromSystem(QStringLiteral("Plan.xml"), "<Project>1</Project>");
    QList<FileHandle> heard;
    Subscription subscription
        = adapter().onOpenRequest([&](const FileHandle &file) { heard.append(file); });
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard.at(0), plan);

    // Announced while listening.
    const FileHandle other
        = m_side->openFromSystem(QStringLiteral("Other.xml"), "<Project>2</Project>");
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.at(1), other);

    // Not after unsubscribing.
    subscription.cancel();
    // After cancel() a new open must reach no one.
    m_side->openFromSystem(QStringLiteral("Third.xml"), "3");
    // The condition never holds, so this simply lets events run for the 100 bound, giving a late
    // delivery the chance to show up.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(heard.size(), 2);
}

TEST_P(Adapter, ReadingAndWritingDocuments)
{
    const FileHandle plan
        = m_side->openFromSystem(QStringLiteral("Plan.xml"), "<Project>old</Project>");
    // readFile answers text, while writeFile's text is expected on disk as UTF-8.
    EXPECT_EQ(finish(adapter().readFile(plan)).value(), "<Project>old</Project>");
    ASSERT_TRUE(
        finish(adapter().writeFile(plan, QStringLiteral("<Project>caf\u00E9</Project>"))).ok());
    EXPECT_EQ(m_side->onDisk(plan.path), QStringLiteral("<Project>caf\u00E9</Project>").toUtf8());
    // The explicit length 3 keeps the leading NUL, which a plain literal would treat as the end of
    // the string.
    ASSERT_TRUE(finish(adapter().writeFileBytes(plan, QByteArray("\x00\x01\x02", 3))).ok());
    EXPECT_EQ(m_side->onDisk(plan.path), QByteArray("\x00\x01\x02", 3));

    // A file never opened through the app is refused for both reads and byte writes, with one
    // message, even when its name is not ASCII.
    const FileHandle stranger = m_side->stranger(QStringLiteral("Stranger \u00E9.xml"));
    const QString refused = QStringLiteral("That file was not opened through the app.");
    EXPECT_EQ(finish(adapter().readFile(stranger)).error(), refused);
    EXPECT_EQ(finish(adapter().writeFileBytes(stranger, "x")).error(), refused);
}

TEST_P(Adapter, RecoveryCopies)
{
    const FileHandle plan = m_side->openFromSystem(QStringLiteral("Plan.xml"), "saved");
    // Before any write, probing a path answers an empty value rather than an error.
    EXPECT_EQ(finish(adapter().probeRecovery(plan.path)).value(), std::nullopt);
    ASSERT_TRUE(finish(adapter().writeRecovery(plan.path, QStringLiteral("unsaved"))).ok());
    const auto copy = finish(adapter().probeRecovery(plan.path));
    ASSERT_TRUE(copy.ok() && copy->has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                    .match((*copy)->writtenAt)
                    .hasMatch())
        << (*copy)->writtenAt.toStdString();
    // 7 is the byte length of "unsaved".
    EXPECT_EQ((*copy)->sizeBytes, 7u);
    EXPECT_EQ(finish(adapter().readRecovery(plan.path)).value(), "unsaved");
    ASSERT_TRUE(finish(adapter().discardRecovery(plan.path)).ok());
    // After a discard, reading is an error, not an empty copy.
    EXPECT_EQ(finish(adapter().readRecovery(plan.path)).error(),
              QStringLiteral("There is no recovery copy to read."));

    // Recovery keys need not be file paths. A workspace address works without any file having been
    // opened.
    const QString workspace = QStringLiteral("velmora-workspace://project/p1/0a1b");
    ASSERT_TRUE(finish(adapter().writeRecovery(workspace, QStringLiteral("{}"))).ok());
    EXPECT_EQ(finish(adapter().readRecovery(workspace)).value(), "{}");
}

TEST_P(Adapter, RecentFilesAndPreferences)
{
    const FileHandle plan = m_side->openFromSystem(QStringLiteral("Plan.xml"), "x");
    const FileHandle other = m_side->openFromSystem(QStringLiteral("Other.xml"), "y");
    ASSERT_TRUE(
        finish(adapter().recentAdd(RecentFile{
                   plan.path, plan.name, QStringLiteral("2024-05-01T09:00:00.000Z"), {}, {}}))
            .ok());
    ASSERT_TRUE(finish(adapter().recentAdd(RecentFile{other.path,
                                                      other.name,
                                                      QStringLiteral("2024-05-02T09:00:00.000Z"),
                                                      QStringLiteral("Shared"),
                                                      {}}))
                    .ok());
    const auto list = finish(adapter().recentList());
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 2);
    // other was added second, with the later time stamp, and is listed first. Its explicit
    // location is kept as given.
    EXPECT_EQ(list->at(0).path, other.path);
    EXPECT_EQ(list->at(0).location, QStringLiteral("Shared"));
    // Derived from the path: the last two folder names.
    EXPECT_EQ(list->at(1).location, locationOf(plan.path));
    ASSERT_TRUE(finish(adapter().recentRemove(other.path)).ok());
    EXPECT_EQ(finish(adapter().recentList())->size(), 1);

    const FileHandle stranger = m_side->stranger(QStringLiteral("Stranger.xml"));
    // Only handles the host knows from an open are accepted into Recent.
    EXPECT_EQ(finish(adapter().recentAdd(
                         RecentFile{stranger.path, stranger.name, QStringLiteral("t"), {}, {}}))
                  .error(),
              QStringLiteral("Only a file opened through the app can be added to Recent."));

    // A preference that was never set reads as an empty value, not an error. Values are stored as
    // strings.
    EXPECT_EQ(finish(adapter().prefGet(QStringLiteral("gridPaneWidth"))).value(), std::nullopt);
    ASSERT_TRUE(
        finish(adapter().prefSet(QStringLiteral("gridPaneWidth"), QStringLiteral("320"))).ok());
    EXPECT_EQ(finish(adapter().prefGet(QStringLiteral("gridPaneWidth"))).value(),
              QStringLiteral("320"));
}

TEST_P(Adapter, TheCloseFlow)
{
    // With the document dirty, a user close raises exactly one close request and leaves the window
    // open.
    int asked = 0;
    Subscription subscription = adapter().onCloseRequest([&] { ++asked; });
    finish(adapter().setDirty(true));
    m_side->userClicksClose();
    waitUntil([&] { return asked == 1; });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_side->windowOpen());

    // closeWindow closes without raising another request, so asked stays at 1.
    ASSERT_TRUE(finish(adapter().closeWindow()).ok());
    EXPECT_FALSE(m_side->windowOpen());
    EXPECT_EQ(asked, 1);
}

TEST_P(Adapter, Version)
{
    EXPECT_EQ(finish(adapter().appVersion()), QStringLiteral("0.1.22"));
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, Adapter, ::testing::Values("real", "fake"));

TEST(FakeAdapter, AnswersWhatTheTestArranged)
{
    FakeHostAdapter fake;
    fake.putFile(QStringLiteral("/fake/Plan.xml"), "plan");
    // Queued picks are answered in order: Plan.xml, then a cancelled pick (nullopt), then Export.
    fake.answerNextPick(
        FileHandle{QStringLiteral("/fake/Plan.xml"), QStringLiteral("Plan.xml"), {}});
    fake.answerNextPick(std::nullopt);
    fake.answerNextPick(FileHandle{QStringLiteral("/fake/Export"), QStringLiteral("Export"), {}});

    const auto picked = finish(fake.pickFile(std::nullopt));
    ASSERT_TRUE(picked.ok() && picked->has_value());
    // The handle was queued without a size. The fake fills it in from the 4 stored bytes of
    // "plan".
    EXPECT_EQ((*picked)->sizeBytes, 4u);
    EXPECT_EQ(finish(fake.readFile(**picked)).value(), "plan");
    EXPECT_EQ(finish(fake.pickFile(std::nullopt)).value(), std::nullopt);
    // The fake joins the chosen path with the extension: "/fake/Export" and "csv" give
    // "/fake/Export.csv".
    const auto saved = finish(fake.pickSaveFile(QStringLiteral("Export"), QStringLiteral("csv")));
    ASSERT_TRUE(saved.ok() && saved->has_value());
    EXPECT_EQ((*saved)->path, QStringLiteral("/fake/Export.csv"));

    fake.failNext(QStringLiteral("read_schedule_file"),
                  QStringLiteral("The file could not be read: Input/output error (os error 5)"));
    EXPECT_EQ(finish(fake.readFile(**picked)).error(),
              QStringLiteral("The file could not be read: Input/output error (os error 5)"));
    EXPECT_EQ(finish(fake.readFile(**picked)).value(), "plan");

    fake.failNext(QStringLiteral("app_version"), QStringLiteral("no"));
    // A failed version request falls back to "0.0.0" instead of surfacing an error.
    EXPECT_EQ(finish(fake.appVersion()), QStringLiteral("0.0.0"));
    ASSERT_TRUE(finish(fake.print()).ok());
    EXPECT_EQ(fake.printRequests(), 1);
}

} // namespace
} // namespace vs::host::test
