#include "host/dispatcher.h"

#include "host/commands.h"
#include "host/hoststate.h"

#include <QPromise>

#include <memory>

namespace vs::host {

namespace {

QFuture<Answer> answered(const Answer &answer)
{
    QPromise<Answer> promise;
    promise.start();
    promise.addResult(answer);
    promise.finish();
    return promise.future();
}

// A promise dropped without an answer (the host stopped first) still answers.
QFuture<Answer> alwaysAnswered(QFuture<Answer> future)
{
    return future.onCanceled([] {
        return Answer::error(QStringLiteral("The application stopped before it could answer."));
    });
}

} // namespace

Dispatcher::Dispatcher(HostState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_inlineContext(new QObject)
{
    m_thread.setObjectName(QStringLiteral("vs-host-dispatcher"));
    m_inlineContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_inlineContext, &QObject::deleteLater);
    m_thread.start();
}

Dispatcher::~Dispatcher()
{
    m_stopping.store(true);
    m_thread.quit();
    m_thread.wait();
    m_taskPool.waitForDone();
}

QFuture<Answer> Dispatcher::dispatch(const QString &name, const Request &request)
{
    const Command *command = findCommand(name);
    if (!command)
        return answered(
            Answer::error(QStringLiteral("command ") + name + QStringLiteral(" not found")));

    if (command->runTask) {
        // Task handlers return at once; whatever they wait for happens off this thread.
        CommandContext context{m_state, m_taskPool, m_stopping};
        return alwaysAnswered(command->runTask(context, request));
    }

    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> future = promise->future();
    // Queued calls to one object run in the order they were posted, which is
    // what keeps inline commands in arrival order.
    const bool posted = QMetaObject::invokeMethod(
        m_inlineContext,
        [this, command, request, promise] {
            CommandContext context{m_state, m_taskPool, m_stopping};
            promise->addResult(command->runInline(context, request));
            promise->finish();
        },
        Qt::QueuedConnection);
    if (!posted)
        promise.reset();
    return alwaysAnswered(future);
}

QStringList Dispatcher::commandNames()
{
    QStringList names;
    for (const Command &command : commandTable())
        names.append(QString::fromLatin1(command.name));
    return names;
}

} // namespace vs::host
