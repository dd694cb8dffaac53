# Shared CMake helpers.

# cv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>] [LABELS <labels...>])
# One QtTest executable per file; every test runs offscreen with its own HOME/XDG folders
# (set up by CV_TEST_MAIN in tests/support before the application object exists).
function(cv_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE cv_testsupport Qt5::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CV_SOURCE_DIR=${PROJECT_SOURCE_DIR};CV_BINARY_DIR=${PROJECT_BINARY_DIR}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# Link the libraries that exist (tool libraries arrive one by one).
function(cv_link_existing target visibility)
    foreach(lib IN LISTS ARGN)
        if(TARGET ${lib})
            target_link_libraries(${target} ${visibility} ${lib})
        endif()
    endforeach()
endfunction()
