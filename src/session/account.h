#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace vs::session {

// Who is signed in: the organisation ("workspace") and the user's e-mail.
struct AccountSession
{
    QString orgId;
    QString orgName;
    QString email;

    friend bool operator==(const AccountSession &, const AccountSession &) = default;
};

// Why a sign-in ended without a session.
struct SignInFailure
{
    QString message;
    // The user cancelled: not an error, nothing is shown.
    bool cancelled = false;
    // A service error record (discovery, registration or token exchange),
    // whose message is the service's and not a sentence for the user.
    bool serviceRecord = false;
};

// The account as the session reaches it (the cloud layer's account facade).
class AccountService
{
public:
    virtual ~AccountService() = default;
    // The session of a valid stored credential, or none.
    virtual QCoro::Task<std::optional<AccountSession>> current() = 0;
    virtual QCoro::Task<std::variant<AccountSession, SignInFailure>> signIn() = 0;
    virtual QCoro::Task<> cancelSignIn() = 0;
    virtual QCoro::Task<> signOut() = 0;
};

// The account state the views show.
struct AccountState
{
    enum class Status { Unavailable, Loading, SignedOut, SigningIn, SignedIn };
    Status status = Status::Unavailable;
    std::optional<QString> error;          // signed out: why the last sign-in did not finish
    std::optional<AccountSession> session; // signed in

    friend bool operator==(const AccountState &, const AccountState &) = default;
};

// Holds the account state for the views: silent sign-in at start, sign in,
// cancel, sign out, and signing out when a workspace call answers 401. Each
// sign-in takes a number; a result whose number is no longer the latest is dropped.
class AccountModel : public QObject
{
    Q_OBJECT
public:
    // `account` may be null: the state is then "unavailable" for good.
    explicit AccountModel(AccountService *account, QObject *parent = nullptr);

    const AccountState &state() const { return m_state; }

    QCoro::Task<> start();
    QCoro::Task<> signIn();
    QCoro::Task<> cancelSignIn();
    QCoro::Task<> signOut();
    // A workspace call answered 401: signs out and shows `message` as the error.
    QCoro::Task<> signInRequired(QString message);

    // Called with the session after each successful sign-in: where the usage
    // event "schedule_signed_in" is sent once usage events exist.
    void setOnSignedIn(std::function<void(const AccountSession &)> onSignedIn)
    {
        m_onSignedIn = std::move(onSignedIn);
    }

Q_SIGNALS:
    void changed();

private:
    void set(AccountState state);

    AccountService *m_account;
    AccountState m_state;
    quint64 m_signInNumber = 0;
    std::function<void(const AccountSession &)> m_onSignedIn;
};

} // namespace vs::session
