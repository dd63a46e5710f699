#pragma once

#include <QMainWindow>

namespace vs::ui {

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace vs::ui
