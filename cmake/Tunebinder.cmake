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
# One GoogleTest binary run as one ctest entry. QT: runs with the offscreen platform.
function(tb_add_gtest name)
  cmake_parse_arguments(A "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TB_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(env "TB_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(A_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${A_LABELS}" TIMEOUT 900)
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
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/run_as_nobody.sh $<TARGET_FILE:${name}>
                   --gtest_filter=${filter})
  get_test_property(${name} ENVIRONMENT env)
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
