list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/baselinesdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/baselinesdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/changesview.cpp
    ${CMAKE_CURRENT_LIST_DIR}/changesview.h
    ${CMAKE_CURRENT_LIST_DIR}/comparebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/comparebar.h)
