/*
 * Sets the application's name and version, then returns whatever the command-line handler makes of
 * the arguments after the program name and standard input.
 */
#include "service/commandline.h"

#include <QCoreApplication>

#include "vs_config.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VS_VERSION));
    return vs::service::runCommandLine(QCoreApplication::arguments().mid(1), stdin);
}
