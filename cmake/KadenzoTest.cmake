# Sanitizer settings for every test: leaks are errors, except the allocations kept inside Qt and the
# libraries below it that tests/common/lsan.supp names one by one. Qt is built without frame pointers:
# a suite whose suppressions must match Qt's function names needs the slow unwinder too
# (kadenzo_full_leak_stacks).
set(KADENZO_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/common/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/common/tsan.supp")

# Every suite's tests carry the suite's folder name as a CTest label (ctest -L playback). The tests
# of a folder that calls kadenzo_thread_suite(), and single tests added with THREADS, also carry the
# label "threads" and belong to the target kadenzo_thread_tests: the ThreadSanitizer build builds
# that target and runs that label (CMakePresets.json, preset tsan).
# The labels "timing" (kadenzo_timing_tests()), "x11" (kadenzo_add_x11_test()) and "bench" (the
# benchmarks' smoke run) split the one full pass of the tests: those run in the optimised build (preset
# dev), where a sanitizer's slowdown does not eat their time budgets, every other test only under
# AddressSanitizer + UBSan (preset asan).
add_custom_target(kadenzo_thread_tests)
# What the optimised build runs (CMakePresets.json, preset dev): the timing and X11 suites and the
# benchmarks. Every other test is built and run by the sanitizer build, which compiles with warnings
# as errors too; `cmake --build build-dev` without the preset still builds everything.
add_custom_target(kadenzo_dev_tests)

# kadenzo_thread_suite(): every test of the calling folder uses threads.
macro(kadenzo_thread_suite)
    set(KADENZO_THREAD_SUITE ON)
endmacro()

function(kadenzo_register_test name threads)
    cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/tests OUTPUT_VARIABLE suite)
    set(labels ${suite})
    if(threads OR KADENZO_THREAD_SUITE)
        list(APPEND labels threads)
        add_dependencies(kadenzo_thread_tests ${name})
    endif()
    set_property(TEST ${name} APPEND PROPERTY LABELS ${labels})
endfunction()

# kadenzo_add_test(NAME [THREADS] SOURCES a.cpp ... LIBS lib ...)
# One Qt Test executable registered in CTest; GUI tests run without a display.
function(kadenzo_add_test name)
    cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    kadenzo_use_pch(${name} WIDGETS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state;${KADENZO_SANITIZER_ENV}"
        TIMEOUT 600)
    kadenzo_register_test(${name} "${ARG_THREADS}")
endfunction()

# kadenzo_add_x11_test(NAME SOURCES a.cpp ... LIBS lib ...)
# A test that needs a real X server framed by a window manager: tests/common/run-x11.sh starts a
# private Xvfb with openbox for it. Always registered: a machine without Xvfb, openbox or xdotool fails
# these tests with a message naming the missing tool, rather than passing without them.
function(kadenzo_add_x11_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    kadenzo_use_pch(${name} WIDGETS)
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/common/run-x11.sh $<TARGET_FILE:${name}>)
    # Alone: window-manager drags and focus changes time out when another suite loads both cores.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/test-state;${KADENZO_SANITIZER_ENV}" TIMEOUT 300 RUN_SERIAL TRUE)
    kadenzo_register_test(${name} OFF)
    set_property(TEST ${name} APPEND PROPERTY LABELS x11)
    add_dependencies(kadenzo_dev_tests ${name})
endfunction()

# kadenzo_timing_tests(TEST...)
# Tests of the calling folder that hold the program to wall-clock budgets (when a byte leaves, how late
# a pass ends). They share the lock "timing" with the benchmarks' smoke run, so that none of them runs
# beside another; other tests may run beside them.
function(kadenzo_timing_tests)
    foreach(name IN LISTS ARGN)
        set_property(TEST ${name} APPEND PROPERTY LABELS timing)
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK timing)
        add_dependencies(kadenzo_dev_tests ${name})
    endforeach()
endfunction()

# kadenzo_full_leak_stacks(TEST)
# Records every allocation of the test with a full stack, so that leak suppressions can match the Qt
# functions in it; about three times slower under AddressSanitizer.
function(kadenzo_full_leak_stacks name)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
endfunction()
