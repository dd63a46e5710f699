#pragma once

#include <QString>

#include <functional>

namespace vs::ui {

// Registers the human-verification window with the host: a web view on the
// service's bridge page whose every navigation passes the host's hook first.
// `siteOrigin` names the site the bridge must be on, read for each check.
// The only part of the program that uses a web view.
void registerCaptchaWindow(std::function<QString()> siteOrigin);

} // namespace vs::ui
