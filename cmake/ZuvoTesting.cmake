# One factor scales every time limit of the tests: CTest's limit on each test (here) and every
# wait inside the GUI, end-to-end and start-up tests (tests/support/time_limits.h), which
# CTest hands the same factor. ZUVO_TEST_TIME_SCALE in the environment sets it when
# configuring, and when running a test program by hand.
# The default, 3, is for a small machine under load, such as two cores that each also carry
# eight busy loops (`under-load -c 0,1`): there each of the browser's threads gets about a tenth
# of a core, and on a 6-core machine at load 45 to 65 (the same share) the 10 s and 20 s waits
# ran out before a start-up or a first paint arrived; 3 makes them 30 s and 60 s. Limits bound
# waits on conditions, so a larger factor costs time only when a test fails.
set(ZUVO_TEST_TIME_SCALE_DEFAULT 3)
if(DEFINED ENV{ZUVO_TEST_TIME_SCALE})
  set(ZUVO_TEST_TIME_SCALE "$ENV{ZUVO_TEST_TIME_SCALE}" CACHE STRING "Factor on every test time limit" FORCE)
else()
  set(ZUVO_TEST_TIME_SCALE "${ZUVO_TEST_TIME_SCALE_DEFAULT}" CACHE STRING "Factor on every test time limit")
endif()
if(NOT ZUVO_TEST_TIME_SCALE MATCHES "^([0-9]+)(\\.([0-9]*))?$" OR ZUVO_TEST_TIME_SCALE MATCHES "^0*(\\.0*)?$")
  message(FATAL_ERROR "ZUVO_TEST_TIME_SCALE=${ZUVO_TEST_TIME_SCALE} is not a positive number")
endif()
# CMake counts in whole numbers: the factor in thousandths.
string(REGEX MATCH "^([0-9]+)\\.?([0-9]*)$" zuvo_scale_match "${ZUVO_TEST_TIME_SCALE}")
set(zuvo_scale_whole "${CMAKE_MATCH_1}")
string(SUBSTRING "${CMAKE_MATCH_2}000" 0 3 zuvo_scale_part)
math(EXPR ZUVO_TEST_TIME_SCALE_MILLI "${zuvo_scale_whole} * 1000 + 1${zuvo_scale_part} - 1000")

# zuvo_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [GUI] [TIMEOUT s])
# One GoogleTest executable per unit, registered once with CTest. GUI tests carry the
# label "gui" and are run under xvfb-run by scripts/test; the rest run anywhere.
function(zuvo_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_GUI AND ZUVO_HEADLESS_ONLY)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # The checkout's paths come from zuvo_checkout_paths, never from definitions here: objects
  # built with a path in them are the compiler cache's to share with no other checkout.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zuvo_checkout_paths GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels "unit")
  if(T_GUI)
    set(labels "gui")
    # A GUI test that dies of a fault leaves its backtrace in build/crashes, and its web
    # processes their core files in the test's working directory.
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/crash_evidence_for_tests.cpp)
    target_link_libraries(${T_NAME} PRIVATE zuvo_core_util)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/crashes)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "ZUVO_CRASH_DIR=${PROJECT_BINARY_DIR}/crashes")
  endif()
  math(EXPR timeout "(${T_TIMEOUT} * ${ZUVO_TEST_TIME_SCALE_MILLI} + 999) / 1000")
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
  set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT "ZUVO_TEST_TIME_SCALE=${ZUVO_TEST_TIME_SCALE}")
endfunction()
