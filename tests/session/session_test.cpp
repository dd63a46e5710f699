// The session's flows against the in-memory host: opening, the unsaved-changes
// question, saving, autosave and recovery copies, with a hand-moved clock.

#include "support.h"

#include "session/documentsession.h"

#include "host/testing/fakehostadapter.h"
#include "mspdi/fidelity.h"
#include "mspdi/reader.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

// Builds a minimal Project XML plan with one task, UID 1, named firstTask, lasting two working
// days with a duration of PT16H0M0S. Text in extra is spliced in after the project name and before
// the task list.
QByteArray plan(const char *firstTask, const char *extra = "")
{
    // Starting from a QByteArray makes every following + append raw bytes, so firstTask and extra
    // go in unescaped and must already be valid XML text.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name>)")
           + extra + R"(<Tasks><Task><UID>1</UID><ID>1</ID><Name>)" + firstTask
           + R"(</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task></Tasks></Project>)";
}

// A plan whose task states its work, which follows from its duration.
QByteArray planWithWork(const char *firstTask)
{
    // Tests compare saved files byte for byte against this text, as the autosave test does, so its
    // output must stay fixed for a given name.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Views><View><Name>Gantt</Name></View></Views><Tasks><Task><UID>1</UID><ID>1</ID><Name>)")
           + firstTask
           + R"(</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration><Work>PT16H0M0S</Work></Task></Tasks></Project>)";
}

// The service is not there yet: this stands in for it by reading the bytes as Project XML.
class LocalConverter : public Converter
{
public:
    // Ignores the handle, kind and progress callback, and reads the bytes as Project XML. A file
    // with a foreign extension but XML content therefore opens as if it had been converted.
    QCoro::Task<Conversion>
    convert(FileHandle, FileKind, QByteArray bytes, std::function<void(const QString &)>) override
    {
        Conversion out;
        auto read = mspdi::readProject(bytes.toStdString());
        // The parsed project is moved out of the read result and shared as const. Only bytes that
        // parse are handed to it here.
        out.project = std::make_shared<const model::Project>(std::move(read).value());
        // Labels the conversion as coming from the mpp format.
        out.source = u"mpp"_s;
        co_return out;
    }
};

// Each test gets a fresh fake host, a clock that moves only when told, a telemetry recorder, a
// converter that cannot convert, and a session that has already started. Members are built in
// declaration order, so the session's initializer runs after the four objects it holds references
// to.
class SessionFlows : public ::testing::Test
{
protected:
    // The clock is set in the initializer list, so the host can be given the same moment before
    // the session's start is run to its end.
    SessionFlows()
        : clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)))
    {
        // Keeps the host and the session on one moment, so times the host stamps agree with the
        // session clock.
        host.setNow(clock.now());
        finish(session->start());
    }
    ~SessionFlows() override
    {
        // The session's last words to the host (the dirty flag) must land
        // while the host is still there.
        session.reset();
        // A bounded number of event-loop turns, so replies queued by the reset are handled before
        // the remaining members are destroyed in reverse order.
        drain();
    }

    // Stores the bytes, then delivers them as an open. The returned handle's name is the last path
    // segment, so "/w/a.xml" gives "a.xml". Callers may ignore it, because the delivery alone
    // starts the open.
    FileHandle put(const QString &path, const QByteArray &bytes)
    {
        host.putFile(path, bytes);
        host.deliverOpen(path); // granted, as a file handed over by the system
        return FileHandle{path, path.section(u'/', -1), std::nullopt};
    }

    // Matching the path matters: while a second file loads, the earlier document can still report
    // Open.
    bool waitOpen(const QString &path)
    {
        return waitUntil([&] {
            return session->state().status == Status::Open
                   && session->state().doc->file.path == path;
        });
    }

    // Both helpers edit task "1", the only task plan and planWithWork create.
    void rename(const char *name) { session->edit(edit::EditOp{edit::Rename{"1", name}}); }
    // A new duration: the task's work in the file no longer holds, so a save leaves it out.
    void stretch(double days) { session->edit(edit::EditOp{edit::SetDuration{"1", days}}); }
    // Dereferences the open document, so it may only be called once a document is open.
    std::string firstName() const { return session->state().doc->project()->tasks[0]->name; }

    host::FakeHostAdapter host;
    // Autosave and recovery delays fire only when a test advances this clock, so a test can stop
    // exactly one millisecond short of a delay.
    ManualClock clock;
    RecordingTelemetry telemetry;
    // Any file that needs conversion ends in the error message the consent tests check.
    NoConverter noConverter;
    // Held by unique_ptr so the destructor can end the session before the host goes away.
    std::unique_ptr<DocumentSession> session
        = std::make_unique<DocumentSession>(host, clock, telemetry, noConverter);
};

TEST_F(SessionFlows, DeliveredFileOpensAndIsRecorded)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    EXPECT_EQ(firstName(), "Dig");
    // The recent list is filled after the open completes, so this waits rather than reading it at
    // once.
    ASSERT_TRUE(waitUntil([&] { return !session->recentFiles().isEmpty(); }));
    EXPECT_EQ(session->recentFiles().front().path, u"/w/a.xml"_s);
    ASSERT_FALSE(telemetry.events.empty());
    EXPECT_EQ(telemetry.events.front().name, u"schedule_file_opened"_s);
}

// Both opens are delivered before either can finish reading. The later one must be the document
// that stays.
TEST_F(SessionFlows, ASecondOpenWhileTheFirstIsReadingWins)
{
    host.putFile(u"/w/a.xml"_s, plan("First"));
    host.putFile(u"/w/b.xml"_s, plan("Second"));
    host.deliverOpen(u"/w/a.xml"_s);
    host.deliverOpen(u"/w/b.xml"_s);
    ASSERT_TRUE(waitOpen(u"/w/b.xml"_s));
    // Let anything the first open still had in flight arrive.
    drain();
    // After the drain, any late reply from the first open must not have replaced the second
    // document.
    EXPECT_EQ(session->state().doc->file.path, u"/w/b.xml"_s);
    EXPECT_EQ(firstName(), "Second");
}

// One fixture runs all three answers in turn. Each round closes whatever the last round left, then
// rebuilds the same unsaved, recovery-backed state.
TEST_F(SessionFlows, UnsavedChangesThenOpeningAnotherFile)
{
    enum class Answer { KeepEditing, DontSave, Save };
    for (const Answer answer : {Answer::KeepEditing, Answer::DontSave, Answer::Save}) {
        // The trace prints the answer's number, so a failure reads as 0, 1 or 2 in enum order.
        SCOPED_TRACE(int(answer));
        finish(session->closeDocument(true));
        put(u"/w/a.xml"_s, plan("Dig"));
        ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
        rename("Excavate");
        // Exactly the recovery delay is enough to make the copy due. The recovery test shows that
        // one millisecond less is not.
        clock.advance(kRecoveryDelayMs);
        // The copy must exist before the question, so the Don't save branch can prove the copy is
        // thrown away.
        ASSERT_TRUE(waitUntil([&] { return host.recoveryBytes(u"/w/a.xml"_s).has_value(); }));

        host.putFile(u"/w/b.xml"_s, plan("Other"));
        host.deliverOpen(u"/w/b.xml"_s);
        // Opening b while a has unsaved changes raises the discard question instead of opening b.
        ASSERT_TRUE(waitUntil([&] { return session->state().dialog == kDialogDiscard; }));
        const auto text = session->dialogText();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->title, u"Save changes to a.xml?"_s);
        EXPECT_EQ(
            text->paragraphs.front(),
            u"Opening another file closes this one. Your changes are lost unless you save them."_s);
        // Button order is part of the contract: the cancel choice comes first and Save comes last.
        EXPECT_EQ(text->buttons, (QStringList{u"Keep editing"_s, u"Don't save"_s, u"Save"_s}));

        switch (answer) {
        case Answer::KeepEditing:
            // Cancelling is synchronous. The old document, its changes and an empty dialog are all
            // visible straight away.
            session->cancelDiscard();
            EXPECT_EQ(session->state().doc->file.path, u"/w/a.xml"_s);
            EXPECT_TRUE(session->state().dialog.isEmpty());
            EXPECT_TRUE(session->hasUnsavedChanges());
            break;
        case Answer::DontSave:
            // Don't save opens b, removes a's recovery copy and leaves a's file as it was on disk.
            finish(session->confirmDiscard());
            ASSERT_TRUE(waitOpen(u"/w/b.xml"_s));
            EXPECT_FALSE(host.recoveryBytes(u"/w/a.xml"_s));
            EXPECT_TRUE(host.fileBytes(u"/w/a.xml"_s)->contains("Dig"));
            break;
        case Answer::Save:
            // Save writes the renamed plan into a before b opens.
            finish(session->saveAndContinue());
            ASSERT_TRUE(waitOpen(u"/w/b.xml"_s));
            EXPECT_TRUE(host.fileBytes(u"/w/a.xml"_s)->contains("Excavate"));
            break;
        }
    }
}

TEST_F(SessionFlows, AFileWithNoTasksFailsAndBackRestoresTheOpenSchedule)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // Held as a pointer so the later checks compare identity: the same document object comes back,
    // not a reload.
    const DocumentPtr before = session->state().doc;
    put(u"/w/empty.xml"_s,
        R"(<Project xmlns="http://schemas.microsoft.com/project"><Tasks/></Project>)");
    // An empty task list ends in an error state. The message comes from the read, not from the
    // open.
    ASSERT_TRUE(waitUntil([&] { return session->state().status == Status::Error; }));
    EXPECT_EQ(
        session->state().message,
        u"This file could not be read as a Microsoft Project schedule. It contains no tasks."_s);
    EXPECT_EQ(session->state().previous, before);
    // Dismissing the error puts the kept previous document back as the open one.
    session->dismissError();
    EXPECT_EQ(session->state().doc, before);
}

TEST_F(SessionFlows, NonLocalFileAsksConsentThenFailsWithoutTheService)
{
    // The content is never parsed here. The extension alone leads to the consent question.
    put(u"/w/old.mpp"_s, "binary");
    ASSERT_TRUE(waitUntil([&] { return session->state().status == Status::Consent; }));
    EXPECT_EQ(session->dialogText()->title, u"Before this file is converted"_s);
    finish(session->acceptConsent(true));
    ASSERT_TRUE(waitUntil([&] { return session->state().status == Status::Error; }));
    EXPECT_EQ(session->state().message,
              u"The file could not be opened. Converting this format needs the Velmora service."_s);
    // Accepting with true stores "1" under this preference. The converted-file test sets it
    // beforehand, and its open then goes straight to Open.
    EXPECT_EQ(finish(host.prefGet(kPrefPrivacyDismissed)).value(), u"1"_s);
}

TEST_F(SessionFlows, UndoBackToCleanClearsTheHostsDirtyFlag)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    // The host's dirty flag is set asynchronously after an edit, so it is awaited.
    ASSERT_TRUE(waitUntil([&] { return host.dirty(); }));
    session->undo();
    // Undoing the only edit makes the session clean at once, while the host flag follows a turn
    // later.
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_TRUE(waitUntil([&] { return !host.dirty(); }));
}

TEST_F(SessionFlows, SaveInPlace)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    // save returns true when the bytes reach the original path.
    EXPECT_TRUE(finish(session->save()));
    EXPECT_TRUE(host.fileBytes(u"/w/a.xml"_s)->contains("Excavate"));
    EXPECT_FALSE(session->hasUnsavedChanges());
    EXPECT_TRUE(waitUntil([&] { return !host.dirty(); }));
    // After a successful save the status returns to Idle rather than staying in a done state.
    EXPECT_EQ(session->saveStatus().kind, SaveStatus::Kind::Idle);
}

TEST_F(SessionFlows, AFailedWriteKeepsTheChangesAndSaysWhy)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    // Only the next call of this host operation fails. Its message becomes the cause appended to
    // the fixed sentence.
    host.failNext(u"write_schedule_bytes"_s, u"The disk is full."_s);
    EXPECT_FALSE(finish(session->save()));
    EXPECT_EQ(session->saveStatus().message, u"The file could not be saved. The disk is full."_s);
    // A failed write leaves the document dirty.
    EXPECT_TRUE(session->hasUnsavedChanges());
}

TEST_F(SessionFlows, AFailedWriteWithoutACauseSaysTheSentenceAlone)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // Pairs a label with a callable that runs one kind of save as a task, so both kinds go through
    // the same checks.
    const struct
    {
        const char *what;
        std::function<QCoro::Task<>()> run;
    } saves[] = {
        {"save", [&]() -> QCoro::Task<> { co_await session->save(); }},
        {"save a copy", [&]() -> QCoro::Task<> { co_await session->saveCopy(); }},
    };
    for (const auto &save : saves) {
        SCOPED_TRACE(save.what);
        // Renaming to the label gives each round a fresh change to save.
        rename(save.what);
        // Queues the target the picker returns, so the save-a-copy round has somewhere to write.
        host.answerNextPick(FileHandle{u"/w/copy.xml"_s, u"copy.xml"_s, std::nullopt});
        // An empty cause must yield the sentence with nothing after it.
        host.failNext(u"write_schedule_bytes"_s, QString());
        finish(save.run());
        EXPECT_EQ(session->saveStatus().message, u"The file could not be saved."_s);
    }
}

TEST_F(SessionFlows, ASaveEndingAfterTheUserMovedOnLeavesTheNewDocumentAlone)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    // Holds writes so the save stays in progress while the test opens another file.
    host.holdWrites(true);
    bool saved = true;
    // The continuation stores the save's result. Keeping the task in slow keeps it alive until
    // then, and starting saved at true means the later check proves a false really arrived.
    auto slow = session->save().then([&](bool result) { saved = result; });
    ASSERT_TRUE(waitUntil([&] { return session->saveStatus().kind == SaveStatus::Kind::Saving; }));

    // "Don't save", then another file, while the write is still on its way.
    put(u"/w/b.xml"_s, plan("Other"));
    ASSERT_TRUE(waitUntil([&] { return session->state().dialog == kDialogDiscard; }));
    finish(session->confirmDiscard());
    ASSERT_TRUE(waitOpen(u"/w/b.xml"_s));
    host.holdWrites(false);
    // Once writes are released, the held save must still end and report back, bringing the status
    // back to Idle.
    ASSERT_TRUE(waitUntil([&] { return session->saveStatus().kind == SaveStatus::Kind::Idle; }));
    drain();

    EXPECT_FALSE(saved);
    EXPECT_EQ(session->state().doc->file.path, u"/w/b.xml"_s);
    // The held save's completion must not mark the newly opened document as saved.
    EXPECT_FALSE(session->state().doc->lastSavedAt.has_value());
    rename("Changed");
    EXPECT_TRUE(finish(session->save()));
    EXPECT_TRUE(host.fileBytes(u"/w/b.xml"_s)->contains("Changed"));
    // Saving b writes only b. Nothing of the old save's target is reused.
    EXPECT_FALSE(host.fileBytes(u"/w/a.xml"_s)->contains("Changed"));
}

TEST_F(SessionFlows, FieldLossIsAskedOncePerFile)
{
    put(u"/w/a.xml"_s, planWithWork("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // A three-day duration makes the file's 16 hours of work stale, so saving would leave that
    // work out.
    stretch(3);
    // save returns false while the question is open, without writing.
    EXPECT_FALSE(finish(session->save()));
    ASSERT_EQ(session->state().dialog, kDialogFieldLoss);
    const auto text = session->dialogText();
    EXPECT_EQ(text->title, u"Saving will change a.xml"_s);
    EXPECT_EQ(text->buttons,
              (QStringList{u"Don't save"_s, u"Overwrite a.xml"_s, u"Save a copy…"_s}));
    finish(session->saveOverOriginal());
    // Three days at the plan's eight hours per day (16 hours over two days) are written as
    // PT24H0M0S.
    EXPECT_TRUE(host.fileBytes(u"/w/a.xml"_s)->contains("PT24H0M0S"));

    rename("Backfill");
    // Once overwriting was chosen for this file, a later save raises no second question.
    EXPECT_TRUE(finish(session->save()));
    EXPECT_TRUE(session->state().dialog.isEmpty());
}

// Everything a real file says beyond the plan is saved with it: the question comes only when
// an edit makes some of it stale, and names what is left out.
TEST_F(SessionFlows, FieldLossIsAskedOnlyWhenASaveLeavesSomethingOut)
{
    // The corpus directory comes from the build. The test is skipped rather than failed when the
    // sample is absent.
    const QString corpus = QStringLiteral(VS_CORPUS_DIR "/mpxj__legacy-sample.xml");
    QFile file(corpus);
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no corpus beside the project";
    const QByteArray bytes = file.readAll();
    put(u"/w/legacy.xml"_s, bytes);
    ASSERT_TRUE(waitOpen(u"/w/legacy.xml"_s));

    // Saving an unedited real file must keep everything it holds, so no question is raised.
    EXPECT_TRUE(finish(session->save())) << "an unedited file";
    EXPECT_TRUE(session->state().dialog.isEmpty());
    // Sorting turns each document's element names into a comparable multiset, so only missing or
    // extra elements count, not their order.
    const auto names = [](const QByteArray &text) {
        std::vector<std::string> all = mspdi::elementNames(text.toStdString());
        std::sort(all.begin(), all.end());
        return all;
    };
    EXPECT_EQ(names(*host.fileBytes(u"/w/legacy.xml"_s)), names(bytes));

    // A rename touches no derived value, so nothing in the file becomes stale.
    session->edit(edit::EditOp{edit::Rename{"10", "Related task one"}});
    EXPECT_TRUE(finish(session->save())) << "a rename makes nothing stale";
    EXPECT_TRUE(session->state().dialog.isEmpty());

    // A new duration makes the task's work and actuals stale, which the question must name first.
    session->edit(edit::EditOp{edit::SetDuration{"10", 3}});
    EXPECT_FALSE(finish(session->save()));
    ASSERT_EQ(session->state().dialog, kDialogFieldLoss);
    EXPECT_TRUE(session->dialogText()->paragraphs.front().startsWith(
        u"Saving will not write back work and actuals"_s))
        << session->dialogText()->paragraphs.front().toStdString();
}

TEST_F(SessionFlows, AutosaveNeverDropsContentUntilAskedOnceByHand)
{
    // Autosave is switched on before the file opens, so it covers the document from the start.
    finish(session->setAutosave(true));
    put(u"/w/a.xml"_s, planWithWork("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    stretch(3);
    clock.advance(kAutosaveDelayMs);
    drain();
    // Autosave would drop the stale work, so it writes nothing: the file still equals the original
    // bytes exactly.
    EXPECT_EQ(*host.fileBytes(u"/w/a.xml"_s), planWithWork("Dig"));
    EXPECT_TRUE(session->state().dialog.isEmpty()) << "autosave asks nothing";

    // Only a hand save asks the question. Answering it by overwriting lets later autosaves of this
    // file proceed.
    EXPECT_FALSE(finish(session->save()));
    finish(session->saveOverOriginal());
    rename("Backfill");
    clock.advance(kAutosaveDelayMs);
    EXPECT_TRUE(waitUntil([&] { return host.fileBytes(u"/w/a.xml"_s)->contains("Backfill"); }));
}

TEST_F(SessionFlows, AFailedAutosaveIsNotRetriedForTheSameValue)
{
    finish(session->setAutosave(true));
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    // Only the next write fails, so a retry would succeed. The unchanged file below therefore
    // shows no retry happened.
    host.failNext(u"write_schedule_bytes"_s, u"The disk is full."_s);
    clock.advance(kAutosaveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return session->saveStatus().kind == SaveStatus::Kind::Failed; }));

    // Back and forth to the value that failed: nothing is tried again.
    session->undo();
    session->redo();
    clock.advance(kAutosaveDelayMs);
    drain();
    EXPECT_TRUE(host.fileBytes(u"/w/a.xml"_s)->contains("Dig"));

    // A different value is autosaved again, and the write succeeds.
    rename("Backfill");
    clock.advance(kAutosaveDelayMs);
    EXPECT_TRUE(waitUntil([&] { return host.fileBytes(u"/w/a.xml"_s)->contains("Backfill"); }));
}

TEST_F(SessionFlows, SaveFromTheUnsavedQuestionStopsAtTheFieldLossQuestion)
{
    put(u"/w/a.xml"_s, planWithWork("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    stretch(3);
    // b is delivered while a has stale work, which raises the discard question.
    const FileHandle other = put(u"/w/b.xml"_s, plan("Pour"));
    ASSERT_TRUE(waitUntil([&] { return session->state().dialog == kDialogDiscard; }));

    // Saving from the discard question runs into the field-loss question and stops there.
    finish(session->saveAndContinue());
    EXPECT_EQ(session->state().dialog, kDialogFieldLoss);
    finish(session->saveOverOriginal());
    EXPECT_TRUE(host.fileBytes(u"/w/a.xml"_s)->contains("PT24H0M0S"));
    drain();
    // After overwriting, the pending open of b is abandoned, so a stays open.
    EXPECT_EQ(session->state().doc->file.path, u"/w/a.xml"_s) << "the open was dropped";
    EXPECT_EQ(other.path, u"/w/b.xml"_s);
}

TEST_F(SessionFlows, TheFirstEditIsReportedOncePerOpenedDocument)
{
    // Counts the edit events recorded so far.
    const auto edited = [&] {
        return std::count_if(
            telemetry.events.begin(), telemetry.events.end(),
            [](const auto &event) { return event.name == u"schedule_file_edited"_s; });
    };
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // Two edits, two undos back to clean, and another edit all belong to the same opened document,
    // so only one event is expected.
    rename("Excavate");
    rename("Backfill");
    session->undo();
    session->undo();
    rename("Trench");
    EXPECT_EQ(edited(), 1);
    const auto first
        = std::find_if(telemetry.events.begin(), telemetry.events.end(),
                       [](const auto &event) { return event.name == u"schedule_file_edited"_s; });
    // The event carries the file kind and a non-empty description of the first edit.
    EXPECT_EQ(first->properties.value(u"kind"_s), u"xml"_s);
    EXPECT_FALSE(first->properties.value(u"edit"_s).toString().isEmpty());

    finish(session->closeDocument(true));
    put(u"/w/b.xml"_s, plan("Pour"));
    ASSERT_TRUE(waitOpen(u"/w/b.xml"_s));
    rename("Cure");
    // Opening another document resets the once-only report.
    EXPECT_EQ(edited(), 2);
}

TEST_F(SessionFlows, RefusalAndFocusAreClearedThroughTheSession)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // An empty name is refused. The refusal is kept on the document's edit session until cleared.
    rename("");
    ASSERT_EQ(session->state().doc->session->refusal(), "A task needs a name.");
    session->clearRefusal();
    EXPECT_FALSE(session->state().doc->session->refusal());

    // Inserting a task after task 1 asks for focus on the new task, whose id differs from "1".
    session->edit(edit::EditOp{edit::Insert{"1", edit::Placement::After, "Pour"}});
    const std::optional<std::string> focus = session->consumeFocus();
    ASSERT_TRUE(focus);
    EXPECT_NE(*focus, "1");
    // consumeFocus hands the request over once and then returns nothing.
    EXPECT_FALSE(session->consumeFocus()) << "answered once";
}

TEST_F(SessionFlows, ComparisonLoadsBesideTheOpenDocumentAndIsForgottenOnTheNextOpen)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    host.putFile(u"/w/old.xml"_s, plan("Dig earlier"));
    host.putFile(u"/w/older.xml"_s, plan("Dig much earlier"));
    // Picks are answered in queue order, so the first pickComparison gets older.xml and the second
    // gets old.xml.
    host.answerNextPick(FileHandle{u"/w/older.xml"_s, u"older.xml"_s, std::nullopt});
    host.answerNextPick(FileHandle{u"/w/old.xml"_s, u"old.xml"_s, std::nullopt});

    // The second pick overtakes the first: only its version is kept.
    auto first = session->pickComparison();
    finish(session->pickComparison());
    // The first pick is finished last. Its late answer must not replace the newer one.
    finish(std::move(first));
    const Comparison &loaded = session->comparison();
    ASSERT_EQ(loaded.status, Comparison::Status::Loaded);
    EXPECT_EQ(loaded.file.name, u"old.xml"_s);
    EXPECT_EQ(loaded.project->tasks[0]->name, "Dig earlier");
    // Both plans give their task UID 1, and the comparison reports uid as the way tasks were
    // matched.
    EXPECT_EQ(loaded.method, u"uid"_s);
    EXPECT_EQ(firstName(), "Dig") << "the open document is untouched";

    put(u"/w/b.xml"_s, plan("Pour"));
    ASSERT_TRUE(waitOpen(u"/w/b.xml"_s));
    // Opening another document forgets the comparison.
    EXPECT_EQ(session->comparison().status, Comparison::Status::None);
}

TEST_F(SessionFlows, ComparisonFailuresAndConsent)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));

    // A project with no Tasks element fails with the same no-tasks message as opening such a file.
    host.putFile(u"/w/empty.xml"_s, R"(<Project xmlns="http://schemas.microsoft.com/project"/>)");
    host.answerNextPick(FileHandle{u"/w/empty.xml"_s, u"empty.xml"_s, std::nullopt});
    finish(session->pickComparison());
    EXPECT_EQ(session->comparison().status, Comparison::Status::Failed);
    EXPECT_EQ(
        session->comparison().message,
        u"This file could not be read as a Microsoft Project schedule. It contains no tasks."_s);

    host.putFile(u"/w/old.mpp"_s, "binary");
    host.answerNextPick(FileHandle{u"/w/old.mpp"_s, u"old.mpp"_s, std::nullopt});
    finish(session->pickComparison());
    // A file that needs conversion waits for consent, as an open does, but with wording for
    // comparing.
    ASSERT_EQ(session->comparison().status, Comparison::Status::Consent);
    EXPECT_EQ(session->dialogText()->title, u"Before this file is compared"_s);
    finish(session->acceptComparisonConsent(false));
    // With the converter unable to convert, answering consent ends in the same conversion failure
    // message.
    EXPECT_EQ(session->comparison().status, Comparison::Status::Failed);
    EXPECT_EQ(session->comparison().message,
              u"The file could not be opened. Converting this format needs the Velmora service."_s);

    session->closeComparison();
    EXPECT_EQ(session->comparison().status, Comparison::Status::None);
}

TEST_F(SessionFlows, RecoveryCopyWrittenAfterTheDelayAndDiscardedWhenCleanAgain)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    // One millisecond short of the delay, no copy is written even after the drain.
    clock.advance(kRecoveryDelayMs - 1);
    drain();
    EXPECT_FALSE(host.recoveryBytes(u"/w/a.xml"_s));
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return host.recoveryBytes(u"/w/a.xml"_s).has_value(); }));
    EXPECT_TRUE(host.recoveryBytes(u"/w/a.xml"_s)->contains("Excavate"));

    // Returning to the project as opened makes the document clean, and the recovery copy is
    // removed.
    session->undoTo(session->state().doc->openedProject);
    EXPECT_TRUE(waitUntil([&] { return !host.recoveryBytes(u"/w/a.xml"_s).has_value(); }));
}

TEST_F(SessionFlows, ACopyFoundOnOpenIsOfferedAndRecovered)
{
    host.putFile(u"/w/a.xml"_s, plan("Dig"));
    host.deliverOpen(u"/w/a.xml"_s);
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // Writes a copy straight into the host, as though an earlier run had left it, while the file
    // is open and clean.
    finish(host.writeRecovery(u"/w/a.xml"_s, QString::fromUtf8(plan("Recovered"))));
    finish(session->closeDocument(true));

    // Reopening the same path finds the copy and asks whether to recover it.
    host.deliverOpen(u"/w/a.xml"_s);
    ASSERT_TRUE(waitUntil([&] { return session->state().dialog == kDialogRecover; }));
    const auto text = session->dialogText();
    EXPECT_EQ(text->title, u"Recover unsaved changes to a.xml?"_s);
    EXPECT_TRUE(text->paragraphs.front().startsWith(
        u"Velmora Schedule kept a copy of this schedule today at "_s));
    EXPECT_TRUE(text->paragraphs.front().endsWith(
        u" with changes that were never saved. Recover them to carry on where you left off, or discard the copy and open the file as it is on disk."_s));

    // Closing the question and editing leaves the copy alone.
    session->closeDialog();
    // Editing after dismissing the question and letting the recovery delay pass must not overwrite
    // the copy that was offered.
    rename("Meanwhile");
    clock.advance(kRecoveryDelayMs);
    drain();
    EXPECT_TRUE(host.recoveryBytes(u"/w/a.xml"_s)->contains("Recovered"));
    // The question can be shown again by its key.
    session->showDialog(kDialogRecover);

    finish(session->recover());
    EXPECT_EQ(firstName(), "Recovered");
    // The recovered content counts as unsaved.
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_TRUE(session->state().dialog.isEmpty());
}

TEST_F(SessionFlows, SaveAsFromAConvertedFilePicksAnXmlTarget)
{
    LocalConverter converter;
    // A second session shares the fixture's host, clock and telemetry, but converts by reading the
    // bytes.
    DocumentSession own(host, clock, telemetry, converter);
    // With this preference already "1", the open goes straight to Open.
    finish(host.prefSet(kPrefPrivacyDismissed, u"1"_s));
    host.putFile(u"/w/old.mpp"_s, plan("Dig"));
    host.deliverOpen(u"/w/old.mpp"_s); // granted; the fixture's own session opens it too
    finish(own.openFile(FileHandle{u"/w/old.mpp"_s, u"old.mpp"_s, std::nullopt}, true));
    ASSERT_EQ(own.state().status, Status::Open);
    own.edit(edit::EditOp{edit::Rename{"1", "Excavate"}});
    // A converted document is not saved over its source. The save asks for a target, and this
    // answer makes it XML.
    host.answerNextPick(FileHandle{u"/w/old.xml"_s, u"old.xml"_s, std::nullopt});
    EXPECT_TRUE(finish(own.save()));
    EXPECT_TRUE(host.fileBytes(u"/w/old.xml"_s)->contains("Excavate"));
    EXPECT_EQ(own.state().doc->file.path, u"/w/old.xml"_s);
    // After the save the document lives at the XML path and is of a kind saved in place, while the
    // source bytes stay as they were.
    EXPECT_TRUE(savedInPlace(own.state().doc->kind));
    EXPECT_EQ(host.fileBytes(u"/w/old.mpp"_s), plan("Dig"));
}

TEST_F(SessionFlows, CloseRequestFromTheHost)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    rename("Excavate");
    ASSERT_TRUE(waitUntil([&] { return host.dirty(); }));
    // A close request from the host with unsaved changes raises the discard question, with closing
    // wording, and the window stays open.
    host.requestClose();
    ASSERT_TRUE(waitUntil([&] { return session->state().dialog == kDialogDiscard; }));
    EXPECT_EQ(session->dialogText()->paragraphs.front(),
              u"Closing Velmora Schedule. Your changes are lost unless you save them."_s);
    EXPECT_FALSE(host.windowClosed());
    finish(session->confirmDiscard());
    // Confirming Don't save completes the pending close.
    EXPECT_TRUE(waitUntil([&] { return host.windowClosed(); }));
}

TEST_F(SessionFlows, CloseRequestWithNothingUnsavedClosesAtOnce)
{
    put(u"/w/a.xml"_s, plan("Dig"));
    ASSERT_TRUE(waitOpen(u"/w/a.xml"_s));
    // With nothing unsaved, the window closes before the request task finishes.
    finish(session->requestClose());
    EXPECT_TRUE(host.windowClosed());
}

} // namespace
} // namespace vs::session::test
