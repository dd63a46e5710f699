#pragma once

#include "host/channel.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <vector>

class QThreadPool;

namespace vs::host {

class HostState;

// What a command may reach: the host state, a pool for task commands that must
// wait on something, and whether the host is shutting down.
struct CommandContext
{
    HostState &state;
    QThreadPool &taskPool;
    const std::atomic<bool> &stopping;
};

// One row of the command table. Exactly one of the two handlers is set:
// inline commands answer on the dispatcher thread before the next request is
// taken; task commands return at once with a future and may take their time.
struct Command
{
    const char *name;
    Answer (*runInline)(CommandContext &, const Request &);
    QFuture<Answer> (*runTask)(CommandContext &, const Request &);
};

const std::vector<Command> &commandTable();
const Command *findCommand(const QString &name);

} // namespace vs::host
