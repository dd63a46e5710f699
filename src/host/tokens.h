#pragma once

#include "host/result.h"
#include "host/storedtoken.h"

#include <QString>

#include <optional>

namespace vs::host {

inline const QString kActiveOrgAccount = QStringLiteral("active-org");

// The credentials in the operating system's secure store, under the service
// "com.velmora.schedule": one entry per organisation (the account is its id)
// holding its StoredToken, and "active-org" naming the active one. Every
// operation opens its entry anew and blocks until the store answers; none
// ever writes a secret anywhere else or into a log.
class TokenStore
{
public:
    Result<std::optional<StoredToken>> load(const QString &orgId);
    Result<void> save(const StoredToken &token);
    Result<void> clear(const QString &orgId);
    Result<std::optional<QString>> getActiveOrg();
    Result<void> setActiveOrg(const QString &orgId);
    Result<void> clearActiveOrg();
};

} // namespace vs::host
