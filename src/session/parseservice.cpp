#include "session/parseservice.h"

#include "mspdi/reader.h"

#include <QThread>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace vs::session {

namespace {

// The project keeps the text for its save (mspdi/carry.h): handed over, not copied.
Result<model::Project> readWith(const ParseService::Reader &reader, std::string &&text)
{
    return reader ? reader(text) : mspdi::readProject(std::move(text));
}

ParseReply toReply(Result<model::Project> &&read)
{
    if (!read.ok())
        return ParseReply{nullptr, ParseError{QString::fromStdString(read.error().message)}};
    return ParseReply{std::make_shared<const model::Project>(std::move(read).value()),
                      std::nullopt};
}

QString failureText(const std::exception &failure)
{
    const QString message = QString::fromUtf8(failure.what());
    return message.isEmpty() ? kParserStopped : message;
}

} // namespace

ParseService::ParseService(Mode mode, Reader reader, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_reader(std::move(reader))
{}

ParseService::~ParseService()
{
    dispose();
    // A retired worker may still be inside the reader; it touches nothing of
    // ours once its generation is stale, but it must end before we do.
    for (QThread *thread : m_retired) {
        thread->wait();
        delete thread;
    }
}

QCoro::Task<ParseReply> ParseService::parse(std::string text)
{
    if (m_mode == Mode::SameThread) {
        try {
            co_return toReply(readWith(m_reader, std::move(text)));
        } catch (const std::exception &failure) {
            co_return ParseReply{nullptr, ParseError{failureText(failure)}};
        } catch (...) {
            co_return ParseReply{nullptr, ParseError{kParserStopped}};
        }
    }

    const quint64 id = m_nextId++;
    auto promise = std::make_shared<QPromise<ParseReply>>();
    promise->start();
    QFuture<ParseReply> future = promise->future();
    m_pending.emplace(id, promise);
    ensureWorker();

    const quint64 generation = m_generation;
    QPointer<ParseService> self(this);
    Reader reader = m_reader;
    QMetaObject::invokeMethod(
        m_workerContext,
        [self, reader, id, generation, text = std::move(text)]() mutable {
            std::optional<ParseReply> reply;
            QString failure;
            try {
                reply = toReply(readWith(reader, std::move(text)));
            } catch (const std::exception &error) {
                failure = failureText(error);
            } catch (...) {
                failure = kParserStopped;
            }
            // Back to the GUI thread; dropped there when the service is gone.
            QMetaObject::invokeMethod(
                self.data(),
                [self, id, generation, reply = std::move(reply), failure]() mutable {
                    if (!self)
                        return;
                    if (reply)
                        self->settle(id, std::move(*reply));
                    else
                        self->workerFailed(generation, failure);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);

    ParseReply reply = co_await future;
    co_return reply;
}

void ParseService::ensureWorker()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("vs-parse"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread->start();
    ++m_workersStarted;
}

void ParseService::settle(quint64 id, ParseReply reply)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return; // already failed by a dispose or a worker failure
    auto promise = it->second;
    m_pending.erase(it);
    promise->addResult(std::move(reply));
    promise->finish();
}

void ParseService::workerFailed(quint64 generation, const QString &message)
{
    if (generation != m_generation)
        return; // that worker was already retired
    failAll(message);
    retireWorker();
}

void ParseService::failAll(const QString &message)
{
    auto pending = std::exchange(m_pending, {});
    for (auto &[id, promise] : pending) {
        promise->addResult(ParseReply{nullptr, ParseError{message}});
        promise->finish();
    }
}

void ParseService::retireWorker()
{
    ++m_generation;
    if (!m_thread)
        return;
    // The thread may be inside the reader; it stops after the current request
    // and its later replies find nobody waiting.
    m_thread->quit();
    m_retired.push_back(m_thread);
    m_thread = nullptr;
    m_workerContext = nullptr;
    std::erase_if(m_retired, [](QThread *thread) {
        if (!thread->isFinished())
            return false;
        delete thread;
        return true;
    });
}

void ParseService::dispose()
{
    if (m_mode == Mode::SameThread)
        return;
    failAll(kParserClosed);
    retireWorker();
}

} // namespace vs::session
