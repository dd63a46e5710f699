/*
 * Hashes and checks passwords with libsodium's Argon2id at its interactive limits, initialising
 * the library on each call; a failed initialisation counts as no hash or no match.
 */
#include "service/passwords.h"

#include <sodium.h>

namespace vs::service {

std::optional<QByteArray> hashPassword(const QByteArray &password)
{
    if (sodium_init() < 0)
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.constData(),
                              static_cast<unsigned long long>(password.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return std::nullopt;
    return QByteArray(out);
}

bool passwordMatches(const QByteArray &hash, const QByteArray &password)
{
    if (sodium_init() < 0)
        return false;
    // The stored hash is handed over ending in a NUL, the C string form that
    // crypto_pwhash_str_verify reads.
    const QByteArray terminated = hash + '\0';
    return crypto_pwhash_str_verify(terminated.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size()))
           == 0;
}

} // namespace vs::service
