#include "host/host.h"
#include "ui/mainwindow.h"

#include <QApplication>

#include "vs_config.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(VS_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(VS_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("velmora.com"));
    QApplication::setDesktopFileName(QStringLiteral("velmora-schedule"));

    return vs::host::run(app,
                         [](vs::host::Host &) { return std::make_unique<vs::ui::MainWindow>(); });
}
