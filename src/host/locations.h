#pragma once

#include <QString>

namespace vs::host {

// Where the host keeps its own files, both named after the application
// identifier. Tests point them at temporary folders.
struct Locations
{
    // Holds the settings store. Empty when the system cannot say.
    QString configFolder;
    // Holds the "recovery" folder. Empty when the system cannot say.
    QString dataFolder;

    // ~/Library/Application Support/com.velmora.schedule for both on macOS;
    // the XDG configuration and data homes elsewhere.
    static Locations standard();
};

} // namespace vs::host
