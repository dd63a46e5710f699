/*
 * Holds process-wide host state; setStore accepts the first store only and publishes it through an
 * atomic pointer.
 */
#include "host/hoststate.h"

namespace vs::host {

HostState::HostState(Locations locations)
    : m_locations(std::move(locations))
{}

HostState::~HostState() = default;

void HostState::setStore(std::unique_ptr<Store> store)
{
    if (m_store)
        return;
    m_store = std::move(store);
    m_storePointer.store(m_store.get());
}

} // namespace vs::host
