/*
 * Runs the program's two command-line modes: "serve" starts the HTTP server and stays in the Qt
 * event loop until SIGINT or SIGTERM, and "admin" performs one store operation and exits. Each
 * mode first calls parse with the options that take a value, then readConfigFile, which fills only
 * the settings the command line left empty, then openStore. Failures print one sentence on stderr
 * and exit with 1, while malformed commands print the usage text and exit with 2. Admin commands
 * not matched here go to runProjectAdmin with the same lazy store opener.
 */
#include "service/commandline.h"

#include "service/chatmodel.h"
#include "service/humancheck.h"
#include "service/passwords.h"
#include "service/projects.h"
#include "service/server.h"
#include "service/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vs::service {
namespace {

const char *const kUsage
    = "usage: velmora-service serve --data DIR --listen HOST:PORT [--public-origin URL] "
      "[--database URL] [--no-human-check] [--captcha-difficulty N] [--no-sign-up]\n"
      "       velmora-service admin --data DIR [--database URL] org add NAME\n"
      "       velmora-service admin --data DIR [--database URL] org list\n"
      "       velmora-service admin --data DIR [--database URL] user add EMAIL --org ID "
      "--role owner|manager|member|contributor|viewer\n"
      "       velmora-service admin --data DIR [--database URL] user list\n"
      "       velmora-service admin --data DIR [--database URL] project import FILE --org ID "
      "[--name NAME] [--status STATUS] [--project ID]\n"
      "       velmora-service admin --data DIR [--database URL] project list --org ID\n"
      "       velmora-service admin --data DIR [--database URL] epic add --project ID --name NAME "
      "[--color #RRGGBB] [--tasks UID,UID]\n";

// The only roles "user add" accepts; the match is exact, so "Owner" is refused.
const QStringList kRoles
    = {QStringLiteral("owner"), QStringLiteral("manager"), QStringLiteral("member"),
       QStringLiteral("contributor"), QStringLiteral("viewer")};

// Flushes after each line so a caller reading the pipe sees an id, or the listening line, at once,
// even while serve stays in the event loop.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Returns 1 so callers can write `return fail(...)`, keeping runtime failures apart from usage()'s
// exit code 2.
int fail(const QString &sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toUtf8().constData());
    return 1;
}

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The settings: the data folder's "velmora-service.json" first, then the
// command line's options over it.
struct Settings
{
    QString data;
    QString listen;
    QString publicOrigin;
    QString database;
    bool humanCheck = true;
    bool signUp = true;
    QString captchaDifficulty;
    QStringList words;  // what is left after the options
    QJsonObject config; // the config file's object, for the settings only it holds
};

std::optional<QString> readConfigFile(Settings &settings)
{
    QFile file(QDir(settings.data).filePath(QStringLiteral("velmora-service.json")));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The config file could not be read: ") + file.errorString();
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1024 * 1024));
    if (!document.isObject())
        return QStringLiteral("The config file ") + file.fileName()
               + QStringLiteral(" is not a JSON object.");
    const QJsonObject config = document.object();
    settings.config = config;
    const auto text = [&](const char *key, QString &out) {
        const QJsonValue value = config.value(QLatin1String(key));
        if (value.isString() && out.isEmpty())
            out = value.toString();
    };
    text("listen", settings.listen);
    text("publicOrigin", settings.publicOrigin);
    text("database", settings.database);
    const QJsonValue difficulty = config.value(QStringLiteral("captchaDifficulty"));
    if (difficulty.isDouble() && settings.captchaDifficulty.isEmpty())
        settings.captchaDifficulty = QString::number(difficulty.toInteger());
    // The file can switch the check off, but it cannot switch it back on after --no-human-check.
    if (config.value(QStringLiteral("humanCheck")).isBool() && settings.humanCheck)
        settings.humanCheck = config.value(QStringLiteral("humanCheck")).toBool();
    return std::nullopt;
}

// Options listed in `valued` consume the next word. Valued options this function does not store
// itself, such as --org, are passed through into `words` together with their value. A repeated
// option keeps its last value. A missing value, an unknown "--" flag or a missing --data all yield
// nullopt, which callers turn into usage().
std::optional<Settings> parse(const QStringList &arguments, const QStringList &valued)
{
    Settings settings;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments[i];
        if (word == QLatin1String("--no-human-check")) {
            settings.humanCheck = false;
        } else if (word == QLatin1String("--no-sign-up")) {
            settings.signUp = false;
        } else if (valued.contains(word)) {
            // An option at the end of the arguments, with nothing after it to be its value.
            if (i + 1 >= arguments.size())
                return std::nullopt;
            const QString value = arguments[++i];
            if (word == QLatin1String("--data"))
                settings.data = value;
            else if (word == QLatin1String("--listen"))
                settings.listen = value;
            else if (word == QLatin1String("--public-origin"))
                settings.publicOrigin = value;
            else if (word == QLatin1String("--database"))
                settings.database = value;
            else if (word == QLatin1String("--captcha-difficulty"))
                settings.captchaDifficulty = value;
            else
                settings.words << word << value;
        } else if (word.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            settings.words << word;
        }
    }
    if (settings.data.isEmpty())
        return std::nullopt;
    return settings;
}

// mkpath also succeeds when the folder already exists. Without --database, the store is a SQLite
// file inside the data folder.
std::optional<QString> openStore(Store &store, const Settings &settings)
{
    if (!QDir().mkpath(settings.data))
        return QStringLiteral("The data folder ") + settings.data
               + QStringLiteral(" could not be made.");
    DatabaseTarget target;
    if (settings.database.isEmpty())
        target.sqliteFile = QDir(settings.data).filePath(QStringLiteral("velmora.sqlite3"));
    else
        target.url = settings.database;
    return Store::open(store, target);
}

// Every setting is checked before the store is opened, so a bad flag neither creates the data
// folder nor touches the database.
int serve(const QStringList &arguments)
{
    auto settings
        = parse(arguments, {QStringLiteral("--data"), QStringLiteral("--listen"),
                            QStringLiteral("--public-origin"), QStringLiteral("--database"),
                            QStringLiteral("--captcha-difficulty")});
    // serve takes no positional words, so any stray word means usage.
    if (!settings || !settings->words.isEmpty())
        return usage();
    if (const auto failed = readConfigFile(*settings))
        return fail(*failed);
    if (settings->listen.isEmpty())
        settings->listen = QStringLiteral("127.0.0.1:8080");
    // Splitting at the last colon keeps IPv6 literals whole: "[::1]:8080" gives host "[::1]",
    // which loses its brackets and becomes "::1", with port 8080. Because colon must be above 0,
    // ":8080" is refused for its empty host.
    const qsizetype colon = settings->listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? settings->listen.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? settings->listen.left(colon) : QString();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    // setAddress only accepts literal addresses, so "localhost" is mapped by hand. Any other name
    // fails and clears portOk, so a single message covers both a bad host and a bad port.
    if (host == QLatin1String("localhost"))
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(host))
        portOk = false;
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--listen takes HOST:PORT, such as 127.0.0.1:8080."));
    if (!settings->publicOrigin.isEmpty() && !QUrl(settings->publicOrigin).isValid())
        return fail(
            QStringLiteral("--public-origin takes a URL, such as https://velmora.example."));

    // The largest secret number of a check: the browser tries half of them on average.
    int maxNumber = HumanCheck::kDefaultMaxNumber;
    // Only applied when a value came from the command line or from the config file's number;
    // otherwise the default stays.
    if (!settings->captchaDifficulty.isEmpty()) {
        bool ok = false;
        maxNumber = settings->captchaDifficulty.toInt(&ok);
        if (!ok || maxNumber < 1 || maxNumber > 100000000)
            return fail(
                QStringLiteral("--captcha-difficulty takes a whole number from 1 to 100000000."));
    }

    Store store;
    if (const auto failed = openStore(store, *settings))
        return fail(*failed);
    QByteArray secret;
    if (const auto failed = HumanCheck::loadSecret(settings->data, &secret))
        return fail(*failed);
    ServerOptions options;
    options.address = address;
    options.port = quint16(port);
    options.publicOrigin = settings->publicOrigin;
    options.humanCheck = settings->humanCheck;
    options.humanCheckSecret = secret;
    options.humanCheckMaxNumber = maxNumber;
    if (const auto failed = loadChatModel(settings->data, settings->config, &options.chatModel))
        return fail(*failed);
    // A key that is absent keeps the ServerOptions default. toInt(-1) turns a string or a
    // fractional number into -1, which is then refused, while 0 is accepted.
    for (const auto &[key, limit] : {std::pair{"optimizerDailyLimit", &options.optimizerDailyLimit},
                                     std::pair{"levelerDailyLimit", &options.levelerDailyLimit}}) {
        const QJsonValue value = settings->config.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        *limit = value.toInt(-1);
        if (*limit < 0 || *limit > 1000000)
            return fail(QLatin1String(key)
                        + QStringLiteral(" takes a whole number from 0 to 1000000."));
    }
    options.signUp = settings->signUp;
    if (const auto failed = loadMailSettings(settings->data, &options.mail))
        return fail(*failed);
    Server server(store, options);
    if (const auto failed = server.start())
        return fail(*failed);
    // The port is read back from the server rather than taken from the parsed value.
    say(QStringLiteral("listening on http://%1:%2")
            .arg(address.protocol() == QAbstractSocket::IPv6Protocol
                     ? u'[' + address.toString() + u']'
                     : address.toString())
            .arg(server.port()));
    // Stopped by a signal, it still closes the database cleanly: the handler
    // only writes a byte, and the event loop ends when it reads it.
    static int wake[2] = {-1, -1};
    // wake is static because the signal handler is a capture-less lambda that converts to a plain
    // function pointer, and it must reach the descriptor. The handler only calls write on wake[0],
    // and the notifier on wake[1] ends the event loop from normal code.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wake) != 0)
        return fail(QStringLiteral("Could not prepare for signals."));
    QSocketNotifier stop(wake[1], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    // Handlers are installed only after the notifier exists. A signal that arrives earlier still
    // gets the default action.
    for (const int signal : {SIGINT, SIGTERM})
        std::signal(signal, [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(wake[0], &byte, 1);
        });
    return QCoreApplication::exec();
}

// Reads one line in 1023-byte pieces, stopping at the newline or once the line passes 4096 bytes.
// Trailing CR and LF are stripped, so "secret\r\n" gives "secret". A last line without a newline
// is accepted. An empty line or one over 4096 bytes yields nullopt.
std::optional<QByteArray> readPassword(std::FILE *input)
{
    QByteArray line;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, input)) {
        line += buffer;
        if (line.endsWith('\n') || line.size() > 4096)
            break;
    }
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || line.size() > 4096)
        return std::nullopt;
    return line;
}

// Unlike serve, positional words are the command itself. The store is opened lazily through
// `open`, and only after the arguments have been checked, so a malformed command creates no
// database.
int admin(const QStringList &arguments, std::FILE *input)
{
    auto settings
        = parse(arguments,
                {QStringLiteral("--data"), QStringLiteral("--database"), QStringLiteral("--org"),
                 QStringLiteral("--role"), QStringLiteral("--name"), QStringLiteral("--project"),
                 QStringLiteral("--color"), QStringLiteral("--tasks"), QStringLiteral("--status")});
    if (!settings)
        return usage();
    if (const auto failed = readConfigFile(*settings))
        return fail(*failed);
    const QStringList &w = settings->words;
    Store store;
    const auto open = [&]() -> std::optional<QString> { return openStore(store, *settings); };

    // Prints the new id, which "user add" needs for --org.
    if (w.size() == 3 && w[0] == QLatin1String("org") && w[1] == QLatin1String("add")) {
        const QString name = w[2].trimmed();
        if (name.isEmpty() || name.size() > 200)
            return fail(QStringLiteral("An organisation needs a name of up to 200 characters."));
        if (const auto failed = open())
            return fail(*failed);
        const QString id = store.addOrg(name);
        if (id.isEmpty())
            return fail(QStringLiteral("The organisation could not be stored."));
        say(id);
        return 0;
    }
    if (w.size() == 2 && w[1] == QLatin1String("list")
        && (w[0] == QLatin1String("org") || w[0] == QLatin1String("user"))) {
        if (const auto failed = open())
            return fail(*failed);
        if (w[0] == QLatin1String("org"))
            for (const Store::Org &org : store.orgs())
                say(org.id + u'\t' + org.name);
        else
            for (const Store::User &user : store.users())
                say(user.id + u'\t' + user.email + u'\t' + user.orgId + u'\t' + user.role);
        return 0;
    }
    // Seven words mean "user add EMAIL" followed by --org and --role in either order, because
    // parse keeps each of these options next to its value. If the same option is given twice, the
    // other stays empty and is refused below.
    if (w.size() == 7 && w[0] == QLatin1String("user") && w[1] == QLatin1String("add")) {
        const QString email = w[2].trimmed();
        QString org, role;
        for (qsizetype i = 3; i + 1 < w.size(); i += 2) {
            if (w[i] == QLatin1String("--org"))
                org = w[i + 1];
            else if (w[i] == QLatin1String("--role"))
                role = w[i + 1];
        }
        // Requires exactly one "@", no whitespace and a dot after the "@". The check runs on the
        // text as typed, but the address is stored in lower case.
        static const QRegularExpression emailPattern(
            QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (!emailPattern.match(email).hasMatch() || email.size() > 254)
            return fail(QStringLiteral("\"") + email
                        + QStringLiteral("\" is not an e-mail address."));
        if (!kRoles.contains(role))
            return fail(
                QStringLiteral("--role takes owner, manager, member, contributor or viewer."));
        if (org.isEmpty())
            return fail(QStringLiteral("--org takes the id `org add` printed."));
        // The password is read and hashed before the store is opened, so a missing password leaves
        // no database behind.
        const auto password = readPassword(input);
        if (!password)
            return fail(QStringLiteral("Give the new user's password on standard input."));
        const auto hash = hashPassword(*password);
        if (!hash)
            return fail(QStringLiteral("The password could not be hashed."));
        if (const auto failed = open())
            return fail(*failed);
        QString id;
        if (const auto refused = store.addUser(email.toLower(), org, role, *hash, &id))
            return fail(*refused);
        say(id);
        return 0;
    }
    // runProjectAdmin returns an exit code when it recognised the words, and nullopt otherwise,
    // which falls through to usage().
    if (const auto done = runProjectAdmin(w, store, open))
        return *done;
    return usage();
}

} // namespace

// The first word picks the mode, and the rest are that mode's arguments. An unknown or missing
// mode prints usage and exits with 2.
int runCommandLine(const QStringList &arguments, std::FILE *input)
{
    if (arguments.isEmpty())
        return usage();
    const QStringList rest = arguments.mid(1);
    if (arguments[0] == QLatin1String("serve"))
        return serve(rest);
    if (arguments[0] == QLatin1String("admin"))
        return admin(rest, input);
    return usage();
}

} // namespace vs::service
