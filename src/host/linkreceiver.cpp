#include "host/linkreceiver.h"

#include "host/hoststate.h"
#include "host/scheme.h"
#include "host/window.h"

#include <QByteArrayView>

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
    if (!isProjectLink(argument))
        return false;
    m_state.pendingLink.set(argument);
    Q_EMIT m_state.events.projectLink();
    showMain();
    return true;
}

bool isProjectLink(const QString &url)
{
    // Counted in bytes as the operating system hands them over.
    const QByteArray bytes = url.toUtf8();
    static constexpr QByteArrayView kPrefix = "velmora-schedule://project/";
    if (bytes.size() > kMaxLinkBytes || bytes.size() <= kPrefix.size())
        return false;
    return QByteArrayView(bytes).first(kPrefix.size()).compare(kPrefix, Qt::CaseInsensitive) == 0;
}

} // namespace vs::host
