#pragma once

#include "cloud/errors.h"
#include "cloud/lists.h"
#include "cloud/origins.h"
#include "host/httpfacility.h"
#include "model/project.h"

#include <QJsonObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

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
    QCoro::Task<> sleep(int ms);

    host::HttpFacility &m_http;
    session::Clock &m_clock;
    Origins m_origins;
    std::function<QString()> m_installId;
    AccountFacade &m_account;
};

} // namespace vs::cloud
