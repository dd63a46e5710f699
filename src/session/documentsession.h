#pragma once

#include "session/account.h"
#include "session/dialogs.h"
#include "session/documentstate.h"
#include "session/parseservice.h"
#include "session/seams.h"
#include "session/workspace.h"
#include "session/workspacerecovery.h"

#include "analysis/compare.h"
#include "analysis/quality_text.h"

#include "host/hostadapter.h"

#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vs::session {

inline const QString kPrefPrivacyDismissed = QStringLiteral("privacyNoticeDismissed");
inline const QString kPrefAutosave = QStringLiteral("autosaveProjectXml");
inline const QString kParseLead
    = QStringLiteral("This file could not be read as a Microsoft Project schedule. ");
inline const QString kSaveLead = QStringLiteral("The file could not be saved. ");
inline const QString kNoTasks = QStringLiteral("It contains no tasks.");

inline constexpr int kRecoveryDelayMs = 1500;
inline constexpr int kAutosaveDelayMs = 3000;

struct SaveStatus
{
    enum class Kind { Idle, Saving, Failed };
    Kind kind = Kind::Idle;
    QString message;
};

enum class SaveMode { Save, SaveAs, Autosave };

// Another version of the schedule, read to compare with the open one.
struct Comparison
{
    enum class Status { None, Consent, Loading, Loaded, Failed };
    Status status = Status::None;
    FileHandle file;
    FileKind kind;
    QString step;              // loading
    QString message;           // failed
    model::ProjectPtr project; // loaded
    QString method;            // loaded: "uid", "activityId" or "outlinePathAndName"
    QString analysisId;
    // Loaded: what changed from the other version to this one, and this
    // version's chart with the other's dates as its baseline bars, both for
    // the version `comparedWith` (worked out off the GUI thread; none at first).
    std::shared_ptr<const analysis::ComparisonResult> result;
    chart::ChartModelPtr overlay;
    model::ProjectPtr comparedWith;
    // A workspace baseline: whether its links were recorded when it was taken.
    bool linksRecorded = true;
};

// The one owner of the open schedule. Views read `state()` and call the
// operations below; every change goes through `transition`. Each flow that
// can be overtaken takes a number when it starts and drops its result when a
// newer flow of its kind has begun.
class DocumentSession : public QObject
{
    Q_OBJECT
public:
    DocumentSession(host::HostAdapter &host,
                    Clock &clock,
                    Telemetry &telemetry,
                    Converter &converter,
                    ParseService::Mode parseMode = ParseService::Mode::Worker,
                    QObject *parent = nullptr);
    ~DocumentSession() override;

    // Subscribes to the host's events, takes the files waiting to be opened,
    // reads the recent list and the autosave setting.
    QCoro::Task<> start();

    const DocumentState &state() const { return m_state; }
    const QList<host::RecentFile> &recentFiles() const { return m_recent; }
    const SaveStatus &saveStatus() const { return m_saveStatus; }
    bool autosave() const { return m_autosave; }
    bool hasUnsavedChanges() const;
    // The dialog on screen as words, or none.
    std::optional<DialogText> dialogText() const;
    // The status note when the critical path was worked out here.
    QString criticalNote() const;

    // Opening and closing.
    QCoro::Task<> openFile(FileHandle file, bool force = false);
    QCoro::Task<> pickAndOpen();
    QCoro::Task<> removeRecent(QString path);
    QCoro::Task<> acceptConsent(bool dontAskAgain);
    void declineConsent();
    void dismissError();
    QCoro::Task<> closeDocument(bool force = false);
    QCoro::Task<> requestClose();
    QCoro::Task<> returnToHeld(bool force = false);
    void showDialog(const QString &dialog);
    void closeDialog();

    // The unsaved-changes question's answers.
    void cancelDiscard();
    QCoro::Task<> confirmDiscard();
    QCoro::Task<> saveAndContinue();

    // Editing.
    void edit(const edit::EditOp &op);
    void undo();
    void undoTo(const model::ProjectPtr &version);
    void redo();
    // The refusal stays on the status line until the next edit, undo or redo,
    // or until a view clears it.
    void clearRefusal();
    // The task the last edit wants in view; answered once.
    std::optional<std::string> consumeFocus();

    // Saving.
    QCoro::Task<bool> save(SaveMode mode = SaveMode::Save, bool answered = false);
    QCoro::Task<bool> saveAs(bool answered = false) { return save(SaveMode::SaveAs, answered); }
    QCoro::Task<std::optional<QString>> saveCopy();
    QCoro::Task<> saveOverOriginal();
    QCoro::Task<> saveElsewhereInstead();
    QCoro::Task<> keepReducedCopy();
    void dismissFieldLoss();
    QCoro::Task<> setAutosave(bool on);

    // The task table as CSV (every task in plan order), to a file the user
    // picks, suggested after the document: the written file's name, nothing
    // when the user cancelled, or the failure's sentence.
    struct Export
    {
        QString fileName;
        QString error;
    };
    QCoro::Task<Export> exportTaskTable();
    // The changes of the loaded comparison as CSV, to a file the user picks.
    QCoro::Task<Export> exportChanges();
    // Bytes the views made (a chart as PDF or PNG), to a file the user picks:
    // `suggestedName` and the picker's `format` ("pdf", "png").
    QCoro::Task<Export> writeExport(QByteArray bytes, QString suggestedName, QString format);
    // The open file's name without its extension ("schedule" without one),
    // for the names exports suggest.
    QString exportBaseName() const;

    // The schedule quality assessment of the current plan, worked out off the
    // GUI thread; `report` is none when the plan could not be assessed.
    struct Quality
    {
        model::ProjectPtr project; // the version assessed
        std::shared_ptr<const analysis::QualityReport> report;
        analysis::PlanSource source = analysis::PlanSource::LocalFile;
    };
    QCoro::Task<Quality> assessQuality();
    // What did not come with the open plan, and where it came from.
    analysis::Gaps qualityGaps() const;
    analysis::PlanSource planSource() const;

    // The views' own settings (column widths and order, the pane width). Best
    // effort: a failed read is no value, a failed write is ignored.
    QCoro::Task<std::optional<QString>> preference(QString key);
    QCoro::Task<> setPreference(QString key, QString value);

    // Comparing with another version.
    const Comparison &comparison() const { return m_comparison; }
    QCoro::Task<> pickComparison();
    QCoro::Task<> openComparison(FileHandle file);
    QCoro::Task<> acceptComparisonConsent(bool dontAskAgain);
    // Closing or declining: back to no comparison.
    void closeComparison();
    // Matches the tasks again by another method ("uid", "activityId",
    // "outlinePathAndName").
    void setComparisonMatch(const QString &method);
    // The other version's name as the user knows it.
    QString comparisonName() const;

    // The service's health check. Without a way to fetch reports (no service
    // configured) the check fails in words.
    void setHealthReports(HealthReports *reports) { m_reports = reports; }
    // With a check of the plan as it is: its report again. With a check of an
    // earlier version, or none: uploads the plan (asking first, unless the
    // user said not to) and fetches the report of the new check.
    QCoro::Task<> requestHealthCheck();
    // What is uploaded for a check: the file's own bytes while the plan is as
    // opened, else the plan written as Project XML.
    struct UploadCopy
    {
        QByteArray bytes;
        QString name;
        QString error;
    };
    QCoro::Task<UploadCopy> uploadCopy();

    // Resource leveling on the check's copy of the plan. It belongs to the
    // document's file and check: another file or another check starts it over.
    struct Leveling
    {
        enum class Status { Idle, Running, Ready, Failed };
        Status status = Status::Idle;
        std::vector<level::Move> moves;
        std::vector<level::BookedWeek> weeks;
        model::ProjectPtr madeFor; // ready: the version of the plan the moves are for
        QString message;           // failed
        QString path;
        QString analysisId;
    };
    void setResourceLeveler(ResourceLeveler *leveler) { m_leveler = leveler; }
    const Leveling &leveling() const;
    // Whether the plan in hand has a check the leveler can run on.
    bool canLevel() const;
    // Runs the leveler unless it is running or has answered for this version.
    QCoro::Task<> levelResources();
    // Applies the chosen moves (task ids) as one batch; false, with nothing
    // applied, when the plan changed since they were suggested.
    bool applyLeveling(const std::vector<std::string> &chosen);

    // The Velmora workspace: its projects, opened with their link data, the
    // project's baselines and epics. Without a service or an account every
    // list is empty and nothing opens.
    void setWorkspace(WorkspaceService *service, AccountModel *account);
    AccountModel *account() const { return m_account; }
    QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceProject>>> listWorkspaceProjects();
    QCoro::Task<> openWorkspaceProject(WorkspaceProject project, bool force = false);
    // Shows `file` as an open that failed with `message` (a link that could
    // not be followed).
    void showFailedOpen(FileHandle file, QString message);
    // Whether the open document is linked to a workspace project while its
    // user is signed in: what the baselines need.
    bool baselinesOffered() const;
    QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceBaseline>>> listBaselines(QString projectId);
    // Loads a baseline as the other version; its failure's sentence, or none.
    QCoro::Task<std::optional<QString>> openBaselineComparison(WorkspaceBaseline baseline);
    QCoro::Task<WorkspaceAnswer<WorkspaceBaseline>> captureBaseline(QString projectId,
                                                                    QString name);
    // Which epic each task of the open project belongs to, for the Epic column.
    struct Epics
    {
        std::map<std::string, QString> byTask; // task UID -> epic id
        std::map<QString, QString> names;      // epic id -> name
    };
    std::optional<Epics> epics() const;

    // Publishing and sharing. The share target is the linked project, else the
    // project last published for sharing from this file; the read-only link
    // shows while the file it was made for is open.
    struct ShareTarget
    {
        QString projectId;
        QString projectName;
    };
    std::optional<ShareTarget> shareTarget() const;
    // The running publish, share or link action's step, and the last failure
    // each dialog shows.
    const QString &sharingStep() const { return m_sharingStep; }
    const QString &publishError() const { return m_publishError; }
    const QString &linkError() const { return m_linkError; }
    std::optional<ReadOnlyLink> link() const;
    // Publishing a copy into the workspace, then its page in the browser.
    QCoro::Task<> publishToWorkspace();
    // Publishing without an account: the analysed plan handed to the browser.
    // `consented`: the privacy question was just answered for it.
    QCoro::Task<> publish(bool consented = false);
    struct InviteOutcome
    {
        std::optional<Invitation> invitation;
        QString error; // the sentence the share dialog shows
    };
    // Invites people to the share target, publishing the plan first when there is none.
    QCoro::Task<InviteOutcome> shareInvite(QStringList emails, QString role);
    QCoro::Task<> createLink(bool includeQuality);
    // Templates: the workspace's and the service's; a new project from one,
    // opened here; the share target saved as one.
    QCoro::Task<WorkspaceAnswer<std::vector<WorkspaceTemplate>>> listTemplates();
    QCoro::Task<WorkspaceAnswer<WorkspaceProject>>
    newFromTemplate(QString templateId, QString name, QString startDate);
    QCoro::Task<WorkspaceAnswer<QString>>
    saveAsTemplate(QString projectId, QString name, QString description);
    // The plan optimizer on the check's copy of the plan. A run outlives its
    // dialog; another file or another check starts it over.
    struct Optimizing
    {
        enum class Status { Idle, Running, Ready, Failed };
        Status status = Status::Idle;
        QString focus = QStringLiteral("level-resources"); // chosen, running or answered
        OptimizerAnswer result;                            // ready
        QString message;                                   // failed
        QString path;
        QString analysisId;
        std::shared_ptr<host::AbortSignal> cancel; // running
    };
    void setPlanOptimizer(PlanOptimizer *optimizer) { m_optimizer = optimizer; }
    const Optimizing &optimizing() const;
    bool canOptimize() const;
    // Runs the optimizer for `focus` unless a run is going on.
    QCoro::Task<> optimizePlan(QString focus);
    // Back to choosing a focus; a run going on is cancelled.
    void resetOptimizer();
    // Opens the answer as a new unsaved plan on top of this one.
    QCoro::Task<> openOptimizedPlan();

    // Recovery.
    QCoro::Task<> recover();
    QCoro::Task<> dismissRecovery();

Q_SIGNALS:
    void stateChanged();
    void recentChanged();
    void saveStatusChanged();
    void comparisonChanged();
    void levelingChanged();
    void epicsChanged();
    void sharingChanged();
    void optimizingChanged();
    // A save's text is written; the next save may begin.
    void savePrepared();

private:
    struct LoadOptions
    {
        bool unsaved = false;
        QString origin;
        DocumentPtr held;
        // A workspace project: downloaded from the service with its link data.
        std::optional<QString> workspaceProject;
    };
    struct FieldLoss
    {
        QString sentence;
        bool overwrite = true;
    };

    // What opening or comparing a file needs to know first: its kind from its
    // name and first bytes, those bytes when it is read here, and whether the
    // privacy question comes first (files the service converts).
    struct Sniffed
    {
        FileKind kind;
        std::optional<QByteArray> bytes;
        bool needsConsent = false;
    };
    QCoro::Task<Sniffed> sniff(FileHandle file);

    // A project read and parsed here, or converted by the service; `error`
    // is the sentence the user reads when there is no project.
    struct Fetched
    {
        model::ProjectPtr project; // ready: the critical path worked out again
        chart::ChartModelPtr model;
        bool criticalDiffersFromFile = false;
        std::optional<std::vector<std::string>> elements;
        QString source = QStringLiteral("xml");
        QString analysisId;
        QString snapshotToken;
        std::optional<QStringList> readFields;
        QStringList warnings;
        QString error;
        bool cancelled = false; // the user stopped the conversion: no error to show
        bool noTasks = false;   // read, but without tasks
    };
    // `current` says whether the caller still wants the result; `step` is told
    // the text of each step as it begins (the parse, the conversion's steps).
    QCoro::Task<Fetched> fetchProject(FileHandle file,
                                      FileKind kind,
                                      std::optional<QByteArray> bytes,
                                      std::function<bool()> current,
                                      std::function<void(const QString &)> step);

    void dispatch(const Action &action);
    void
    afterChange(const model::ProjectPtr &before, bool wasUnsaved, const DocumentPtr &beforeDoc);
    QCoro::Task<>
    load(FileHandle file, FileKind kind, std::optional<QByteArray> bytes, LoadOptions options);
    // `noTasks` replaces the sentence for a version without tasks.
    QCoro::Task<> loadComparison(FileHandle file,
                                 FileKind kind,
                                 std::optional<QByteArray> bytes,
                                 QString noTasks = {});
    void setComparison(Comparison comparison);
    // Works the loaded comparison out for the current version (the newest wins).
    QCoro::Task<> compareNow();
    QCoro::Task<> readRecent();
    QCoro::Task<> fetchTeaser(QString analysisId);
    QCoro::Task<> runUploadAction(QString purpose);
    QCoro::Task<> findRecoveryCopy(quint64 loadNumber);
    QCoro::Task<> writeRecoveryCopy();
    QCoro::Task<> discardRecovery(QString path, bool forced);
    // Where a document's copy lives: its path, or for a workspace project the
    // path of the account it was opened under.
    QString recoveryKey(const QString &path) const;
    QCoro::Task<std::optional<QString>> workspaceRecoveryText();
    QCoro::Task<> recoverWorkspace();
    QCoro::Task<> fetchEpics();
    // A workspace call said the sign-in expired: the account signs out.
    void signOutIfExpired(const WorkspaceFailure &failure);
    bool signedIn() const;
    void setSharingStep(const QString &step);
    // Uploads the plan as a new project; none on failure (the sentence in `error`).
    QCoro::Task<std::optional<PublishedProject>> importCopy(QString via, QString *error);
    QCoro::Task<> carryOut(PendingAction action, std::optional<FileHandle> file);
    void askAboutUnsaved(PendingAction action, std::optional<FileHandle> file);
    void setSaveStatus(SaveStatus::Kind kind, QString message = {});
    void restartTimers();
    bool autosaveAllowed() const;
    schedule::Day today() const;

    host::HostAdapter &m_host;
    Clock &m_clock;
    Telemetry &m_telemetry;
    Converter &m_converter;
    HealthReports *m_reports = nullptr;
    ResourceLeveler *m_leveler = nullptr;
    mutable Leveling m_leveling;
    quint64 m_levelingNumber = 0;
    PlanOptimizer *m_optimizer = nullptr;
    mutable Optimizing m_optimizing;
    ParseService m_parser;

    DocumentState m_state;
    QList<host::RecentFile> m_recent;
    SaveStatus m_saveStatus;
    bool m_autosave = false;
    bool m_saving = false;
    bool m_preparing = false; // a save's text is being written off the GUI thread
    quint64 m_recoveryNumber = 0;
    std::optional<PendingAction> m_pending;
    std::optional<FileHandle> m_pendingFile;
    std::optional<WorkspaceProject> m_pendingProject;
    std::optional<FieldLoss> m_fieldLoss;
    QSet<QString> m_answered;
    quint64 m_openNumber = 0;
    quint64 m_loadNumber = 0;
    quint64 m_comparisonNumber = 0;
    quint64 m_teaserNumber = 0;
    Comparison m_comparison;
    model::ProjectPtr m_recoveryWritten; // the write marker
    model::ProjectPtr m_autosaveFailed;
    std::optional<bool> m_dirtySent;
    model::ProjectPtr m_editedReported; // opened project whose first edit was reported
    WorkspaceService *m_workspace = nullptr;
    AccountModel *m_account = nullptr;
    // The account each workspace project was opened under, by pseudo path.
    std::map<QString, AccountSession> m_openedUnder;
    std::optional<WorkspaceRecovery> m_workspaceCopy; // found on opening, for its path
    QString m_workspaceCopyPath;
    model::ProjectPtr m_baseFor; // the opened project whose Project XML is m_baseText
    QString m_baseText;
    std::map<QString, QString> m_epicNames;
    QString m_epicsProject;
    quint64 m_epicsNumber = 0;
    std::map<QString, ShareTarget> m_shareTargets;          // by file path
    std::optional<std::pair<QString, ReadOnlyLink>> m_link; // with its file path
    QString m_sharingStep;
    QString m_publishError;
    QString m_linkError;
    int m_recoveryTimer = 0;
    int m_autosaveTimer = 0;
    host::Subscription m_openSubscription;
    host::Subscription m_closeSubscription;
};

// Opening failures as the user reads them.
QString parseFailureMessage(const QString &parseMessage);
QString openFailureMessage(const QString &message);
// "The file could not be saved. " and the cause, or the sentence alone.
QString saveFailureMessage(const QString &cause);

// Identifies a signed-in account in a workspace recovery path: FNV-1a over
// the UTF-16 units of "org\nemail", from two offset bases, as 16 hex digits.
QString accountHash(const QString &orgId, const QString &email);

} // namespace vs::session
