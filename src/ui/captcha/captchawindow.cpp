#include "ui/captcha/captchawindow.h"

#include "host/captcha.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace vs::ui {

namespace {

class BridgePage : public QWebEnginePage
{
public:
    BridgePage(std::function<bool(const QUrl &)> navigation, QObject *parent)
        // The default profile keeps nothing on disk: no cookies or cache
        // outlive the check.
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
        , m_navigation(std::move(navigation))
    {
        // Without this a script's move to the application's scheme would be
        // dropped before the hook sees it; the hook stops every such move, so
        // none reaches the operating system.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return m_navigation(url);
    }

private:
    std::function<bool(const QUrl &)> m_navigation;
};

// The web view's engine ends the whole process when it starts as root with
// its sandbox on; the check then fails with a sentence instead, and whatever
// the user has open stays open.
bool refusedAsRoot()
{
#if defined(Q_OS_UNIX)
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    return !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
                .split(u' ', Qt::SkipEmptyParts)
                .contains(QStringLiteral("--no-sandbox"));
#else
    return false;
#endif
}

} // namespace

void registerCaptchaWindow(std::function<QString()> siteOrigin)
{
    host::setCaptchaWindowMaker(
        {std::move(siteOrigin),
         [](const QUrl &address,
            std::function<bool(const QUrl &)> navigation) -> host::Result<QWidget *> {
             if (refusedAsRoot())
                 return host::Result<QWidget *>::failure(
                     QStringLiteral("its web view cannot run as the root user with its sandbox "
                                    "on."));
             auto *view = new QWebEngineView;
             view->setPage(new BridgePage(std::move(navigation), view));
             view->load(address);
             return view;
         }});
}

} // namespace vs::ui
