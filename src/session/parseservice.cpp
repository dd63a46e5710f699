/*
 * Runs Project XML reads either inline or on one worker thread owned by the service, and turns
 * each outcome into a ParseReply. parse and readDocument wrap their work in a job; run either
 * calls that job directly or queues it onto the worker context. Each worker request gets a number
 * and a promise in m_pending, and its reply comes back as a queued call on the GUI thread that
 * settles that promise. A job that throws on the worker fails every pending request and retires
 * the worker, bumping the generation so that worker's later failures are ignored. dispose does the
 * same with its own message, and the destructor waits for retired threads before deleting them.
 */
#include "session/parseservice.h"

#include "mspdi/carry.h"
#include "mspdi/decode.h"
#include "mspdi/fidelity.h"
#include "mspdi/reader.h"
#include "schedule/reschedule.h"

#include <QThread>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace vs::session {

namespace {

// The project keeps the text for its save (mspdi/carry.h): handed over, not copied.
Result<model::Project> readWith(const ParseService::Reader &reader, std::string &&text)
{
    // An empty Reader falls back to mspdi::readProject, which takes the text by move; a custom
    // reader only sees a view of it, and the text ends with this call.
    return reader ? reader(text) : mspdi::readProject(std::move(text));
}

// ok() on the reply is true only when project is set; on failure the read's message becomes a
// ParseError and project stays null.
ParseReply toReply(Result<model::Project> &&read)
{
    ParseReply reply;
    if (!read.ok())
        reply.error = ParseError{QString::fromStdString(read.error().message)};
    else
        reply.project = std::make_shared<const model::Project>(std::move(read).value());
    return reply;
}

ParseReply failedReply(const QString &message)
{
    ParseReply reply;
    reply.error = ParseError{message};
    return reply;
}

// An exception with an empty what() still yields readable text: kParserStopped.
QString failureText(const std::exception &failure)
{
    const QString message = QString::fromUtf8(failure.what());
    return message.isEmpty() ? kParserStopped : message;
}

} // namespace

// No worker starts here; the first worker-mode request starts one through ensureWorker.
ParseService::ParseService(Mode mode, Reader reader, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_reader(std::move(reader))
{}

ParseService::~ParseService()
{
    // dispose fails waiting requests and moves the live thread into m_retired, so the loop below
    // covers it too.
    dispose();
    // A retired worker may still be inside the reader; it touches nothing of
    // ours once its generation is stale, but it must end before we do.
    for (QThread *thread : m_retired) {
        thread->wait();
        delete thread;
    }
}

// A difference is reported only when the recompute did not fall back and its critical count
// differs from the file's: 12 marked in the file against 9 recomputed sets the flag, while a
// fallback never does. The chart model is built from the same shared project that is returned.
ReadyPlan makeReady(const model::Project &parsed, schedule::Day today)
{
    schedule::CriticalRecomputed critical = schedule::recomputeCritical(parsed, today);
    ReadyPlan ready;
    ready.criticalDiffersFromFile
        = !critical.fellBack && critical.criticalCount != critical.fileCriticalCount;
    // The critical path worked out here is not an edit: a save writes the file's own values.
    ready.project
        = std::make_shared<const model::Project>(mspdi::takeAsOpened(std::move(critical.project)));
    ready.model = chart::buildChartModel(ready.project);
    return ready;
}

QCoro::Task<ParseReply> ParseService::parse(std::string text)
{
    // The job carries its own copy of the reader, so running it touches nothing of the service.
    Reader reader = m_reader;
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    std::function<ParseReply()> job = [reader, text = std::move(text)]() mutable {
        return toReply(readWith(reader, std::move(text)));
    };
    ParseReply reply = co_await run(std::move(job));
    co_return reply;
}

QCoro::Task<ParseReply>
ParseService::readDocument(QByteArray bytes, schedule::Day today, bool withElementNames)
{
    Reader reader = m_reader;
    // Decoding, reading and makeReady all run inside the job, so in worker mode the GUI thread
    // only waits on the future.
    std::function<ParseReply()> job = [reader, bytes = std::move(bytes), today, withElementNames] {
        std::string text
            = mspdi::decodeFileBytes(std::string_view(bytes.constData(), bytes.size()));
        // Scanned before the reader takes the text over.
        std::optional<std::vector<std::string>> elements;
        if (withElementNames)
            elements = mspdi::elementNames(text);
        ParseReply reply = toReply(readWith(reader, std::move(text)));
        // A failed read returns without element names or chart model.
        if (!reply.ok())
            return reply;
        reply.elements = std::move(elements);
        // makeReady's recomputed project replaces the parsed one, so reply.project is no longer
        // the reader's own object.
        ReadyPlan ready = makeReady(*reply.project, today);
        reply.project = std::move(ready.project);
        reply.model = std::move(ready.model);
        reply.criticalDiffersFromFile = ready.criticalDiffersFromFile;
        return reply;
    };
    ParseReply reply = co_await run(std::move(job));
    co_return reply;
}

QCoro::Task<ParseReply> ParseService::run(std::function<ParseReply()> job)
{
    // Same-thread mode runs the job inline and turns any exception into a failed reply; no id,
    // promise or generation is involved.
    if (m_mode == Mode::SameThread) {
        try {
            co_return job();
        } catch (const std::exception &failure) {
            co_return failedReply(failureText(failure));
        } catch (...) {
            co_return failedReply(kParserStopped);
        }
    }

    // Ids start at 1 and only grow. The promise is registered before the job is queued, so a reply
    // always finds it unless a failure already cleared it.
    const quint64 id = m_nextId++;
    auto promise = std::make_shared<QPromise<ParseReply>>();
    promise->start();
    QFuture<ParseReply> future = promise->future();
    m_pending.emplace(id, promise);
    ensureWorker();

    // Captured now so that a failure report from a worker retired in between is ignored by
    // workerFailed.
    const quint64 generation = m_generation;
    QPointer<ParseService> self(this);
    QMetaObject::invokeMethod(
        m_workerContext,
        [self, id, generation, job = std::move(job)] {
            // reply is set only when the job returned; otherwise failure holds the text.
            std::optional<ParseReply> reply;
            QString failure;
            try {
                reply = job();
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

    // Resumes on the GUI thread once settle or failAll finishes the promise.
    ParseReply reply = co_await future;
    co_return reply;
}

void ParseService::ensureWorker()
{
    // At most one live worker exists; requests queued to it run one after another in arrival
    // order.
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("vs-parse"));
    // Queued calls targeting this context run on the worker thread. The context is deleted through
    // deleteLater once the thread finishes, not by the service.
    m_workerContext = new QObject;
    m_workerContext->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread->start();
    ++m_workersStarted;
}

void ParseService::settle(quint64 id, ParseReply reply)
{
    // A missing id means failAll already answered this request, so a late reply is dropped rather
    // than finishing the promise twice.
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
    // Every pending request fails, not only the one whose job threw, since all of them were queued
    // to the worker now being retired.
    failAll(message);
    retireWorker();
}

void ParseService::failAll(const QString &message)
{
    // The map is swapped out before any promise finishes, so it is empty afterwards and a settle
    // for these ids finds nothing.
    auto pending = std::exchange(m_pending, {});
    for (auto &[id, promise] : pending) {
        promise->addResult(failedReply(message));
        promise->finish();
    }
}

void ParseService::retireWorker()
{
    // Bumped even with no thread, so any report from an earlier worker counts as stale.
    ++m_generation;
    if (!m_thread)
        return;
    // The thread may be inside the reader; it stops after the current request
    // and its later replies find nobody waiting.
    m_thread->quit();
    m_retired.push_back(m_thread);
    m_thread = nullptr;
    m_workerContext = nullptr;
    // Threads retired earlier that have already finished are deleted here; ones still running stay
    // for the destructor to wait on.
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
    // kParserClosed tells a deliberate close apart from a worker failure; the next request starts
    // a fresh worker.
    failAll(kParserClosed);
    retireWorker();
}

} // namespace vs::session
