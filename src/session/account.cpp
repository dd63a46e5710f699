/*
 * Drives the account state through one AccountService. Each public coroutine moves m_state through
 * set(), which emits changed only when the state really differs. Every sign-in, cancel, sign-out
 * and signInRequired bumps m_signInNumber. A coroutine that resumes after an await compares the
 * number it took with the current one, so a late answer from an older attempt never overwrites a
 * newer state. With no service, every call returns at once and start leaves the state Unavailable.
 */
#include "session/account.h"

namespace vs::session {

AccountModel::AccountModel(AccountService *account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{}

// The whole state is compared with operator==, so setting the same status, error and session twice
// emits changed once.
void AccountModel::set(AccountState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

QCoro::Task<> AccountModel::start()
{
    if (!m_account) {
        set({AccountState::Status::Unavailable, std::nullopt, std::nullopt});
        co_return;
    }
    set({AccountState::Status::Loading, std::nullopt, std::nullopt});
    // The number is read, not bumped, so a silent check started during a sign-in does not abandon
    // that sign-in.
    const quint64 number = m_signInNumber;
    const std::optional<AccountSession> session = co_await m_account->current();
    // A sign-in or sign-out started meanwhile says more than the stored credential.
    if (number != m_signInNumber || m_state.status != AccountState::Status::Loading)
        co_return;
    if (session)
        set({AccountState::Status::SignedIn, std::nullopt, *session});
    else
        set({AccountState::Status::SignedOut, std::nullopt, std::nullopt});
}

QCoro::Task<> AccountModel::signIn()
{
    // A second sign-in while one is running is ignored, not queued.
    if (!m_account || m_state.status == AccountState::Status::SigningIn)
        co_return;
    const quint64 number = ++m_signInNumber;
    set({AccountState::Status::SigningIn, std::nullopt, std::nullopt});
    const std::variant<AccountSession, SignInFailure> result = co_await m_account->signIn();
    if (number != m_signInNumber)
        co_return;
    if (const auto *session = std::get_if<AccountSession>(&result)) {
        set({AccountState::Status::SignedIn, std::nullopt, *session});
        if (m_onSignedIn)
            m_onSignedIn(*session);
        co_return;
    }
    const SignInFailure &failure = std::get<SignInFailure>(result);
    if (failure.cancelled) {
        set({AccountState::Status::SignedOut, std::nullopt, std::nullopt});
        co_return;
    }
    // A service record's message is not a sentence for the user, so the generic text replaces it.
    // For example, message "port busy" without serviceRecord gives "Sign-in did not finish. port
    // busy".
    const QString error = failure.serviceRecord || failure.message.isEmpty()
                              ? QStringLiteral("Sign-in did not finish. Try again.")
                              : QStringLiteral("Sign-in did not finish. ") + failure.message;
    set({AccountState::Status::SignedOut, error, std::nullopt});
}

QCoro::Task<> AccountModel::cancelSignIn()
{
    if (!m_account)
        co_return;
    ++m_signInNumber; // the running sign-in's result is dropped
    set({AccountState::Status::SignedOut, std::nullopt, std::nullopt});
    // The state turns signed out before the service is told, so the view does not wait for the
    // cancel to finish.
    co_await m_account->cancelSignIn();
}

QCoro::Task<> AccountModel::signOut()
{
    if (!m_account)
        co_return;
    ++m_signInNumber;
    co_await m_account->signOut();
    set({AccountState::Status::SignedOut, std::nullopt, std::nullopt});
}

QCoro::Task<> AccountModel::signInRequired(QString message)
{
    if (!m_account)
        co_return;
    ++m_signInNumber;
    co_await m_account->signOut();
    set({AccountState::Status::SignedOut, message, std::nullopt});
}

} // namespace vs::session
