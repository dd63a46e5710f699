/*
 * Tests how the host treats its main window: closing it with and without unsaved changes, and
 * restoring it. It also tests each route by which a file reaches the page's pending-open queue:
 * drag and drop, the system's open events, the command line and a second launch. SetUp gives each
 * test a fresh QMainWindow named main, attaches it to the host and shows it. The tests read the
 * queue back through take_pending_opens. Reading the queue drains it, so a later read returns only
 * files queued after the previous one.
 */
#include "support.h"

#include "host/hoststate.h"
#include "host/window.h"

#include <QFileOpenEvent>
#include <QJsonArray>
#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>

namespace vs::host::test {
namespace {

class Window : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        m_window = std::make_unique<QMainWindow>();
        m_window->setObjectName(QStringLiteral("main"));
        m_window->resize(400, 300);
        host().attachMainWindow(m_window.get());
        m_window->show();
    }

    void TearDown() override
    {
        // The window is destroyed before the base TearDown runs, which is the reverse of the order
        // in SetUp.
        m_window.reset();
        HostTest::TearDown();
    }

    // Collects the path field of each queued file object, in queue order, and drains the queue in
    // doing so.
    QStringList pendingPaths()
    {
        QStringList paths;
        for (const QJsonValue &file : call("take_pending_opens").json().toArray())
            paths.append(file.toObject().value(QStringLiteral("path")).toString());
        return paths;
    }

    // The MIME data lives on the stack. That is enough because sendEvent delivers each event
    // synchronously, before the function returns.
    void drop(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // A drag enters the window, then the user lets go.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &drop);
    }

    std::unique_ptr<QMainWindow> m_window;
};

TEST_F(Window, ACleanDocumentClosesAtOnce)
{
    // The spy counts closeRequested emissions. A window with no unsaved changes closes without
    // asking the page even once.
    QSignalSpy asked(&host().events(), &HostEvents::closeRequested);
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(asked.size(), 0);
}

TEST_F(Window, UnsavedChangesHoldTheCloseAndAskThePageOncePerAttempt)
{
    QSignalSpy asked(&host().events(), &HostEvents::closeRequested);
    call("set_document_dirty", {{QStringLiteral("dirty"), true}});

    // While the document is dirty, each close attempt is refused and emits closeRequested again,
    // so two attempts leave a count of 2.
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(m_window->close());
    EXPECT_EQ(asked.size(), 2);

    // The page decided: close_window clears the flag and the close goes through.
    expectValue(call("close_window"), QJsonValue(QJsonValue::Null));
    // The count stays at 2, because the close carried out by close_window does not ask the page
    // again.
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(state().dirty.get());
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(Window, OtherWindowsAreNeverHeldBack)
{
    // With the dirty flag set directly in the state, a separate widget still closes. Only the
    // attached main window is held back.
    state().dirty.set(true);
    QWidget other;
    other.setObjectName(QStringLiteral("verification"));
    other.show();
    EXPECT_TRUE(other.close());
}

TEST_F(Window, CloseWindowWithoutAWindowSucceeds)
{
    // With the window destroyed, close_window and show_main_window still answer null. print_window
    // instead reports that the window is not open.
    m_window.reset();
    expectValue(call("close_window"), QJsonValue(QJsonValue::Null));
    expectError(call("print_window"), QStringLiteral("The window is not open."));
    expectValue(call("show_main_window"), QJsonValue(QJsonValue::Null));
}

TEST_F(Window, ShowMainBringsAMinimisedWindowBack)
{
    m_window->showMinimized();
    expectValue(call("show_main_window"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(Window, DroppedSchedulesAreDelivered)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    const QString letter = makeDoc(QStringLiteral("Letter.docx"));
    // The directory has a schedule's name, so the drop must refuse it as a non-file rather than by
    // its extension.
    QDir().mkpath(doc(QStringLiteral("Folder.xml")));

    // Of these four URLs only plan is queued. The .docx file is refused, the .xml folder is not a
    // file, and the https URL is not a local file.
    drop({QUrl::fromLocalFile(plan), QUrl::fromLocalFile(letter),
          QUrl::fromLocalFile(doc(QStringLiteral("Folder.xml"))),
          QUrl(QStringLiteral("https://example.com/Remote.xml"))});
    EXPECT_EQ(pendingPaths(), QStringList{plan});

    drop({QUrl::fromLocalFile(letter)});
    drop({QUrl::fromLocalFile(doc(QStringLiteral("Folder.xml")))});
    EXPECT_TRUE(pendingPaths().isEmpty());

    // The same file dropped twice is queued twice.
    drop({QUrl::fromLocalFile(plan)});
    drop({QUrl::fromLocalFile(plan)});
    EXPECT_EQ(pendingPaths(), (QStringList{plan, plan}));
}

TEST_F(Window, TheSystemsOpenRequestsAreDeliveredWithoutAnExtensionFilter)
{
    const QString notes = makeDoc(QStringLiteral("notes.txt"), "text");
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    m_window->showMinimized();
    for (const QUrl &url :
         {QUrl::fromLocalFile(notes), QUrl(QStringLiteral("file://localhost") + plan),
          QUrl(QStringLiteral("file://fileserver") + plan),
          QUrl::fromLocalFile(doc(QStringLiteral("gone.xml")))}) {
        QFileOpenEvent event(url);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
    EXPECT_EQ(pendingPaths(), (QStringList{notes, plan}));
    EXPECT_FALSE(m_window->isMinimized());
}

TEST_F(Window, SetupDeliversTheCommandLine)
{
    const QString plan = makeDoc(QStringLiteral("Plan.xml"));
    const QString other = makeDoc(QStringLiteral("sub/Other.MPP"));
    makeDoc(QStringLiteral("notes.txt"));
    // The first argument is the program and is skipped, and the others resolve against m_docs. The
    // option, notes.txt and the missing file are left out. The uppercase .MPP extension is
    // accepted, and the path is queued as given, with ./sub.
    host().setup({QStringLiteral("velmora-schedule"), QStringLiteral("Plan.xml"),
                  QStringLiteral("--verbose"), QStringLiteral("notes.txt"),
                  QStringLiteral("./sub/Other.MPP"), QStringLiteral("Missing.xml")},
                 m_docs);
    EXPECT_EQ(pendingPaths(), (QStringList{plan, doc(QStringLiteral("./sub/Other.MPP"))}));
    // Queuing the file leaves its contents as they were written.
    EXPECT_EQ(readBytes(other), "<Project/>");
}

TEST_F(Window, ASecondLaunchHandsItsFilesToThisOne)
{
    const QString other = makeDoc(QStringLiteral("later/Other.xml"));
    m_window->showMinimized();
    QSignalSpy announced(&host().events(), &HostEvents::openFile);
    host().handleSecondLaunch({QStringLiteral("/usr/bin/velmora-schedule"),
                               QStringLiteral("Other.xml"),
                               QStringLiteral("velmora-schedule://project/p1?org=o1")},
                              doc(QStringLiteral("later")));
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(pendingPaths(), QStringList{other});
    EXPECT_FALSE(m_window->isMinimized());
}

} // namespace
} // namespace vs::host::test
