# Every test is registered with labels and a time limit, so that a developer can
# run a part of the suite (ctest -L unit) and no test can hang a run: a test that
# overruns its limit is stopped and fails under its own name.
#
#   unit        our code alone, in seconds
#   host        the built plugins loaded by a host of our own (VST3, CLAP, LV2, the validator)
#   end-to-end  the built programs in real hosts and tools (JACK, jalv, Ardour, Qtractor)
#   package     the Debian package and its metadata
#   slow        takes tens of seconds or more on two CPUs (with one of the above)
#   arm64, fuzz, asan: the cross-built, fuzzing and AddressSanitizer trees' own

set(TARROWIN_TEST_TIMEOUT 300 CACHE STRING "The time limit in seconds of a test that sets none of its own")

# Tests without an X display of their own get none: the framework falls back to
# ":0.0" when DISPLAY is unset, which, with tests running side by side, is often the
# private X server of another test, gone when that test ends (and the X library
# ends a program whose server goes away). Tests that need a display start their own
# (tests/end-to-end/with-display.sh) and set DISPLAY themselves.
set(TARROWIN_TEST_NO_DISPLAY "DISPLAY=:none")

set(TARROWIN_TEST_LABELS unit host end-to-end package slow arm64 fuzz asan)

# Checks a test's labels, and sets OUT to its time limit (TIMEOUT, or the default).
function(tarrowin_test_limit labels timeout out)
    if(NOT labels)
        message(FATAL_ERROR "A test needs at least one label (${TARROWIN_TEST_LABELS})")
    endif()
    foreach(label IN LISTS labels)
        if(NOT label IN_LIST TARROWIN_TEST_LABELS)
            message(FATAL_ERROR "Unknown test label ${label}; the labels are ${TARROWIN_TEST_LABELS}")
        endif()
    endforeach()
    if(NOT timeout)
        set(timeout ${TARROWIN_TEST_TIMEOUT})
    endif()
    set(${out} ${timeout} PARENT_SCOPE)
endfunction()

# tarrowin_add_test(NAME COMMAND command... LABELS label... [TIMEOUT seconds]
#                   [SKIP_RETURN_CODE code] [ENVIRONMENT var=value...] [COST seconds])
# COST, about how long the test takes, makes ctest start the longest first when
# it has no times of its own yet (a fresh tree), so they do not end a parallel run alone.
function(tarrowin_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;SKIP_RETURN_CODE;COST" "COMMAND;LABELS;ENVIRONMENT")
    tarrowin_test_limit("${arg_LABELS}" "${arg_TIMEOUT}" limit)

    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${limit}
        ENVIRONMENT "${TARROWIN_TEST_NO_DISPLAY};${arg_ENVIRONMENT}")
    if(DEFINED arg_SKIP_RETURN_CODE)
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
    endif()
    if(DEFINED arg_COST)
        set_tests_properties(${name} PROPERTIES COST ${arg_COST})
    endif()
endfunction()

# tarrowin_discover_tests(TARGET LABELS label... [TIMEOUT seconds] [other gtest_discover_tests arguments])
# Each test of a GoogleTest program becomes a ctest entry with these labels and limit.
function(tarrowin_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS")
    tarrowin_test_limit("${arg_LABELS}" "${arg_TIMEOUT}" limit)

    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${arg_UNPARSED_ARGUMENTS}
        PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${limit} ENVIRONMENT "${TARROWIN_TEST_NO_DISPLAY}")
endfunction()

# A test of the suite itself: every registered test, the discovered ones too,
# has a time limit and a label (a plain add_test has neither).
function(tarrowin_check_tests_are_bounded)
    tarrowin_add_test(EveryTestHasATimeLimitAndALabel
        COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/every-test-is-bounded.py ${CMAKE_CTEST_COMMAND} ${PROJECT_BINARY_DIR}
        LABELS unit TIMEOUT 60)
endfunction()
