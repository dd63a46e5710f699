// The plan optimizer in the document session: the notes from the health
// report, the run's states (surviving, cancelled, superseded, failed), when
// it may run, and its answer opened as an unsaved plan held on top of the
// one it came from.

#include "support.h"

#include "session/documentsession.h"
#include "session/optimizer.h"

#include "host/testing/fakehostadapter.h"
#include "mspdi/reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

TEST(OptimizerNotes, KeepTheApplicableWarningsAndCriticalFindingsCriticalFirst)
{
    // Builds one analyzer result; a result is applicable unless the fourth argument says
    // otherwise.
    const auto r
        = [](const char *name, const char *severity, QString headline, bool applicable = true) {
              return AnalyzerResult{QString::fromLatin1(name), QString::fromLatin1(severity),
                                    std::move(headline), applicable};
          };
    const QString long300(300, u'x');
    // Notes keep warnings and criticals that apply, criticals first and each group in input order,
    // four lines at most, as "- [SEVERITY] name: headline" joined by newlines. The 600 case adds
    // up: 15 + 285, a newline, 15 + 284; one character more is cut to 597 and "..." appended,
    // keeping the total at 600.
    const struct
    {
        const char *what;
        std::vector<AnalyzerResult> results;
        QString notes;
    } cases[] = {
        {"nothing found", {}, {}},
        {"info only", {r("Lags", "info", u"3 lags"_s)}, {}},
        {"critical before warning, in their order",
         {r("Logic", "warning", u"4 tasks lack links"_s), r("Float", "critical", u"Negative"_s),
          r("Leads", "info", u"1 lead"_s), r("Dates", "critical", u"2 invalid"_s)},
         u"- [CRITICAL] Float: Negative\n- [CRITICAL] Dates: 2 invalid\n"
         "- [WARNING] Logic: 4 tasks lack links"_s},
        {"not applicable is left out",
         {r("Baseline", "critical", u"No baseline"_s, false), r("Logic", "warning", u"L"_s)},
         u"- [WARNING] Logic: L"_s},
        {"at most four",
         {r("A", "warning", u"a"_s), r("B", "warning", u"b"_s), r("C", "warning", u"c"_s),
          r("D", "warning", u"d"_s), r("E", "critical", u"e"_s)},
         u"- [CRITICAL] E: e\n- [WARNING] A: a\n- [WARNING] B: b\n- [WARNING] C: c"_s},
        {"exactly 600 characters stay whole",
         {r("A", "warning", long300.left(285)), r("B", "warning", long300.left(284))},
         u"- [WARNING] A: "_s + long300.left(285) + u"\n- [WARNING] B: "_s + long300.left(284)},
        {"longer than 600 is cut to 597 and \"...\"",
         {r("A", "warning", long300), r("B", "warning", long300)},
         (u"- [WARNING] A: "_s + long300 + u"\n- [WARNING] B: "_s + long300).left(597) + u"..."_s},
    };
    for (const auto &c : cases) {
        const QString notes = optimizerExtraNotes(c.results);
        EXPECT_EQ(notes, c.notes) << c.what;
        // Whatever the case, the notes never exceed 600 characters.
        EXPECT_LE(notes.size(), 600) << c.what;
    }
}

TEST(OptimizerNotes, ComeFromTheHealthReportsFindings)
{
    // Findings come from the topFindings array; the analyzer id becomes a title ("criticalPath"
    // gives "Critical path") and the message becomes the headline.
    const QJsonObject teaser{
        {u"topFindings"_s,
         QJsonArray{QJsonObject{{u"analyzer"_s, u"criticalPath"_s},
                                {u"severity"_s, u"critical"_s},
                                {u"message"_s, u"The critical path test fails"_s}},
                    QJsonObject{{u"analyzer"_s, u"dependencyHealth"_s},
                                {u"severity"_s, u"warning"_s},
                                {u"message"_s, u"2 tasks have no successor"_s}}}}};
    EXPECT_EQ(
        optimizerExtraNotes(analyzerResultsOf(QString::fromUtf8(QJsonDocument(teaser).toJson()))),
        u"- [CRITICAL] Critical path: The critical path test fails\n"
        "- [WARNING] Dependency health: 2 tasks have no successor"_s);
}

// A one-task MSPDI plan whose task name is the argument, so tests can tell plans apart by that
// name.
QByteArray plan(const char *firstTask)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Project xmlns="http://schemas.microsoft.com/project"><Name>Plan</Name><Tasks><Task><UID>1</UID><ID>1</ID><Name>)")
           + firstTask
           + R"(</Name><Start>2026-03-02T08:00:00</Start><Finish>2026-03-03T17:00:00</Finish><Duration>PT16H0M0S</Duration></Task></Tasks></Project>)";
}

// The service's conversion, checked as it converts: an analysis for each file.
class CheckingConverter : public Converter
{
public:
    // Parses the bytes as MSPDI and numbers each conversion, an-1 then an-2, so a test can see
    // which analysis the optimizer was asked about.
    QCoro::Task<Conversion>
    convert(FileHandle, FileKind, QByteArray bytes, std::function<void(const QString &)>) override
    {
        Conversion out;
        out.project = std::make_shared<const model::Project>(
            mspdi::readProject(bytes.toStdString()).value());
        out.source = u"mpp"_s;
        out.analysisId = u"an-"_s + QString::number(++count);
        out.snapshotToken = u"snap"_s;
        co_return out;
    }
    int count = 0;
};

class TeaserReports : public HealthReports
{
public:
    // Answers every file with the same single warning, which becomes the notes "- [WARNING] Logic:
    // 1 task has no successor".
    QCoro::Task<TeaserAnswer> teaser(QString) override
    {
        const QJsonObject finding{{u"analyzer"_s, u"logic"_s},
                                  {u"severity"_s, u"warning"_s},
                                  {u"message"_s, u"1 task has no successor"_s}};
        co_return TeaserAnswer{
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{u"topFindings"_s, QJsonArray{finding}}}).toJson()),
            {}};
    }
};

// The service's optimizer, answering when the test says so.
class HeldOptimizer : public QObject, public PlanOptimizer
{
    Q_OBJECT
public:
    // Records each call as "analysisId|focus|notes", keeps its cancel signal, and suspends until
    // answer() emits released, then returns whatever next holds.
    QCoro::Task<OptimizerAnswer> optimize(QString analysisId,
                                          QString focus,
                                          QString extraNotes,
                                          std::shared_ptr<host::AbortSignal> cancel) override
    {
        asked << (analysisId + u'|' + focus + u'|' + extraNotes);
        cancels.push_back(cancel);
        co_await qCoro(this, &HeldOptimizer::released);
        co_return next;
    }
    // next is set before the signal, since a resumed call returns it; every call still waiting on
    // released resumes with this same answer.
    void answer(OptimizerAnswer answer)
    {
        next = std::move(answer);
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();

public:
    QStringList asked;
    std::vector<std::shared_ptr<host::AbortSignal>> cancels;
    OptimizerAnswer next;
};

// Keeps the project settings read from a plan but swaps in one-day tasks numbered from 1; an empty
// name list gives a project with no tasks.
OptimizerAnswer rewritten(std::vector<const char *> names)
{
    model::Project project = mspdi::readProject(plan("x").toStdString()).value();
    project.tasks.clear();
    int uid = 0;
    for (const char *name : names) {
        auto task = std::make_shared<model::Task>();
        task->uid = task->id = std::to_string(++uid);
        task->name = name;
        task->start = std::string("2026-03-02T08:00:00");
        task->finish = std::string("2026-03-02T17:00:00");
        project.tasks.push_back(task);
    }
    OptimizerAnswer answer;
    answer.ok = true;
    answer.generationId = u"gen-1"_s;
    answer.project = std::make_shared<const model::Project>(std::move(project));
    answer.reasoning = u"Split the pour."_s;
    answer.warnings = {u"Check the crew."_s};
    return answer;
}

using Run = DocumentSession::Optimizing::Status;

class SessionOptimizer : public ::testing::Test
{
protected:
    // The host clock is set to the test clock, and the reports and optimizer are installed before
    // start so the first opened file can be checked and optimized.
    SessionOptimizer()
        : clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)))
    {
        host.setNow(clock.now());
        session->setHealthReports(&reports);
        session->setPlanOptimizer(&optimizer);
        finish(session->start());
        finish(host.prefSet(kPrefPrivacyDismissed, u"1"_s));
    }
    ~SessionOptimizer() override
    {
        // The session goes first and pending work is drained while the host, converter and fakes
        // it uses still exist.
        session.reset();
        drain();
    }

    // Opens a converted, and so checked, plan.
    void openChecked(const QString &path, const char *task = "Dig")
    {
        host.putFile(path, plan(task));
        host.deliverOpen(path);
        // Waiting for a Ready health report means conversion and the teaser have both finished,
        // which optimizing needs.
        ASSERT_TRUE(waitUntil([&] {
            return session->state().status == Status::Open
                   && session->state().doc->file.path == path
                   && session->state().doc->health.status == Health::Status::Ready;
        }));
    }

    const DocumentSession::Optimizing &run() const { return session->optimizing(); }

    host::FakeHostAdapter host;
    ManualClock clock;
    RecordingTelemetry telemetry;
    CheckingConverter converter;
    TeaserReports reports;
    HeldOptimizer optimizer;
    // Declared last so it is built after, and destroyed before, the objects it is given.
    std::unique_ptr<DocumentSession> session
        = std::make_unique<DocumentSession>(host, clock, telemetry, converter);
};

TEST_F(SessionOptimizer, AnAnswerOpensAsAnUnsavedPlanHeldOnTopOfTheEditedOne)
{
    openChecked(u"/w/Office move.mpp"_s);
    ASSERT_TRUE(session->canOptimize());
    session->optimizePlan(u"reduce-risk"_s);
    EXPECT_EQ(run().status, Run::Running);
    EXPECT_EQ(run().focus, u"reduce-risk"_s);
    ASSERT_EQ(optimizer.asked.size(), 1);
    // The run asks about the first conversion's analysis with the chosen focus and the notes from
    // the teaser's finding.
    EXPECT_EQ(optimizer.asked[0], u"an-1|reduce-risk|- [WARNING] Logic: 1 task has no successor"_s);
    // The dialog may close: the run goes on and its answer waits.
    session->showDialog(u"optimizer"_s);
    // Closing the dialog neither cancels the run nor drops its answer.
    session->closeDialog();
    optimizer.answer(rewritten({"Dig", "Buffer"}));
    ASSERT_TRUE(waitUntil([&] { return run().status == Run::Ready; }));
    EXPECT_EQ(run().result.project->tasks.size(), 2u);
    EXPECT_EQ(*run().result.reasoning, u"Split the pour."_s);

    // Edited after the answer, the plan stays as it is beneath the new one.
    session->edit(edit::EditOp{edit::Rename{"1", "Dig deeper"}});
    ASSERT_TRUE(session->hasUnsavedChanges());
    const DocumentPtr before = session->state().doc;
    finish(session->openOptimizedPlan());
    ASSERT_EQ(session->state().status, Status::Open);
    const OpenDocument &opened = *session->state().doc;
    // The name joins the original base name, the focus as a title and ".xml"; the path has the
    // velmora-optimized: scheme, a number, then the name percent-encoded.
    EXPECT_EQ(opened.file.name, u"Office move (Reduce risk).xml"_s);
    EXPECT_TRUE(opened.file.path.startsWith(u"velmora-optimized:"_s));
    EXPECT_TRUE(opened.file.path.endsWith(u":Office%20move%20(Reduce%20risk).xml"_s))
        << opened.file.path.toStdString();
    EXPECT_TRUE(opened.optimized());
    EXPECT_TRUE(opened.session->dirty()) << "not on disk until it is saved";
    EXPECT_EQ(opened.held, before);
    ASSERT_EQ(opened.project()->tasks.size(), 2u);
    EXPECT_EQ(opened.project()->tasks[1]->name, "Buffer");
    EXPECT_TRUE(session->state().dialog.isEmpty()) << "no upload question for it";
    // Opening the answer ends the run, returning it to Idle.
    EXPECT_EQ(run().status, Run::Idle) << "another file: the run is over";
    QStringList events;
    for (const auto &event : telemetry.events)
        events << event.name;
    EXPECT_TRUE(events.contains(u"schedule_plan_optimized"_s));
    EXPECT_TRUE(events.contains(u"schedule_optimized_plan_opened"_s));
    EXPECT_EQ(session->recentFiles().size(), 1) << "an optimized plan is not a recent file";

    // A second plan opened gets the next number.
    const QString first = opened.file.path;
    // Going back restores the very held document, unsaved edit included.
    finish(session->returnToHeld());
    ASSERT_EQ(session->state().doc, before);
    EXPECT_EQ(session->state().doc->project()->tasks[0]->name, "Dig deeper");
    EXPECT_TRUE(session->hasUnsavedChanges());
    EXPECT_FALSE(session->canOptimize()) << "changed since the check";
    EXPECT_EQ(optimizerTitle(session->state().doc.get()),
              u"The plan has changed since the check. Check health again to use these on the "
              "plan in hand."_s);
    // Undoing the edit brings the plan back to what was checked, so optimizing is allowed again.
    session->undo();
    ASSERT_TRUE(session->canOptimize());
    session->optimizePlan(u"compress-timeline"_s);
    optimizer.answer(rewritten({"Dig"}));
    ASSERT_TRUE(waitUntil([&] { return run().status == Run::Ready; }));
    finish(session->openOptimizedPlan());
    const QString second = session->state().doc->file.path;
    // The number between the first and second colons goes up by one for each optimized plan
    // opened.
    EXPECT_EQ(second.section(u':', 1, 1).toInt(), first.section(u':', 1, 1).toInt() + 1);
    EXPECT_TRUE(second.endsWith(u":Office%20move%20(Compress%20timeline).xml"_s));
}

TEST_F(SessionOptimizer, CancelledSupersededAndFailedRuns)
{
    openChecked(u"/w/a.mpp"_s);
    // Trying another focus cancels the run; its late answer counts for nothing.
    session->optimizePlan(u"compress-timeline"_s);
    // Resetting aborts the running call's signal but keeps the chosen focus.
    session->resetOptimizer();
    EXPECT_TRUE(optimizer.cancels.back()->isAborted());
    EXPECT_EQ(run().status, Run::Idle);
    EXPECT_EQ(run().focus, u"compress-timeline"_s) << "the focus stays chosen";
    // This resumes the cancelled call; its answer must leave the run Idle.
    optimizer.answer(rewritten({"Late"}));
    drain();
    EXPECT_EQ(run().status, Run::Idle);

    const struct
    {
        const char *what;
        OptimizerAnswer answer;
        QString message;
    } failures[] = {
        {"the service's sentence",
         OptimizerAnswer{false, {}, {}, {}, {}, u"This tool is paused for maintenance."_s},
         u"This tool is paused for maintenance."_s},
        {"no project", OptimizerAnswer{true, u"g"_s, nullptr, {}, {}, {}}, kOptimizedUnreadable},
        {"a project without tasks", rewritten({}), kOptimizedUnreadable},
    };
    for (const auto &f : failures) {
        session->optimizePlan(u"reduce-risk"_s);
        optimizer.answer(f.answer);
        ASSERT_TRUE(waitUntil([&] { return run().status == Run::Failed; })) << f.what;
        EXPECT_EQ(run().message, f.message) << f.what;
        EXPECT_EQ(run().focus, u"reduce-risk"_s) << f.what;
        // Each failure is reset so the next optimizePlan starts a fresh run.
        session->resetOptimizer();
    }

    // Another file: a run going on is cancelled and forgotten.
    session->optimizePlan(u"level-resources"_s);
    // The signal is kept to check that opening another file aborts it.
    const auto cancel = optimizer.cancels.back();
    openChecked(u"/w/b.mpp"_s, "Pour");
    EXPECT_EQ(run().status, Run::Idle);
    EXPECT_TRUE(cancel->isAborted());
    optimizer.answer(rewritten({"Old"}));
    drain();
    EXPECT_EQ(run().status, Run::Idle);
}

} // namespace
} // namespace vs::session::test

#include "optimizer_test.moc"
