#pragma once

#include "service/store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vs::service {

// The workspace projects of the service's database: a project is its Project
// XML (as the lossless writer wrote it) plus one row per task that ties the
// task's UID to the service's own task id, its update revision and its epic.
// Baselines are frozen copies of a project's XML; epics are named groups of
// tasks. Every read and write is scoped by the caller's organisation, so a
// project of another organisation is as absent as an unknown one.
class ProjectStore
{
public:
    explicit ProjectStore(Store &store)
        : m_store(store)
    {}

    static const QStringList &statuses(); // ACTIVE PLANNING ON_HOLD COMPLETED CANCELLED

    struct TaskRow
    {
        QString uid;
        QString taskId;
        qint64 updateRevision = 1;
        QString epicId; // empty: none
    };
    struct Summary
    {
        QString id;
        QString orgId;
        QString name;
        QString status;
        qint64 taskCount = 0;
        qint64 updatedAt = 0; // milliseconds since the epoch
    };
    struct Snapshot
    {
        Summary project;
        QString xml;
        std::vector<TaskRow> tasks; // in the plan's order
    };

    // Stores a new project with one row per task UID (in outline order); its
    // id, or empty text with the reason in `failure`.
    QString addProject(const QString &orgId,
                       const QString &name,
                       const QString &status,
                       const QString &xml,
                       const QStringList &taskUids,
                       QString *failure);
    // Replaces a project's plan: tasks whose UID stays keep their service id
    // (their revision goes up when `changedUids` names them), new UIDs get new
    // rows, and rows of UIDs that went are removed. Baselines are untouched.
    std::optional<QString> replacePlan(const QString &orgId,
                                       const QString &projectId,
                                       const QString &xml,
                                       const QStringList &taskUids,
                                       const QStringList &changedUids);
    std::vector<Summary> projects(const QString &orgId);
    std::optional<Summary> project(const QString &orgId, const QString &projectId);
    // The organisation of a project, for the administrator's commands.
    std::optional<QString> projectOrg(const QString &projectId);
    std::optional<QString> projectXml(const QString &orgId, const QString &projectId);
    // The XML and the task rows read together, so they always describe one plan.
    std::optional<Snapshot> snapshot(const QString &orgId, const QString &projectId);

    struct Epic
    {
        QString id;
        QString name;
        QString color; // empty: none
    };
    // A new epic on the project, given to the tasks `taskUids` names; its id,
    // or empty text with the reason (unknown project or task UID) in `failure`.
    QString addEpic(const QString &orgId,
                    const QString &projectId,
                    const QString &name,
                    const QString &color,
                    const QStringList &taskUids,
                    QString *failure);
    // None when the project is not the organisation's.
    std::optional<std::vector<Epic>> epics(const QString &orgId, const QString &projectId);

    struct Baseline
    {
        QString id;
        QString name;
        qint64 takenAt = 0;
        QString takenBy; // the e-mail of the user who took it
        bool linksRecorded = true;
    };
    // Freezes the project's current XML; none when the project is not the organisation's.
    std::optional<Baseline> takeBaseline(const QString &orgId,
                                         const QString &projectId,
                                         const QString &name,
                                         const QString &userId);
    // Newest first; none when the project is not the organisation's.
    std::optional<std::vector<Baseline>> baselines(const QString &orgId, const QString &projectId);
    struct FrozenBaseline
    {
        QString xml;
        bool linksRecorded = true;
    };
    std::optional<FrozenBaseline> baselineXml(const QString &orgId, const QString &baselineId);

private:
    Store &m_store;
};

} // namespace vs::service
