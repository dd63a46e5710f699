#pragma once

#include "cloud/origins.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <variant>

namespace vs::host {
class CaptchaHost;
}

namespace vs::cloud {

// The return address the verification bridge finishes on.
inline const QString kCaptchaReturn = QStringLiteral("velmora-schedule://captcha");

// The user closed the verification window or pressed its "Cancel": not an
// error, the flow goes back quietly to where it was.
struct CaptchaCancelledError
{
    QString message = QStringLiteral("captcha_cancelled");
};

// The check did not give a token; `message` is the sentence to show.
struct CaptchaError
{
    QString message;
};

// The token, or why there is none.
using CaptchaAnswer = std::variant<QString, CaptchaCancelledError, CaptchaError>;

// The site's bridge page with the application's return address.
QString bridgeAddress(const Origins &origins);

// The sentence for a bridge's error code.
QString captchaFailureMessage(const QString &reason);

// Opens the verification window on `bridgeUrl` and waits for it.
QCoro::Task<CaptchaAnswer> solveCaptcha(host::CaptchaHost &host, QString bridgeUrl);

// The human-verification step before an upload.
class HumanCheck
{
public:
    virtual ~HumanCheck() = default;
    virtual QCoro::Task<CaptchaAnswer> token() = 0;
};

// No window: an empty token, which only a service started with
// --no-human-check accepts. For tests and tools without a web view.
class NoHumanCheck : public HumanCheck
{
public:
    QCoro::Task<CaptchaAnswer> token() override { co_return QString(); }
};

// The verification window on the bridge of the service configured at the
// time of the check.
class BridgeHumanCheck : public HumanCheck
{
public:
    BridgeHumanCheck(host::CaptchaHost &host, std::function<Origins()> origins);
    QCoro::Task<CaptchaAnswer> token() override;

private:
    host::CaptchaHost &m_host;
    std::function<Origins()> m_origins;
};

} // namespace vs::cloud
