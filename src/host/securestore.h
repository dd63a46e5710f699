#pragma once

#include <QString>

#include <functional>

class QObject;

namespace vs::host {

// Opens the operating system's secure store, where credentials live. The check
// runs in the background; when the store cannot be used, `onUnavailable`
// receives the sentence to log ("Could not open the Keychain: " + reason) and
// the application carries on without stored credentials.
void openSecureStore(QObject *context, std::function<void(const QString &)> onUnavailable);

// The one line the host writes to standard error about it.
void reportSecureStoreUnavailable(const QString &message);

} // namespace vs::host
