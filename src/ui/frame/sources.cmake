list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../mainwindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../mainwindow.h)
