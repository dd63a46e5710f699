#pragma once

#include "host/result.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vs::host {

// What the human-verification window ended with: the `BridgeOutcome` record
// of solve_captcha, tagged by "outcome".
struct BridgeOutcome
{
    enum class Kind { Token, Cancelled, Failed };
    Kind kind = Kind::Cancelled;
    QString token;  // Token: never empty
    QString reason; // Failed: the bridge's error code, possibly empty

    static BridgeOutcome passed(QString token) { return {Kind::Token, std::move(token), {}}; }
    static BridgeOutcome cancelled() { return {}; }
    static BridgeOutcome failed(QString reason) { return {Kind::Failed, {}, std::move(reason)}; }

    friend bool operator==(const BridgeOutcome &, const BridgeOutcome &) = default;
};

QJsonObject toJson(const BridgeOutcome &outcome);
// None when the object is no outcome (an unknown tag, a token outcome without its token).
std::optional<BridgeOutcome> bridgeOutcomeFromJson(const QJsonObject &object);

// The page's way to the verification window (solve_captcha). Apart from
// HostAdapter so that only the flows that verify need it.
class CaptchaHost
{
public:
    virtual ~CaptchaHost() = default;
    // The outcome, or the command's own failure sentence.
    virtual QCoro::Task<Result<BridgeOutcome>> solveCaptcha(QString bridgeUrl) = 0;
};

} // namespace vs::host
