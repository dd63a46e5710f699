/*
 * Converts verification outcomes to and from JSON objects tagged by "outcome", the form the
 * solve_captcha answer takes on the command channel. Reading back refuses unknown tags and token
 * outcomes that carry no token.
 */
#include "host/bridgeoutcome.h"

namespace vs::host {

QJsonObject toJson(const BridgeOutcome &outcome)
{
    switch (outcome.kind) {
    case BridgeOutcome::Kind::Token:
        return {{QStringLiteral("outcome"), QStringLiteral("token")},
                {QStringLiteral("token"), outcome.token}};
    case BridgeOutcome::Kind::Failed:
        return {{QStringLiteral("outcome"), QStringLiteral("failed")},
                {QStringLiteral("reason"), outcome.reason}};
    // Cancelled leaves the switch, so the return after it serves that case and any other value of
    // kind.
    case BridgeOutcome::Kind::Cancelled: break;
    }
    return {{QStringLiteral("outcome"), QStringLiteral("cancelled")}};
}

std::optional<BridgeOutcome> bridgeOutcomeFromJson(const QJsonObject &object)
{
    const QString tag = object.value(QStringLiteral("outcome")).toString();
    // A missing or non-string "outcome" reads as an empty tag and ends at the final nullopt. A
    // failed outcome without "reason" gets an empty reason.
    if (tag == QLatin1String("token")) {
        const QString token = object.value(QStringLiteral("token")).toString();
        if (token.isEmpty())
            return std::nullopt;
        return BridgeOutcome::passed(token);
    }
    if (tag == QLatin1String("cancelled"))
        return BridgeOutcome::cancelled();
    if (tag == QLatin1String("failed"))
        return BridgeOutcome::failed(object.value(QStringLiteral("reason")).toString());
    return std::nullopt;
}

} // namespace vs::host
