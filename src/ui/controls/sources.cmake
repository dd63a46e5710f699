list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/columnseditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/columnseditor.h
    ${CMAKE_CURRENT_LIST_DIR}/filtermenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filtermenu.h)
