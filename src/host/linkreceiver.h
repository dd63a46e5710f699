#pragma once

#include <QString>

namespace vs::host {

class HostState;

// Receives the deep links of the "velmora-schedule" scheme: project links and
// the sign-in and verification returns. The deep-link work gives it its rules;
// until then it recognises no link and every argument passes by untouched.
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
