# kadenzo_add_test(NAME SOURCES a.cpp ... LIBS lib ...)
# One Qt Test executable registered in CTest; GUI tests run without a display.
function(kadenzo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        TIMEOUT 600)
endfunction()

# kadenzo_add_x11_test(NAME SOURCES a.cpp ... LIBS lib ...)
# A test that needs a real X server framed by a window manager: tests/common/run-x11.sh starts a
# private Xvfb with openbox for it. Registered only where Xvfb, openbox and xdotool exist; the script
# answers 77 (skipped) only when no X server could be started.
find_program(KADENZO_XVFB Xvfb)
find_program(KADENZO_OPENBOX openbox)
find_program(KADENZO_XDOTOOL xdotool)
function(kadenzo_add_x11_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    if(KADENZO_XVFB AND KADENZO_OPENBOX AND KADENZO_XDOTOOL)
        add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/common/run-x11.sh $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES
            SKIP_RETURN_CODE 77
            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            TIMEOUT 300)
    endif()
endfunction()
