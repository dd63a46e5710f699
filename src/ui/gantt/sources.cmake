list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ganttmenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ganttview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ganttview.h
    ${CMAKE_CURRENT_LIST_DIR}/taskgrid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/taskgrid.h
    ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timeline.h
    ${CMAKE_CURRENT_LIST_DIR}/viewbar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/viewbar.h)
