/*
 * Reads the administrator's SMTP settings and sends plain-text mail through them. `sendMail` opens
 * a blocking `QSslSocket` and walks one SMTP exchange through `Conversation`: greeting, EHLO, an
 * optional STARTTLS with a second EHLO, optional AUTH PLAIN, MAIL FROM, RCPT TO and DATA. It
 * returns the failing step's sentence with the server's last reply line, or none once the message
 * is accepted. Every wait is bounded by `kWaitMs`.
 */
#include "service/mailer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUuid>

namespace vs::service {
namespace {

// Milliseconds allowed for each connect, write, read and TLS handshake, so a silent server fails a
// step after 20 seconds.
constexpr int kWaitMs = 20000;

// One SMTP conversation on a blocking socket.
class Conversation
{
public:
    explicit Conversation(QSslSocket &socket)
        : m_socket(socket)
    {}

    // The reply's code (multi-line replies read whole); 0 when none came.
    int reply(QString *text = nullptr)
    {
        // Multi-line replies mark continuation lines with "-" after the code, e.g. "250-SIZE" then
        // "250 HELP". Reading goes on until a line without it, and `text` ends up holding only
        // that last line.
        for (;;) {
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(kWaitMs))
                    return 0;
            // Each line is read up to 4096 bytes.
            const QByteArray line = m_socket.readLine(4096).trimmed();
            if (text)
                *text = QString::fromLatin1(line);
            if (line.size() < 3)
                return 0;
            // `toInt` gives 0 for a code that is not digits, which every caller treats as failure.
            if (line.size() == 3 || line.at(3) != '-')
                return line.left(3).toInt();
        }
    }

    // Waits until the whole line is written before reading the reply. A write timeout gives 0.
    int command(const QByteArray &line, QString *text = nullptr)
    {
        m_socket.write(line + "\r\n");
        if (!m_socket.waitForBytesWritten(kWaitMs))
            return 0;
        return reply(text);
    }

private:
    QSslSocket &m_socket;
};

// Headers may carry only printable ASCII; other text goes as RFC 2047 words.
QByteArray headerText(const QString &text)
{
    // Any character outside 0x20–0x7e makes the whole text one base64 word, e.g. "Zoë" →
    // "=?UTF-8?B?Wm/Dqw==?=".
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
    return text.toLatin1();
}

} // namespace

// A coarse check: the local part uses only the listed characters, the domain starts and ends
// alphanumeric, there is a dot after the @, and the whole is at most 254 characters.
// "ann@localhost" fails. The pattern admits no space, CR or LF.
bool plausibleAddress(const QString &address)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    return address.size() <= 254 && pattern.match(address).hasMatch()
           && address.section(u'@', 1).contains(u'.');
}

// A missing smtp.json means mail is off: `settings` stays empty and none is returned. `settings`
// is cleared first, so any error also leaves it empty. Only the first 64 KiB are read, and JSON
// that does not parse gives an empty object, which fails the host check.
std::optional<QString> loadMailSettings(const QString &dataFolder,
                                        std::optional<MailSettings> *settings)
{
    settings->reset();
    QFile file(QDir(dataFolder).filePath(QStringLiteral("smtp.json")));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The mail settings could not be read: ") + file.errorString();
    const QJsonObject config = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    MailSettings out;
    out.host = config.value(QStringLiteral("host")).toString();
    // Without a port the default is 587, and without `starttls` encryption is on.
    out.port = config.value(QStringLiteral("port")).toInt(587);
    out.from = config.value(QStringLiteral("from")).toString();
    out.username = config.value(QStringLiteral("username")).toString();
    out.password = config.value(QStringLiteral("password")).toString();
    out.startTls = config.value(QStringLiteral("starttls")).toBool(true);
    if (out.host.isEmpty() || out.port < 1 || out.port > 65535 || !plausibleAddress(out.from))
        return QStringLiteral("The mail settings in ") + file.fileName()
               + QStringLiteral(" need a host, a port from 1 to 65535 and a from address.");
    *settings = out;
    return std::nullopt;
}

std::optional<QString> sendMail(const MailSettings &settings, const Mail &mail)
{
    if (!plausibleAddress(mail.to))
        return QStringLiteral("the address is not valid");
    QSslSocket socket;
    socket.connectToHost(settings.host, quint16(settings.port));
    if (!socket.waitForConnected(kWaitMs))
        return QStringLiteral("the mail server could not be reached: ") + socket.errorString();
    Conversation smtp(socket);
    QString said;
    if (smtp.reply(&said) != 220)
        return QStringLiteral("the mail server did not greet: ") + said;
    if (smtp.command("EHLO velmora", &said) != 250)
        return QStringLiteral("the mail server refused EHLO: ") + said;
    if (settings.startTls) {
        if (smtp.command("STARTTLS", &said) != 220)
            return QStringLiteral("the mail server refused STARTTLS: ") + said;
        // The certificate is checked against the configured host name.
        socket.setPeerVerifyName(settings.host);
        socket.startClientEncryption();
        if (!socket.waitForEncrypted(kWaitMs))
            return QStringLiteral("the mail server's TLS failed: ") + socket.errorString();
        // SMTP forgets what the greeting announced once TLS starts, so the client greets again.
        if (smtp.command("EHLO velmora", &said) != 250)
            return QStringLiteral("the mail server refused EHLO: ") + said;
    }
    if (!settings.username.isEmpty()) {
        // AUTH PLAIN takes NUL, user name, NUL, password, all base64-encoded.
        const QByteArray plain
            = '\0' + settings.username.toUtf8() + '\0' + settings.password.toUtf8();
        if (smtp.command("AUTH PLAIN " + plain.toBase64(), &said) != 235)
            return QStringLiteral("the mail server refused the credentials: ") + said;
    }
    if (smtp.command("MAIL FROM:<" + settings.from.toLatin1() + '>', &said) != 250)
        return QStringLiteral("the mail server refused the sender: ") + said;
    // Any 25x reply is accepted: 251 / 10 = 25, like 250.
    if (smtp.command("RCPT TO:<" + mail.to.toLatin1() + '>', &said) / 10 != 25)
        return QStringLiteral("the mail server refused the address: ") + said;
    if (smtp.command("DATA", &said) != 354)
        return QStringLiteral("the mail server refused the message: ") + said;
    // The Message-ID's right side is the sender's domain. Addresses go in as Latin-1, and
    // `plausibleAddress` limits them to ASCII.
    QByteArray message
        = "From: " + settings.from.toLatin1() + "\r\nTo: " + mail.to.toLatin1()
          + "\r\nSubject: " + headerText(mail.subject)
          + "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1()
          + "\r\nMessage-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()
          + '@' + settings.from.section(u'@', 1).toLatin1()
          + ">\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // Lines split on LF are re-joined with CRLF, as SMTP requires.
    for (QByteArray line : mail.text.toUtf8().split('\n')) {
        // A line that starts with a dot would end the message early.
        if (line.startsWith('.'))
            line.prepend('.');
        message += line + "\r\n";
    }
    // The message already ends with CRLF, so this dot and the CRLF that `command` adds form the
    // closing "\r\n.\r\n".
    message += ".";
    if (smtp.command(message, &said) != 250)
        return QStringLiteral("the mail server did not accept the message: ") + said;
    // QUIT's reply is ignored, because the message was already accepted.
    smtp.command("QUIT");
    return std::nullopt;
}

} // namespace vs::service
