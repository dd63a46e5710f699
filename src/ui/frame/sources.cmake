list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialogpanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogpanel.h
    ${CMAKE_CURRENT_LIST_DIR}/frametexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frametexts.h
    ${CMAKE_CURRENT_LIST_DIR}/homescreen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/homescreen.h
    ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keys.h
    ${CMAKE_CURRENT_LIST_DIR}/launch.h
    ${CMAKE_CURRENT_LIST_DIR}/menubar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menubar.h
    ${CMAKE_CURRENT_LIST_DIR}/openedwhen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/openedwhen.h
    ${CMAKE_CURRENT_LIST_DIR}/settingsdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingsdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/../mainwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../mainwindow.h)
