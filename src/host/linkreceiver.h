#pragma once

#include <QString>

namespace vs::host {

class HostState;

inline constexpr qsizetype kMaxLinkBytes = 512;

// Whether `url` is a project link the host keeps: at most 512 bytes, starting
// with "velmora-schedule://project/" in any case, with something after it.
bool isProjectLink(const QString &url);

// Receives the deep links of the "velmora-schedule" scheme. A sign-in return
// goes to the waiting sign-in; a project link replaces the pending one and the
// page is told; anything else (the verification return included) passes by.
class LinkReceiver
{
public:
    explicit LinkReceiver(HostState &state);

    // Takes the URLs the program was launched with; later ones arrive by
    // accept() from the open-URL hook and the single-instance channel.
    void listen();

    // Looks at one launch argument or opened URL; answers whether it was a link
    // this receiver acted on.
    bool accept(const QString &argument);

private:
    HostState &m_state;
};

} // namespace vs::host
