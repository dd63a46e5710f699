/*
 * Builds the address of the site's verification bridge page and turns what the host's verification
 * window reports into a CaptchaAnswer. BridgeHumanCheck reads the origins on every token() call,
 * builds the bridge address from them and awaits solveCaptcha, which maps a token, a cancel or a
 * failure code onto the variant.
 */
#include "cloud/captcha.h"

#include "host/bridgeoutcome.h"

#include <QUrl>

namespace vs::cloud {

QString bridgeAddress(const Origins &origins)
{
    QString site = origins.marketing;
    // Trailing slashes are stripped so the appended "/captcha-bridge" never makes a double slash;
    // "site//" becomes "site".
    while (site.endsWith(u'/'))
        site.chop(1);
    // The return address is percent-encoded so its ":" and "/" stay inside the query value.
    return site + QStringLiteral("/captcha-bridge?return=")
           + QString::fromLatin1(QUrl::toPercentEncoding(kCaptchaReturn));
}

QString captchaFailureMessage(const QString &reason)
{
    if (reason == QLatin1String("captcha_failed"))
        return QStringLiteral("The check that you are a person did not pass. Try again.");
    if (reason == QLatin1String("config_unavailable"))
        return QStringLiteral(
            "Velmora could not be reached for the check. Check your connection and try again.");
    // Any other code, including an empty one, gets the general sentence.
    return QStringLiteral("The check that you are a person could not run. Try again.");
}

QCoro::Task<CaptchaAnswer> solveCaptcha(host::CaptchaHost &host, QString bridgeUrl)
{
    const host::Result<host::BridgeOutcome> outcome = co_await host.solveCaptcha(bridgeUrl);
    if (!outcome)
        co_return CaptchaError{outcome.error()};
    switch (outcome->kind) {
    case host::BridgeOutcome::Kind::Token: co_return outcome->token;
    case host::BridgeOutcome::Kind::Cancelled: co_return CaptchaCancelledError{};
    // Only Failed falls through to turn its reason code into a sentence.
    case host::BridgeOutcome::Kind::Failed: break;
    }
    co_return CaptchaError{captchaFailureMessage(outcome->reason)};
}

BridgeHumanCheck::BridgeHumanCheck(host::CaptchaHost &host, std::function<Origins()> origins)
    : m_host(host)
    , m_origins(std::move(origins))
{}

QCoro::Task<CaptchaAnswer> BridgeHumanCheck::token()
{
    // Origins are read at each call, so a change of configured service applies to the next check.
    const QString address = bridgeAddress(m_origins());
    co_return co_await solveCaptcha(m_host, address);
}

} // namespace vs::cloud
