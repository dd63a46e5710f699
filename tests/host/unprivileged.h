#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace vs::host::test {

// Permission refusals never happen to root, and CI runs as root: the subjects
// of these tests run in the helper process as "nobody" there. A developer
// running the tests as an ordinary user gets the refusals directly.
bool runningAsRoot();

// Makes a fixture path usable by the helper's user: owned by it when running
// as root, with the given mode either way.
void handOver(const QString &path, int mode);

// Runs the helper with these arguments; one answer object per command
// ({"value": ...}, {"bytes": base64} or {"error": text}).
QList<QJsonObject> runUnprivileged(const QStringList &arguments);

} // namespace vs::host::test
