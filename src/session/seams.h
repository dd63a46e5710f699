#pragma once

#include "level/moves.h"

#include "session/filekind.h"

#include "host/httpfacility.h"
#include "model/project.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace vs::session {

// Time as the session sees it: the current moment and one-shot timers. The
// app uses the wall clock and QTimer; tests move a manual clock by hand so no
// test waits for real.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Calls `callback` once, `ms` from now, on this thread; returns an id for cancel().
    virtual int startTimer(int ms, std::function<void()> callback) = 0;
    virtual void cancelTimer(int id) = 0;
};

class SystemClock : public Clock
{
public:
    ~SystemClock() override;
    QDateTime now() const override;
    int startTimer(int ms, std::function<void()> callback) override;
    void cancelTimer(int id) override;

private:
    int m_next = 1;
    std::map<int, QTimer *> m_timers;
};

// Timers that fire only when the test advances the clock.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start)
        : m_now(std::move(start))
    {}
    QDateTime now() const override { return m_now; }
    int startTimer(int ms, std::function<void()> callback) override;
    void cancelTimer(int id) override { m_timers.erase(id); }
    // Moves time on, firing every timer that falls due, in order.
    void advance(int ms);
    std::size_t activeTimers() const { return m_timers.size(); }

private:
    struct Timer
    {
        QDateTime due;
        std::function<void()> callback;
    };
    QDateTime m_now;
    int m_next = 1;
    std::map<int, Timer> m_timers;
};

// Usage events. A no-op in the app until usage reporting exists.
class Telemetry
{
public:
    virtual ~Telemetry() = default;
    virtual void track(const QString &name, const QVariantMap &properties) = 0;
};

class NoTelemetry : public Telemetry
{
public:
    void track(const QString &, const QVariantMap &) override {}
};

// Keeps every event, for tests and diagnostics.
class RecordingTelemetry : public Telemetry
{
public:
    struct Event
    {
        QString name;
        QVariantMap properties;
    };
    void track(const QString &name, const QVariantMap &properties) override
    {
        events.push_back({name, properties});
    }
    std::vector<Event> events;
};

// Turns a schedule the page cannot read into a project, through the service.
struct Conversion
{
    model::ProjectPtr project;
    QString source;
    QString analysisId;
    QString snapshotToken;
    QStringList warnings;
    // The fields the converted format carries; none when it carries them all.
    std::optional<QStringList> readFields;
    // Set on failure: the cause, shown after "The file could not be opened. ",
    // or, when `errorIsWhole`, the service's own sentence shown as it is.
    QString error;
    bool errorIsWhole = false;
    // The user stopped it (the human-verification window was closed): no error.
    bool cancelled = false;
};

class Converter
{
public:
    virtual ~Converter() = default;
    // `bytes` are the file's, read by the session; `step` names each step as it begins.
    virtual QCoro::Task<Conversion> convert(FileHandle file,
                                            FileKind kind,
                                            QByteArray bytes,
                                            std::function<void(const QString &)> step)
        = 0;
};

// The service's short health report of an analysed plan, as JSON text; or
// the sentence the health drawer shows when it could not be had.
struct TeaserAnswer
{
    std::optional<QString> teaser;
    QString error;
};

class HealthReports
{
public:
    virtual ~HealthReports() = default;
    virtual QCoro::Task<TeaserAnswer> teaser(QString analysisId) = 0;
};

// The service's resource leveler, run on a check's copy of the plan.
struct LevelerAnswer
{
    bool ok = false;
    std::vector<level::Move> moves;
    std::vector<level::BookedWeek> weeks;
    QString error; // the sentence the dialog shows when not ok
};

class ResourceLeveler
{
public:
    virtual ~ResourceLeveler() = default;
    virtual QCoro::Task<LevelerAnswer> level(QString analysisId, QString snapshotToken) = 0;
};

// The service's plan optimizer, run on a check's copy of the plan for a focus.
struct OptimizerAnswer
{
    bool ok = false;
    QString generationId;
    model::ProjectPtr project; // none when the service sent none, or one that does not read
    std::optional<QString> reasoning;
    QStringList warnings;
    QString error; // the sentence the dialog shows when not ok
};

class PlanOptimizer
{
public:
    virtual ~PlanOptimizer() = default;
    // Ends quietly (not ok, no sentence) once `cancel` is aborted.
    virtual QCoro::Task<OptimizerAnswer> optimize(QString analysisId,
                                                  QString focus,
                                                  QString extraNotes,
                                                  std::shared_ptr<host::AbortSignal> cancel)
        = 0;
};

inline const QString kHealthCouldNotRun
    = QStringLiteral("The health check could not run. Check your connection and try again.");
inline const QString kHealthTooLong
    = QStringLiteral("The health check is taking longer than expected. Try again in a moment.");

inline const QString kConversionUnavailable
    = QStringLiteral("Converting this format needs the Velmora service.");

// Until the service client exists every conversion fails in words.
class NoConverter : public Converter
{
public:
    QCoro::Task<Conversion>
        convert(FileHandle, FileKind, QByteArray, std::function<void(const QString &)>) override;
};

} // namespace vs::session
