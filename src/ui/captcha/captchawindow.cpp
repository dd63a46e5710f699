#include "ui/captcha/captchawindow.h"

#include "host/captcha.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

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

} // namespace

void registerCaptchaWindow(std::function<QString()> siteOrigin)
{
    host::setCaptchaWindowMaker(
        {std::move(siteOrigin),
         [](const QUrl &address,
            std::function<bool(const QUrl &)> navigation) -> host::Result<QWidget *> {
             auto *view = new QWebEngineView;
             view->setPage(new BridgePage(std::move(navigation), view));
             view->load(address);
             return view;
         }});
}

} // namespace vs::ui
