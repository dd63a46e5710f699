// The document session's comparison: another version of the schedule read
// beside the open one, with its own number so a newer pick abandons it.

#include "session/documentsession.h"

#include "analysis/compare.h"
#include "host/workers.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace vs::session {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The fields a version carries: all of them in Project XML read here, else
// what the conversion read (all of them when it did not say).
analysis::ReadFields readFieldsOf(bool local, const std::optional<QStringList> &read)
{
    // Project XML read locally, or a conversion that listed no fields, counts as carrying every
    // field. Otherwise only the listed names count, so an empty list gives an empty set.
    if (local || !read)
        return analysis::allReadFields();
    analysis::ReadFields fields;
    for (const QString &field : *read)
        fields.insert(field.toStdString());
    return fields;
}

} // namespace

QCoro::Task<> DocumentSession::pickComparison()
{
    QPointer<DocumentSession> self(this);
    // An empty kind lets the picker offer files of any kind.
    const std::optional<QString> anyKind;
    const auto picked = co_await m_host.pickFile(anyKind);
    // Returns quietly if the session was destroyed while the picker was open, the picker failed,
    // or nothing was picked.
    if (!self || !picked.ok() || !picked.value())
        co_return;
    const FileHandle file = *picked.value();
    co_await openComparison(file);
}

QCoro::Task<> DocumentSession::openComparison(FileHandle file)
{
    QPointer<DocumentSession> self(this);
    // The new number abandons any comparison still sniffing or loading. loadComparison later takes
    // another number of its own.
    const quint64 number = ++m_comparisonNumber;
    Sniffed sniffed = co_await sniff(file);
    if (!self || number != m_comparisonNumber)
        co_return;
    // A file that must be uploaded first parks in the Consent state with its file and kind.
    // dialogText then shows the compare notice, and acceptComparisonConsent resumes from here.
    if (sniffed.needsConsent) {
        Comparison consent;
        consent.status = Comparison::Status::Consent;
        consent.file = file;
        consent.kind = sniffed.kind;
        setComparison(consent);
        co_return;
    }
    // The bytes read while sniffing are moved into the load.
    co_await loadComparison(file, sniffed.kind, std::move(sniffed.bytes));
}

QCoro::Task<> DocumentSession::acceptComparisonConsent(bool dontAskAgain)
{
    QPointer<DocumentSession> self(this);
    // Acts only on a parked consent. A second accept, after loading has started, finds Loading and
    // does nothing.
    if (m_comparison.status != Comparison::Status::Consent)
        co_return;
    const FileHandle file = m_comparison.file;
    const FileKind kind = m_comparison.kind;
    // The preference is written before loading, and a session destroyed during that write stops
    // here.
    if (dontAskAgain) {
        const QString one = QStringLiteral("1");
        co_await m_host.prefSet(kPrefPrivacyDismissed, one);
        if (!self)
            co_return;
    }
    // No bytes are passed, so the load starts from the file handle alone.
    const std::optional<QByteArray> none;
    co_await loadComparison(file, kind, none);
}

void DocumentSession::closeComparison()
{
    ++m_comparisonNumber; // abandons a load under way
    // Emits only when there was something to clear, although the number is bumped every time.
    if (m_comparison.status != Comparison::Status::None)
        setComparison(Comparison{});
}

void DocumentSession::setComparison(Comparison comparison)
{
    m_comparison = std::move(comparison);
    Q_EMIT comparisonChanged();
}

void DocumentSession::setComparisonMatch(const QString &method)
{
    // Ignored unless a comparison is loaded and the name differs from the current one and parses
    // as a match method. An unknown name leaves everything untouched.
    if (m_comparison.status != Comparison::Status::Loaded || method == m_comparison.method
        || !analysis::matchMethodFromName(method.toStdString()))
        return;
    m_comparison.method = method;
    m_comparison.comparedWith.reset(); // the result is for the old matching
    Q_EMIT comparisonChanged();
    // This call does real work because comparedWith was just cleared. Without that it would find
    // the same plan and return.
    compareNow();
}

QString DocumentSession::comparisonName() const
{
    return m_comparison.file.name;
}

QCoro::Task<> DocumentSession::compareNow()
{
    QPointer<DocumentSession> self(this);
    if (m_comparison.status != Comparison::Status::Loaded || m_state.status != Status::Open)
        co_return;
    // b is the open plan and a the comparison file's plan. The work is skipped while b is the very
    // pointer last compared.
    const model::ProjectPtr b = m_state.doc->project();
    if (b == m_comparison.comparedWith)
        co_return;
    // The number is read, not bumped. A later close or load makes this run stale, while a
    // recomparison of the same comparison does not cancel an earlier one.
    const quint64 number = m_comparisonNumber;
    const model::ProjectPtr a = m_comparison.project;
    const QString methodName = m_comparison.method;
    // Falls back to Uid if the stored name no longer parses.
    const analysis::MatchMethod method = analysis::matchMethodFromName(methodName.toStdString())
                                             .value_or(analysis::MatchMethod::Uid);
    const chart::ChartModelPtr model = m_state.doc->model;
    // What each side carries: everything for Project XML read here.
    // A baseline kept in the workspace is a workspace project's plan: none of them.
    const analysis::ReadFields aFields = m_comparison.file.path.startsWith(kBaselinePrefix)
                                             ? analysis::ReadFields{}
                                             : readFieldsOf(m_comparison.kind.local, std::nullopt);
    // A workspace project carries none of them yet.
    const analysis::ReadFields bFields
        = m_state.doc->workspace() ? analysis::ReadFields{}
                                   : readFieldsOf(m_state.doc->local, m_state.doc->readFields);
    // The worker builds both results off the GUI thread and hands them back as one value. The
    // lambda captures shared pointers and copies, not this.
    struct Worked
    {
        std::shared_ptr<const analysis::ComparisonResult> result;
        chart::ChartModelPtr overlay;
    };
    // About two seconds of work for two 100k-task plans.
    const QFuture<Worked> working = QtConcurrent::run(&host::workerPool(), [a, b, method, model,
                                                                            aFields, bFields] {
        Worked worked;
        worked.result = std::make_shared<const analysis::ComparisonResult>(
            analysis::compareVersions(*a, *b, method, aFields, bFields));
        std::unordered_map<std::string, chart::BaselineSpan> spans;
        // A span is kept only for tasks present in the open plan's chart model, and a missing date
        // is taken from the other. For example, a span with no start and a finish of day 10
        // becomes 10 to 10: kept for a milestone, dropped for an ordinary task.
        for (const auto &[uid, span] : analysis::baselineSpansFromVersion(*a, *b, method)) {
            const chart::ChartTask *task = model->row(uid);
            const auto start = span.start ? span.start : span.finish;
            const auto finish = span.finish ? span.finish : span.start;
            // A milestone needs one of its dates, other tasks both.
            if (task && start && finish && (task->task->isMilestone || (span.start && span.finish)))
                spans.emplace(uid, chart::BaselineSpan{*start, *finish});
        }
        worked.overlay = chart::withBaselineSpans(*model, spans);
        return worked;
    });
    const Worked worked = co_await working;
    // The result is dropped if the session is gone, a close or new load bumped the number, the
    // match method changed, or no document is open any more.
    if (!self || number != m_comparisonNumber || m_comparison.status != Comparison::Status::Loaded
        || m_comparison.method != methodName || m_state.status != Status::Open)
        co_return;
    if (m_state.doc->project() != b) {
        compareNow(); // the plan moved on meanwhile: the newest version wins
        co_return;
    }
    // Only the first result of a loaded comparison is reported. Recomparisons after edits or a
    // method change find result already set and send nothing.
    const bool first = !m_comparison.result;
    m_comparison.result = worked.result;
    m_comparison.overlay = worked.overlay;
    m_comparison.comparedWith = b;
    Q_EMIT comparisonChanged();
    if (first) {
        const analysis::ComparisonResult &r = *worked.result;
        // The match rate is rounded to two decimals, for example 0.8367 becomes 0.84.
        m_telemetry.track(
            QStringLiteral("schedule_compare_opened"),
            {{QStringLiteral("kind"), m_comparison.kind.kind},
             {QStringLiteral("local"), m_comparison.kind.local},
             {QStringLiteral("method"), methodName},
             {QStringLiteral("matchRate"), std::round(r.matching.matchRate * 100.0) / 100.0},
             {QStringLiteral("fallbackSuggested"), r.matching.fallbackSuggested},
             {QStringLiteral("tasks"), qulonglong(r.b.taskCount)}});
    }
}

QCoro::Task<> DocumentSession::loadComparison(FileHandle file,
                                              FileKind kind,
                                              std::optional<QByteArray> bytes,
                                              QString noTasks)
{
    QPointer<DocumentSession> self(this);
    // Each load takes its own number. current() stays true only while the session exists and no
    // newer pick, close or load has happened.
    const quint64 number = ++m_comparisonNumber;
    const auto current = [&] { return self && number == m_comparisonNumber; };
    Comparison loading;
    loading.status = Comparison::Status::Loading;
    loading.file = file;
    loading.kind = kind;
    loading.step = kStepReading;
    setComparison(loading);
    // A failed state keeps the file and kind beside the message.
    const auto fail = [&](const QString &message) {
        Comparison failed;
        failed.status = Comparison::Status::Failed;
        failed.file = file;
        failed.kind = kind;
        failed.message = message;
        setComparison(failed);
    };

    // Both callbacks go to fetchProject. Each step call rewrites the Loading state's step text and
    // emits comparisonChanged.
    const std::function<bool()> stillWanted = current;
    const std::function<void(const QString &)> step = [&](const QString &text) {
        loading.step = text;
        setComparison(loading);
    };
    Fetched fetched = co_await fetchProject(file, kind, std::move(bytes), stillWanted, step);
    if (!current())
        co_return;
    // A cancelled fetch closes the comparison entirely instead of showing a failure.
    if (fetched.cancelled) {
        closeComparison();
        co_return;
    }
    if (!fetched.project) {
        // If the fetch found no tasks and the caller gave its own sentence, that sentence replaces
        // the fetch's error. When noTasks is empty, fetched.error is shown.
        fail(fetched.noTasks && !noTasks.isEmpty() ? noTasks : fetched.error);
        co_return;
    }
    Comparison loaded;
    loaded.status = Comparison::Status::Loaded;
    loaded.file = file;
    loaded.kind = kind;
    loaded.project = fetched.project;
    loaded.analysisId = fetched.analysisId;
    // With a document open, the starting method is chosen from both plans. With none open,
    // matching starts by Uid.
    const analysis::MatchMethod method
        = m_state.status == Status::Open
              ? analysis::initialMatchMethod(*loaded.project, *m_state.doc->project())
              : analysis::MatchMethod::Uid;
    loaded.method = qs(std::string(analysis::matchMethodName(method)));
    setComparison(loaded);
    // Compares at once. compareNow returns without work unless a document is open.
    compareNow();
}

} // namespace vs::session
