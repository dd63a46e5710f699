list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/healthdrawer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/healthdrawer.h
    ${CMAKE_CURRENT_LIST_DIR}/levelingdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/levelingdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/optimizerdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/optimizerdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/qualitydrawer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qualitydrawer.h)
