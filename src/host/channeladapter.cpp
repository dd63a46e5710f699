/*
 * Implements the page's host interface over the command dispatcher. Each method builds a Request,
 * awaits the named command's Answer and turns it into a Result. An error answer becomes a failure
 * with its own text, and an answer of a shape the adapter cannot read becomes kUnexpected. The
 * subscriptions connect HostEvents signals with m_context as receiver. The open and link
 * subscriptions also fetch, through a take command, whatever the host queued before anyone
 * listened.
 */
#include "host/channeladapter.h"

#include "host/dispatcher.h"
#include "host/hostevents.h"
#include "host/paths.h"
#include "host/workers.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace vs::host {

namespace {

const QString kUnexpected
    = QStringLiteral("The application answered in a form the page does not know.");

// For the commands that return nothing, only error versus success counts; any payload of a success
// is ignored.
Result<void> done(const Answer &answer)
{
    return answer.isError() ? Result<void>::failure(answer.errorText()) : Result<void>();
}

// The read commands answer raw bytes; an answer as a JSON array of numbers is
// taken the same way.
Result<QByteArray> bytesOf(const Answer &answer)
{
    // Bytes pass through unchanged, and a JSON array is accepted too. Any other JSON answer is
    // unexpected.
    if (answer.isError())
        return Result<QByteArray>::failure(answer.errorText());
    if (answer.isBytes())
        return answer.rawBytes();
    if (!answer.json().isArray())
        return Result<QByteArray>::failure(kUnexpected);
    QByteArray bytes;
    // Each element becomes one byte through toInt cast to char: 65 gives 'A', and an element that
    // is not a number gives 0.
    for (const QJsonValue &value : answer.json().toArray())
        bytes.append(static_cast<char>(value.toInt()));
    return bytes;
}

// Shared by both pickers: JSON null means no file was chosen, which is success with an empty
// optional. An object must decode as an opened file, or the answer counts as unexpected.
Result<std::optional<FileHandle>> pickedFile(const Answer &answer)
{
    using Picked = Result<std::optional<FileHandle>>;
    if (answer.isError())
        return Picked::failure(answer.errorText());
    if (answer.json().isNull())
        return std::optional<FileHandle>();
    const auto file = openedFileFromJson(answer.json().toObject());
    if (!file)
        return Picked::failure(kUnexpected);
    return std::optional<FileHandle>(toFileHandle(*file));
}

QJsonObject pathArgument(const QString &path)
{
    return QJsonObject{{QStringLiteral("path"), path}};
}

// An absent option goes as JSON null rather than being left out, so the key is always in the
// request.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Each request is built in a statement of its own, never inside the co_await
// expression: GCC 12 miscompiles an initializer list that lives across a suspension.

ChannelHostAdapter::ChannelHostAdapter(Dispatcher &dispatcher, HostEvents &events)
    : m_dispatcher(dispatcher)
    , m_events(events)
{}

ChannelHostAdapter::~ChannelHostAdapter() = default;

QCoro::Task<Result<std::optional<FileHandle>>>
ChannelHostAdapter::pickFile(std::optional<QString> filter)
{
    const Request request = Request::json({{QStringLiteral("filter"), textOrNull(filter)}});
    const Answer answer
        = co_await m_dispatcher.dispatch(QStringLiteral("pick_schedule_file"), request);
    co_return pickedFile(answer);
}

QCoro::Task<Result<std::optional<FileHandle>>>
ChannelHostAdapter::pickSaveFile(QString suggestedName, std::optional<QString> format)
{
    const Request request = Request::json({{QStringLiteral("suggestedName"), suggestedName},
                                           {QStringLiteral("format"), textOrNull(format)}});
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("pick_save_file"), request);
    co_return pickedFile(answer);
}

QCoro::Task<Result<QByteArray>> ChannelHostAdapter::readFile(FileHandle file)
{
    const Request request = Request::json(pathArgument(file.path));
    const Answer answer
        = co_await m_dispatcher.dispatch(QStringLiteral("read_schedule_file"), request);
    co_return bytesOf(answer);
}

QCoro::Task<Result<void>> ChannelHostAdapter::writeFile(FileHandle file, QString text)
{
    const Request request
        = Request::json({{QStringLiteral("path"), file.path}, {QStringLiteral("contents"), text}});
    const Answer answer
        = co_await m_dispatcher.dispatch(QStringLiteral("write_schedule_file"), request);
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelHostAdapter::writeFileBytes(FileHandle file, QByteArray bytes)
{
    // The only command in the raw form: the bytes are the body, and the path travels
    // percent-encoded in the x-schedule-path header.
    const Request request = Request::raw(
        bytes, {{QByteArrayLiteral("x-schedule-path"), percentEncodePath(file.path)}});
    const Answer answer
        = co_await m_dispatcher.dispatch(QStringLiteral("write_schedule_bytes"), request);
    co_return done(answer);
}

QCoro::Task<Result<std::optional<RecoveryCopy>>> ChannelHostAdapter::probeRecovery(QString key)
{
    using Probed = Result<std::optional<RecoveryCopy>>;
    const Request request = Request::json(pathArgument(key));
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("recovery_probe"), request);
    if (answer.isError())
        co_return Probed::failure(answer.errorText());
    // Null means no recovery copy exists for the key, which is success with an empty optional
    // rather than a failure.
    if (answer.json().isNull())
        co_return std::optional<RecoveryCopy>();
    const auto info = recoveryInfoFromJson(answer.json().toObject());
    if (!info)
        co_return Probed::failure(kUnexpected);
    // The host gives milliseconds since the epoch; they are shown as UTC ISO text with
    // milliseconds, so 0 becomes "1970-01-01T00:00:00.000Z".
    const QString writtenAt
        = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info->writtenAtMs), Qt::UTC)
              .toString(Qt::ISODateWithMs);
    co_return std::optional<RecoveryCopy>(RecoveryCopy{writtenAt, info->sizeBytes});
}

QCoro::Task<Result<QByteArray>> ChannelHostAdapter::readRecovery(QString key)
{
    const Request request = Request::json(pathArgument(key));
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("recovery_read"), request);
    co_return bytesOf(answer);
}

QCoro::Task<Result<void>> ChannelHostAdapter::writeRecovery(QString key, QString contents)
{
    // A large plan's copy is hundreds of megabytes: put into the request off
    // the GUI thread.
    const QFuture<Request> building = QtConcurrent::run(&host::workerPool(), [key, contents] {
        return Request::json(
            {{QStringLiteral("path"), key}, {QStringLiteral("contents"), contents}});
    });
    // The coroutine resumes once the worker has built the request, so the GUI thread does not
    // build the large JSON object.
    const Request request = co_await building;
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("recovery_write"), request);
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelHostAdapter::discardRecovery(QString key)
{
    const Request request = Request::json(pathArgument(key));
    const Answer answer
        = co_await m_dispatcher.dispatch(QStringLiteral("recovery_discard"), request);
    co_return done(answer);
}

QCoro::Task<Result<QList<RecentFile>>> ChannelHostAdapter::recentList()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("recent_list"));
    if (answer.isError())
        co_return Result<QList<RecentFile>>::failure(answer.errorText());
    QList<RecentFile> files;
    // Entries that recentFileProblem objects to are skipped one by one instead of failing the
    // whole list. An answer that is not an array gives an empty list.
    for (const QJsonValue &value : answer.json().toArray()) {
        if (!recentFileProblem(value.toObject()))
            files.append(recentFileFromJson(value.toObject()));
    }
    co_return files;
}

QCoro::Task<Result<void>> ChannelHostAdapter::recentAdd(RecentFile entry)
{
    const Request request = Request::json({{QStringLiteral("file"), toJson(withLocation(entry))}});
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("recent_add"), request);
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelHostAdapter::recentRemove(QString path)
{
    const Request request = Request::json(pathArgument(path));
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("recent_remove"), request);
    co_return done(answer);
}

QCoro::Task<Result<std::optional<QString>>> ChannelHostAdapter::prefGet(QString key)
{
    const Request request = Request::json({{QStringLiteral("key"), key}});
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("store_get"), request);
    if (answer.isError())
        co_return Result<std::optional<QString>>::failure(answer.errorText());
    // Any answer that is not a string, null included, reads as a preference with no value.
    if (!answer.json().isString())
        co_return std::optional<QString>();
    co_return std::optional<QString>(answer.json().toString());
}

QCoro::Task<Result<void>> ChannelHostAdapter::prefSet(QString key, QString value)
{
    const Request request
        = Request::json({{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("store_set"), request);
    co_return done(answer);
}

QCoro::Task<Result<void>> ChannelHostAdapter::closeWindow()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("close_window"));
    co_return done(answer);
}

QCoro::Task<> ChannelHostAdapter::setDirty(bool dirty)
{
    const Request request = Request::json({{QStringLiteral("dirty"), dirty}});
    // setDirty returns nothing, so the answer is awaited but not inspected.
    co_await m_dispatcher.dispatch(QStringLiteral("set_document_dirty"), request);
}

Subscription ChannelHostAdapter::onCloseRequest(std::function<void()> callback)
{
    // m_context is the receiver, so the connection also ends when the adapter's context object is
    // destroyed.
    const auto connection
        = QObject::connect(&m_events, &HostEvents::closeRequested, &m_context, std::move(callback));
    return Subscription([connection] { QObject::disconnect(connection); });
}

Subscription ChannelHostAdapter::onOpenRequest(std::function<void(const FileHandle &)> callback)
{
    // Shared with the watcher's handler: once the Subscription ends, a take_pending_opens answer
    // still on its way is dropped.
    auto listening = std::make_shared<bool>(true);
    // Subscribe first, then take the queue: a file cannot fall between the two.
    const auto connection = QObject::connect(&m_events, &HostEvents::openFile, &m_context,
                                             [listening, callback](const OpenedFile &file) {
                                                 if (*listening)
                                                     callback(toFileHandle(file));
                                             });
    // The watcher belongs to the adapter, so an answer arriving after the
    // adapter is gone goes nowhere.
    auto *watcher = new QFutureWatcher<Answer>(&m_context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_context,
                     [watcher, listening, callback] {
                         // deleteLater takes effect only back in the event loop, so the watcher's
                         // result can still be read below.
                         watcher->deleteLater();
                         const Answer answer = watcher->result();
                         if (!*listening || answer.isError())
                             return;
                         // Queued entries are passed on in their order, and entries that do not
                         // decode are skipped. A non-array answer passes nothing.
                         for (const QJsonValue &value : answer.json().toArray()) {
                             if (const auto file = openedFileFromJson(value.toObject()))
                                 callback(toFileHandle(*file));
                         }
                     });
    // Sent only after the openFile connection exists, so a file that arrives while this take is
    // pending still comes through the signal.
    watcher->setFuture(m_dispatcher.dispatch(QStringLiteral("take_pending_opens")));
    return Subscription([listening, connection] {
        *listening = false;
        QObject::disconnect(connection);
    });
}

Subscription ChannelHostAdapter::onProjectLink(std::function<void(const QString &)> callback)
{
    auto listening = std::make_shared<bool>(true);
    // The projectLink signal carries no link, so each signal, like the subscription itself, runs a
    // fresh take_pending_link. Its watcher belongs to m_context, like the one in onOpenRequest.
    const auto take = [this, listening, callback] {
        auto *watcher = new QFutureWatcher<Answer>(&m_context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, &m_context,
                         [watcher, listening, callback] {
                             watcher->deleteLater();
                             const Answer answer = watcher->result();
                             // Only a string answer is a link; errors and any other value are
                             // ignored.
                             if (*listening && !answer.isError() && answer.json().isString())
                                 callback(answer.json().toString());
                         });
        watcher->setFuture(m_dispatcher.dispatch(QStringLiteral("take_pending_link")));
    };
    const auto connection = QObject::connect(&m_events, &HostEvents::projectLink, &m_context, take);
    take();
    return Subscription([listening, connection] {
        *listening = false;
        QObject::disconnect(connection);
    });
}

QCoro::Task<Result<void>> ChannelHostAdapter::print()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("print_window"));
    co_return done(answer);
}

QCoro::Task<QString> ChannelHostAdapter::appVersion()
{
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("app_version"));
    // The fallback "0.0.0" replaces an error or a non-string answer, so this method never fails.
    if (answer.isError() || !answer.json().isString())
        co_return QStringLiteral("0.0.0");
    co_return answer.json().toString();
}

} // namespace vs::host
