#include "host/linkreceiver.h"

namespace vs::host {

LinkReceiver::LinkReceiver(HostState &state)
    : m_state(state)
{}

void LinkReceiver::listen() {}

bool LinkReceiver::accept(const QString &)
{
    return false;
}

} // namespace vs::host
