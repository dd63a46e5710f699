#pragma once

#include "host/bridgeoutcome.h"
#include "host/channel.h"
#include "host/result.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace vs::host {

class Dispatcher;
struct CommandContext;

// The human-verification window: a second, small web-view window on the
// service's bridge page. The host checks the address, keeps at most one such
// window, reads the bridge's return from the navigations inside it and waits
// for it off the GUI thread. The web view itself is the application's
// (the host links none): it registers how to build one.

// The bridge address may only be an HTTPS page of the site, or a local
// development bridge over plain HTTP. The address, or the sentence to answer.
Result<QUrl> checkBridgeAddress(const QString &bridgeUrl, const QString &siteOrigin);

// The outcome a navigation inside the window carries, or none when it is not
// a return to the application (it then goes ahead).
std::optional<BridgeOutcome> readReturnAddress(const QUrl &url);

struct CaptchaWindowMaker
{
    // The site origin of the bridge, read on the GUI thread for each call.
    std::function<QString()> siteOrigin;
    // Builds the web view on `address`, not yet shown. `navigation` is asked
    // about every navigation inside it and answers whether it may go ahead.
    // The failure's reason when it cannot be built.
    std::function<Result<QWidget *>(const QUrl &address,
                                    std::function<bool(const QUrl &)> navigation)>
        build;
};

// Registered once by the application before the event loop runs; without it
// (or after an empty one) solve_captcha answers that verification is not
// available in this build.
void setCaptchaWindowMaker(CaptchaWindowMaker maker);

// The task behind solve_captcha.
QFuture<Answer> solveCaptchaTask(CommandContext &context, const QString &bridgeUrl);

// The CaptchaHost over the real command channel.
class ChannelCaptchaHost : public CaptchaHost
{
public:
    explicit ChannelCaptchaHost(Dispatcher &dispatcher);
    QCoro::Task<Result<BridgeOutcome>> solveCaptcha(QString bridgeUrl) override;

private:
    Dispatcher &m_dispatcher;
};

} // namespace vs::host
