// The document session's plan optimizer: a run for a focus on the checked
// copy of the plan, with the health report's main findings as notes, and its
// answer opened as a new unsaved plan on top of the one it came from.

#include "session/optimizer.h"

#include "analysis/teaser.h"
#include "mspdi/writer.h"
#include "session/documentsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>

namespace vs::session {
namespace {

// Optimized plans opened in this run of the program: each gets its own path.
std::atomic<int> g_optimizedOpened{0};

constexpr qsizetype kMaxNotes = 4;
constexpr qsizetype kMaxNotesChars = 600;

} // namespace

// The array is built once on first use, and the span refers to it for the rest of the program.
std::span<const OptimizerFocus> optimizerFocuses()
{
    static const std::array<OptimizerFocus, 3> focuses{{
        {QStringLiteral("level-resources"), QStringLiteral("Level resources"),
         QStringLiteral("Re-sequence parallel work to flatten overallocation.")},
        {QStringLiteral("compress-timeline"), QStringLiteral("Compress timeline"),
         QStringLiteral("Shorten total duration where dependencies allow.")},
        {QStringLiteral("reduce-risk"), QStringLiteral("Reduce risk"),
         QStringLiteral("Add buffers and decompose long tasks.")},
    }};
    return focuses;
}

// Searches the three focuses in order and falls back to the id itself.
QString focusLabel(const QString &focus)
{
    for (const OptimizerFocus &each : optimizerFocuses())
        if (each.id == focus)
            return each.label;
    return focus;
}

// Text that is not a JSON object, or has no topFindings array, gives an empty list. Missing fields
// fall back: the name to the label of the analyzer id, the headline to the message, and applicable
// to true.
std::vector<AnalyzerResult> analyzerResultsOf(const QString &teaserJson)
{
    std::vector<AnalyzerResult> out;
    const QJsonObject teaser = QJsonDocument::fromJson(teaserJson.toUtf8()).object();
    for (const QJsonValue &value : teaser.value(QStringLiteral("topFindings")).toArray()) {
        const QJsonObject finding = value.toObject();
        AnalyzerResult result;
        const QString id = finding.value(QStringLiteral("analyzer")).toString();
        result.analyzer
            = finding.value(QStringLiteral("analyzerName"))
                  .toString(QString::fromStdString(analysis::analyzerLabel(id.toStdString())));
        result.severity = finding.value(QStringLiteral("severity")).toString();
        result.headline = finding.value(QStringLiteral("headline"))
                              .toString(finding.value(QStringLiteral("message")).toString());
        result.applicable = finding.value(QStringLiteral("applicable")).toBool(true);
        out.push_back(result);
    }
    return out;
}

// The two passes put critical findings first and keep report order within each severity; every
// other severity is dropped. Example: with three critical findings and two warnings, the notes
// hold the three critical lines and the first warning.
QString optimizerExtraNotes(const std::vector<AnalyzerResult> &results)
{
    std::vector<const AnalyzerResult *> kept;
    for (const char *severity : {"critical", "warning"})
        for (const AnalyzerResult &result : results)
            if (result.applicable && result.severity == QLatin1String(severity))
                kept.push_back(&result);
    QStringList lines;
    for (const AnalyzerResult *result : kept) {
        if (lines.size() == kMaxNotes)
            break;
        lines << QStringLiteral("- [%1] %2: %3")
                     .arg(result->severity.toUpper(), result->analyzer, result->headline);
    }
    QString notes = lines.join(u'\n');
    // Example: 650 characters become the first 597 plus "...", exactly 600.
    if (notes.size() > kMaxNotesChars)
        notes = notes.left(kMaxNotesChars - 3) + QStringLiteral("...");
    return notes;
}

bool canOptimizeDocument(const OpenDocument &doc)
{
    // Compares project pointers, so this holds only while project() returns the object that was
    // checked.
    return doc.hasAnalysis() && doc.analysisProject == doc.project();
}

bool canLevelDocument(const OpenDocument &doc)
{
    return canOptimizeDocument(doc) && !doc.snapshotToken.isEmpty();
}

namespace {

const QString kChanged = QStringLiteral(
    "The plan has changed since the check. Check health again to use these on the plan in hand.");

} // namespace

// The order sets which reason wins: a changed plan before a missing snapshot token. With no
// document, the plain title is shown.
QString levelingTitle(const OpenDocument *doc)
{
    if (doc && doc->hasAnalysis() && doc->analysisProject != doc->project())
        return kChanged;
    if (doc && doc->hasAnalysis() && doc->snapshotToken.isEmpty())
        return QStringLiteral("Check health again to level resources.");
    return QStringLiteral("Velmora’s free Resource Leveler, run on the plan you checked");
}

QString optimizerTitle(const OpenDocument *doc)
{
    if (doc && doc->hasAnalysis() && doc->analysisProject != doc->project())
        return kChanged;
    return QStringLiteral("Velmora’s AI plan optimizer, run on the plan you checked");
}

// Works like leveling(), but a stale run still in flight is also aborted through its cancel signal
// before the reset.
const DocumentSession::Optimizing &DocumentSession::optimizing() const
{
    // Another file or another check: the run no longer applies.
    const bool same = m_state.status == Status::Open && m_state.doc->file.path == m_optimizing.path
                      && m_state.doc->analysisId == m_optimizing.analysisId;
    if (!same && m_optimizing.status != Optimizing::Status::Idle) {
        if (m_optimizing.cancel)
            m_optimizing.cancel->abort();
        m_optimizing = Optimizing{};
    }
    return m_optimizing;
}

bool DocumentSession::canOptimize() const
{
    return m_state.status == Status::Open && canOptimizeDocument(*m_state.doc);
}

// Refuses when the plan is no longer the checked one, or while a run is in flight. The shared
// abort signal lets resetOptimizer or a stale-state check cancel the request.
QCoro::Task<> DocumentSession::optimizePlan(QString focus)
{
    const Optimizing &now = optimizing();
    if (!canOptimize() || now.status == Optimizing::Status::Running)
        co_return;
    const DocumentPtr doc = m_state.doc;
    QPointer<DocumentSession> self(this);
    auto cancel = std::make_shared<host::AbortSignal>();
    m_optimizing = Optimizing{};
    m_optimizing.status = Optimizing::Status::Running;
    m_optimizing.focus = focus;
    m_optimizing.path = doc->file.path;
    m_optimizing.analysisId = doc->analysisId;
    m_optimizing.cancel = cancel;
    Q_EMIT optimizingChanged();

    // Notes go with the run only once the health report is Ready.
    const QString notes = doc->health.status == Health::Status::Ready
                              ? optimizerExtraNotes(analyzerResultsOf(doc->health.teaser))
                              : QString();
    OptimizerAnswer answer;
    if (m_optimizer)
        answer = co_await m_optimizer->optimize(doc->analysisId, focus, notes, cancel);
    else
        answer.error
            = QStringLiteral("The tool could not be reached. Check your connection and try again.");
    // A cancelled or superseded run counts for nothing.
    if (!self || cancel->isAborted() || m_optimizing.cancel != cancel)
        co_return;
    // The run is over, so no later reset or stale check has a signal left to abort.
    m_optimizing.cancel.reset();
    // An answer that claims success but brings no project, or one with no tasks, becomes a failure
    // with the unreadable-plan message.
    if (answer.ok && (!answer.project || answer.project->tasks.empty())) {
        answer.ok = false;
        answer.error = kOptimizedUnreadable;
    }
    if (answer.ok) {
        m_optimizing.status = Optimizing::Status::Ready;
        m_telemetry.track(QStringLiteral("schedule_plan_optimized"),
                          {{QStringLiteral("kind"), doc->kind.kind},
                           {QStringLiteral("focus"), focus},
                           {QStringLiteral("tasks"), qulonglong(answer.project->tasks.size())}});
        // The answer is moved only after the telemetry has read its task count.
        m_optimizing.result = std::move(answer);
    } else {
        m_optimizing.status = Optimizing::Status::Failed;
        m_optimizing.message = answer.error;
    }
    Q_EMIT optimizingChanged();
}

// Aborts any request in flight and returns to Idle, but keeps the chosen focus.
void DocumentSession::resetOptimizer()
{
    const Optimizing &now = optimizing();
    if (now.status == Optimizing::Status::Idle)
        return;
    if (m_optimizing.cancel)
        m_optimizing.cancel->abort();
    const QString focus = m_optimizing.focus;
    m_optimizing = Optimizing{};
    m_optimizing.focus = focus;
    Q_EMIT optimizingChanged();
}

QCoro::Task<> DocumentSession::openOptimizedPlan()
{
    const Optimizing &now = optimizing();
    if (m_state.status != Status::Open || now.status != Optimizing::Status::Ready
        || !now.result.project)
        co_return;
    QPointer<DocumentSession> self(this);
    const DocumentPtr current = m_state.doc;
    const QString focus = now.focus;
    const model::ProjectPtr plan = now.result.project;
    // Example: export base "Plan" with focus "level-resources" gives "Plan (Level resources).xml".
    const QString name
        = exportBaseName() + QStringLiteral(" (") + focusLabel(focus) + QStringLiteral(").xml");
    FileHandle file;
    // The counter gives each optimized plan a distinct path in this run. The name is
    // percent-encoded with !'()* left as they are, so a space becomes %20.
    file.path = kOptimizedPathPrefix + QString::number(++g_optimizedOpened)
                + u':'
                // Encoded as the web app encodes a URI component.
                + QString::fromLatin1(QUrl::toPercentEncoding(name, "!'()*"));
    file.name = name;
    // Serializes the plan to MSPDI XML and refines its kind from those bytes, as for a file read
    // from disk.
    QByteArray bytes = QByteArray::fromStdString(mspdi::writeProject(*plan));
    file.sizeBytes = quint64(bytes.size());
    const FileKind kind = refineKind(kindFromName(name), bytes);

    dispatch(action::DialogClosed{});
    dispatch(action::OpenRequested{file, kind, false});
    // Opens as unsaved with origin "optimized", which picks its load step text, and holds on to
    // the document it came from.
    LoadOptions options;
    options.unsaved = true;
    options.origin = QStringLiteral("optimized");
    options.held = current;
    co_await load(file, kind, std::move(bytes), options);
    // Telemetry counts the open only when this load ended with this path open.
    if (!self || m_state.status != Status::Open || m_state.doc->file.path != file.path)
        co_return;
    m_telemetry.track(
        QStringLiteral("schedule_optimized_plan_opened"),
        {{QStringLiteral("focus"), focus},
         {QStringLiteral("tasks"), qulonglong(m_state.doc->project()->tasks.size())}});
}

} // namespace vs::session
