list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sharedialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sharedialogs.h
    ${CMAKE_CURRENT_LIST_DIR}/templatesdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/templatesdialog.h)
