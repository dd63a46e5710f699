/*
 * Drives the file-picker commands through the host's dispatcher while a real Qt file dialog is
 * open, then plays the user on that dialog. Each test sends a command with send(), which hands
 * back a pending future at once; openDialog() polls the top-level widgets until the dialog shows,
 * and the test inspects or fills it before waiting on the answer. Rejecting the dialog must give a
 * null value, while accepting must give the path, name and size and let later commands use that
 * path. TearDown deletes any dialog left behind before the host fixture is torn down.
 */
#include "support.h"

#include "host/hoststate.h"
#include "host/pickers.h"

#include <QApplication>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>

namespace vs::host::test {
namespace {

class Pickers : public HostTest
{
protected:
    // Dispatches without waiting, so the test can work the dialog while the command is still
    // pending. Text that does not parse turns into an empty object, because fromJson gives a null
    // document in that case.
    QFuture<Answer> send(const char *command, const char *json)
    {
        return host().dispatcher().dispatch(QString::fromLatin1(command),
                                            Request::json(QJsonDocument::fromJson(json).object()));
    }

    // The dialog the command put up, once it is visible.
    QFileDialog *openDialog()
    {
        // When several visible file dialogs exist, the last one in the list wins. If none is seen
        // before waitUntil returns, found stays nullptr and is returned as such.
        QFileDialog *found = nullptr;
        waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget);
                    dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }

    // The user picks the path and confirms. (The dialog's own checks of what
    // was typed are the toolkit's, not the host's; done() goes past them.)
    static void choose(QFileDialog *dialog, const QString &path)
    {
        // The folder is set before the name is typed, so the name is taken inside the path's
        // folder.
        dialog->setDirectory(QFileInfo(path).absolutePath());
        // Typed into the name field, as a user does (selectFile() leaves a focused field alone).
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // ASSERT inside a void helper returns only from choose(), not from the calling test.
        ASSERT_NE(name, nullptr);
        name->setText(QFileInfo(path).fileName());
        // The selection is polled rather than read once; on a mismatch, the failure message lists
        // what was actually selected.
        const bool chosen = waitUntil([&] { return dialog->selectedFiles() == QStringList{path}; });
        EXPECT_TRUE(chosen) << dialog->selectedFiles().join(QLatin1Char(',')).toStdString();
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    }

    void TearDown() override
    {
        // Dialogs closed by a test are deleted later; a failed test may leave one open.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog *>(widget))
                delete widget;
        }
        HostTest::TearDown();
    }
};

// Each filter value maps to exactly one name filter. Null, a missing key and an unknown value such
// as "pdf" all fall back to the combined list.
TEST_F(Pickers, TheOpenDialogForEachFilter)
{
    struct Case
    {
        const char *json;
        QString nameFilter;
    };
    // The binary list plus *.xml, in the same order the binary case uses.
    const QString all
        = QStringLiteral("Schedules (*.mpp *.mpt *.mpd *.mpx *.xer *.sdef *.gan *.pod *.planner "
                         "*.pp *.fts *.gnt *.bk3 *.ppx "
                         "*.cdpx *.cdpz *.pc *.sp *.pep *.schedule_grid *.xlsx *.csv *.xml)");
    const Case cases[] = {
        {R"({"filter": "xml"})", QStringLiteral("Project XML (*.xml)")},
        {R"({"filter": "binary"})",
         QStringLiteral(
             "Project files (*.mpp *.mpt *.mpd *.mpx *.xer *.sdef *.gan *.pod *.planner *.pp *.fts "
             "*.gnt *.bk3 *.ppx *.cdpx *.cdpz *.pc *.sp *.pep *.schedule_grid *.xlsx *.csv)")},
        {R"({"filter": null})", all},
        {R"({})", all},
        {R"({"filter": "pdf"})", all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const QFuture<Answer> answer = send("pick_schedule_file", c.json);
        QFileDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open a schedule"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{c.nameFilter});
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        // Rejecting hides the dialog, so the next case's openDialog() finds only its own dialog,
        // since it looks only at visible ones.
        dialog->reject();
        expectValue(waitFor(answer), QJsonValue(QJsonValue::Null));
    }
}

// Choosing a file answers with its path, file name and size in bytes ("chosen" is 6 bytes), and
// read_schedule_file then accepts that path.
TEST_F(Pickers, AChosenFileIsGrantedAndDescribed)
{
    const QString plan = makeDoc(QStringLiteral("Chosen plan.xml"), "chosen");
    const QFuture<Answer> answer = send("pick_schedule_file", R"({"filter": "xml"})");
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The dispatcher keeps answering while the user chooses.
    expectValue(call("app_version"), QStringLiteral("0.1.22"));
    choose(dialog, plan);
    expectValue(waitFor(answer),
                QJsonObject{{QStringLiteral("path"), plan},
                            {QStringLiteral("name"), QStringLiteral("Chosen plan.xml")},
                            {QStringLiteral("sizeBytes"), 6}});
    EXPECT_EQ(call("read_schedule_file", {{QStringLiteral("path"), plan}}).rawBytes(), "chosen");
}

// The title and filter follow the format. Null, "xml" and an unknown "docx" all get the XML
// choice, and the suggested name is preselected in every case.
TEST_F(Pickers, TheSaveDialogForEachFormat)
{
    struct Case
    {
        const char *format;
        QString title;
        QString nameFilter;
    };
    const Case cases[] = {
        {"null", QStringLiteral("Save schedule as"), QStringLiteral("Project XML (*.xml)")},
        {"\"xml\"", QStringLiteral("Save schedule as"), QStringLiteral("Project XML (*.xml)")},
        {"\"docx\"", QStringLiteral("Save schedule as"), QStringLiteral("Project XML (*.xml)")},
        {"\"xlsx\"", QStringLiteral("Save the Excel template"),
         QStringLiteral("Excel workbook (*.xlsx)")},
        {"\"csv\"", QStringLiteral("Export the task table"), QStringLiteral("CSV (*.csv)")},
        {"\"pdf\"", QStringLiteral("Export the chart"), QStringLiteral("PDF (*.pdf)")},
        {"\"png\"", QStringLiteral("Export the chart"), QStringLiteral("PNG image (*.png)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Splices the raw format text into the JSON, so "null" becomes JSON null and "\"csv\""
        // becomes the string "csv".
        const QByteArray json
            = QByteArray(R"({"suggestedName": "Office move.xml", "format": )") + c.format + "}";
        const QFuture<Answer> answer = send("pick_save_file", json.constData());
        QFileDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_EQ(dialog->nameFilters(), QStringList{c.nameFilter});
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(),
                  QStringLiteral("Office move.xml"));
        dialog->reject();
        expectValue(waitFor(answer), QJsonValue(QJsonValue::Null));
    }
}

// A typed name without an extension gets the format's extension: "Tasks" becomes Tasks.csv for
// csv, and Tasks.xml for null or a missing format. A name that already has an extension, such as
// notes.txt, is kept as typed even though the format is XML.
TEST_F(Pickers, ASaveNameWithoutExtensionGetsTheFormats)
{
    struct Case
    {
        const char *json;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {R"({"suggestedName": "Plan", "format": null})", QStringLiteral("Plan"),
         QStringLiteral("Plan.xml")},
        {R"({"suggestedName": "Plan"})", QStringLiteral("Tasks"), QStringLiteral("Tasks.xml")},
        {R"({"suggestedName": "Plan", "format": "csv"})", QStringLiteral("Tasks"),
         QStringLiteral("Tasks.csv")},
        {R"({"suggestedName": "Plan", "format": null})", QStringLiteral("notes.txt"),
         QStringLiteral("notes.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const QFuture<Answer> answer = send("pick_save_file", c.json);
        QFileDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        // Both the typed and the expected names go through doc(), so the answer's path can be
        // compared exactly.
        choose(dialog, doc(c.typed));
        const QString expected = doc(c.expected);
        // sizeBytes is null because nothing has been written to the chosen path yet.
        expectValue(waitFor(answer),
                    QJsonObject{{QStringLiteral("path"), expected},
                                {QStringLiteral("name"), c.expected},
                                {QStringLiteral("sizeBytes"), QJsonValue(QJsonValue::Null)}});
        // Granted: the page may now write it.
        expectValue(
            call("write_schedule_file", {{QStringLiteral("path"), expected},
                                         {QStringLiteral("contents"), QStringLiteral("saved")}}),
            QJsonValue(QJsonValue::Null));
        EXPECT_EQ(readBytes(expected), "saved");
    }
}

// Deleting the dialog while the command waits must still settle the future, with an error whose
// text starts with the fixed prefix; the rest of the text is not checked.
TEST_F(Pickers, ADialogThatGoesAwayStillAnswers)
{
    const QFuture<Answer> answer = send("pick_schedule_file", "{}");
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    delete dialog;
    const Answer result = waitFor(answer);
    ASSERT_TRUE(result.isError());
    EXPECT_TRUE(result.errorText().startsWith(QStringLiteral("The file dialog did not return: ")));
}

} // namespace
} // namespace vs::host::test
