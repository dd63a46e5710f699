list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/exportdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exportdialog.h)
