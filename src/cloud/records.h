#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vs::cloud {

// What the plan optimizer answered: its rewrite of the plan, in the web
// app's project shape, with the reasons it gives.
struct OptimizedPlan
{
    QString generationId;
    QString focus;
    std::optional<QJsonObject> project; // none when the service sent null
    std::optional<QString> reasoning;
    QStringList warnings;
};

struct LevelingSuggestion
{
    QString taskId;
    QString taskTitle;
    QString assigneeName;
    QString currentStart;
    QString currentEnd;
    QString suggestedStart;
    QString suggestedEnd;
    double daysShifted = 0;
    QString reason;
};

struct Overallocation
{
    QString userName;
    QString weekStart;
    double allocatedHours = 0;
    double capacityHours = 0;
    double overageHours = 0;
};

// The resource leveler's report on an analysed plan.
struct LevelingReport
{
    QString analysisId; // the leveler's own analysis
    std::vector<LevelingSuggestion> suggestions;
    std::vector<Overallocation> overallocations;
};

// A plan as Project XML, as the workspace keeps it.
struct ProjectXml
{
    QByteArray xml;
    // For a baseline: whether it recorded links, as its header says.
    std::optional<QByteArray> baselineLinks;
};

struct ShareLink
{
    QString url;
    QString planName;
    std::optional<QString> expiresAt;
};

struct CreatedItem
{
    QString id;
    QString name;
    std::optional<QString> status;  // instantiated templates
    std::optional<QString> takenAt; // baselines
};

// What the workspace answered to a set of changes sent back to it.
struct ChangesAnswer
{
    enum class Kind { Conflict, Refused, Applied, Rehearsal };
    Kind kind = Kind::Rehearsal;
    QString message;          // conflict and refused
    QString code;             // refused
    QJsonArray conflicts;     // conflict: entries with taskId, name, kind
    QJsonObject body;         // applied: the whole answer
    QJsonObject counts;       // rehearsal: every count, 0 when absent
    qint64 operations = 0;    // rehearsal
    bool sendingIsOn = false; // rehearsal: the workspace takes changes ("full" mode)
    bool fieldsCounted = false;
};

// A call whose answer carries nothing but its success.
struct Delivered
{};

struct Feedback
{
    QString type;
    QString title;
    QString description;
    QString appVersion;
    QString platform;
};

} // namespace vs::cloud
