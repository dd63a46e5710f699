list(APPEND VS_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bulkchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bulkchange.h
    ${CMAKE_CURRENT_LIST_DIR}/deleteconfirm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/deleteconfirm.h
    ${CMAKE_CURRENT_LIST_DIR}/fieldmanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fieldmanager.h
    ${CMAKE_CURRENT_LIST_DIR}/planexplanations.h
    ${CMAKE_CURRENT_LIST_DIR}/taskdetails.cpp
    ${CMAKE_CURRENT_LIST_DIR}/taskdetails.h)
