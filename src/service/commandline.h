#pragma once

#include <QStringList>

#include <cstdio>

namespace vs::service {

// `velmora-service serve|admin ...`: the whole program behind its thin main.
// `arguments` excludes the program name; the password of `user add` is read
// from `input`. Answers the exit status.
int runCommandLine(const QStringList &arguments, std::FILE *input);

} // namespace vs::service
