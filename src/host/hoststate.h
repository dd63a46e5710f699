#pragma once

#include "host/hostevents.h"
#include "host/locations.h"
#include "host/state.h"
#include "host/store.h"

#include <atomic>
#include <memory>

namespace vs::host {

// The managed host state: one instance of each piece for the whole process,
// reachable from every command and hook. Each piece has its own lock (the dirty
// flag is one atomic) and no operation holds two of them at once.
class HostState
{
public:
    explicit HostState(Locations locations);
    ~HostState();

    Grants grants;
    ScopedAccesses scopedAccesses;
    PendingOpens pendingOpens;
    Dirty dirty;
    PendingLink pendingLink;
    AuthState authState;
    HostEvents events; // lives on the GUI thread

    const Locations &locations() const { return m_locations; }

    // Null until setup opens the store; set once, never replaced.
    Store *store() const { return m_storePointer.load(); }
    void setStore(std::unique_ptr<Store> store);

private:
    const Locations m_locations;
    std::unique_ptr<Store> m_store;
    std::atomic<Store *> m_storePointer{nullptr};
};

} // namespace vs::host
