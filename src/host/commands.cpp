/*
 * Implements every host command that the dispatcher can run. Each handler decodes its named JSON
 * arguments through Arguments, answers the first validation error without acting, and otherwise
 * calls into the files, recovery, store, window and sign-in modules, mapping their results to an
 * Answer. Handlers that touch a window hop to the GUI thread through onGuiThread, which gives up
 * when the host is stopping. commandTable pairs each command name with exactly one handler, inline
 * (returns an Answer) or task (returns a QFuture), and findCommand looks names up in that table.
 */
#include "host/commands.h"

#include "host/captcha.h"
#include "host/files.h"
#include "host/hoststate.h"
#include "host/paths.h"
#include "host/pickers.h"
#include "host/recovery.h"
#include "host/signin.h"
#include "host/window.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPromise>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>

#include "vs_config.h"

namespace vs::host {

namespace {

// Decodes a command's named arguments by their exact keys. The first key that
// is missing or of the wrong type becomes the invalid-arguments error, and the
// command does not run.
class Arguments
{
public:
    // Only the pointer is kept, not a copy of the text; every caller here passes a string literal.
    Arguments(const char *command, const Request &request)
        : m_command(command)
        , m_object(request.arguments())
    {}

    QString text(const char *key)
    {
        // On refusal this still returns toString() of the bad value, which is an empty string, so
        // callers must consult failure() before using any decoded value.
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            refuse(key, QStringLiteral("missing required key ") + QLatin1String(key));
        else if (!value.isString())
            refuse(key, QStringLiteral("expected text"));
        return value.toString();
    }

    // Absent and null both mean "not given".
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            refuse(key, QStringLiteral("expected text or null"));
            return std::nullopt;
        }
        return value.toString();
    }

    bool boolean(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            refuse(key, QStringLiteral("missing required key ") + QLatin1String(key));
        else if (!value.isBool())
            refuse(key, QStringLiteral("expected a boolean"));
        // A missing or non-boolean value yields false here, alongside the recorded refusal.
        return value.toBool();
    }

    RecentFile recentFile(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isObject()) {
            refuse(key, value.isUndefined()
                            ? QStringLiteral("missing required key ") + QLatin1String(key)
                            : QStringLiteral("expected a recent-file record"));
            return {};
        }
        // recentFileProblem names the first invalid field; for example, a missing path yields
        // "missing or invalid field `path`".
        if (const auto problem = recentFileProblem(value.toObject())) {
            refuse(key, QStringLiteral("missing or invalid field `") + *problem + QLatin1Char('`'));
            return {};
        }
        return recentFileFromJson(value.toObject());
    }

    // The credential record of the sign-in work: seven keys, expires_at an integer.
    QJsonObject storedToken(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isObject()) {
            refuse(key, value.isUndefined()
                            ? QStringLiteral("missing required key ") + QLatin1String(key)
                            : QStringLiteral("expected a stored-token record"));
            return {};
        }
        const QJsonObject token = value.toObject();
        // The six text fields are checked in this order, and only the first bad one is named.
        for (const char *field :
             {"access_token", "org_id", "org_name", "user_id", "email", "client_id"}) {
            if (!token.value(QLatin1String(field)).isString()) {
                refuse(key, QStringLiteral("missing or invalid field `") + QLatin1String(field)
                                + QLatin1Char('`'));
                return {};
            }
        }
        const QJsonValue expires = token.value(QStringLiteral("expires_at"));
        // expires_at must be a JSON number with no fractional part: 1800 passes, but 1800.5
        // truncates to 1800, the values differ, and the record is refused.
        if (!expires.isDouble() || std::trunc(expires.toDouble()) != expires.toDouble()) {
            refuse(key, QStringLiteral("missing or invalid field `expires_at`"));
            return {};
        }
        return token;
    }

    // The error to answer instead of running the command, if any.
    std::optional<Answer> failure() const { return m_failure; }

private:
    void refuse(const char *key, const QString &detail)
    {
        // Only the first refusal is kept, so the error names the first bad key in read order. For
        // example, write_schedule_file with neither path nor contents answers "invalid args `path`
        // for command `write_schedule_file`: missing required key path".
        if (m_failure)
            return;
        m_failure = Answer::error(QStringLiteral("invalid args `") + QLatin1String(key)
                                  + QStringLiteral("` for command `") + QLatin1String(m_command)
                                  + QStringLiteral("`: ") + detail);
    }

    const char *m_command;
    const QJsonObject m_object;
    std::optional<Answer> m_failure;
};

Answer fromResult(const Result<void> &result)
{
    // Success becomes a JSON null answer; failure becomes an error carrying the Result's text.
    return result ? Answer::null() : Answer::error(result.error());
}

QFuture<Answer> ready(const Answer &answer)
{
    // Builds an already-finished future, so task handlers can return validation errors in the same
    // shape as real asynchronous work.
    QPromise<Answer> promise;
    promise.start();
    promise.addResult(answer);
    promise.finish();
    return promise.future();
}

// Runs `work` on the GUI thread and waits for it. Nothing when there is no
// application, or when the host shuts down first (the GUI thread may be gone).
template<typename R>
std::optional<R> onGuiThread(CommandContext &context, std::function<R()> work)
{
    // The application object lives on the GUI thread, so queueing a call to it runs work there.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return std::nullopt;
    // Shared ownership lets the queued lambda still set its value safely after this function has
    // returned early on shutdown.
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        application, [promise, work] { promise->set_value(work()); }, Qt::QueuedConnection);
    // invokeMethod returns false when the call could not be queued.
    if (!posted)
        return std::nullopt;
    using namespace std::chrono_literals;
    // Polling every 50 ms lets a shutdown be noticed; a plain wait would block forever if the GUI
    // thread stopped processing events.
    while (future.wait_for(50ms) != std::future_status::ready) {
        if (context.stopping.load())
            return std::nullopt;
    }
    return future.get();
}

// --- Files ---------------------------------------------------------------------------------

QFuture<Answer> pickScheduleFileCommand(CommandContext &context, const Request &request)
{
    // Task handlers wrap refusals with ready(), because they must return a future rather than an
    // Answer.
    Arguments args("pick_schedule_file", request);
    const auto filter = args.optionalText("filter");
    if (const auto refused = args.failure())
        return ready(*refused);
    return pickScheduleFile(context.state, filter);
}

QFuture<Answer> pickSaveFileCommand(CommandContext &context, const Request &request)
{
    Arguments args("pick_save_file", request);
    const QString suggestedName = args.text("suggestedName");
    const auto format = args.optionalText("format");
    if (const auto refused = args.failure())
        return ready(*refused);
    return pickSaveFile(context.state, suggestedName, format);
}

Answer takePendingOpens(CommandContext &context, const Request &)
{
    QJsonArray files;
    // Each OpenedFile returned by take() becomes one array element; when nothing is pending, the
    // answer is an empty array.
    for (const OpenedFile &file : context.state.pendingOpens.take())
        files.append(toJson(file));
    return Answer::value(files);
}

Answer readScheduleFileCommand(CommandContext &context, const Request &request)
{
    Arguments args("read_schedule_file", request);
    const QString path = args.text("path");
    if (const auto refused = args.failure())
        return *refused;
    return readScheduleFile(context.state, path);
}

Answer writeScheduleFileCommand(CommandContext &context, const Request &request)
{
    Arguments args("write_schedule_file", request);
    const QString path = args.text("path");
    const QString contents = args.text("contents");
    if (const auto refused = args.failure())
        return *refused;
    return writeScheduleFile(context.state, path, contents);
}

Answer writeScheduleBytesCommand(CommandContext &context, const Request &request)
{
    // Unlike its neighbours it does not use Arguments; the whole request goes to
    // writeScheduleBytes.
    return writeScheduleBytes(context.state, request);
}

// --- Recovery ------------------------------------------------------------------------------

Answer recoveryProbeCommand(CommandContext &context, const Request &request)
{
    Arguments args("recovery_probe", request);
    const QString path = args.text("path");
    if (const auto refused = args.failure())
        return *refused;
    return recoveryProbe(context.state, path);
}

Answer recoveryReadCommand(CommandContext &context, const Request &request)
{
    Arguments args("recovery_read", request);
    const QString path = args.text("path");
    if (const auto refused = args.failure())
        return *refused;
    return recoveryRead(context.state, path);
}

Answer recoveryWriteCommand(CommandContext &context, const Request &request)
{
    Arguments args("recovery_write", request);
    const QString path = args.text("path");
    const QString contents = args.text("contents");
    if (const auto refused = args.failure())
        return *refused;
    return recoveryWrite(context.state, path, contents);
}

Answer recoveryDiscardCommand(CommandContext &context, const Request &request)
{
    Arguments args("recovery_discard", request);
    const QString path = args.text("path");
    if (const auto refused = args.failure())
        return *refused;
    return recoveryDiscard(context.state, path);
}

// --- Settings and recent files -------------------------------------------------------------

const QString kSettingsLocked = QStringLiteral("settings locked");

Answer recentList(CommandContext &context, const Request &)
{
    QJsonArray files;
    // When store() is null, this answers an empty list rather than the settings-locked error that
    // the add, remove and set commands return.
    if (Store *store = context.state.store()) {
        for (const RecentFile &file : store->recent())
            files.append(toJson(file));
    }
    return Answer::value(files);
}

Answer recentAdd(CommandContext &context, const Request &request)
{
    Arguments args("recent_add", request);
    RecentFile file = args.recentFile("file");
    if (const auto refused = args.failure())
        return *refused;
    // Being in the list already does not count: only this run's grants may add.
    if (!context.state.grants.isGranted(file.path))
        return Answer::error(
            QStringLiteral("Only a file opened through the app can be added to Recent."));
    // Bookmarks are the host's alone, and this build makes none.
    file.bookmark.reset();
    Store *store = context.state.store();
    if (!store)
        return Answer::error(kSettingsLocked);
    return fromResult(store->addRecent(file));
}

Answer recentRemove(CommandContext &context, const Request &request)
{
    Arguments args("recent_remove", request);
    const QString path = args.text("path");
    if (const auto refused = args.failure())
        return *refused;
    Store *store = context.state.store();
    if (!store)
        return Answer::error(kSettingsLocked);
    return fromResult(store->removeRecent(path));
}

Answer storeGet(CommandContext &context, const Request &request)
{
    Arguments args("store_get", request);
    const QString key = args.text("key");
    if (const auto refused = args.failure())
        return *refused;
    Store *store = context.state.store();
    // A locked store and an absent key both answer null, so the page cannot tell them apart.
    const auto value = store ? store->get(key) : std::nullopt;
    return value ? Answer::value(*value) : Answer::null();
}

Answer storeSet(CommandContext &context, const Request &request)
{
    Arguments args("store_set", request);
    const QString key = args.text("key");
    const QString value = args.text("value");
    if (const auto refused = args.failure())
        return *refused;
    Store *store = context.state.store();
    if (!store)
        return Answer::error(kSettingsLocked);
    return fromResult(store->set(key, value));
}

// --- Window --------------------------------------------------------------------------------

Answer setDocumentDirty(CommandContext &context, const Request &request)
{
    Arguments args("set_document_dirty", request);
    const bool dirty = args.boolean("dirty");
    if (const auto refused = args.failure())
        return *refused;
    // Only the flag is recorded; closeWindow clears it again before closing.
    context.state.dirty.set(dirty);
    return Answer::null();
}

Answer closeWindow(CommandContext &context, const Request &)
{
    // Cleared first, so the close request this sends passes the close guard.
    context.state.dirty.set(false);
    // An empty optional means no application or a shutdown in progress; that case is answered as
    // success, not as an error.
    const auto closed = onGuiThread<Result<void>>(context, [] { return closeMainWindow(); });
    if (!closed)
        return Answer::null(); // no application, so no main window
    return fromResult(*closed);
}

Answer showMainWindow(CommandContext &context, const Request &)
{
    // The lambda returns a dummy bool because onGuiThread needs a value type:
    // std::promise<void>::set_value cannot take work()'s result. Whether the work ran is ignored.
    onGuiThread<bool>(context, [] {
        showMain();
        return true;
    });
    return Answer::null();
}

Answer printWindow(CommandContext &context, const Request &)
{
    const auto opened = onGuiThread<Result<void>>(context, [] { return printMainWindow(); });
    // Here the empty optional, whether from no application or from shutdown, is reported as an
    // error rather than as null.
    if (!opened)
        return Answer::error(QStringLiteral("The window is not open."));
    return fromResult(*opened);
}

// --- Application ---------------------------------------------------------------------------

Answer appVersion(CommandContext &, const Request &)
{
    // VS_VERSION comes from vs_config.h.
    return Answer::value(QStringLiteral(VS_VERSION));
}

Answer updaterAvailable(CommandContext &, const Request &)
{
    // Always answers true; the request is not inspected.
    return Answer::value(true);
}

// --- Sign-in, links and verification --------------------------------------------------------

Answer loadToken(CommandContext &, const Request &request)
{
    Arguments args("load_token", request);
    const QString orgId = args.text("orgId");
    if (const auto refused = args.failure())
        return *refused;
    // The sign-in helpers take only their decoded arguments, not the host state.
    return loadTokenAnswer(orgId);
}

Answer saveToken(CommandContext &, const Request &request)
{
    Arguments args("save_token", request);
    const QJsonObject token = args.storedToken("token");
    if (const auto refused = args.failure())
        return *refused;
    return saveTokenAnswer(token);
}

Answer clearToken(CommandContext &, const Request &request)
{
    Arguments args("clear_token", request);
    const QString orgId = args.text("orgId");
    if (const auto refused = args.failure())
        return *refused;
    return clearTokenAnswer(orgId);
}

Answer getActiveOrg(CommandContext &, const Request &)
{
    return getActiveOrgAnswer();
}

Answer setActiveOrg(CommandContext &, const Request &request)
{
    Arguments args("set_active_org", request);
    const QString orgId = args.text("orgId");
    if (const auto refused = args.failure())
        return *refused;
    return setActiveOrgAnswer(orgId);
}

Answer clearActiveOrg(CommandContext &, const Request &)
{
    return clearActiveOrgAnswer();
}

Answer takePendingLink(CommandContext &context, const Request &)
{
    const auto link = context.state.pendingLink.take();
    // Answers null when take() yields no link.
    return link ? Answer::value(*link) : Answer::null();
}

QFuture<Answer> solveCaptcha(CommandContext &context, const Request &request)
{
    Arguments args("solve_captcha", request);
    const QString bridgeUrl = args.text("bridgeUrl");
    if (const auto refused = args.failure())
        return ready(*refused);
    // This handler receives the whole context, including the task pool and the stopping flag,
    // unlike the other task handlers, which receive only the state.
    return solveCaptchaTask(context, bridgeUrl);
}

} // namespace

const std::vector<Command> &commandTable()
{
    // A function-local static, so the table is built once on first use; C++ guarantees that
    // initialisation is thread-safe. Every row sets exactly one of runInline or runTask, and the
    // row order is the order commandNames reports.
    static const std::vector<Command> table = {
        {"pick_schedule_file", nullptr, pickScheduleFileCommand},
        {"pick_save_file", nullptr, pickSaveFileCommand},
        {"take_pending_opens", takePendingOpens, nullptr},
        {"read_schedule_file", readScheduleFileCommand, nullptr},
        {"write_schedule_file", writeScheduleFileCommand, nullptr},
        {"write_schedule_bytes", writeScheduleBytesCommand, nullptr},
        {"recovery_probe", recoveryProbeCommand, nullptr},
        {"recovery_read", recoveryReadCommand, nullptr},
        {"recovery_write", recoveryWriteCommand, nullptr},
        {"recovery_discard", recoveryDiscardCommand, nullptr},
        {"recent_list", recentList, nullptr},
        {"recent_add", recentAdd, nullptr},
        {"recent_remove", recentRemove, nullptr},
        {"store_get", storeGet, nullptr},
        {"store_set", storeSet, nullptr},
        {"set_document_dirty", setDocumentDirty, nullptr},
        {"close_window", closeWindow, nullptr},
        {"show_main_window", showMainWindow, nullptr},
        {"print_window", printWindow, nullptr},
        {"app_version", appVersion, nullptr},
        {"updater_available", updaterAvailable, nullptr},
        {"load_token", loadToken, nullptr},
        {"save_token", saveToken, nullptr},
        {"clear_token", clearToken, nullptr},
        {"get_active_org", getActiveOrg, nullptr},
        {"set_active_org", setActiveOrg, nullptr},
        {"clear_active_org", clearActiveOrg, nullptr},
        {"start_oauth_listener", nullptr, startOAuthListener},
        {"await_oauth_redirect", nullptr, awaitOAuthRedirect},
        {"cancel_oauth_listener", nullptr, cancelOAuthListener},
        {"take_pending_link", takePendingLink, nullptr},
        {"solve_captcha", nullptr, solveCaptcha},
    };
    return table;
}

const Command *findCommand(const QString &name)
{
    // Linear search in table order: the first row with a matching name wins, so a duplicate name
    // would hide any later row. Unknown names give nullptr, which the dispatcher answers as
    // "command … not found".
    for (const Command &command : commandTable()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

} // namespace vs::host
