#pragma once

#include "cloud/captcha.h"
#include "cloud/client.h"
#include "session/seams.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace vs::host {
class HostAdapter;
}

namespace vs::cloud {

// The install id: "desk-" and a random UUID, made once and kept in the
// settings store under "installId". A store that cannot keep it still gets
// the new id used for this run.
inline const QString kPrefInstallId = QStringLiteral("installId");
QCoro::Task<QString> ensureInstallId(host::HostAdapter &host);

// The origins the settings and the environment name, else the build's.
QCoro::Task<Origins> readConfiguredOrigins(host::HostAdapter &host);

// The health report of a check, as the service answers it (polled while it
// works on it), or the health check's sentence for a failure.
class ServiceHealthReports : public session::HealthReports
{
public:
    explicit ServiceHealthReports(ServiceClient &client)
        : m_client(client)
    {}
    QCoro::Task<session::TeaserAnswer> teaser(QString analysisId) override;

private:
    ServiceClient &m_client;
};

// The service's resource leveler on a check's copy of the plan, its failures
// in the tools' words.
class ServiceLeveler : public session::ResourceLeveler
{
public:
    explicit ServiceLeveler(ServiceClient &client)
        : m_client(client)
    {}
    QCoro::Task<session::LevelerAnswer> level(QString analysisId, QString snapshotToken) override;

private:
    ServiceClient &m_client;
};

// Converts the files the page cannot read through the service, step by step,
// and turns every failure into the sentence the session shows.
class ServiceConverter : public session::Converter
{
public:
    // With `settings`, the server named in the settings (or VELMORA_SERVICE) is
    // read again before each conversion, so a change there applies at once.
    ServiceConverter(ServiceClient &client,
                     HumanCheck &check,
                     host::HostAdapter *settings = nullptr);

    QCoro::Task<session::Conversion> convert(session::FileHandle file,
                                             session::FileKind kind,
                                             QByteArray bytes,
                                             std::function<void(const QString &)> step) override;

private:
    ServiceClient &m_client;
    HumanCheck &m_check;
    host::HostAdapter *m_settings;
};

// The failure of a service call as the open screen shows it.
session::Conversion conversionFailure(const ApiError &error);

} // namespace vs::cloud
