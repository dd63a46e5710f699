#include "host/linkreceiver.h"

#include "host/hoststate.h"
#include "host/scheme.h"
#include "host/window.h"

#include <QCoreApplication>

namespace vs::host {

LinkReceiver::LinkReceiver(HostState &state)
    : m_state(state)
{}

void LinkReceiver::listen()
{
    // The URLs the program was launched with, in their order; later ones come
    // through the open-URL hook and the single-instance channel.
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        accept(arguments[i]);
}

bool LinkReceiver::accept(const QString &argument)
{
    // The browser's return from a sign-in goes to the waiting sign-in, if any;
    // one nobody waits for is dropped.
    if (isOAuthRedirect(argument, kAppScheme)) {
        if (RedirectHandOff(m_state.authState).deliver(argument))
            showMain();
        return true;
    }
    return false;
}

} // namespace vs::host
