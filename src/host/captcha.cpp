#include "host/captcha.h"

#include "host/commands.h"
#include "host/dispatcher.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <variant>

namespace vs::host {

namespace {

using namespace std::chrono_literals;

const QString kLabel = QStringLiteral("captcha");
const QString kTitle = QStringLiteral("Confirm you are a person");
constexpr QSize kInnerSize(440, 560);
const QString kUnavailable
    = QStringLiteral("Human verification is not available in this build yet.");

std::mutex g_makerLock;
std::shared_ptr<const CaptchaWindowMaker> g_maker;

std::shared_ptr<const CaptchaWindowMaker> currentMaker()
{
    std::lock_guard lock(g_makerLock);
    return g_maker;
}

// The site's domain as the refusal names it: its host without a leading "www.".
QString domainOf(const QString &host)
{
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

// The one-receiver channel the window's handlers send outcomes on. The first
// outcome is the answer; later ones are dropped. It fails when every sender
// has gone without sending.
class OutcomeChannel
{
public:
    void send(const BridgeOutcome &outcome)
    {
        std::lock_guard lock(m_lock);
        if (!m_outcome)
            m_outcome = outcome;
        m_changed.notify_all();
    }

    void senderAdded()
    {
        std::lock_guard lock(m_lock);
        ++m_senders;
    }

    void senderGone()
    {
        std::lock_guard lock(m_lock);
        --m_senders;
        m_changed.notify_all();
    }

    // The first outcome, or why the wait ended without one.
    std::variant<BridgeOutcome, QString> receive(const std::atomic<bool> &stopping)
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_outcome)
                return *m_outcome;
            if (m_senders == 0)
                return QStringLiteral("the window went away without an answer.");
            if (stopping.load())
                return QStringLiteral("the application is closing.");
            m_changed.wait_for(lock, 50ms);
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<BridgeOutcome> m_outcome;
    int m_senders = 0;
};

// Each handler holds its own sender; the channel knows when the last one goes.
class Sender
{
public:
    explicit Sender(std::shared_ptr<OutcomeChannel> channel)
        : m_channel(std::move(channel))
    {
        m_channel->senderAdded();
    }
    ~Sender() { m_channel->senderGone(); }
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    void send(const BridgeOutcome &outcome) const { m_channel->send(outcome); }

private:
    std::shared_ptr<OutcomeChannel> m_channel;
};

// Runs `work` on the GUI thread and waits for it; none when the host stops
// first or there is no application.
template<typename R>
std::optional<R> onGuiThread(const std::atomic<bool> &stopping, std::function<R()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return std::nullopt;
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    if (!QMetaObject::invokeMethod(
            application, [promise, work] { promise->set_value(work()); }, Qt::QueuedConnection))
        return std::nullopt;
    while (future.wait_for(50ms) != std::future_status::ready) {
        if (stopping.load())
            return std::nullopt;
    }
    return future.get();
}

void closeCaptchaWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == kLabel)
            window->close();
    }
}

struct Opened
{
    QPointer<QWidget> window;
    std::shared_ptr<OutcomeChannel> channel;
};

// Steps 1 to 4 of a call, on the GUI thread: the address, the earlier window,
// the channel, the new window and its handlers.
std::variant<Opened, Answer> openWindow(const QString &bridgeUrl)
{
    const auto maker = currentMaker();
    if (!maker || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return Answer::error(kUnavailable);
    const Result<QUrl> address = checkBridgeAddress(bridgeUrl, maker->siteOrigin());
    if (!address)
        return Answer::error(address.error());

    // At most one: the earlier call's window goes, and that call answers cancelled.
    closeCaptchaWindows();

    auto channel = std::make_shared<OutcomeChannel>();
    auto navigationSender = std::make_shared<Sender>(channel);
    const Result<QWidget *> built
        = maker->build(address.value(), [navigationSender](const QUrl &url) {
              const auto outcome = readReturnAddress(url);
              if (!outcome)
                  return true;
              navigationSender->send(*outcome);
              return false;
          });
    if (!built)
        return Answer::error(QStringLiteral("The captcha window could not open: ") + built.error());
    QWidget *window = built.value();
    window->setObjectName(kLabel);
    window->setWindowTitle(kTitle);
    window->resize(kInnerSize);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window still ends the program while this one is open.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto destroyedSender = std::make_shared<Sender>(channel);
    QObject::connect(window, &QObject::destroyed,
                     [destroyedSender] { destroyedSender->send(BridgeOutcome::cancelled()); });
    window->show();
    window->raise();
    window->activateWindow();
    return Opened{window, channel};
}

Answer waitForOutcome(const std::atomic<bool> &stopping, const QString &bridgeUrl)
{
    const auto opened = onGuiThread<std::variant<Opened, Answer>>(
        stopping, [bridgeUrl] { return openWindow(bridgeUrl); });
    if (!opened)
        return Answer::error(
            QStringLiteral("The captcha window could not open: the application is closing."));
    if (const Answer *refused = std::get_if<Answer>(&*opened))
        return *refused;
    const Opened &window = std::get<Opened>(*opened);

    const auto received = window.channel->receive(stopping);
    // Only this call's window: a later call's window has the same label.
    onGuiThread<bool>(stopping, [own = window.window] {
        if (own)
            own->close();
        return true;
    });
    if (const QString *broken = std::get_if<QString>(&received))
        return Answer::error(QStringLiteral("The captcha wait was interrupted: ") + *broken);
    return Answer::value(toJson(std::get<BridgeOutcome>(received)));
}

} // namespace

Result<QUrl> checkBridgeAddress(const QString &bridgeUrl, const QString &siteOrigin)
{
    const QUrl url(bridgeUrl, QUrl::StrictMode);
    if (!url.isValid())
        return Result<QUrl>::failure(QStringLiteral("The captcha bridge address is not a URL: ")
                                     + url.errorString());
    if (url.isRelative() || url.host().isEmpty())
        return Result<QUrl>::failure(
            QStringLiteral("The captcha bridge address is not a URL: it names no site."));
    const QString siteHost = QUrl(siteOrigin).host();
    const QString scheme = url.scheme();
    const QString host = url.host();
    const bool site = scheme == QLatin1String("https") && !siteHost.isEmpty() && host == siteHost;
    const bool local
        = scheme == QLatin1String("http")
          && (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"));
    if (!site && !local)
        return Result<QUrl>::failure(QStringLiteral("The captcha bridge must be an ")
                                     + domainOf(siteHost) + QStringLiteral(" page."));
    return url;
}

std::optional<BridgeOutcome> readReturnAddress(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("velmora-schedule"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Form-encoded pairs, in order; the host and path play no part.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const auto decoded = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        const QString name = decoded(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
        if (name == QLatin1String("token") && !value.isEmpty())
            return BridgeOutcome::passed(value);
        if (name == QLatin1String("error"))
            return value == QLatin1String("cancelled") ? BridgeOutcome::cancelled()
                                                       : BridgeOutcome::failed(value);
    }
    return BridgeOutcome::failed(QStringLiteral("malformed_return"));
}

void setCaptchaWindowMaker(CaptchaWindowMaker maker)
{
    auto shared = maker.build && maker.siteOrigin
                      ? std::make_shared<const CaptchaWindowMaker>(std::move(maker))
                      : nullptr;
    std::lock_guard lock(g_makerLock);
    g_maker = std::move(shared);
}

QFuture<Answer> solveCaptchaTask(CommandContext &context, const QString &bridgeUrl)
{
    // The wait blocks, without a time limit, on a worker of the task pool, so
    // the command channel and the GUI thread stay free.
    const std::atomic<bool> *stopping = &context.stopping;
    return QtConcurrent::run(
        &context.taskPool, [stopping, bridgeUrl] { return waitForOutcome(*stopping, bridgeUrl); });
}

ChannelCaptchaHost::ChannelCaptchaHost(Dispatcher &dispatcher)
    : m_dispatcher(dispatcher)
{}

QCoro::Task<Result<BridgeOutcome>> ChannelCaptchaHost::solveCaptcha(QString bridgeUrl)
{
    const Request request = Request::json({{QStringLiteral("bridgeUrl"), bridgeUrl}});
    const Answer answer = co_await m_dispatcher.dispatch(QStringLiteral("solve_captcha"), request);
    if (answer.isError())
        co_return Result<BridgeOutcome>::failure(answer.errorText());
    const auto outcome = bridgeOutcomeFromJson(answer.json().toObject());
    if (!outcome)
        co_return Result<BridgeOutcome>::failure(
            QStringLiteral("The application answered in a form the page does not know."));
    co_return *outcome;
}

} // namespace vs::host
