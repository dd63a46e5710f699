#pragma once

#include "session/localstorage.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vs::session {

inline const QString kErrorLogKey = QStringLiteral("velmora-ledger:errors");
inline const QString kErrorKindError = QStringLiteral("error");
inline const QString kErrorKindRejection = QStringLiteral("unhandledrejection");
inline const QString kErrorKindRender = QStringLiteral("render");

inline constexpr int kErrorLogSize = 5;
inline constexpr int kErrorMessageLimit = 1000;
inline constexpr int kErrorStackLimit = 4000;

struct ErrorEntry
{
    QString at; // ISO 8601, UTC
    QString kind;
    QString message;
    std::optional<QString> stack;

    friend bool operator==(const ErrorEntry &, const ErrorEntry &) = default;
};

// The last few failures of the program, newest first, kept across runs so
// that a user can copy them into a report after a restart.
class ErrorLog
{
public:
    explicit ErrorLog(LocalStorage &storage);

    // What is stored, leaving out anything malformed.
    QList<ErrorEntry> entries() const;
    // A repeat of the newest entry is not recorded again. Storage failures are ignored.
    void record(const QString &kind,
                const QString &message,
                const std::optional<QString> &stack,
                const QDateTime &now);
    QString report() const;

private:
    LocalStorage &m_storage;
};

} // namespace vs::session
