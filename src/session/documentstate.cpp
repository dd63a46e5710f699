/*
 * Works out each next DocumentState from the current one and an Action, without changing the state
 * it was given. A change to the open document is made on a fresh copy of the OpenDocument, and for
 * edits on a fresh copy of its EditSession, so a DocumentPtr held elsewhere keeps the version it
 * had. An action that does not fit the current status, such as a load step when nothing is loading
 * or an edit with no document open, returns the state unchanged. Opening, consent, failure and
 * cancelling move the status between Consent, Loading, Error and Open. While a file loads, the
 * document open before it is kept in `previous`, so that leaving the Consent, Loading or Error
 * status can return to it.
 */
#include "session/documentstate.h"

#include <QFileInfo>

namespace vs::session {

// A linked workspace project's name wins when it is not empty. Otherwise only the last extension
// is removed: "plan.v2.mpp" gives "plan.v2". A name like ".mpp" has an empty base, so the whole
// name is used.
QString OpenDocument::planName() const
{
    if (workspaceLink && !workspaceLink->projectName.isEmpty())
        return workspaceLink->projectName;
    const QString base = QFileInfo(file.name).completeBaseName();
    return base.isEmpty() ? file.name : base;
}

namespace {

// Combines the handler lambdas into one visitor, so std::visit calls the handler whose parameter
// matches the action's alternative.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

// The previous document back in front, or home.
DocumentState backTo(const DocumentPtr &previous)
{
    // With no previous document, the result is a default state.
    DocumentState next;
    if (previous) {
        next.status = Status::Open;
        next.doc = previous;
    }
    return next;
}

DocumentState openWith(DocumentPtr doc)
{
    DocumentState next;
    next.status = Status::Open;
    next.doc = std::move(doc);
    return next;
}

// A copy of the open document to change.
std::shared_ptr<OpenDocument> mutableDoc(const DocumentState &state)
{
    // Needs `state.doc` to be set. The copy shares its pointer members, such as the session and
    // the model, with the original, so callers replace those members instead of changing them in
    // place.
    return std::make_shared<OpenDocument>(*state.doc);
}

// The document with its edit session changed by `change` (applied to a copy).
template<typename Change>
DocumentState withSession(const DocumentState &state, Change change)
{
    // The session is copied before `change` runs, so the previous state's session keeps its undo
    // history and saved mark.
    auto doc = mutableDoc(state);
    auto session = std::make_shared<edit::EditSession>(*state.doc->session);
    change(*session);
    // The chart is rebuilt only when the project pointer changed. Clearing a refusal or consuming
    // the focus leaves the project as it was, so no rebuild happens.
    if (session->project() != state.doc->project())
        doc->model = chart::buildChartModel(session->project(), state.doc->model);
    doc->session = std::move(session);
    DocumentState next = state;
    next.doc = std::move(doc);
    return next;
}

} // namespace

DocumentState transition(const DocumentState &state, const Action &action)
{
    // Open needs both the Open status and a document. Every handler that changes the document
    // checks this first.
    const bool open = state.status == Status::Open && state.doc;
    // Runs `change` on a copy of the document and on a copy of the state, then puts the copied
    // document into that state.
    const auto openDoc = [&](auto change) {
        if (!open)
            return state;
        auto doc = mutableDoc(state);
        DocumentState next = state;
        change(next, *doc);
        next.doc = std::move(doc);
        return next;
    };

    return std::visit(
        Overloaded{
            [&](const action::OpenRequested &a) {
                // Starts from a default state, so any dialog, busy marker or message is dropped.
                // The open document is kept as `previous`, which lets decline, cancel and error
                // dismissal go back to it.
                DocumentState next;
                next.file = a.file;
                next.kind = a.kind;
                next.previous = open ? state.doc : nullptr;
                if (a.needsConsent) {
                    next.status = Status::Consent;
                } else {
                    next.status = Status::Loading;
                    next.mode = a.kind.local ? QStringLiteral("local") : QStringLiteral("upload");
                    next.step = kStepReading;
                }
                return next;
            },
            [&](const action::ConsentAccepted &) {
                // There are two kinds of consent. One is the consent an opening file waits on. The
                // other is the privacy dialog of an open document, where the waiting purpose moves
                // from `consentFor` to `busy` and the health check becomes pending.
                if (state.status == Status::Consent) {
                    DocumentState next = state;
                    next.status = Status::Loading;
                    next.mode = QStringLiteral("upload");
                    next.step = kStepReading;
                    return next;
                }
                if (open && state.dialog == kDialogPrivacy && !state.consentFor.isEmpty()) {
                    return openDoc([&](DocumentState &next, OpenDocument &doc) {
                        next.dialog.clear();
                        next.busy = state.consentFor;
                        next.consentFor.clear();
                        doc.health = Health{Health::Status::Pending, {}, {}};
                    });
                }
                return state;
            },
            [&](const action::ConsentDeclined &) {
                // Declining consent for a file abandons the open. Declining the privacy dialog
                // only closes the dialog and leaves the document as it is.
                if (state.status == Status::Consent)
                    return backTo(state.previous);
                if (open && state.dialog == kDialogPrivacy) {
                    DocumentState next = state;
                    next.dialog.clear();
                    next.consentFor.clear();
                    return next;
                }
                return state;
            },
            [&](const action::LoadStep &a) {
                // A step that arrives after the load has ended, failed or been replaced by an open
                // document is ignored.
                if (state.status != Status::Loading)
                    return state;
                DocumentState next = state;
                next.step = a.step;
                return next;
            },
            [&](const action::Opened &a) { return a.doc ? openWith(a.doc) : state; },
            [&](const action::LoadFailed &a) {
                // The file, kind and previous document are carried into the Error state, so
                // dismissing the error returns to the document that was open before.
                if (state.status != Status::Loading && state.status != Status::Consent)
                    return state;
                DocumentState next;
                next.status = Status::Error;
                next.file = state.file;
                next.kind = state.kind;
                next.message = a.message;
                next.previous = state.previous;
                return next;
            },
            [&](const action::LoadCancelled &) {
                if (state.status != Status::Loading && state.status != Status::Consent)
                    return state;
                return backTo(state.previous);
            },
            [&](const action::ErrorDismissed &) {
                return state.status == Status::Error ? backTo(state.previous) : state;
            },
            [&](const action::DocumentClosed &) { return DocumentState{}; },
            [&](const action::DialogShown &a) {
                if (!open)
                    return state;
                DocumentState next = state;
                next.dialog = a.dialog;
                return next;
            },
            [&](const action::DialogClosed &) {
                if (!open)
                    return state;
                DocumentState next = state;
                next.dialog.clear();
                next.consentFor.clear();
                return next;
            },
            [&](const action::UploadActionRequested &a) {
                if (!open)
                    return state;
                // When consent is needed, only the privacy dialog and the purpose are recorded. A
                // later ConsentAccepted marks the purpose as busy. The purpose "publish" opens the
                // publish dialog, and any other purpose closes the dialog on screen.
                if (a.needsConsent) {
                    DocumentState next = state;
                    next.dialog = kDialogPrivacy;
                    next.consentFor = a.purpose;
                    return next;
                }
                return openDoc([&](DocumentState &next, OpenDocument &doc) {
                    next.dialog
                        = a.purpose == QLatin1String("publish") ? kDialogPublish : QString();
                    next.consentFor.clear();
                    next.busy = a.purpose;
                    // A document that already has an analysis keeps its health report instead of
                    // going back to pending.
                    if (!doc.hasAnalysis())
                        doc.health = Health{Health::Status::Pending, {}, {}};
                });
            },
            [&](const action::Busy &a) {
                if (!open)
                    return state;
                DocumentState next = state;
                next.busy = a.busy;
                return next;
            },
            [&](const action::AnalysisAttached &a) {
                return openDoc([&](DocumentState &, OpenDocument &doc) {
                    // A copy is on the service now: the document no longer
                    // reads as one nothing was uploaded of.
                    doc.analysisId = a.analysisId;
                    doc.snapshotToken = a.snapshotToken;
                    doc.source = a.source;
                    // The document stops counting as local.
                    doc.local = false;
                    doc.analysisProject = a.project;
                });
            },
            [&](const action::HealthReset &) {
                return openDoc([&](DocumentState &next, OpenDocument &doc) {
                    next.busy.clear();
                    // Health is cleared only when there is no analysis. A document with an
                    // analysis keeps the report it has.
                    if (!doc.hasAnalysis())
                        doc.health = Health{};
                });
            },
            [&](const action::HealthPending &) {
                return openDoc([&](DocumentState &, OpenDocument &doc) {
                    doc.health = Health{Health::Status::Pending, {}, {}};
                });
            },
            [&](const action::HealthReady &a) {
                return openDoc([&](DocumentState &, OpenDocument &doc) {
                    doc.health = Health{Health::Status::Ready, a.teaser, {}};
                });
            },
            [&](const action::HealthFailed &a) {
                return openDoc([&](DocumentState &, OpenDocument &doc) {
                    doc.health = Health{Health::Status::Failed, {}, a.message};
                });
            },
            [&](const action::Edit &a) {
                return open ? withSession(state, [&](edit::EditSession &s) { s.edit(a.op); })
                            : state;
            },
            [&](const action::Undo &) {
                return open ? withSession(state, [](edit::EditSession &s) { s.undo(); }) : state;
            },
            [&](const action::UndoTo &a) {
                return open ? withSession(state, [&](edit::EditSession &s) { s.undoTo(a.project); })
                            : state;
            },
            [&](const action::Redo &) {
                return open ? withSession(state, [](edit::EditSession &s) { s.redo(); }) : state;
            },
            [&](const action::RefusalCleared &) {
                return open ? withSession(state, [](edit::EditSession &s) { s.clearRefusal(); })
                            : state;
            },
            [&](const action::FocusConsumed &) {
                return open ? withSession(state, [](edit::EditSession &s) { s.consumeFocus(); })
                            : state;
            },
            [&](const action::Saved &a) {
                if (!open)
                    return state;
                // A save that wrote an earlier version does not mark the session saved. For
                // example, a save starts on version A and the user edits to B while it writes.
                // `written` is A and the current project is B, so the edit still counts as
                // unsaved, but the file and the save time are still updated.
                const bool current = !a.written || a.written == state.doc->project();
                DocumentState next = withSession(state, [&](edit::EditSession &s) {
                    if (current)
                        s.markSaved();
                });
                auto doc = std::make_shared<OpenDocument>(*next.doc);
                doc->file = a.file;
                // The kind is taken again from the saved file's name, so Save As to another
                // extension changes the kind.
                doc->kind = kindFromName(a.file.name);
                doc->lastSavedAt = a.at;
                // The elements are replaced only when the save reports what it wrote. Otherwise
                // the previous ones stay.
                if (a.wrote)
                    doc->sourceElements = a.wrote;
                doc->savedDropped = a.dropped;
                next.doc = std::move(doc);
                return next;
            },
            [&](const action::RecoveryFound &a) {
                return openDoc([&](DocumentState &next, OpenDocument &doc) {
                    next.dialog = kDialogRecover;
                    doc.recovery = a.info;
                });
            },
            [&](const action::Recovered &a) {
                if (!open || !a.project)
                    return state;
                return openDoc([&](DocumentState &next, OpenDocument &doc) {
                    // The recovered project becomes a new edit session, which leaves no undo
                    // history from before. A chart model that comes with the action is used;
                    // otherwise one is built.
                    doc.session
                        = std::make_shared<const edit::EditSession>(a.project, false, a.today);
                    doc.model = a.model ? a.model : chart::buildChartModel(a.project, doc.model);
                    // The opened project and the workspace link are replaced only when the
                    // recovery carries an opened project.
                    if (a.opened) {
                        doc.openedProject = a.opened;
                        doc.workspaceLink = a.link;
                    }
                    doc.recovery.reset();
                    next.dialog.clear();
                });
            },
            [&](const action::RecoveryDismissed &) {
                return openDoc([&](DocumentState &next, OpenDocument &doc) {
                    next.dialog.clear();
                    doc.recovery.reset();
                });
            },
            [&](const action::HeldRestored &) {
                // The held document comes back only while a document that holds one is open.
                return open && state.doc->held ? openWith(state.doc->held) : state;
            },
        },
        action);
}

} // namespace vs::session
