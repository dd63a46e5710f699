#pragma once

#include "chart/chart_model.h"
#include "edit/edit_op.h"
#include "edit/session.h"
#include "session/filekind.h"
#include "session/workspace.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vs::session {

struct Health
{
    enum class Status { None, Pending, Ready, Failed };
    Status status = Status::None;
    QString teaser;
    QString message;

    friend bool operator==(const Health &, const Health &) = default;
};

struct OpenDocument;
using DocumentPtr = std::shared_ptr<const OpenDocument>;

// The open state's document. Documents are values: every change makes a new
// one, so a held document and the state before an action stay as they were.
struct OpenDocument
{
    FileHandle file;
    FileKind kind;
    std::shared_ptr<const edit::EditSession> session;
    // What the grid and the chart draw of the current version; made again,
    // reusing the rows of unchanged tasks, whenever the version changes.
    chart::ChartModelPtr model;
    model::ProjectPtr openedProject;
    QString source = QStringLiteral("xml");
    bool local = true;
    std::optional<std::vector<std::string>> sourceElements;
    // Element names the last save left out of records an edit changed (WriteResult::dropped):
    // the file written then lacks them already.
    std::vector<std::string> savedDropped;
    bool criticalDiffersFromFile = false;
    QString origin; // "optimized" for an optimized plan
    DocumentPtr held;
    QStringList warnings;
    // The fields a service conversion read ("constraints", "deadlines",
    // "baselines", ...); none for a plan read here, which carries them all.
    std::optional<QStringList> readFields;
    QString analysisId;
    QString snapshotToken;
    model::ProjectPtr analysisProject;
    Health health;
    std::optional<host::RecoveryCopy> recovery;
    std::optional<QDateTime> lastSavedAt;
    // A workspace project's link data, kept only when it names exactly the
    // project's tasks as opened.
    std::optional<WorkspaceLink> workspaceLink;

    const model::ProjectPtr &project() const { return session->project(); }
    bool hasAnalysis() const { return !analysisId.isEmpty(); }
    bool optimized() const { return origin == QLatin1String("optimized"); }
    bool workspace() const { return isWorkspacePath(file.path); }
    bool linked() const { return workspace() && workspaceLink.has_value(); }
    // What the plan is called: the workspace project's name, else the file's
    // name without its extension (the whole name when that leaves nothing).
    QString planName() const;
    // This document or any it holds differs from what was saved.
    bool anyUnsaved() const { return session->dirty() || (held && held->anyUnsaved()); }
};

enum class Status { Home, Consent, Loading, Open, Error };

struct DocumentState
{
    Status status = Status::Home;
    // consent, loading, error
    FileHandle file;
    FileKind kind;
    QString mode; // loading: "local" or "upload"
    QString step;
    QString message;
    DocumentPtr previous;
    // open
    DocumentPtr doc;
    QString dialog; // empty when none
    QString consentFor;
    QString busy;
};

namespace action {
struct OpenRequested
{
    FileHandle file;
    FileKind kind;
    bool needsConsent = false;
};
struct ConsentAccepted
{};
struct ConsentDeclined
{};
struct LoadStep
{
    QString step;
};
struct Opened
{
    DocumentPtr doc;
};
struct LoadFailed
{
    QString message;
};
struct LoadCancelled
{};
struct ErrorDismissed
{};
struct DocumentClosed
{};
struct DialogShown
{
    QString dialog;
};
struct DialogClosed
{};
struct UploadActionRequested
{
    QString purpose;
    bool needsConsent = false;
};
struct Busy
{
    QString busy;
};
struct AnalysisAttached
{
    QString analysisId;
    QString snapshotToken;
    QString source;
    model::ProjectPtr project;
};
struct HealthReset
{};
struct HealthPending
{};
struct HealthReady
{
    QString teaser;
};
struct HealthFailed
{
    QString message;
};
struct Edit
{
    edit::EditOp op;
};
struct Undo
{};
struct UndoTo
{
    model::ProjectPtr project;
};
struct Redo
{};
struct RefusalCleared
{};
struct FocusConsumed
{};
// `written`: the project value that went to disk. Edits made while the write
// ran are not in the file, so the document is marked saved only when its
// current project is still that value.
struct Saved
{
    FileHandle file;
    QDateTime at;
    std::optional<std::vector<std::string>> wrote;
    model::ProjectPtr written = nullptr;
    std::vector<std::string> dropped;
};
struct RecoveryFound
{
    host::RecoveryCopy info;
};
struct Recovered
{
    model::ProjectPtr project;
    model::ProjectPtr opened;
    std::optional<WorkspaceLink> link; // with `opened`
    schedule::Day today = 0;
    chart::ChartModelPtr model = nullptr; // made when not given
};
struct RecoveryDismissed
{};
struct HeldRestored
{};
} // namespace action

using Action = std::variant<action::OpenRequested,
                            action::ConsentAccepted,
                            action::ConsentDeclined,
                            action::LoadStep,
                            action::Opened,
                            action::LoadFailed,
                            action::LoadCancelled,
                            action::ErrorDismissed,
                            action::DocumentClosed,
                            action::DialogShown,
                            action::DialogClosed,
                            action::UploadActionRequested,
                            action::Busy,
                            action::AnalysisAttached,
                            action::HealthReset,
                            action::HealthPending,
                            action::HealthReady,
                            action::HealthFailed,
                            action::Edit,
                            action::Undo,
                            action::UndoTo,
                            action::Redo,
                            action::RefusalCleared,
                            action::FocusConsumed,
                            action::Saved,
                            action::RecoveryFound,
                            action::Recovered,
                            action::RecoveryDismissed,
                            action::HeldRestored>;

// The one way the state changes. Pure: the old state and its documents are
// left untouched; an action that does not fit the current status returns the
// state as it was.
DocumentState transition(const DocumentState &state, const Action &action);

// Dialog names the frame draws.
inline const QString kDialogDiscard = QStringLiteral("discard");
inline const QString kDialogPrivacy = QStringLiteral("privacy");
inline const QString kDialogRecover = QStringLiteral("recover");
inline const QString kDialogFieldLoss = QStringLiteral("fieldLoss");
inline const QString kDialogPublish = QStringLiteral("publish");
inline const QString kDialogQuality = QStringLiteral("quality");
inline const QString kDialogHealth = QStringLiteral("health");
inline const QString kDialogLeveling = QStringLiteral("leveling");
inline const QString kDialogBaselines = QStringLiteral("baselines");
inline const QString kDialogShare = QStringLiteral("share");
inline const QString kDialogLink = QStringLiteral("link");
inline const QString kDialogTemplates = QStringLiteral("templates");

inline const QString kStepReading = QStringLiteral("Reading the file");
inline const QString kStepSchedule = QStringLiteral("Reading the schedule");

} // namespace vs::session
