#include "host/host.h"

#include "host/files.h"
#include "host/paths.h"
#include "host/securestore.h"
#include "host/singleinstance.h"
#include "host/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace vs::host {

namespace {

// Test-only: the host appends the path of every file it delivers, one per
// line, to the file this variable names. End-to-end tests read it to see what
// reached a running instance.
const char kPendingOpensLogVariable[] = "VELMORA_TEST_PENDING_OPENS_LOG";

std::optional<QString> currentDirectory()
{
    const QString path = QDir::currentPath();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace

Host::Host(Locations locations, QObject *parent)
    : QObject(parent)
    , m_state(std::move(locations))
    , m_dispatcher(std::make_unique<Dispatcher>(m_state))
    , m_links(m_state)
    , m_openRequests(new OpenRequestHook(
          m_state, [this](const QString &link) { m_links.accept(link); }, this))
    , m_pendingOpensLog(qEnvironmentVariable(kPendingOpensLogVariable))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(m_openRequests);
    if (!m_pendingOpensLog.isEmpty())
        connect(&m_state.events, &HostEvents::openFile, this, &Host::logDelivered);
}

Host::~Host()
{
    // The dispatcher's thread may still be running a command that reaches the state.
    m_dispatcher.reset();
}

void Host::attachMainWindow(QWidget *window)
{
    new MainWindowHooks(m_state, window);
}

void Host::setup(const QStringList &arguments, const std::optional<QString> &workingDirectory)
{
    m_state.setStore(std::make_unique<Store>(Store::filePathFor(m_state.locations())));
    // The page is not listening yet: PendingOpens is what carries these files to it.
    deliver(m_state, openablePathsFromArgs(arguments, workingDirectory));
    m_links.listen();
    if (QWidget *window = findMainWindow()) {
        window->show();
        window->activateWindow();
    }
}

void Host::handleSecondLaunch(const QStringList &arguments, const QString &workingDirectory)
{
    for (const QString &argument : arguments)
        m_links.accept(argument);
    const std::optional<QString> folder
        = workingDirectory.isEmpty() ? std::nullopt : std::optional<QString>(workingDirectory);
    deliver(m_state, openablePathsFromArgs(arguments, folder));
    showMain();
}

void Host::logDelivered(const OpenedFile &file) const
{
    // A record of every delivery: the page takes the queue as soon as it
    // listens, so the queue itself says little about what arrived.
    QFile log(m_pendingOpensLog);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(file.path.toUtf8() + '\n');
}

int run(QApplication &application, const std::function<std::unique_ptr<Page>(Host &)> &makePage)
{
    try {
        const QStringList arguments = QApplication::arguments();
        const std::optional<QString> workingDirectory = currentDirectory();

        SingleInstance instance(SingleInstance::defaultServerName());
        switch (instance.claim(arguments, workingDirectory.value_or(QString()))) {
        case SingleInstance::Claim::HandedOver: return 0;
        case SingleInstance::Claim::Unanswered:
            std::fputs("Velmora Schedule is already running but did not answer.\n", stderr);
            return 1;
        case SingleInstance::Claim::Primary: break;
        }

        openSecureStore(&application, reportSecureStoreUnavailable);

        Host host(Locations::standard());
        QObject::connect(&instance, &SingleInstance::secondLaunch, &host,
                         &Host::handleSecondLaunch);

        const std::unique_ptr<Page> page = makePage(host);
        host.attachMainWindow(&page->mainWindow());
        host.setup(arguments, workingDirectory);
        return QApplication::exec();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "error while running Velmora Schedule: %s\n", error.what());
        return 1;
    }
}

} // namespace vs::host
