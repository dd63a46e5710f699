#pragma once

#include "chart/chart_model.h"
#include "model/project.h"
#include "model/result.h"
#include "schedule/calendar.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QThread;

namespace vs::session {

// Why a text could not be read as a schedule. Every failure of the parse
// service is one of these, so the session can tell it from other failures.
struct ParseError
{
    QString message;
};

// A plan made ready to show: its critical path worked out again from its own
// dates (the file's flags can be stale) and the chart's view of it.
struct ReadyPlan
{
    model::ProjectPtr project;
    chart::ChartModelPtr model;
    // The file marked another number of tasks critical than the plan's path has.
    bool criticalDiffersFromFile = false;
};
ReadyPlan makeReady(const model::Project &parsed, schedule::Day today);

// The answer to one parse: the project, or the error. A document read whole
// (readDocument) also carries the chart model, the element names of its text
// and what the critical path said.
struct ParseReply
{
    model::ProjectPtr project;
    std::optional<ParseError> error;
    chart::ChartModelPtr model;
    std::optional<std::vector<std::string>> elements;
    bool criticalDiffersFromFile = false;

    bool ok() const { return project != nullptr; }
};

inline const QString kParserStopped = QStringLiteral("The parser stopped unexpectedly.");
inline const QString kParserClosed = QStringLiteral("The parser was closed.");

// Reads Project XML off the GUI thread. Requests are numbered from 1 and sent
// to one worker thread, which answers them in arrival order; replies are
// matched by number, so a reply nobody waits for any more is dropped. The
// project crosses threads as an immutable value and is never copied.
class ParseService : public QObject
{
    Q_OBJECT
public:
    // The reader may throw: that counts as the worker dying (see below).
    using Reader = std::function<Result<model::Project>(std::string_view)>;
    enum class Mode { Worker, SameThread };

    explicit ParseService(Mode mode = Mode::Worker, Reader reader = {}, QObject *parent = nullptr);
    ~ParseService() override;

    QCoro::Task<ParseReply> parse(std::string text);
    // The whole document from a file's bytes, all of it off the GUI thread:
    // decoded, its element names collected (when asked), read, made ready.
    QCoro::Task<ParseReply>
    readDocument(QByteArray bytes, schedule::Day today, bool withElementNames);
    // Fails every waiting request with "The parser was closed." and ends the
    // worker; a later parse starts a new one.
    void dispose();

    // For tests: how many workers were started so far, and the requests waiting.
    int workersStarted() const { return m_workersStarted; }
    std::size_t pending() const { return m_pending.size(); }

private:
    // Runs `job` on the worker (or here, in same-thread mode); a job that
    // throws counts as the worker dying.
    QCoro::Task<ParseReply> run(std::function<ParseReply()> job);
    void ensureWorker();
    void settle(quint64 id, ParseReply reply);
    void workerFailed(quint64 generation, const QString &message);
    void failAll(const QString &message);
    void retireWorker();

    Mode m_mode;
    Reader m_reader;
    quint64 m_nextId = 1;
    quint64 m_generation = 0;
    int m_workersStarted = 0;
    std::map<quint64, std::shared_ptr<QPromise<ParseReply>>> m_pending;
    QThread *m_thread = nullptr;
    QObject *m_workerContext = nullptr;
    // Retired threads still finishing a parse; waited for on destruction.
    std::vector<QThread *> m_retired;
};

} // namespace vs::session
