#pragma once

#include "service/server.h"

class QHttpServer;
class QThreadPool;

namespace vs::service {

inline constexpr const char *kScope = "schedule";
// Codes are exchanged at once by the application that asked for them.
inline constexpr int kCodeSeconds = 5 * 60;
inline constexpr qint64 kTokenSeconds = 30LL * 24 * 60 * 60;
inline constexpr qint64 kSessionSeconds = 12LL * 60 * 60;
// Failed password attempts counted over this window, and how many are allowed
// per account and per address before the form stops checking passwords.
inline constexpr int kFailureWindowSeconds = 15 * 60;
inline constexpr int kFailuresPerAccount = 5;
inline constexpr int kFailuresPerAddress = 20;

// The authorization server for public clients: protected-resource and
// authorization-server metadata, dynamic client registration, the sign-in
// page with its browser session, the token exchange (authorization code with
// PKCE S256), and the workspace call that tells a token's organisation.
// Slow password checks run on `pool`.
void addOAuthRoutes(QHttpServer &http,
                    Store &store,
                    const ServerOptions &options,
                    QThreadPool &pool);

} // namespace vs::service
