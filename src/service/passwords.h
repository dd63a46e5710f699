#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vs::service {

// Argon2id through libsodium, in its self-describing text form (algorithm,
// limits and salt included), so the limits can rise later without a migration.
std::optional<QByteArray> hashPassword(const QByteArray &password);
bool passwordMatches(const QByteArray &hash, const QByteArray &password);

} // namespace vs::service
