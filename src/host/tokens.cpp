/*
 * Reads, writes and deletes entries of the operating system's secure store through QKeychain jobs,
 * and turns each answer into a Result that carries a sentence. Every public TokenStore call hands
 * exactly one job to run. run starts the job on the application's thread and blocks the caller
 * until the job's finished signal delivers an Outcome. The organisation calls check the account
 * first; the active-org calls use the fixed kActiveOrgAccount. A missing entry reads as an empty
 * optional, and deleting a missing entry counts as success. Any other store error becomes a
 * failure that carries the store's own reason.
 */
#include "host/tokens.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "vs_config.h"

namespace vs::host {

namespace {

// Selects which job startJob builds; only Read fills Outcome::text from the finished job.
enum class Kind { Read, Write, Delete };

// What a finished job reported: the store's error code, its error string, and the secret text for
// reads only. The defaults describe success with no text.
struct Outcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString reason;
    QString text;
};

// One job against the secure store, started on `context`'s thread; `done`
// receives what came of it there.
void startJob(QObject *context,
              Kind kind,
              const QString &account,
              const QString &secret,
              std::function<void(Outcome)> done)
{
    // Every entry lives under the one service name from the build configuration; the account set
    // as the key is what tells entries apart.
    const QString service = QStringLiteral(VS_APP_ID);
    QKeychain::Job *job = nullptr;
    if (kind == Kind::Read)
        job = new QKeychain::ReadPasswordJob(service, context);
    else if (kind == Kind::Write)
        job = new QKeychain::WritePasswordJob(service, context);
    else
        job = new QKeychain::DeletePasswordJob(service, context);
    // The job frees itself once it has finished, so no caller owns or deletes the pointer.
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain file
    job->setKey(account);
    // Only a write job carries the secret; for read and delete jobs `secret` is ignored.
    if (auto *write = qobject_cast<QKeychain::WritePasswordJob *>(job))
        write->setTextData(secret);
    // The handler runs on `context`'s thread, because both the job's parent and the connection's
    // receiver are `context`.
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [done = std::move(done)](QKeychain::Job *finished) {
                         // The error string is taken for every job, even a successful one; callers
                         // use it only when the error is not NoError.
                         Outcome outcome{finished->error(), finished->errorString(), {}};
                         if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                             outcome.text = read->textData();
                         done(std::move(outcome));
                     });
    job->start();
}

// Every keychain job runs on the GUI thread, where the start-up check of the
// store runs too: the keychain's backends are not safe to start from two
// threads at once. A command thread waits for the answer; it never spins an
// event loop of its own (that would let later commands overtake).
Outcome run(Kind kind, const QString &account, const QString &secret = {})
{
    // Without an application object there is no thread to run the job on, so the call fails at
    // once.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return {QKeychain::OtherError, QStringLiteral("the secure store is not running."), {}};
    // On the GUI thread itself, waiting on a future would block the very thread that must run the
    // job. So a local event loop is turned instead, until the handler quits it.
    if (QThread::currentThread() == application->thread()) {
        std::optional<Outcome> outcome;
        QEventLoop loop;
        startJob(&loop, kind, account, secret, [&](Outcome answer) {
            outcome = std::move(answer);
            loop.quit();
        });
        // The loop is entered only if no answer has arrived yet. QEventLoop::exec resets the quit
        // request, so a quit made before exec would be lost and the loop would wait with nothing
        // left to end it.
        if (!outcome)
            loop.exec();
        // A loop that ends without an answer reports OtherError with an empty reason.
        return outcome.value_or(Outcome{QKeychain::OtherError, QString(), {}});
    }
    // From another thread, the job is posted to the application's thread and its answer returns
    // through a promise. The shared_ptr keeps that promise alive for the posted lambda even after
    // this function has returned on a timeout.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    // account and secret are captured by value because the posted lambda may run after this frame
    // is gone.
    const bool posted = QMetaObject::invokeMethod(
        application,
        [promise, kind, account, secret, application] {
            startJob(application, kind, account, secret,
                     [promise](Outcome answer) { promise->set_value(std::move(answer)); });
        },
        Qt::QueuedConnection);
    // invokeMethod returns false when the call could not be queued to the application.
    if (!posted)
        return {QKeychain::OtherError, QStringLiteral("the secure store is not running."), {}};
    // The wait lasts at most 60 seconds. A store still busy after that gives a failure here, while
    // its job goes on and later fills a promise that nothing reads.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return {QKeychain::OtherError, QStringLiteral("the secure store did not answer."), {}};
    return future.get();
}

// The entry must name an account before anything is asked of the store.
std::optional<QString> entryProblem(const QString &account)
{
    // An account made only of spaces counts as empty: " " trims to "" and fails here, before any
    // job starts.
    if (account.trimmed().isEmpty())
        return QStringLiteral("Could not open the secure store: the account name is empty.");
    return std::nullopt;
}

} // namespace

// EntryNotFound means no session was saved for this organisation, and it yields an empty optional
// rather than a failure. A found entry's text is decoded as UTF-8 by decodeStoredToken, and that
// decoder's own result is returned.
Result<std::optional<StoredToken>> TokenStore::load(const QString &orgId)
{
    using R = Result<std::optional<StoredToken>>;
    if (const auto problem = entryProblem(orgId))
        return R::failure(*problem);
    const Outcome outcome = run(Kind::Read, orgId);
    if (outcome.error == QKeychain::EntryNotFound)
        return std::optional<StoredToken>();
    if (outcome.error != QKeychain::NoError)
        return R::failure(QStringLiteral("Could not read the secure store: ") + outcome.reason);
    return decodeStoredToken(outcome.text.toUtf8());
}

// The account is the token's orgId, so load and clear called with the same id reach the entry
// written here.
Result<void> TokenStore::save(const StoredToken &token)
{
    if (const auto problem = entryProblem(token.orgId))
        return Result<void>::failure(*problem);
    const Outcome outcome
        = run(Kind::Write, token.orgId, QString::fromUtf8(encodeStoredToken(token)));
    if (outcome.error != QKeychain::NoError)
        return Result<void>::failure(QStringLiteral("Could not save the session securely: ")
                                     + outcome.reason);
    return {};
}

// Clearing an entry that does not exist counts as success, so clear can be called again without
// harm.
Result<void> TokenStore::clear(const QString &orgId)
{
    if (const auto problem = entryProblem(orgId))
        return Result<void>::failure(*problem);
    const Outcome outcome = run(Kind::Delete, orgId);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return Result<void>::failure(QStringLiteral("Could not clear the session: ")
                                     + outcome.reason);
    return {};
}

// The active organisation is an ordinary entry whose secret text is the id itself. The account
// name is fixed, so entryProblem is not consulted.
Result<std::optional<QString>> TokenStore::getActiveOrg()
{
    const Outcome outcome = run(Kind::Read, kActiveOrgAccount);
    if (outcome.error == QKeychain::EntryNotFound)
        return std::optional<QString>();
    if (outcome.error != QKeychain::NoError)
        return Result<std::optional<QString>>::failure(
            QStringLiteral("Could not read the selected organization: ") + outcome.reason);
    return std::optional<QString>(outcome.text);
}

// orgId is stored as given; unlike save, an empty id is not turned away here.
Result<void> TokenStore::setActiveOrg(const QString &orgId)
{
    const Outcome outcome = run(Kind::Write, kActiveOrgAccount, orgId);
    if (outcome.error != QKeychain::NoError)
        return Result<void>::failure(
            QStringLiteral("Could not remember the selected organization: ") + outcome.reason);
    return {};
}

// As with clear, an already missing entry counts as success.
Result<void> TokenStore::clearActiveOrg()
{
    const Outcome outcome = run(Kind::Delete, kActiveOrgAccount);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return Result<void>::failure(QStringLiteral("Could not clear the selected organization: ")
                                     + outcome.reason);
    return {};
}

} // namespace vs::host
