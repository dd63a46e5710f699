/*
 * Shows the open and save file dialogs on request and turns the user's choice into an Answer
 * future. The spec functions map a filter or format word to a title, filter name and extensions;
 * pickScheduleFile and pickSaveFile build a dialog from them and hand it to runDialog, which posts
 * the work to the application's thread, opens the dialog without blocking, and settles a shared
 * Settlement when the dialog finishes or is destroyed. An accepted local file is granted in
 * HostState before its OpenedFile is answered.
 */
#include "host/pickers.h"

#include "host/hoststate.h"
#include "host/paths.h"
#include "host/window.h"

#include <QApplication>
#include <QFileDialog>
#include <QPromise>

#include <functional>
#include <memory>

namespace vs::host {

namespace {

// Settles a dialog's promise once: the answer, or the failure when the dialog
// goes away without one.
class Settlement
{
public:
    // The promise starts at once, so the returned future reports running until settle is called.
    Settlement() { m_promise.start(); }
    QFuture<Answer> future() { return m_promise.future(); }
    void settle(const Answer &answer)
    {
        // Both the finished and destroyed handlers call this, and a finished dialog is then
        // deleted, so the second call must do nothing.
        if (m_settled)
            return;
        m_settled = true;
        m_promise.addResult(answer);
        m_promise.finish();
    }

private:
    QPromise<Answer> m_promise;
    bool m_settled = false;
};

QFuture<Answer> runDialog(std::function<QFileDialog *(QWidget *parent)> makeDialog,
                          std::function<Answer(const QFileDialog &)> onAccepted,
                          const QString &failureLead)
{
    auto settlement = std::make_shared<Settlement>();
    QFuture<Answer> future = settlement->future();
    QCoreApplication *application = QCoreApplication::instance();
    // Without a QApplication, whether only a core application or none, no widget can be made, so
    // the future is settled with an error right away.
    if (!qobject_cast<QApplication *>(application)) {
        settlement->settle(
            Answer::error(failureLead + QStringLiteral("the application shows no windows.")));
        return future;
    }
    // A queued call on the application object runs the lambda from the event loop of the thread
    // that owns it, so this function returns the future at once.
    const bool posted = QMetaObject::invokeMethod(
        application,
        [settlement, makeDialog, onAccepted, failureLead] {
            QFileDialog *dialog = makeDialog(findMainWindow());
            // Deleting on close emits destroyed after finished; open() shows the dialog
            // window-modal and returns without a nested event loop.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(
                dialog, &QDialog::finished, dialog, [settlement, dialog, onAccepted](int result) {
                    settlement->settle(result == QDialog::Accepted ? onAccepted(*dialog)
                                                                   : Answer::null());
                });
            // Catches a dialog destroyed before it finished, for instance together with its
            // parent; after a normal finish this settle is ignored.
            QObject::connect(dialog, &QObject::destroyed, [settlement, failureLead] {
                settlement->settle(Answer::error(
                    failureLead + QStringLiteral("the dialog closed without an answer.")));
            });
            dialog->open();
        },
        Qt::QueuedConnection);
    if (!posted)
        settlement->settle(
            Answer::error(failureLead + QStringLiteral("the application is not running.")));
    return future;
}

QString notLocalReason(const QUrl &url)
{
    return QStringLiteral("it is not a file on this computer (") + url.toDisplayString()
           + QLatin1Char(')');
}

} // namespace

QString DialogSpec::nameFilter() const
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    // Example: "Project XML" with xml gives "Project XML (*.xml)"; more extensions are joined with
    // spaces inside one pair of parentheses.
    return filterName + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

DialogSpec openDialogSpec(const std::optional<QString> &filter)
{
    const QString title = QStringLiteral("Open a schedule");
    // A missing filter equals no word and falls through to the full list; "binary" is the openable
    // list without xml.
    if (filter == QStringLiteral("xml"))
        return {title, QStringLiteral("Project XML"), {QStringLiteral("xml")}};
    if (filter == QStringLiteral("binary")) {
        QStringList binary = openableExtensions();
        binary.removeAll(QStringLiteral("xml"));
        return {title, QStringLiteral("Project files"), binary};
    }
    return {title, QStringLiteral("Schedules"), openableExtensions()};
}

DialogSpec saveDialogSpec(const std::optional<QString> &format)
{
    if (format == QStringLiteral("xlsx"))
        return {QStringLiteral("Save the Excel template"),
                QStringLiteral("Excel workbook"),
                {QStringLiteral("xlsx")}};
    if (format == QStringLiteral("csv"))
        return {QStringLiteral("Export the task table"),
                QStringLiteral("CSV"),
                {QStringLiteral("csv")}};
    if (format == QStringLiteral("pdf"))
        return {QStringLiteral("Export the chart"), QStringLiteral("PDF"), {QStringLiteral("pdf")}};
    if (format == QStringLiteral("png"))
        return {QStringLiteral("Export the chart"),
                QStringLiteral("PNG image"),
                {QStringLiteral("png")}};
    // Any other or missing format saves as Project XML.
    return {
        QStringLiteral("Save schedule as"), QStringLiteral("Project XML"), {QStringLiteral("xml")}};
}

QFuture<Answer> pickScheduleFile(HostState &state, const std::optional<QString> &filter)
{
    const DialogSpec texts = openDialogSpec(filter);
    return runDialog(
        [texts](QWidget *parent) {
            auto *dialog = new QFileDialog(parent, texts.title);
            dialog->setObjectName(QStringLiteral("vs-open-dialog"));
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setNameFilter(texts.nameFilter());
            return dialog;
        },
        [&state](const QFileDialog &dialog) {
            // Only the first selected URL is used. state is held by reference until the user
            // answers, so it must still exist then.
            const QList<QUrl> urls = dialog.selectedUrls();
            if (urls.isEmpty())
                return Answer::null();
            if (!urls.first().isLocalFile()) {
                return Answer::error(QStringLiteral("That file has no path the app can read: ")
                                     + notLocalReason(urls.first()));
            }
            const QString path = urls.first().toLocalFile();
            state.grants.grant(path);
            return Answer::value(toJson(describe(path)));
        },
        QStringLiteral("The file dialog did not return: "));
}

QFuture<Answer>
pickSaveFile(HostState &state, const QString &suggestedName, const std::optional<QString> &format)
{
    const DialogSpec texts = saveDialogSpec(format);
    return runDialog(
        [texts, suggestedName](QWidget *parent) {
            auto *dialog = new QFileDialog(parent, texts.title);
            dialog->setObjectName(QStringLiteral("vs-save-dialog"));
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setNameFilter(texts.nameFilter());
            dialog->selectFile(suggestedName);
            return dialog;
        },
        [&state, texts](const QFileDialog &dialog) {
            const QList<QUrl> urls = dialog.selectedUrls();
            if (urls.isEmpty())
                return Answer::null();
            if (!urls.first().isLocalFile()) {
                return Answer::error(QStringLiteral("That location has no path the app can write: ")
                                     + notLocalReason(urls.first()));
            }
            // Example: "notes" chosen in the PDF dialog becomes "notes.pdf", while "notes.txt" and
            // "notes." keep their text; each save spec has exactly one extension, so first()
            // always has one.
            QString path = urls.first().toLocalFile();
            // Only a name without any extension gets the format's; one the user typed stays.
            if (!extensionOf(path))
                path += QLatin1Char('.') + texts.extensions.first();
            state.grants.grant(path);
            return Answer::value(toJson(describe(path)));
        },
        QStringLiteral("The save dialog did not return: "));
}

} // namespace vs::host
