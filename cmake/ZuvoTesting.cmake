# zuvo_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [GUI] [TIMEOUT s])
# One GoogleTest executable per unit, registered once with CTest. GUI tests carry the
# label "gui" and are run under xvfb-run by scripts/test; the rest run anywhere.
function(zuvo_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(T_GUI AND ZUVO_HEADLESS_ONLY)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    ZUVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    ZUVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZUVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels "unit")
  if(T_GUI)
    set(labels "gui")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()
