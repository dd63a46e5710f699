// The transition function as a table: each action from each status.

#include "session/documentstate.h"

#include "mspdi/reader.h"

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

// The plan is parsed once into a function-local static, and every document built here shares it.
model::ProjectPtr project()
{
    static const model::ProjectPtr p = std::make_shared<const model::Project>(
        mspdi::readProject(R"(<Project xmlns="http://schemas.microsoft.com/project"><Tasks>
<Task><UID>1</UID><ID>1</ID><Name>Dig</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task>
</Tasks></Project>)")
            .value());
    return p;
}

// The file path is "/d/" followed by the name, and the kind comes from the name. held is the
// document that HeldRestored later brings back.
DocumentPtr document(const QString &name, DocumentPtr held = nullptr)
{
    auto doc = std::make_shared<OpenDocument>();
    doc->file = FileHandle{u"/d/"_s + name, name, std::nullopt};
    doc->kind = kindFromName(name);
    doc->session = std::make_shared<const edit::EditSession>(project(), true, 20500);
    doc->openedProject = project();
    doc->held = std::move(held);
    return doc;
}

// This is the file every open request in these tests asks for.
const FileHandle kNext{u"/d/next.mpp"_s, u"next.mpp"_s, std::nullopt};

// A default state, which the table expects to have the status Home.
DocumentState home()
{
    return {};
}
DocumentState
opened(DocumentPtr doc = document(u"a.xml"_s), QString dialog = {}, QString consentFor = {})
{
    DocumentState s;
    s.status = Status::Open;
    s.doc = std::move(doc);
    s.dialog = std::move(dialog);
    s.consentFor = std::move(consentFor);
    return s;
}
// A state in the middle of opening kNext, with previous as the document to go back to. Loading
// gets the upload mode at the reading step, and Error gets a message.
DocumentState waiting(Status status, DocumentPtr previous)
{
    DocumentState s;
    s.status = status;
    s.file = kNext;
    s.kind = kindFromName(kNext.name);
    s.previous = std::move(previous);
    if (status == Status::Loading) {
        s.mode = u"upload"_s;
        s.step = kStepReading;
    }
    if (status == Status::Error)
        s.message = u"broken"_s;
    return s;
}

// What a row expects of the new state.
struct Expect
{
    Status status;
    // dialog and step default to empty, and the loop checks them on every row, so a row that gives
    // neither expects both empty.
    QString dialog = {};
    QString step = {};
    // Checked only when true: the new doc must be the prev document.
    bool keepsPreviousAsDoc = false; // open: the document is the one that was `previous`
};

// Each row names its case, the state it starts from and the action taken. The loop then checks the
// new state against the row's Expect.
TEST(Transition, Table)
{
    const DocumentPtr prev = document(u"prev.xml"_s);
    struct Row
    {
        const char *name;
        DocumentState from;
        Action action;
        Expect expect;
    };
    // The "ignored" rows expect the starting status, dialog and step to pass through unchanged.
    const Row rows[] = {
        {"open, local, from home",
         home(),
         action::OpenRequested{kNext, kindFromName(u"n.xml"_s), false},
         {Status::Loading, {}, kStepReading}},
        {"open with consent",
         opened(prev),
         action::OpenRequested{kNext, kindFromName(kNext.name), true},
         {Status::Consent}},
        {"consent accepted",
         waiting(Status::Consent, prev),
         action::ConsentAccepted{},
         {Status::Loading, {}, kStepReading}},
        {"consent declined back",
         waiting(Status::Consent, prev),
         action::ConsentDeclined{},
         {Status::Open, {}, {}, true}},
        {"consent declined home",
         waiting(Status::Consent, nullptr),
         action::ConsentDeclined{},
         {Status::Home}},
        {"consent declined in open privacy",
         opened(prev, kDialogPrivacy, u"health"_s),
         action::ConsentDeclined{},
         {Status::Open}},
        {"consent accepted in open without privacy ignored",
         opened(prev, kDialogRecover),
         action::ConsentAccepted{},
         {Status::Open, kDialogRecover}},
        {"step",
         waiting(Status::Loading, prev),
         action::LoadStep{kStepSchedule},
         {Status::Loading, {}, kStepSchedule}},
        {"step outside loading ignored",
         waiting(Status::Consent, prev),
         action::LoadStep{kStepSchedule},
         {Status::Consent}},
        {"opened from error",
         waiting(Status::Error, prev),
         action::Opened{document(u"n.xml"_s)},
         {Status::Open}},
        {"load failed from loading",
         waiting(Status::Loading, prev),
         action::LoadFailed{u"x"_s},
         {Status::Error}},
        {"load failed from consent",
         waiting(Status::Consent, prev),
         action::LoadFailed{u"x"_s},
         {Status::Error}},
        {"load failed in open ignored", opened(prev), action::LoadFailed{u"x"_s}, {Status::Open}},
        {"load cancelled back",
         waiting(Status::Loading, prev),
         action::LoadCancelled{},
         {Status::Open, {}, {}, true}},
        {"load cancelled home",
         waiting(Status::Loading, nullptr),
         action::LoadCancelled{},
         {Status::Home}},
        {"error dismissed back",
         waiting(Status::Error, prev),
         action::ErrorDismissed{},
         {Status::Open, {}, {}, true}},
        {"error dismissed home",
         waiting(Status::Error, nullptr),
         action::ErrorDismissed{},
         {Status::Home}},
        {"error dismissed outside error ignored",
         waiting(Status::Loading, prev),
         action::ErrorDismissed{},
         {Status::Loading, {}, kStepReading}},
        {"closed from open", opened(prev), action::DocumentClosed{}, {Status::Home}},
        {"closed from loading",
         waiting(Status::Loading, prev),
         action::DocumentClosed{},
         {Status::Home}},
        {"dialog shown",
         opened(prev),
         action::DialogShown{kDialogDiscard},
         {Status::Open, kDialogDiscard}},
        {"dialog shown at home ignored",
         home(),
         action::DialogShown{kDialogDiscard},
         {Status::Home}},
        {"dialog closed",
         opened(prev, kDialogPrivacy, u"publish"_s),
         action::DialogClosed{},
         {Status::Open}},
        {"upload needing consent",
         opened(prev),
         action::UploadActionRequested{u"health"_s, true},
         {Status::Open, kDialogPrivacy}},
        {"publish without consent",
         opened(prev),
         action::UploadActionRequested{u"publish"_s, false},
         {Status::Open, kDialogPublish}},
        {"recovery found",
         opened(prev),
         action::RecoveryFound{{u"2026-12-15T10:00:00.000Z"_s, 12}},
         {Status::Open, kDialogRecover}},
        {"recovery dismissed",
         opened(prev, kDialogRecover),
         action::RecoveryDismissed{},
         {Status::Open}},
        {"held restored without held ignored",
         opened(prev, kDialogDiscard),
         action::HeldRestored{},
         {Status::Open, kDialogDiscard}},
        {"undo at home ignored", home(), action::Undo{}, {Status::Home}},
    };
    for (const Row &row : rows) {
        // Names the failing row in any failure below.
        SCOPED_TRACE(row.name);
        const DocumentState next = transition(row.from, row.action);
        EXPECT_EQ(next.status, row.expect.status);
        EXPECT_EQ(next.dialog, row.expect.dialog);
        EXPECT_EQ(next.step, row.expect.step);
        if (row.expect.keepsPreviousAsDoc)
            EXPECT_EQ(next.doc, prev);
        // Only the two LoadFailed rows end in Error, and both start with previous prev and kNext.
        // So the message must be the action's "x", and the file and previous must be kept.
        if (next.status == Status::Error) {
            EXPECT_EQ(next.message, u"x"_s);
            EXPECT_EQ(next.previous, prev);
            EXPECT_EQ(next.file, kNext);
        }
    }
}

// From an open document, previous records that document, and an .xml file opens in local mode.
// From home, previous is null, and an .mpp file takes upload mode.
TEST(Transition, OpenRequestedRemembersTheOpenDocumentAndTheMode)
{
    const DocumentPtr doc = document(u"a.xml"_s);
    const auto local
        = transition(opened(doc), action::OpenRequested{kNext, kindFromName(u"b.xml"_s), false});
    EXPECT_EQ(local.previous, doc);
    EXPECT_EQ(local.mode, u"local"_s);
    const auto upload
        = transition(home(), action::OpenRequested{kNext, kindFromName(u"b.mpp"_s), false});
    EXPECT_EQ(upload.previous, nullptr);
    EXPECT_EQ(upload.mode, u"upload"_s);
}

// transition returns a new state and leaves the old one as it was. Undo and redo move the session
// between clean and dirty, and UndoTo the opened project returns it to clean.
TEST(Transition, EditsChangeACopyAndUndoReturnsToClean)
{
    const DocumentState start = opened();
    const DocumentState edited
        = transition(start, action::Edit{edit::EditOp{edit::Rename{"1", "Excavate"}}});
    EXPECT_TRUE(edited.doc->session->dirty());
    EXPECT_FALSE(start.doc->session->dirty()) << "the old state is left as it was";
    EXPECT_EQ(edited.doc->project()->tasks[0]->name, "Excavate");

    const DocumentState undone = transition(edited, action::Undo{});
    EXPECT_FALSE(undone.doc->session->dirty());
    const DocumentState redone = transition(undone, action::Redo{});
    EXPECT_TRUE(redone.doc->session->dirty());
    const DocumentState back = transition(redone, action::UndoTo{start.doc->project()});
    EXPECT_FALSE(back.doc->session->dirty());
}

TEST(Transition, SavedMarksCleanAndTakesTheNewFileAndKind)
{
    // An edited .mpp document is saved as an .xml file.
    const DocumentState edited = transition(opened(document(u"a.mpp"_s)),
                                            action::Edit{edit::EditOp{edit::Rename{"1", "X"}}});
    const QDateTime at = QDateTime::fromString(u"2026-12-15T10:00:00Z"_s, Qt::ISODate);
    const FileHandle written{u"/d/a.xml"_s, u"a.xml"_s, std::nullopt};
    // The document takes the written handle, and its kind counts as saved in place. It records the
    // time and gets source elements.
    const DocumentState saved
        = transition(edited, action::Saved{written, at, std::vector<std::string>{"Project"}});
    EXPECT_FALSE(saved.doc->session->dirty());
    EXPECT_EQ(saved.doc->file, written);
    EXPECT_TRUE(savedInPlace(saved.doc->kind));
    EXPECT_EQ(saved.doc->lastSavedAt, at);
    ASSERT_TRUE(saved.doc->sourceElements);
}

TEST(Transition, RecoveredStartsUnsavedAndHeldRestoredGoesBack)
{
    // Recovered replaces the document, marks it unsaved, clears the recovery record and closes the
    // recover dialog.
    const DocumentState found = transition(opened(), action::RecoveryFound{{u"t"_s, std::nullopt}});
    const DocumentState recovered
        = transition(found, action::Recovered{project(), nullptr, std::nullopt, 20500});
    EXPECT_TRUE(recovered.doc->session->dirty());
    EXPECT_FALSE(recovered.doc->recovery);
    EXPECT_TRUE(recovered.dialog.isEmpty());

    const DocumentPtr base = document(u"base.xml"_s);
    // The plan document holds base. HeldRestored swaps back to base and closes the discard dialog.
    const DocumentState plan = opened(document(u"plan.xml"_s, base), kDialogDiscard);
    const DocumentState back = transition(plan, action::HeldRestored{});
    EXPECT_EQ(back.doc, base);
    EXPECT_TRUE(back.dialog.isEmpty());
}

TEST(Transition, ConsentAcceptedInOpenStartsThePurpose)
{
    // Accepting consent while the privacy dialog is open for "health" clears the dialog and
    // consentFor. It also marks the state busy with that purpose and sets the health check to
    // pending.
    const DocumentState next = transition(opened(document(u"a.xml"_s), kDialogPrivacy, u"health"_s),
                                          action::ConsentAccepted{});
    EXPECT_TRUE(next.dialog.isEmpty());
    EXPECT_TRUE(next.consentFor.isEmpty());
    EXPECT_EQ(next.busy, u"health"_s);
    EXPECT_EQ(next.doc->health.status, Health::Status::Pending);
}

} // namespace
} // namespace vs::session::test
