# One helper per kind of target, so every target gets the same language level,
# warnings, sanitizer switch and test registration.

set(VS_CORE_WARNINGS
    -Wall -Wextra -pedantic -Wshadow -Wundef -Wcast-qual -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual)
set(VS_QT_WARNINGS -Wall -Wextra -pedantic -Wshadow -Wnon-virtual-dtor)
set(VS_QT_DEFINES
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_KEYWORDS
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)

function(vs_common_options target)
    target_compile_features(${target} PRIVATE cxx_std_20)
    if(VS_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(VS_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(VS_FUZZ)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address)
        target_link_options(${target} PRIVATE -fsanitize=address)
    endif()
    target_include_directories(${target} PRIVATE "${PROJECT_BINARY_DIR}/generated")
endfunction()

# A Qt-free library of the core layer.
function(vs_add_core_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    vs_common_options(${target})
    target_compile_options(${target} PRIVATE ${VS_CORE_WARNINGS})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src/core")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
endfunction()

# A library of a Qt layer (host, session, cloud, ui).
function(vs_add_qt_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    vs_common_options(${target})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_compile_options(${target} PRIVATE ${VS_QT_WARNINGS})
    target_compile_definitions(${target} PUBLIC ${VS_QT_DEFINES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
endfunction()

function(vs_add_executable target)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    vs_common_options(${target})
    if(ARG_QT)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        target_compile_options(${target} PRIVATE ${VS_QT_WARNINGS})
    else()
        target_compile_options(${target} PRIVATE ${VS_CORE_WARNINGS})
    endif()
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
endfunction()

# One GoogleTest executable per layer. GUI tests run on the offscreen platform.
function(vs_add_test target)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    vs_common_options(${target})
    if(ARG_GUI)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
    target_compile_definitions(${target} PRIVATE
        VS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VS_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        VS_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus/mspdi"
        VS_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
    set(env "")
    if(ARG_GUI)
        set(env QT_QPA_PLATFORM=offscreen)
    endif()
    if(VS_SANITIZE)
        list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${env}")
endfunction()

# The core must stay portable and testable without Qt: fail the configure step
# when any target it links, directly or not, comes from Qt.
function(vs_check_core_has_no_qt target)
    vs_check_not_reached(${target} "^Qt[0-9]*(::|Core|Gui|Widgets)" "the core must stay Qt-free")
endfunction()

# Fails the configure step when `target` links, directly or through another
# library, a target whose name matches `forbidden`: a layer's link line is
# the architecture, so it is checked rather than trusted.
function(vs_check_not_reached target forbidden why)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(current MATCHES "${forbidden}")
            message(FATAL_ERROR "${target} reaches ${current}; ${why}")
        endif()
        if(TARGET ${current})
            get_target_property(aliased ${current} ALIASED_TARGET)
            if(aliased)
                list(APPEND queue ${aliased})
            endif()
            get_target_property(type ${current} TYPE)
            set(props INTERFACE_LINK_LIBRARIES)
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                list(APPEND props LINK_LIBRARIES)
            endif()
            foreach(prop IN LISTS props)
                get_target_property(libs ${current} ${prop})
                if(libs)
                    foreach(lib IN LISTS libs)
                        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
                        list(APPEND queue ${lib})
                    endforeach()
                endif()
            endforeach()
        endif()
    endwhile()
endfunction()
