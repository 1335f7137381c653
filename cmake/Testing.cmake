# qs_add_test(<name> LABEL <unit|e2e|windows> SOURCES ... [LIBS ...] [TIMEOUT s] [ENVIRONMENT VAR=value]
#             [RESOURCE_LOCK name])
# One executable per test group; every gtest case becomes its own CTest test with a time-out.
# ENVIRONMENT takes one entry: test discovery flattens lists.

# A test's own code is built for a quick compile: what it tests keeps the build's flags. At -O3 -g,
# GCC spends three times as long on a test file as at -O1 -g1, whose line tables still give stack
# traces and the sanitizers' reports their lines.
function(qs_quick_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>
                                           $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endfunction()

function(qs_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;ENVIRONMENT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  # The sanitizers slow the program several times over; a loaded machine more so.
  if(QS_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${T_SOURCES})
  qs_quick_test_code(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main qs_warnings)
  target_compile_definitions(${name} PRIVATE QS_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set(environment)
  if(T_ENVIRONMENT)
    set(environment ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${environment} ${lock}
    DISCOVERY_TIMEOUT 120)
endfunction()
