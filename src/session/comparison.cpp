// The document session's comparison: another version of the schedule read
// beside the open one, with its own number so a newer pick abandons it.

#include "session/documentsession.h"

#include "analysis/compare.h"

#include <QPointer>

namespace vs::session {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

QCoro::Task<> DocumentSession::pickComparison()
{
    QPointer<DocumentSession> self(this);
    const std::optional<QString> anyKind;
    const auto picked = co_await m_host.pickFile(anyKind);
    if (!self || !picked.ok() || !picked.value())
        co_return;
    const FileHandle file = *picked.value();
    co_await openComparison(file);
}

QCoro::Task<> DocumentSession::openComparison(FileHandle file)
{
    QPointer<DocumentSession> self(this);
    const quint64 number = ++m_comparisonNumber;
    Sniffed sniffed = co_await sniff(file);
    if (!self || number != m_comparisonNumber)
        co_return;
    if (sniffed.needsConsent) {
        Comparison consent;
        consent.status = Comparison::Status::Consent;
        consent.file = file;
        consent.kind = sniffed.kind;
        setComparison(consent);
        co_return;
    }
    co_await loadComparison(file, sniffed.kind, std::move(sniffed.bytes));
}

QCoro::Task<> DocumentSession::acceptComparisonConsent(bool dontAskAgain)
{
    QPointer<DocumentSession> self(this);
    if (m_comparison.status != Comparison::Status::Consent)
        co_return;
    const FileHandle file = m_comparison.file;
    const FileKind kind = m_comparison.kind;
    if (dontAskAgain) {
        const QString one = QStringLiteral("1");
        co_await m_host.prefSet(kPrefPrivacyDismissed, one);
        if (!self)
            co_return;
    }
    const std::optional<QByteArray> none;
    co_await loadComparison(file, kind, none);
}

void DocumentSession::closeComparison()
{
    ++m_comparisonNumber; // abandons a load under way
    if (m_comparison.status != Comparison::Status::None)
        setComparison(Comparison{});
}

void DocumentSession::setComparison(Comparison comparison)
{
    m_comparison = std::move(comparison);
    Q_EMIT comparisonChanged();
}

QCoro::Task<>
DocumentSession::loadComparison(FileHandle file, FileKind kind, std::optional<QByteArray> bytes)
{
    QPointer<DocumentSession> self(this);
    const quint64 number = ++m_comparisonNumber;
    const auto current = [&] { return self && number == m_comparisonNumber; };
    Comparison loading;
    loading.status = Comparison::Status::Loading;
    loading.file = file;
    loading.kind = kind;
    loading.step = kStepReading;
    setComparison(loading);
    const auto fail = [&](const QString &message) {
        Comparison failed;
        failed.status = Comparison::Status::Failed;
        failed.file = file;
        failed.kind = kind;
        failed.message = message;
        setComparison(failed);
    };

    const std::function<bool()> stillWanted = current;
    const std::function<void()> parsing = [&] {
        loading.step = kStepSchedule;
        setComparison(loading);
    };
    Fetched fetched = co_await fetchProject(file, kind, std::move(bytes), stillWanted, parsing);
    if (!current())
        co_return;
    if (!fetched.project) {
        fail(fetched.error);
        co_return;
    }
    Comparison loaded;
    loaded.status = Comparison::Status::Loaded;
    loaded.file = file;
    loaded.kind = kind;
    loaded.project = fetched.project;
    loaded.analysisId = fetched.analysisId;
    const analysis::MatchMethod method
        = m_state.status == Status::Open
              ? analysis::initialMatchMethod(*loaded.project, *m_state.doc->project())
              : analysis::MatchMethod::Uid;
    loaded.method = qs(std::string(analysis::matchMethodName(method)));
    setComparison(loaded);
}

} // namespace vs::session
