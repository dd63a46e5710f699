#pragma once

#include "cloud/errors.h"
#include "cloud/lists.h"
#include "cloud/origins.h"
#include "cloud/records.h"
#include "host/httpfacility.h"
#include "model/project.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <variant>

namespace vs::session {
class Clock;
}

namespace vs::cloud {

// Sends workspace calls with the signed-in user's bearer token. Until sign-in
// exists, the stand-in answers every call 401 "Not signed in".
class AccountFacade
{
public:
    virtual ~AccountFacade() = default;
    virtual QCoro::Task<host::Result<host::HttpResponse>> fetch(host::HttpRequest request) = 0;
};

class SignedOutAccount : public AccountFacade
{
public:
    QCoro::Task<host::Result<host::HttpResponse>> fetch(host::HttpRequest request) override;
};

// A file converted by the service.
struct ConvertedPlan
{
    QString analysisId;
    QString snapshotToken;
    model::ProjectPtr project;
    QString source;
    QStringList warnings;
    std::optional<QStringList> readFields;
};

inline constexpr int kDefaultPollLimitMs = 90'000;
inline constexpr int kOptimizeLimitMs = 480'000;
inline constexpr int kOptimizePollMs = 3'000;
// Network failures in a row an optimize job's polling rides out.
inline constexpr int kOptimizeNetworkRetries = 3;

// The service API client: public calls (no user token, the install id on
// uploads) and workspace calls through the account. It holds nothing but its
// configuration; every call is a coroutine on the calling thread.
class ServiceClient
{
public:
    ServiceClient(host::HttpFacility &http,
                  session::Clock &clock,
                  Origins origins,
                  std::function<QString()> installId,
                  AccountFacade &account);

    const Origins &origins() const { return m_origins; }
    // A team's own server named in the settings replaces the build's.
    void setOrigins(Origins origins) { m_origins = std::move(origins); }

    // Public calls.
    QCoro::Task<Outcome<QString>> init(QString captchaToken);
    QCoro::Task<Outcome<QJsonObject>>
    upload(QByteArray bytes, QString fileName, QString uploadToken);
    QCoro::Task<Outcome<QJsonObject>> snapshot(QString analysisId,
                                               QString snapshotToken,
                                               std::shared_ptr<host::AbortSignal> abort = {});
    // Sends `request` until it answers something other than 202, sleeping
    // between tries as its Retry-After says (clamped to 0.5–5 s), and gives up
    // after `limitMs`.
    QCoro::Task<Outcome<QJsonObject>> pollWhile202(host::HttpRequest request,
                                                   std::shared_ptr<host::AbortSignal> abort,
                                                   int limitMs = kDefaultPollLimitMs);

    // The conversion's steps, each announced through `step` as it begins.
    using Step = std::function<void(const QString &)>;
    QCoro::Task<Outcome<ConvertedPlan>> convert(QByteArray bytes,
                                                QString fileName,
                                                QString captchaToken,
                                                Step step,
                                                std::shared_ptr<host::AbortSignal> abort = {});

    // The health teaser of an analysis, polled while the service works on it.
    QCoro::Task<Outcome<QJsonObject>> teaser(QString analysisId,
                                             std::shared_ptr<host::AbortSignal> abort = {});
    // Publishing an analysed plan from the browser: the page to open there.
    QCoro::Task<Outcome<QString>> desktopConvert(QString analysisId);
    // The workbook laid out for importing tasks. Every failure carries the
    // sentence to show.
    QCoro::Task<Outcome<QByteArray>> importTemplate();

    // The tools. Failures read from the tools table.
    QCoro::Task<Outcome<LevelingReport>> level(QString analysisId, QString snapshotToken);
    // Starts a rewrite of the plan and polls its job every 3 s until it ends,
    // for at most 480 s, riding out up to 3 network failures in a row.
    QCoro::Task<Outcome<OptimizedPlan>> optimize(QString analysisId,
                                                 QString focus,
                                                 QString extraNotes,
                                                 std::shared_ptr<host::AbortSignal> abort = {});

    // Workspace calls: the user's projects, their plans and what is shared.
    QCoro::Task<Outcome<ProjectXml>> projectXml(QString projectId);
    QCoro::Task<Outcome<QJsonObject>> scheduleSnapshot(QString projectId);
    QCoro::Task<Outcome<ChangesAnswer>>
    sendChanges(QString projectId, QJsonArray changes, QString capturedAt, bool dryRun);
    QCoro::Task<Outcome<QJsonObject>> invite(QString projectId, QStringList emails, QString role);
    QCoro::Task<Outcome<ShareLink>>
    createShareLink(QString planName, QString snapshotXml, qint64 taskCount, bool includeQuality);
    // Publishing: the file goes up as a migration job, which is then imported.
    QCoro::Task<Outcome<QString>> uploadForImport(QByteArray bytes, QString fileName);
    QCoro::Task<Outcome<QJsonObject>> importUploaded(QString jobId);
    QCoro::Task<Outcome<CreatedItem>>
    instantiateTemplate(QString templateId, QString name, QString startDate);
    QCoro::Task<Outcome<CreatedItem>>
    saveAsTemplate(QString projectId, QString name, QString description);
    QCoro::Task<Outcome<ProjectXml>> baselineXml(QString baselineId);
    QCoro::Task<Outcome<CreatedItem>> takeBaseline(QString projectId, QString name);
    // Fails with FeedbackApiError only.
    QCoro::Task<Outcome<Delivered>> sendFeedback(Feedback feedback);

    // Workspace lists.
    QCoro::Task<Outcome<std::vector<ProjectSummary>>> projects();
    QCoro::Task<Outcome<std::vector<TemplateSummary>>> templates();
    QCoro::Task<Outcome<std::vector<BaselineSummary>>> baselines(QString projectId);
    QCoro::Task<Outcome<std::vector<EpicSummary>>> epics(QString projectId);

    // The pause between two polls of a 202 answer, from its Retry-After.
    static int retryDelayMs(const std::optional<QByteArray> &retryAfter);

private:
    QUrl apiUrl(const QString &path) const;
    host::HttpRequest publicRequest(QByteArray method, const QString &path) const;
    QCoro::Task<Outcome<QJsonValue>> workspaceGet(QString path, Purpose purpose);
    // A workspace call's answer when it succeeded; any other status fails as
    // `purpose`'s table says.
    QCoro::Task<Outcome<host::HttpResponse>> workspaceSend(
        QByteArray method, QString path, QByteArray body, QByteArray contentType, Purpose purpose);
    QCoro::Task<Outcome<QJsonObject>>
    workspacePostJson(QString path, QJsonObject body, Purpose purpose);
    // A public call that answers JSON; failures read from the tools table or
    // the general one.
    QCoro::Task<Outcome<QJsonObject>>
    publicJson(QByteArray method, QString path, std::optional<QJsonObject> body, bool tools);
    QCoro::Task<> sleep(int ms);

    host::HttpFacility &m_http;
    session::Clock &m_clock;
    Origins m_origins;
    std::function<QString()> m_installId;
    AccountFacade &m_account;
};

} // namespace vs::cloud
