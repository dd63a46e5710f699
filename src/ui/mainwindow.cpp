#include "ui/mainwindow.h"

namespace vs::ui {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(tr("Velmora Schedule"));
    resize(1200, 820);
    setMinimumSize(720, 480);
}

} // namespace vs::ui
