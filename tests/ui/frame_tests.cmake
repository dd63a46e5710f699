list(APPEND VS_UI_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/account_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp)
