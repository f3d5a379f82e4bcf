# Helpers shared by every subsystem's CMakeLists.txt.
include_guard(GLOBAL)

# tb_add_library(NAME DIR [QT] [DEPS lib...])
# Globs DIR/*.cpp (not ui/) into library NAME. A folder without sources yields an
# INTERFACE library so dependents can name it before it has code.
function(tb_add_library name dir)
  cmake_parse_arguments(A "" "" "DEPS;EXTRA" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  set(has_cpp FALSE)
  foreach(s ${srcs})
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${srcs} ${A_EXTRA})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# tb_add_gtest(NAME SOURCES... LIBS lib... [LABELS l...] [QT])
# One GoogleTest binary whose cases are each a ctest entry NAME.Suite.Case, so that ctest
# shows a skipped case as skipped (cmake/gtest-case.sh). The cases are listed when ctest
# starts, with the sanitizer settings of `make test`. QT: runs with the offscreen platform.
include(GoogleTest)
function(tb_add_gtest name)
  cmake_parse_arguments(A "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TB_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(env "TB_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(A_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_property(TARGET ${name} PROPERTY TB_TEST_ENVIRONMENT "${env}")
  # gtest_discover_tests runs the cases through the target's emulator.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
               bash ${PROJECT_SOURCE_DIR}/cmake/gtest-case.sh)
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  # List-valued properties do not survive gtest_discover_tests' PROPERTIES: set them on the
  # listed cases afterwards.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props}
       "foreach(t IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"${env}\" LABELS \"${A_LABELS}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# tb_add_gtest_as_nobody(NAME FILTER)
# Tests that skip when run as root (root writes where others may not) run once more as the
# unprivileged user "nobody" when ctest runs as root, as in CI. Skipped (77) when setpriv or
# the user is missing.
function(tb_add_gtest_as_nobody name filter)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    return()  # the test itself already runs unprivileged
  endif()
  add_test(NAME ${name}_as_nobody
           COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/gtest-case.sh
                   bash ${PROJECT_SOURCE_DIR}/tests/run_as_nobody.sh $<TARGET_FILE:${name}>
                   --gtest_filter=${filter})
  get_target_property(env ${name} TB_TEST_ENVIRONMENT)
  set_tests_properties(${name}_as_nobody PROPERTIES ENVIRONMENT "${env}" SKIP_RETURN_CODE 77
                       LABELS nobody TIMEOUT 300)
endfunction()

# tb_add_subsystem_tests(SUBSYSTEM LIBS lib... [QT])
# Globs tests/<subsystem>/*_test.cpp into test_<subsystem>.
function(tb_add_subsystem_tests sub)
  cmake_parse_arguments(A "QT" "" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_helpers.cpp)
  if(NOT srcs)
    return()
  endif()
  if(A_QT)
    tb_add_gtest(test_${sub} QT SOURCES ${srcs} LIBS ${A_LIBS} LABELS ${sub} ${A_LABELS})
  else()
    tb_add_gtest(test_${sub} SOURCES ${srcs} LIBS ${A_LIBS} LABELS ${sub} ${A_LABELS})
  endif()
endfunction()
