list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/resourcesheet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/resourcesheet.h)
