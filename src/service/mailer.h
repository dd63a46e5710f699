#pragma once

#include <QString>

#include <optional>

namespace vs::service {

// The SMTP server the administrator set up, from the data folder's
// "smtp.json": {"host", "port" (587), "from", "username", "password",
// "starttls" (true)}. The password sits in that file, readable only by the
// service's own user.
struct MailSettings
{
    QString host;
    int port = 587;
    QString from;
    QString username; // empty: no AUTH
    QString password;
    bool startTls = true;
};

// The settings in `dataFolder`; none in `settings` when there is no file. An
// error sentence when the file is there but not usable.
std::optional<QString> loadMailSettings(const QString &dataFolder,
                                        std::optional<MailSettings> *settings);

struct Mail
{
    QString to;
    QString subject;
    QString text; // plain text; lines end in "\n"
};

// Sends one message and waits for the server's answer (call it off the
// event loop); the reason when it was not accepted.
std::optional<QString> sendMail(const MailSettings &settings, const Mail &mail);

// A plain address with nothing that could end a header or an SMTP command.
bool plausibleAddress(const QString &address);

} // namespace vs::service
