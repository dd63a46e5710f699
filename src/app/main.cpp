#include "cloud/account.h"
#include "cloud/captcha.h"
#include "cloud/client.h"
#include "cloud/origins.h"
#include "cloud/serviceconverter.h"
#include "cloud/serviceoptimizer.h"
#include "cloud/serviceworkspace.h"
#include "host/captcha.h"
#include "host/channeladapter.h"
#include "host/host.h"
#include "host/networkhttp.h"
#include "host/signinchannel.h"
#include "session/account.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "session/seams.h"
#include "ui/captcha/captchawindow.h"
#include "ui/gantt/ganttview.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDesktopServices>

#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "vs_config.h"

namespace {

QString typeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

// Where in the widget tree the failure happened, innermost first.
QString widgetPath(QObject *receiver)
{
    QStringList lines;
    for (QObject *each = receiver; each; each = each->parent()) {
        QString line
            = QStringLiteral("    in ") + QString::fromUtf8(each->metaObject()->className());
        if (!each->objectName().isEmpty())
            line += QStringLiteral(" \"") + each->objectName() + u'"';
        lines << line;
    }
    return lines.join(u'\n');
}

// A failure escaping an event handler replaces the window with the crash
// screen instead of ending the process with the user's work in it.
class Application : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            crashed(typeName(typeid(error)) + QStringLiteral(": ")
                        + QString::fromUtf8(error.what()),
                    receiver);
        } catch (...) {
            crashed(QStringLiteral("Error: Unknown error"), receiver);
        }
        return false;
    }

private:
    static void crashed(const QString &message, QObject *receiver)
    {
        if (vs::ui::MainWindow *window = vs::ui::MainWindow::instance())
            window->showCrash(message, widgetPath(receiver));
    }
};

// The program's page, composed: the host adapter over the real command
// channel, the wall clock, usage events, the service client and file
// conversion through it, the error log in local storage, and the window with
// the document session and the Gantt view.
class Page : public vs::host::Page
{
public:
    explicit Page(vs::host::Host &host)
        : m_adapter(host.dispatcher(), host.events())
        , m_http(
              [this](const QUrl &url) { return vs::cloud::httpAllowed(m_client.origins(), url); })
        , m_signInHost(host.dispatcher())
        , m_account(m_http, m_signInHost, m_adapter, m_clock, [this] { return m_client.origins(); })
        , m_client(
              m_http,
              m_clock,
              vs::cloud::configuredOrigins(std::nullopt, vs::cloud::environmentServer()),
              [this] { return m_installId; },
              m_account)
        , m_captchaHost(host.dispatcher())
        , m_humanCheck(m_captchaHost, [this] { return m_client.origins(); })
        , m_accountModel(&m_account)
        , m_converter(m_client, m_humanCheck, &m_adapter)
        , m_healthReports(m_client)
        , m_leveler(m_client)
        , m_workspace(m_client, [](const QUrl &url) { return QDesktopServices::openUrl(url); })
        , m_optimizer(m_client)
        , m_storage(vs::session::LocalStorage::standardFolder())
        , m_errorLog(m_storage)
        , m_window(vs::ui::WindowParts{m_adapter, m_clock, m_telemetry, m_errorLog,
                                       [this] {
                                           auto session
                                               = std::make_unique<vs::session::DocumentSession>(
                                                   m_adapter, m_clock, m_telemetry, m_converter);
                                           session->setHealthReports(&m_healthReports);
                                           session->setResourceLeveler(&m_leveler);
                                           session->setWorkspace(&m_workspace, &m_accountModel);
                                           session->setPlanOptimizer(&m_optimizer);
                                           return session;
                                       },
                                       [](vs::session::DocumentSession &session,
                                          vs::session::Telemetry &telemetry,
                                          QWidget *parent) -> vs::ui::DocumentView * {
                                           return new vs::ui::GanttView(session, telemetry, parent);
                                       },
                                       &m_accountModel})
    {
        vs::ui::registerCaptchaWindow([this] { return m_client.origins().marketing; });
        // A server named in the settings since the start is the one signed in to.
        m_account.setBeforeSignIn([this]() -> QCoro::Task<> {
            m_client.setOrigins(co_await vs::cloud::readConfiguredOrigins(m_adapter));
        });
        QCoro::connect(configure(), &m_window, [] {});
    }

    // The verification window's maker reads this page's client.
    ~Page() override { vs::host::setCaptchaWindowMaker({}); }

    QWidget &mainWindow() override { return m_window; }

private:
    // The install id is made once, at the first start; the service the
    // settings name replaces the build's (the environment wins over both).
    QCoro::Task<> configure()
    {
        m_installId = co_await vs::cloud::ensureInstallId(m_adapter);
        m_client.setOrigins(co_await vs::cloud::readConfiguredOrigins(m_adapter));
        // Signed in silently while the stored credential is valid.
        co_await m_accountModel.start();
    }

    vs::host::ChannelHostAdapter m_adapter;
    vs::session::SystemClock m_clock;
    vs::session::NoTelemetry m_telemetry;
    vs::host::NetworkHttpFacility m_http;
    vs::host::ChannelSignInHost m_signInHost;
    vs::cloud::VelmoraAccount m_account;
    QString m_installId;
    vs::cloud::ServiceClient m_client;
    vs::host::ChannelCaptchaHost m_captchaHost;
    vs::cloud::BridgeHumanCheck m_humanCheck;
    vs::session::AccountModel m_accountModel;
    vs::cloud::ServiceConverter m_converter;
    vs::cloud::ServiceHealthReports m_healthReports;
    vs::cloud::ServiceLeveler m_leveler;
    vs::cloud::ServiceWorkspace m_workspace;
    vs::cloud::ServiceOptimizer m_optimizer;
    vs::session::LocalStorage m_storage;
    vs::session::ErrorLog m_errorLog;
    vs::ui::MainWindow m_window;
};

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // A large plan rebuilds arrays of tens of megabytes on every edit. glibc
    // would hand each one fresh pages from the kernel and return them on free;
    // keeping up to 512 MB of freed memory in the process makes the next
    // rebuild reuse it. Blocks above 256 MB (a huge file's bytes) still go
    // back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    // The verification window's web view shares the GPU context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(VS_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(VS_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("velmora.com"));
    QApplication::setDesktopFileName(QStringLiteral("velmora-schedule"));

    return vs::host::run(app, [](vs::host::Host &host) { return std::make_unique<Page>(host); });
}
