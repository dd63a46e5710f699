#pragma once

#include "host/channel.h"
#include "host/result.h"

#include <QString>

#include <optional>

namespace vs::host {

class HostState;

// Where a document's recovery copy may live: the recovery folder always, and
// beside the document itself for a file on disk.
struct RecoveryPlaces
{
    QString primary;
    std::optional<QString> sibling;
};

inline constexpr char kWorkspacePrefix[] = "velmora-workspace://project/";
inline constexpr char kSiblingSuffix[] = ".velmora-recovery.xml";

// The places for a document key: a granted file path, or a workspace pseudo
// path "velmora-workspace://project/<project>[/<account>]".
Result<RecoveryPlaces> recoveryLocation(HostState &state, const QString &key);

// The newest existing copy, the primary first when both have the same time.
std::optional<QString> newestCopy(const RecoveryPlaces &places);

Answer recoveryProbe(HostState &state, const QString &key);
Answer recoveryRead(HostState &state, const QString &key);
Answer recoveryWrite(HostState &state, const QString &key, const QString &contents);
Answer recoveryDiscard(HostState &state, const QString &key);

} // namespace vs::host
